// The checks of a settings transfer's own file before the printer is touched,
// for both front ends: the file a settings read creates must be one that can
// be written (the library reports a file it cannot create only on its
// debugger output, and still succeeds), the file a settings write sends one
// that can be read without waiting on it.
#pragma once

#include <filesystem>
#include <string>

namespace qtlops {

// Why the settings file a read creates at `path` (UTF-8) cannot be written,
// with what to do: its folder is missing, a link at its name could have been
// planted by another user, it is not a regular file, or the folder takes no
// new file. Empty when it can be written. Nothing is created through a link
// or left behind.
std::string SettingsFileUnwritable(const std::string& path);

// Why the settings file a write sends, at `path`, cannot be read, with what
// to do: a FIFO, device or folder is refused without waiting on it. Empty
// when it can be read.
std::string SettingsFileUnreadable(const std::string& path);

// Whether the library wrote the settings file at `path` during a read that
// began at `began`: it holds something and was changed since.
bool SettingsFileWrittenSince(const std::string& path, std::filesystem::file_time_type began);

// The folder of a file's path; "." for a bare name.
std::string FolderOf(const std::string& path);

}  // namespace qtlops
