// carrow's wording of the result codes it explains by name: the meaning and
// the next step in its own terms (its command line, options and commands).
// The names of the codes are the operation layer's.
#pragma once

#include <optional>

#include "qtl/win_types.h"
#include "result_codes.h"

namespace carrow_cli {

// The entry of `code`; none when carrow does not explain the code by name.
// Its name is null when the operation layer does not name the code.
std::optional<qtlloader::KnownResult> FindCommandLineResult(DWORD code);

// What to do when the printer may be the cause: the step of codes without a
// known meaning too.
const char* CommandLineCheckPrinterStep();

}  // namespace carrow_cli
