// Opening a file the tools write (logs, traces, records) in a folder that
// another user may write too. A name that another user planted there, as a
// symbolic link to a file of value, a hard link to one or a file of their
// own, is refused with a message; nothing that this user did not create is
// ever emptied.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "qtl/unique_fd.h"

namespace qtl {

struct OwnFileOptions {
    enum class Mode {
        kAppend,   // writes go to the end of what is there
        kReplace,  // an existing file of this user is emptied first
    };
    Mode mode = Mode::kAppend;
    mode_t permissions = 0600;  // of a file that is created
    // A final symbolic link is followed only when no other user can have put
    // it there (see TrustedLinkProblem); else every link is refused. A link
    // is never followed to create the file it names.
    bool followTrustedLinks = false;
    // A character device (a terminal, /dev/null) is written as it is.
    bool allowDevices = false;
};

struct OwnFile {
    UniqueFd fd;
    bool created = false;  // the file did not exist before
    int error = 0;         // errno of the failure: ELOOP for a link, EPERM for a file of another
    std::string problem;   // empty on success; else what is wrong, naming the path
    explicit operator bool() const { return static_cast<bool>(fd); }
};

// Creates the file at `path` (with O_EXCL, so no link is followed), or opens
// the regular file of this user's that is there, without following a final
// link (unless options allow a trusted one). Refuses a link, a file owned by
// another user, a file with other hard links and anything that is no regular
// file.
OwnFile OpenOwnFile(const std::string& path, const OwnFileOptions& options = {});

// The same for the file whose last name ends `path`, in the folder open as
// `folderFd` (so that a folder swapped after it was opened is not written);
// `path` names the file in messages. A final link is always refused.
OwnFile OpenOwnFileIn(int folderFd, const std::string& path, const OwnFileOptions& options = {});

// The same as a stream opened for writing ("w" or "a" after the mode);
// null with `problem` set when it cannot be opened.
std::FILE* OpenOwnFileStream(const std::string& path, const OwnFileOptions& options,
                             std::string& problem);

// Empty when the symbolic link at `path` may be followed: it belongs to this
// user or to root, and so does its folder, which nobody else may write.
// Otherwise why it may not.
std::string TrustedLinkProblem(const std::string& path);

// The file that the symbolic link at `path` names, following a chain of
// links each of which passes TrustedLinkProblem and ending at a name that
// exists and is no link. Empty, with `problem` naming `path`, when a link on
// the way may have been planted or the chain ends nowhere (a dangling link).
std::string ResolveTrustedLink(const std::string& path, std::string& problem);

// Splits `path` into its folder ("." when it has none) and its last name.
void SplitPath(const std::string& path, std::string& folder, std::string& name);

}  // namespace qtl
