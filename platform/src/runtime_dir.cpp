#include "qtl/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qtl {

std::string RuntimeDir() {
    if (const char* dir = std::getenv("QTL_RUNTIME_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0') {
        return std::string(xdg) + "/qtl";
    }
    return "/tmp/qtl-" + std::to_string(::getuid());
}

DWORD EnsureRuntimeDir() {
    const std::string dir = RuntimeDir();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    }
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return ERROR_ACCESS_DENIED;
    }
    // A folder of another user, or one others may write to, could hold a
    // socket planted by someone else: refuse it.
    if (info.st_uid != ::getuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

std::string MonitorSocketPath() {
    return RuntimeDir() + "/" + kMonitorEndpoint;
}

}  // namespace qtl
