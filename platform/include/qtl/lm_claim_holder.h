// Who holds the claim of a printer's port: a question that a client asks the
// port monitor when its own claim timed out, so that it can name the other
// program instead of blaming the printer.
//
// It travels as a portIoCtl with the code kIoCtlClaimHolder, which the
// monitor answers itself for any connection of the port (no claim needed,
// the device is not touched). The reply's bytes:
//
//   i32 process id | program name (UTF-8, at most kMaxClaimHolderProgram bytes)
//
// and no bytes at all when no other connection holds the claim. A monitor
// that does not know the code answers with an error, which the client takes
// as "not known": peers of either age keep working.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qtl/win_types.h"

namespace qtl::lm {

inline constexpr LONG kIoCtlClaimHolder = 0x514C0001;
inline constexpr std::size_t kMaxClaimHolderProgram = 255;
// Room a client gives the reply.
inline constexpr std::size_t kClaimHolderReplyBytes = 4 + kMaxClaimHolderProgram;

struct ClaimHolder {
    pid_t pid = 0;
    std::string program;  // may be empty when the monitor cannot see it
};

// The reply bytes; the program name is cut to kMaxClaimHolderProgram bytes.
std::vector<BYTE> EncodeClaimHolder(const ClaimHolder& holder);
// False for a reply that is too short, names no process or is too long.
bool DecodeClaimHolder(std::span<const BYTE> bytes, ClaimHolder& holder);

// "PROGRAM (pid N)", "pid N" without a program name.
std::string DescribeClaimHolder(const ClaimHolder& holder);

// Asks the monitor at its usual socket which other process holds the claim
// of the port of printer `printerName`. None when nobody does, or when it
// cannot be told (no monitor, an older monitor, an unknown printer). Waits
// at most about `limitMs` real milliseconds for each answer.
std::optional<ClaimHolder> AskClaimHolder(std::u16string_view printerName, int limitMs = 2000);

}  // namespace qtl::lm
