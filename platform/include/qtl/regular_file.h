// Opening and reading the files the user names (files to download, settings
// and reference files, the registry file) without ever blocking on something
// that is not a file: a FIFO, a device or a folder is refused at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qtl {

// Opens `path` for reading (links followed) and checks that it is a regular
// file. The open does not wait for a FIFO's writer; the descriptor returned
// blocks as usual and is closed on exec. -1 when it cannot be opened or is no
// regular file, with `why` saying so ("No such file or directory", "it is a
// FIFO, not a regular file", ...).
int OpenRegularFile(const std::string& path, std::string& why);

// Empty when `path` is a regular file that can be read; else why not.
std::string RegularFileProblem(const std::string& path);

// The whole contents of a regular file, read at once.
struct FileSnapshot {
    enum class Status {
        kOk,
        kCannotOpen,  // missing, not readable, or not a regular file
        kTooLarge,    // larger than the limit: nothing is read
        kChanged,     // it changed while being read
        kReadError,
    };
    Status status = Status::kCannotOpen;
    std::vector<char> bytes;
    std::int64_t size = 0;  // the file's size when it was opened
    std::string why;        // what went wrong, for a message
};

// Reads the file at `path` whole, when it holds at most `limit` bytes. The
// size and modification time are compared before and after the read, so that
// a file rewritten meanwhile is never taken as one piece.
FileSnapshot ReadFileSnapshot(const std::string& path, std::int64_t limit);

// The same for a file the caller has already opened (and checked): `fd` is
// read from where it stands and stays open.
FileSnapshot ReadOpenFileSnapshot(int fd, std::int64_t limit);

}  // namespace qtl
