/*
 * Runs the trust check for one download and can write the checked bytes to a private file.
 * CheckFileTrust loads the policy, checks the signature against that policy's keys and hands both
 * results to DecideDownload. PrivateCopy::Make works from a byte span as well, so a caller that
 * passes the same span to both gets a copy of exactly what was checked.
 */
#include "qtl/trust/file_trust.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qtl/unique_fd.h"

namespace qtl::trust {

FileTrust CheckFileTrust(const std::filesystem::path& file, std::span<const char> bytes,
                         std::string_view typeKey, bool force, const PolicyLocations& locations) {
    const SitePolicy policy = LoadSitePolicy(locations);
    FileTrust trust;
    trust.warnings = policy.warnings;
    if (!policy.failedClosed.empty()) {
        trust.warnings.push_back("signatures are required for every file: " + policy.failedClosed);
    }
    trust.required = policy.RequiresSignature(typeKey);
    trust.signature = CheckSignature(file, bytes, policy.keyFiles);
    trust.decision = DecideDownload(policy, typeKey, trust.signature, force);
    return trust;
}

std::unique_ptr<PrivateCopy> PrivateCopy::Make(std::span<const char> bytes,
                                               const std::string& fileName, std::string& why) {
    // Only an absolute TMPDIR is used; unset, empty or relative values such as "var/tmp" fall back
    // to /tmp.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/qtl-download-XXXXXX";
    // mkdtemp: a new folder of mode 0700 under a name nobody could guess.
    if (::mkdtemp(pattern.data()) == nullptr) {
        why = "cannot make a private folder for the checked file: " +
              std::string(std::strerror(errno));
        return nullptr;
    }
    // From here the object owns the folder, so each failing return below also removes it through
    // the destructor.
    std::unique_ptr<PrivateCopy> copy(new PrivateCopy());
    copy->folder_ = pattern;
    // A name with a slash could lead out of the folder, so it becomes "download".
    const std::string name = fileName.empty() || fileName.find('/') != std::string::npos
                                 ? std::string("download")
                                 : fileName;
    copy->path_ = copy->folder_ / name;
    UniqueFd fd(
        ::open(copy->path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        why = "cannot write the checked file's private copy " + copy->path_.string() + ": " +
              std::strerror(errno);
        return nullptr;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes is reported as a full disk; retrying it could loop without end.
        if (n <= 0) {
            why = "cannot write the checked file's private copy " + copy->path_.string() + ": " +
                  std::strerror(n < 0 ? errno : ENOSPC);
            return nullptr;
        }
        written += static_cast<std::size_t>(n);
    }
    // Close can report a write error that came late, so it is checked before the copy is handed
    // out.
    if (fd.close() != 0) {
        why = "cannot write the checked file's private copy " + copy->path_.string() + ": " +
              std::strerror(errno);
        return nullptr;
    }
    return copy;
}

PrivateCopy::~PrivateCopy() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace qtl::trust
