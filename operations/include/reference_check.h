// Whether a file can be a reference file at all, before the printer is
// touched: a reference file is a short text listing the printer's
// parameters (NAME=CODE lines in sections), and a printer has no more than a
// few thousand of them. A binary file or a list beyond that would fill the
// settings file with garbage or keep the printer busy for hours.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qtlloader {

inline constexpr std::size_t kMaxReferenceBytes = 1024 * 1024;
inline constexpr std::size_t kMaxReferenceParameters = 4096;

// Empty when `text` may be a reference file's; else why not.
std::string ReferenceTextProblem(std::string_view text);

// The same for the file at `path` (that cannot be read, or is larger than
// kMaxReferenceBytes, is a problem too).
std::string ReferenceFileProblem(const std::string& path);

}  // namespace qtlloader
