#include "qtl/state_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "qtl/runtime_dir.h"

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

// A folder above the state folder: another user who may write it could move
// the state folder away and put one of their own in its place, unless the
// sticky bit keeps them to their own entries (as in /tmp).
std::string ParentProblem(const std::filesystem::path& parent) {
    struct stat info {};
    if (::stat(parent.c_str(), &info) != 0) {
        return {};
    }
    // A folder of the user's own group (a private group) is theirs alone.
    const bool othersMayWrite = (info.st_mode & S_IWOTH) != 0 ||
                                ((info.st_mode & S_IWGRP) != 0 && info.st_gid != ::getgid());
    const bool sticky = (info.st_mode & S_ISVTX) != 0;
    if (info.st_uid != 0 && info.st_uid != ::getuid()) {
        return "the folder " + parent.string() + " above the state folder belongs to " +
               UserText(info.st_uid) + ", not to you";
    }
    if (othersMayWrite && !sticky) {
        return "the folder " + parent.string() +
               " above the state folder may be written by other users";
    }
    return {};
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

std::string StateDirProblem() {
    const std::filesystem::path dir = StateDirPath();
    if (dir.empty()) {
        return {};
    }
    struct stat info {};
    if (::lstat(dir.c_str(), &info) == 0) {
        const std::string what = "the state folder " + dir.string();
        if (S_ISLNK(info.st_mode)) {
            return what + " is a symbolic link (owned by " + UserText(info.st_uid) +
                   "), not a folder of your own";
        }
        if (!S_ISDIR(info.st_mode)) {
            return what + " is not a folder (it belongs to " + UserText(info.st_uid) + ")";
        }
        if (info.st_uid != ::getuid()) {
            return what + " belongs to " + UserText(info.st_uid) + ", not to you";
        }
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            return what + " may be written by other users (its owner is " + UserText(info.st_uid) +
                   ")";
        }
    }
    for (std::filesystem::path parent = dir.parent_path();
         !parent.empty() && parent != parent.root_path(); parent = parent.parent_path()) {
        if (std::string problem = ParentProblem(parent); !problem.empty()) {
            return problem;
        }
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
    // The missing folders from the top down, each made 0700: a umask of 000
    // must not leave one that others may write.
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path at = dir; !at.empty() && at != at.root_path();
         at = at.parent_path()) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) == 0) {
            break;
        }
        missing.push_back(at);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            error = std::error_code(errno, std::generic_category());
            return {};
        }
        ::chmod(it->c_str(), 0700);  // a umask may have taken more than others' bits
    }
    if (!StateDirProblem().empty()) {
        error = std::make_error_code(std::errc::permission_denied);
        return {};
    }
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = std::make_error_code(std::errc::not_a_directory);
        return {};
    }
    return dir;
}

}  // namespace qtl
