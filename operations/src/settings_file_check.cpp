#include "settings_file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "qtl/own_file.h"
#include "qtl/regular_file.h"
#include "qtl/unique_fd.h"

namespace qtlops {

std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

std::string SettingsFileUnwritable(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_directory(FolderOf(path), error)) {
        return "the folder " + FolderOf(path) + " of " + path +
               " does not exist: create it or choose another settings file.";
    }
    // The file is written as a new file beside it that replaces it, so the
    // test is making a file in its folder. A link at the name is followed
    // only when no other user can have planted it, and the test never
    // creates anything through it.
    std::string target = path;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        std::string problem;
        target = qtl::ResolveTrustedLink(path, problem);
        if (target.empty()) {
            return "cannot write the settings file: " + problem +
                   ".\nRemove the link or choose another file name; nothing was sent to the "
                   "printer.";
        }
    }
    // Only a regular file is replaced.
    if (::lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return "cannot write the settings file " + path +
               ": it is not a regular file.\nChoose a file name in a folder you may write.";
    }
    std::string probe = FolderOf(target) + "/.carrow-write-test.XXXXXX";
    const qtl::UniqueFd fd(::mkostemp(probe.data(), O_CLOEXEC));
    if (!fd) {
        return "cannot write the settings file " + path + ": " + std::strerror(errno) +
               ".\nChoose a file in a folder you may write.";
    }
    ::unlink(probe.c_str());
    return {};
}

std::string SettingsFileUnreadable(const std::string& path) {
    const std::string problem = qtl::RegularFileProblem(path);
    if (!problem.empty()) {
        return "cannot read the settings file " + path + ": " + problem +
               ".\nCheck the path; nothing was sent to the printer.";
    }
    return {};
}

bool SettingsFileWrittenSince(const std::string& path, std::filesystem::file_time_type began) {
    std::error_code statError;
    // The file system's times may be coarser than the clock's.
    return std::filesystem::file_size(path, statError) > 0 && !statError &&
           std::filesystem::last_write_time(path, statError) >= began - std::chrono::seconds(2) &&
           !statError;
}

}  // namespace qtlops
