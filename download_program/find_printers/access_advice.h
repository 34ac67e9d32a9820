// The lines the dialog adds to a failure for lack of access: the printer's
// node, its group and the command that gives access.
#pragma once

#include <string>

#include "qtl/win_types.h"

namespace qtlloader {

// For a result of ERROR_ACCESS_DENIED on `printerName`: "\n\n" and the
// advice for its device node; empty for other results or when the printer
// has no node in the table.
std::string AccessDeniedNote(DWORD result, const std::u16string& printerName);

}  // namespace qtlloader
