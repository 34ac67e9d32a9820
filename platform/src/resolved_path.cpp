#include "qtl/resolved_path.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include "qtl/unique_fd.h"

namespace qtl {

std::string ResolvedPath(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!fd) {
        return path;
    }
    const std::string link = "/proc/self/fd/" + std::to_string(fd.get());
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer || buffer[0] != '/') {
        return path;
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace qtl
