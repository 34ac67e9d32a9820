// The history store's way of saying that something could not be done: a
// value or a message saying what went wrong and what to do next.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace history {

struct Problem {
    std::string message;
};

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : outcome_(std::move(value)) {}            // NOLINT
    Result(Problem problem) : outcome_(std::move(problem)) {}  // NOLINT

    bool ok() const { return std::holds_alternative<T>(outcome_); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<T>(outcome_); }
    T& value() { return std::get<T>(outcome_); }
    const T& operator*() const { return value(); }
    T& operator*() { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }
    const std::string& message() const { return std::get<Problem>(outcome_).message; }

  private:
    std::variant<T, Problem> outcome_;
};

struct Done {};
using Status = Result<Done>;

}  // namespace history
