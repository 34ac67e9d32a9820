// The tests read carrow's JSON output with the program's own strict reader.
#pragma once

#include "../../../tools/carrow_cli/src/json/json_reader.h"

namespace carrow_cli::testing {

using carrow_cli::JsonValue;
using carrow_cli::ReadJson;

}  // namespace carrow_cli::testing
