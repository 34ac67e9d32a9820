// Writing a file so that it is never left half-written: the new contents go
// to a temporary file in the same folder, which is flushed to the disk and
// then renamed over the old file. Until then the old file stays as it was; on
// any failure the temporary file is removed and no empty file is left. Every
// file the tools write (settings files, the printer table, the history) is
// written this way.
#pragma once

#include <string>
#include <string_view>

#include "qtl/unique_fd.h"
#include "qtl/win_types.h"

// The system error codes of a file that cannot be written.
inline constexpr DWORD ERROR_CANNOT_MAKE = 82;
inline constexpr DWORD ERROR_DISK_FULL = 112;

namespace qtl {

class AtomicFileWriter {
  public:
    AtomicFileWriter() = default;
    // Abandons a file that was not committed.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file beside `path`. A symbolic link at `path` is
    // followed (so the link stays and its target gets the new contents) only
    // when no other user can have planted it: it and its folder belong to
    // this user or root and nobody else may write that folder; any other link
    // and a dangling one are refused. False with Error() and Problem() when
    // that fails or when something other than a regular file (a folder, a
    // device) has that name.
    bool Open(const std::string& path);
    bool IsOpen() const { return static_cast<bool>(fd_); }
    // Appends bytes; a failure is remembered and reported by Commit().
    void Write(std::string_view bytes);
    // Flushes the temporary file to the disk, gives it the old file's mode
    // and owner (a new file gets 0666 less the umask) and renames it over the
    // file. 0, or Error() after removing the temporary file.
    DWORD Commit();
    // Removes the temporary file; the old file stays as it was.
    void Abandon();
    // 0, ERROR_DISK_FULL (112) when the disk is full, ERROR_ACCESS_DENIED (5)
    // when the folder or file may not be written, else ERROR_CANNOT_MAKE (82).
    DWORD Error() const { return error_; }
    // What went wrong, naming the path, for a message; empty when Error()
    // alone says it.
    const std::string& Problem() const { return problem_; }

  private:
    bool Flush();
    void Fail(int error);

    UniqueFd fd_;
    std::string path_;
    std::string temp_;
    std::string pending_;
    DWORD error_ = 0;
    std::string problem_;
};

// The file that writing to `path` replaces: the target of a symbolic link
// that no other user can have planted (so that the link stays), else `path`
// itself.
std::string WriteTargetOf(const std::string& path);

// Replaces the file at `path` with `bytes` as AtomicFileWriter does.
DWORD ReplaceFileContents(const std::string& path, std::string_view bytes);

// The system error code for an errno value of a failed file write.
DWORD FileWriteError(int error);

}  // namespace qtl
