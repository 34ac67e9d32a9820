#include "qtl/own_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qtl {

namespace {

constexpr int kMaxLinkHops = 8;

OwnFile Refused(int error, std::string problem) {
    OwnFile file;
    file.error = error;
    file.problem = std::move(problem);
    return file;
}

bool IsTrustedOwner(uid_t owner) {
    return owner == ::geteuid() || owner == 0;
}

// The target of the link at `path`, made absolute against its folder.
bool LinkTarget(const std::string& path, std::string& target) {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
        return false;
    }
    buffer.resize(static_cast<std::size_t>(n));
    if (buffer.front() == '/') {
        target = buffer;
    } else {
        std::string folder;
        std::string name;
        SplitPath(path, folder, name);
        target = folder + "/" + buffer;
    }
    return true;
}

// The file's own checks once it is open.
OwnFile Checked(OwnFile file, const std::string& path, const OwnFileOptions& options) {
    struct stat info {};
    if (::fstat(file.fd.get(), &info) != 0) {
        return Refused(errno, "cannot look at " + path + ": " + std::strerror(errno));
    }
    if (S_ISCHR(info.st_mode) && options.allowDevices) {
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        return Refused(EINVAL, path + " is not a regular file");
    }
    if (!file.created) {
        if (info.st_uid != ::geteuid()) {
            return Refused(EPERM, path + " belongs to another user (uid " +
                                      std::to_string(info.st_uid) + "), so it is left alone");
        }
        if (info.st_nlink > 1) {
            return Refused(EMLINK, path + " has " + std::to_string(info.st_nlink) +
                                       " hard links (another file may be linked there), so it "
                                       "is left alone");
        }
        if (options.mode == OwnFileOptions::Mode::kReplace && ::ftruncate(file.fd.get(), 0) != 0) {
            return Refused(errno, "cannot empty " + path + ": " + std::strerror(errno));
        }
    }
    // Opened without waiting for a FIFO's reader; writes block as usual.
    const int flags = ::fcntl(file.fd.get(), F_GETFL);
    if (flags >= 0) {
        ::fcntl(file.fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    return file;
}

OwnFile OpenOwnFileInFolder(int dir, const std::string& path, const std::string& name,
                            const OwnFileOptions& options);

// Splits `path` into its folder and file name; false when it names no file
// ("", "dir/", "." or "..").
bool SplitFilePath(const std::string& path, std::string& folder, std::string& name) {
    SplitPath(path, folder, name);
    return !name.empty() && name != "." && name != "..";
}

}  // namespace

std::FILE* OpenOwnFileStream(const std::string& path, const OwnFileOptions& options,
                             std::string& problem) {
    OwnFile file = OpenOwnFile(path, options);
    if (!file) {
        problem = file.problem;
        return nullptr;
    }
    std::FILE* stream =
        ::fdopen(file.fd.get(), options.mode == OwnFileOptions::Mode::kAppend ? "a" : "w");
    if (stream == nullptr) {
        problem = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    (void)file.fd.release();  // the stream owns it now
    return stream;
}

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

std::string TrustedLinkProblem(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        return path + " is no symbolic link";
    }
    if (!IsTrustedOwner(link.st_uid)) {
        return "the link belongs to another user (uid " + std::to_string(link.st_uid) + ")";
    }
    std::string folder;
    std::string name;
    SplitPath(path, folder, name);
    struct stat holder {};
    if (::stat(folder.c_str(), &holder) != 0) {
        return "its folder cannot be looked at";
    }
    if (!IsTrustedOwner(holder.st_uid)) {
        return "its folder belongs to another user (uid " + std::to_string(holder.st_uid) + ")";
    }
    if ((holder.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "other users may write its folder " + folder;
    }
    return {};
}

OwnFile OpenOwnFile(const std::string& path, const OwnFileOptions& options) {
    std::string folder;
    std::string name;
    if (!SplitFilePath(path, folder, name)) {
        return Refused(EISDIR, path + " names a folder, not a file");
    }
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        return Refused(errno, "cannot open the folder " + folder + ": " + std::strerror(errno));
    }
    return OpenOwnFileInFolder(dir.get(), path, name, options);
}

OwnFile OpenOwnFileIn(int folderFd, const std::string& path, const OwnFileOptions& options) {
    std::string folder;
    std::string name;
    if (!SplitFilePath(path, folder, name)) {
        return Refused(EISDIR, path + " names a folder, not a file");
    }
    OwnFileOptions noLinks = options;
    noLinks.followTrustedLinks = false;
    return OpenOwnFileInFolder(folderFd, path, name, noLinks);
}

namespace {

OwnFile OpenOwnFileInFolder(int dir, const std::string& path, const std::string& name,
                            const OwnFileOptions& options) {
    const int writeFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW |
                           (options.mode == OwnFileOptions::Mode::kAppend ? O_APPEND : 0);
    OwnFile file;
    file.fd.reset(::openat(dir, name.c_str(), writeFlags | O_CREAT | O_EXCL, options.permissions));
    if (file.fd) {
        file.created = true;
        return Checked(std::move(file), path, options);
    }
    if (errno != EEXIST) {
        return Refused(errno, "cannot create " + path + ": " + std::strerror(errno));
    }
    file.fd.reset(::openat(dir, name.c_str(), writeFlags | O_NONBLOCK));
    if (file.fd) {
        return Checked(std::move(file), path, options);
    }
    if (errno != ELOOP) {
        return Refused(errno, "cannot open " + path + ": " + std::strerror(errno));
    }
    if (!options.followTrustedLinks) {
        return Refused(ELOOP, path +
                                  " is a symbolic link, which is not followed (another user may "
                                  "have planted it)");
    }
    std::string problem;
    const std::string target = ResolveTrustedLink(path, problem);
    if (target.empty()) {
        return Refused(ELOOP, problem);
    }
    file.fd.reset(::open(target.c_str(), writeFlags | O_NONBLOCK));
    if (!file.fd) {
        return Refused(errno, "cannot open " + target + " (the target of " + path +
                                  "): " + std::strerror(errno));
    }
    return Checked(std::move(file), path, options);
}

}  // namespace

std::string ResolveTrustedLink(const std::string& path, std::string& problem) {
    // Each link on the way must be one that no other user can have put there.
    std::string current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        if (const std::string why = TrustedLinkProblem(current); !why.empty()) {
            problem = path + " is a symbolic link that is not followed: " + why;
            return {};
        }
        std::string target;
        if (!LinkTarget(current, target)) {
            problem = "cannot read the symbolic link " + current;
            return {};
        }
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0) {
            problem = path + " is a symbolic link to " + target +
                      ", which does not exist; a link is not followed to create a file";
            return {};
        }
        if (!S_ISLNK(info.st_mode)) {
            return target;
        }
        current = target;
    }
    problem = path + " is a chain of too many symbolic links";
    return {};
}

}  // namespace qtl
