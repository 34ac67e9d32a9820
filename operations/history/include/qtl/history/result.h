// The history store's way of saying that something could not be done: a
// value or a message saying what went wrong and what to do next.
#pragma once

#include <string>

#include "qtl/expected.h"

namespace history {

struct Problem {
    std::string message;
};

template <typename T>
class [[nodiscard]] Result : public qtl::Expected<T, Problem> {
  public:
    using qtl::Expected<T, Problem>::Expected;
    const std::string& message() const { return this->error().message; }
};

struct Done {};
using Status = Result<Done>;

}  // namespace history
