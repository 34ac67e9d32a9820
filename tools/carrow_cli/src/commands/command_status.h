// The one way carrow's command helpers say that a command cannot go on: a
// Failure (the exit status the command ends with and the message for its
// user), returned as a Status or, by a helper that yields a value, as an
// Expected<T>; error() is the failure. The command hands the failure to
// CommandReport::Fail, which tells it; a helper never tells its own failure.
#pragma once

#include <string>
#include <variant>

#include "qtl/expected.h"

namespace carrow_cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct Failure {
    int exitStatus = kExitFailure;
    std::string message;  // what went wrong and what to do next
};

// Success, or the failure that ends the command.
using Status = qtl::Expected<std::monostate, Failure>;

// A helper's value, or the failure that ends the command.
template <typename T>
using Expected = qtl::Expected<T, Failure>;

}  // namespace carrow_cli
