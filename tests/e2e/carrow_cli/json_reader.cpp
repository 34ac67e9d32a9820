// The test programs that run carrow as a subprocess do not link the program's
// core library; they build its JSON reader in.
#include "../../../tools/carrow_cli/src/json/json_reader.cpp"  // NOLINT(bugprone-suspicious-include)
