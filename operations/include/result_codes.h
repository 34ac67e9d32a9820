// The result codes that the dialog program and carrow explain by name: one
// table, with each front end's wording of the meaning and the next step (the
// dialog says "try again", carrow names its command line and options).
#pragma once

#include <optional>
#include <string>

#include "qtl/win_types.h"

namespace qtlloader {

// Bit 29 marks the codes of the device handler and the download library;
// every other code is a system error code.
inline constexpr DWORD kOwnCodeBit = 0x20000000u;

// Who tells the result.
enum class ResultAudience { Dialog, CommandLine };

struct KnownResult {
    const char* name;      // "LDR_LOAD_MODE_FAILED"
    const char* meaning;   // null: the system's error text
    const char* nextStep;  // what to do next; empty for success
};

// The entry of `code` as `audience` words it; none when that front end does
// not explain the code by name.
std::optional<KnownResult> FindKnownResult(DWORD code, ResultAudience audience);

// What to do when the printer may be the cause: the step of codes without a
// known meaning too.
const char* CheckPrinterStep(ResultAudience audience);

// "the printer's port is in use by another program: close it and try again"
extern const char kPortInUseStep[];

// The code in hexadecimal ("0x20000104"), for system error codes followed by
// the decimal number they are known by ("0x15 (21)").
std::string CodeText(DWORD code);

}  // namespace qtlloader
