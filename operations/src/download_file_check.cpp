#include "download_file_check.h"

#include <sys/stat.h>

#include <string_view>

#include "carrow_module_types.h"
#include "qtl/regular_file.h"

namespace qtlops {

namespace {

static_assert(LDR_MAX_FILE_SIZE == 16777215, "the largest size named in the reason below");

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

DownloadFileCheck Refused(DownloadFileCheck check, FileRefusal refusal, std::string reason) {
    check.refusal = refusal;
    check.reason = std::move(reason);
    return check;
}

}  // namespace

DownloadFileCheck CheckDownloadFile(const std::string& path, DLFileType type) {
    DownloadFileCheck check;
    // A FIFO, device or folder is refused before anything reads it.
    if (const std::string problem = qtl::RegularFileProblem(path); !problem.empty()) {
        struct stat info {};
        const bool other = ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
        return Refused(check, other ? FileRefusal::NotRegular : FileRefusal::Unreadable,
                       "cannot read the file to download " + path + ": " + problem + ".");
    }
    const carrow::ModuleType* row = carrow::FindLoadableType(type);
    if (row == nullptr) {
        return Refused(check, FileRefusal::WrongType,
                       FileNameOf(path) + " cannot be downloaded: type " +
                           std::to_string(static_cast<int>(type)) + " is not a download type.");
    }
    const std::string extension(row->extension);
    check.facts = carrow_verdict::InspectDownloadFile(path, extension);
    const carrow_verdict::DownloadFileFacts& facts = check.facts;
    if (!facts.readable) {
        return Refused(check, FileRefusal::Unreadable,
                       "cannot read the file to download " + path + ": " + facts.readError + ".");
    }
    const std::string name = FileNameOf(path);
    if (facts.size > static_cast<std::uint64_t>(LDR_MAX_FILE_SIZE)) {
        return Refused(check, FileRefusal::TooLarge,
                       name + " has " + std::to_string(facts.size) +
                           " bytes; a download file holds at most 16777215 bytes (16 MiB less "
                           "one byte).");
    }
    if (const auto refusal = carrow_verdict::RefusalOf(facts)) {
        const FileRefusal kind = *refusal == carrow_verdict::FileRefusal::Empty
                                     ? FileRefusal::Empty
                                     : FileRefusal::WrongType;
        return Refused(check, kind,
                       carrow_verdict::DescribeRefusal(*refusal, facts, name, extension));
    }
    return check;
}

}  // namespace qtlops
