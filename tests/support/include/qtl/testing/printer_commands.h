// Test support: the printer commands the host sends around every operation,
// as the bytes the printer receives.
#pragma once

#include <string>

namespace qtl::testing {

// Enter load mode over USB (the printer restarts into its loader) ...
inline const std::string kEnterUsb = "\x1B\x07L0";
// ... and over every other port.
inline const std::string kEnterOther = "\x1B\x07L7";
// Leave load mode.
inline const std::string kLeave =
    "\x1B\x07"
    "E";
// Report the module identifiers.
inline const std::string kAskIdentifiers =
    "\x1B"
    "ID";

}  // namespace qtl::testing
