// The one way carrow's command helpers say that a command cannot go on: a
// Failure (the exit status the command ends with and the message for its
// user), returned as a Status or, by a helper that yields a value, as an
// Expected<T>. The command hands the failure to CommandReport::Fail, which
// tells it; a helper never tells its own failure.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace carrow_cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct Failure {
    int exitStatus = kExitFailure;
    std::string message;  // what went wrong and what to do next
};

// Success, or the failure that ends the command.
class [[nodiscard]] Status {
  public:
    Status() = default;
    Status(Failure failure) : failure_(std::move(failure)), failed_(true) {}  // NOLINT

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Failure& failure() const { return failure_; }

  private:
    Failure failure_;
    bool failed_ = false;
};

// A helper's value, or the failure that ends the command.
template <typename T>
class [[nodiscard]] Expected {
  public:
    Expected(T value) : outcome_(std::move(value)) {}            // NOLINT
    Expected(Failure failure) : outcome_(std::move(failure)) {}  // NOLINT

    bool ok() const { return std::holds_alternative<T>(outcome_); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<T>(outcome_); }
    T& value() { return std::get<T>(outcome_); }
    const T& operator*() const { return value(); }
    T& operator*() { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }
    const Failure& failure() const { return std::get<Failure>(outcome_); }
    // The failure alone, for a caller that passes it on.
    Status status() const { return ok() ? Status() : Status(failure()); }

  private:
    std::variant<T, Failure> outcome_;
};

}  // namespace carrow_cli
