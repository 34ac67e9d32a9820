// This project's own wording for every system error code that the system
// produces or passes on, in the place of the system's message table.
#pragma once

#include <string>

#include "qtl/win_types.h"

namespace qtl {

// The text for `code` without a trailing line break, or an empty text when
// the code has none.
std::string SystemErrorText(DWORD code);

}  // namespace qtl
