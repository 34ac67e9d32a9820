/*
 * Decides whether a folder or file may serve as a history store, and turns SQLite failures into
 * messages. The path checks look at the entry itself with lstat and the descriptor check uses
 * fstat; all three settle the kind of entry first and end in ModeProblem, which judges owner and
 * write bits. The modes given for new files and folders are ones that ModeProblem accepts for the
 * same value of shared.
 */
#include "store_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "qtl/runtime_dir.h"

namespace history {

namespace {

std::string ModeProblem(const struct stat& info, const std::string& what, bool shared) {
    // A shared store skips the owner and group tests below, since several users write it: 02770
    // passes whoever owns it, while 0777 is refused.
    if (shared) {
        // The station's folder is the group's to write, never every user's.
        if ((info.st_mode & S_IWOTH) != 0) {
            return what + " may be written by every user (its owner is " +
                   qtl::UserText(info.st_uid) + ")";
        }
        return {};
    }
    if (info.st_uid != ::getuid()) {
        return what + " belongs to " + qtl::UserText(info.st_uid) + ", not to you";
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return what + " may be written by other users";
    }
    return {};
}

}  // namespace

mode_t FileMode(bool shared) {
    return shared ? 0660 : 0600;
}

mode_t FolderMode(bool shared) {
    // The leading 2 is the set-group-ID bit: on Linux, files made in the folder take the folder's
    // group, so that 0660 opens them to the right users.
    return shared ? (02770) : 0700;
}

std::string OpenFolderProblem(int fd, const std::string& what, bool shared) {
    struct stat info {};
    // Asking the descriptor judges the folder that was really opened, even if its path has since
    // come to name something else.
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) {
        return what + " is not a folder";
    }
    return ModeProblem(info, what, shared);
}

std::string FolderProblem(const std::filesystem::path& folder, bool shared) {
    struct stat info {};
    const std::string what = "the history folder " + folder.string();
    // lstat does not follow a link at the end of the path; with stat the link test below could
    // never be true.
    if (::lstat(folder.c_str(), &info) != 0) {
        return what + " does not exist";
    }
    if (S_ISLNK(info.st_mode)) {
        return what + " is a symbolic link (owned by " + qtl::UserText(info.st_uid) +
               "), not a folder";
    }
    if (!S_ISDIR(info.st_mode)) {
        return what + " is not a folder";
    }
    return ModeProblem(info, what, shared);
}

std::string FileProblem(const std::filesystem::path& file, bool shared) {
    struct stat info {};
    const std::string what = "the history store " + file.string();
    if (::lstat(file.c_str(), &info) != 0) {
        return {};
    }
    if (S_ISLNK(info.st_mode)) {
        return what + " is a symbolic link (owned by " + qtl::UserText(info.st_uid) +
               "), not a file of the history";
    }
    if (!S_ISREG(info.st_mode)) {
        return what + " is not a regular file";
    }
    if (info.st_nlink > 1) {
        return what + " has other names (hard links), so it may be another file";
    }
    return ModeProblem(info, what, shared);
}

std::string DatabaseProblem(sqlite3* db, int code, const std::filesystem::path& file) {
    // sqlite3_errmsg describes the latest call on the connection, so call this before any further
    // SQLite call on db. Without a connection, the text comes from the code alone.
    const std::string detail = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    const std::string name = file.string();
    // The low byte of an extended code is its primary code: SQLITE_READONLY_DIRECTORY, 1544 or 6 *
    // 256 + 8, becomes 8, SQLITE_READONLY.
    switch (code & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return "the history store " + name + " is damaged or is not a history store (" +
                   detail + "): move it aside; the next operation starts a new one";
        case SQLITE_FULL:
            return "the disk that holds the history store " + name +
                   " is full: make room there; the records so far are kept";
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "the history store " + name +
                   " stayed locked by another program: try again when it has finished";
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
        case SQLITE_AUTH:
            return "cannot write the history store " + name + " (" + detail +
                   "): check that you may write it and its folder";
        default:
            return "the history store " + name + " failed: " + detail;
    }
}

}  // namespace history
