#include "download_trust.h"

#include <filesystem>

#include "carrow_module_types.h"
#include "qtl/regular_file.h"

namespace qtlops {

DownloadTrust CheckDownloadTrust(const std::string& path, DLFileType type, bool force) {
    DownloadTrust result;
    const carrow::ModuleType* row = carrow::FindLoadableType(type);
    const qtl::FileSnapshot snapshot = qtl::ReadFileSnapshot(path, LDR_MAX_FILE_SIZE);
    if (row == nullptr || snapshot.status != qtl::FileSnapshot::Status::kOk) {
        result.refusal =
            "cannot read the file to download " + path + ": " +
            (snapshot.why.empty() ? std::string("it is no download file") : snapshot.why) + ".";
        return result;
    }
    result.trust = qtl::trust::CheckFileTrust(path, snapshot.bytes, row->key, force);
    if (!result.trust.decision.allowed) {
        result.refusal = result.trust.decision.message;
        return result;
    }
    std::string why;
    result.copy = qtl::trust::PrivateCopy::Make(
        snapshot.bytes, std::filesystem::path(path).filename().string(), why);
    if (!result.copy) {
        result.refusal = why + ".";
    }
    return result;
}

}  // namespace qtlops
