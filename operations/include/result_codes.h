// The result codes that the front ends explain by name: the name of each
// code, and the dialog's wording of its meaning and next step ("try again").
// carrow words the same codes in its own terms (its command line and options)
// and takes the names from here.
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

// The dialog's entry of `code`; none when the dialog does not explain the
// code by name.
std::optional<KnownResult> FindKnownResult(DWORD code);

// What to do when the printer may be the cause: the dialog's step of codes
// without a known meaning too.
const char* CheckPrinterStep();

// "the printer's port is in use by another program: close it and try again"
extern const char kPortInUseStep[];

// The code in hexadecimal ("0x20000104"), for system error codes followed by
// the decimal number they are known by ("0x15 (21)").
std::string CodeText(DWORD code);

}  // namespace qtlloader
