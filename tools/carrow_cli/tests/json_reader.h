// The tests read carrow's JSON output with the program's own strict reader.
#pragma once

#include "../src/json_reader.h"

namespace carrow_cli::testing {

using carrow_cli::JsonValue;
using carrow_cli::ReadJson;

}  // namespace carrow_cli::testing
