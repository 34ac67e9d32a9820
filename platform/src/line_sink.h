// Writes whole lines to a file named by an environment variable (appending,
// one write per line so that lines of several threads or processes never
// interleave), or to a fallback descriptor when the variable is unset.
#pragma once

#include <string_view>

namespace qtl::detail {

// Returns false when the line could not be written.
bool WriteLine(const char* fileVariable, int fallbackFd, std::string_view line);

}  // namespace qtl::detail
