// The process's replay file: while it is open, every port read of every
// handle takes the next line of it instead of reading the port. PrtClaim
// opens it when the "ReadFile" setting names a file; PrtRelease closes it.
#pragma once

#include <cstddef>
#include <optional>

namespace norvik {

// Opens the file named by the "ReadFile" setting unless one is open already
// or the setting is empty; a file that cannot be opened leaves replay off.
void OpenReplayFileFromSettings();
void CloseReplayFile();

// Reads the next line (at most capacity - 1 characters, a trailing line feed
// and then a trailing carriage return removed) into `buffer`, which is first
// filled with zero bytes. Returns the delivered length (0 at the end of the
// file), or nothing when no replay file is open.
std::optional<std::size_t> ReadReplayLine(char* buffer, std::size_t capacity);

}  // namespace norvik
