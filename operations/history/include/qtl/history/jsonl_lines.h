// The lines of a file read in pieces, never more than one line (cut at a
// bound) in memory.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace history {

// Calls `each` with every line of `fd` without its line end; a line longer
// than `maxBytes` is handed on as its first maxBytes + 1 bytes, so that the
// caller can tell it is too long. A last line without a line end counts.
// Stops early when `each` returns false. False when reading failed (errno
// says why).
bool ForEachLine(int fd, std::size_t maxBytes, const std::function<bool(std::string_view)>& each);

}  // namespace history
