// Every command byte sequence the library sends to the printer. Sequences
// without a terminator are sent with exactly the bytes listed (sizeof gives
// their length); the settings sequences are zero-terminated texts.
#pragma once

#include <cstdint>

#include "qtl/win_types.h"

namespace carrow {

// --- Load mode --------------------------------------------------------------

// ESC BEL 'L' and the port digit: the printer restarts into its loader. The
// digit is '0' over USB and '7' over every other port.
inline constexpr char kEnterLoadModeUsb[] = {0x1B, 0x07, 'L', '0'};
inline constexpr char kEnterLoadModeOther[] = {0x1B, 0x07, 'L', '7'};
static_assert(sizeof kEnterLoadModeUsb == sizeof kEnterLoadModeOther);
// ESC BEL 'E': back to the normal mode.
inline constexpr char kLeaveLoadMode[] = {0x1B, 0x07, 'E'};
// The line speed of load mode on ports other than USB (baud).
inline constexpr std::uint32_t kLoadModeBaudRate = 115200;

// --- Queries ----------------------------------------------------------------

// ESC 'I' 'D': report the identifiers of all modules.
inline constexpr char kReportIdentifiers[] = {0x1B, 'I', 'D'};

// --- Load commands of the file transfer --------------------------------------

// ESC, then the module type's three command letters and the announced size
// low byte first (three bytes); the font command ends with its Asian flag
// (the letters and flags are the rows of carrow_module_types.h).
inline constexpr BYTE kLoadCommandIntroducer = 0x1B;

// --- The settings transfer ----------------------------------------------------

// A parameter query is ESC [ code % u, a parameter set ESC [ code ; value % u,
// with code and value in decimal digits.
inline constexpr char kParameterIntroducer[] = "\x1B[";
inline constexpr char kParameterValueSeparator[] = ";";
inline constexpr char kParameterTerminator[] = "%u";
// ESC [ 300 / u: sent by the settings write after the parameters.
inline constexpr char kIniClosingSequence[] = "\x1B[300/u";
// ESC X 02: sent with its terminating zero (4 bytes) at the end of both
// operations.
inline constexpr char kIniFinalSequence[] = "\x1BX\x02";

}  // namespace carrow
