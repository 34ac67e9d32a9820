/*
 * Works out the per-user folder for qtl's state from XDG_STATE_HOME, or else HOME, and creates it
 * on request. StateDirPath only computes the path; EnsureStateDir builds on it, and an empty
 * result means failure in both.
 */
#include "qtl/state_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace qtl {
namespace {

// Only absolute values count: a relative XDG variable is ignored, as the
// base-directory convention asks.
std::filesystem::path AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return value;
}

}  // namespace

std::filesystem::path StateDirPath() {
    if (auto xdg = AbsoluteEnv("XDG_STATE_HOME"); !xdg.empty()) {
        return xdg / "qtl";
    }
    if (auto home = AbsoluteEnv("HOME"); !home.empty()) {
        return home / ".local" / "state" / "qtl";
    }
    return {};
}

std::filesystem::path EnsureStateDir(std::error_code& error) {
    error.clear();
    const std::filesystem::path dir = StateDirPath();
    if (dir.empty()) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return {};
    }
    std::filesystem::create_directories(dir.parent_path(), error);
    if (error) {
        return {};
    }
    // A plain mkdir gives the last folder mode 0700, less the umask. EEXIST also comes when a file
    // has that name, so the check below must follow.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = std::error_code(errno, std::generic_category());
        return {};
    }
    if (!std::filesystem::is_directory(dir, error)) {
        // A name of another kind leaves the error clear.
        if (!error) {
            error = std::make_error_code(std::errc::not_a_directory);
        }
        return {};
    }
    return dir;
}

}  // namespace qtl
