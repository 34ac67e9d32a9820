// The registry file on disk: reading it, and changing it atomically under a
// lock shared by every writer (threads and processes).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "qtl/registry.h"

namespace qtl::registry::detail {

// Largest registry file that is read.
inline constexpr std::size_t kMaxFileBytes = std::size_t{32} << 20;

// Reads the file at `path` into `hive`: 0 (a missing file gives an empty
// hive), 5 when it cannot be read, 8 when it is too large.
// `why` (when given) says what is wrong.
DWORD ReadHiveFile(const std::string& path, Hive& hive, std::string* why = nullptr);

// Longest wait for the writers' lock.
inline constexpr std::chrono::milliseconds kLockWait{5000};

// A result of a change that succeeded without changing anything: nothing is
// written and UpdateFile returns 0.
inline constexpr DWORD kNothingToWrite = 0xFFFFFFFEu;

// Holding the writers' lock, reads the latest file and calls `change`; when
// it returns 0, writes the hive back. Returns the first failure: the read's,
// `change`'s own result, or the write's (5).
DWORD UpdateFile(const std::function<DWORD(Hive&)>& change);

}  // namespace qtl::registry::detail
