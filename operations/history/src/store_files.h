// The checks that a store's folder and files are what they claim to be, and
// the messages for SQLite's failures.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace history {

// The modes of what a store makes: open to the group for a station store.
mode_t FileMode(bool shared);
mode_t FolderMode(bool shared);

// Why `folder` may not hold a store (a sentence without its full stop), or
// empty text. A missing folder is a problem too.
std::string FolderProblem(const std::filesystem::path& folder, bool shared);
// The same check of an open folder (`what` names it in the message).
std::string OpenFolderProblem(int fd, const std::string& what, bool shared);
// Why the present store file at `file` may not be used, or empty text.
std::string FileProblem(const std::filesystem::path& file, bool shared);

// What went wrong with the store at `file`, after SQLite failed with `code`.
std::string DatabaseProblem(sqlite3* db, int code, const std::filesystem::path& file);

}  // namespace history
