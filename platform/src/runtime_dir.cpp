/*
 * Chooses the per-user folder that holds the port monitor's socket, creates it and checks who
 * controls it. ProblemOf makes the judgement for both FolderTrustProblem, which only reports, and
 * EnsureRuntimeDir, which also creates the folder. The environment is read anew at each call, so a
 * change of the variables moves the folder and the socket path together.
 */
#include "qtl/runtime_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace qtl {

namespace {

// Describes what makes a present runtime folder unsafe, or gives empty text.
std::string ProblemOf(const std::string& dir, const struct stat& info) {
    // This test can only match because callers fill info with lstat; stat would describe the
    // link's target.
    if (S_ISLNK(info.st_mode)) {
        return "the port monitor's folder " + dir + " is a symbolic link (owned by " +
               UserText(info.st_uid) + "), not a folder of your own";
    }
    if (!S_ISDIR(info.st_mode)) {
        return "the port monitor's folder " + dir + " is not a folder (it belongs to " +
               UserText(info.st_uid) + ")";
    }
    if (info.st_uid != ::getuid()) {
        return "the port monitor's folder " + dir + " belongs to " + UserText(info.st_uid) +
               ", not to you";
    }
    // Mode 0775 is refused for its group write bit, while 0755 passes: reading by others is
    // allowed.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "the port monitor's folder " + dir +
               " may be written by other users (its owner is " + UserText(info.st_uid) + ")";
    }
    return {};
}

}  // namespace

std::string UserText(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    std::string text;
    // An unknown user, or an entry too long for the buffer, falls back to the bare number.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
        text = std::string("user ") + found->pw_name + " (uid " + std::to_string(uid) + ")";
    } else {
        text = "uid " + std::to_string(uid);
    }
    return text;
}

// An empty variable counts as unset. QTL_RUNTIME_DIR is used as it stands, XDG_RUNTIME_DIR gets
// "/qtl" appended, and without either user 1000 gets "/tmp/qtl-1000".
std::string RuntimeDir() {
    if (const char* dir = std::getenv("QTL_RUNTIME_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0') {
        return std::string(xdg) + "/qtl";
    }
    return "/tmp/qtl-" + std::to_string(::getuid());
}

std::string FolderTrustProblem(const std::string& dir) {
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) {
        return {};  // missing: nothing can listen there yet
    }
    return ProblemOf(dir, info);
}

std::string RuntimeDirProblem() {
    return FolderTrustProblem(RuntimeDir());
}

DWORD EnsureRuntimeDir() {
    const std::string dir = RuntimeDir();
    // mkdir makes only the last folder, so a missing parent ends as ERROR_FILE_NOT_FOUND. An
    // existing entry of whatever type goes on to the check below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    }
    struct stat info {};
    // A folder of another user, or one others may write to, could hold a
    // socket planted by someone else: refuse it.
    if (::lstat(dir.c_str(), &info) != 0 || !ProblemOf(dir, info).empty()) {
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

std::string MonitorSocketPath() {
    return RuntimeDir() + "/" + kMonitorEndpoint;
}

}  // namespace qtl
