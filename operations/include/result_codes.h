// The result codes that the front ends explain by name: the name of each
// code, and for each audience its meaning and next step: the dialog's ("try
// again") and carrow's (in terms of its command line and options).
#pragma once

#include <optional>
#include <string>

#include "qtl/win_types.h"

namespace qtlloader {

// Bit 29 marks the codes of the device handler and the download library;
// every other code is a system error code.
inline constexpr DWORD kOwnCodeBit = 0x20000000u;

struct KnownResult {
    const char* name;      // "LDR_LOAD_MODE_FAILED"
    const char* meaning;   // null: the system's error text
    const char* nextStep;  // what to do next; empty for success
};

// The name of a code that a front end explains ("LDR_LOAD_MODE_FAILED");
// null for any other code.
const char* KnownResultName(DWORD code);

// Who reads a result's wording: the dialog's message boxes or carrow's
// messages and JSON.
enum class Audience { Dialog, CommandLine };

// The entry of `code` for `audience`; none when that audience is not told
// the code by name.
std::optional<KnownResult> FindKnownResult(DWORD code, Audience audience = Audience::Dialog);

// What to do when the printer may be the cause: the step of codes without a
// known meaning too.
const char* CheckPrinterStep(Audience audience = Audience::Dialog);

// "the printer's port is in use by another program: close it and try again"
extern const char kPortInUseStep[];

// The code in hexadecimal ("0x20000104"), for system error codes followed by
// the decimal number they are known by ("0x15 (21)").
std::string CodeText(DWORD code);

}  // namespace qtlloader
