// A value, or the error that stands in its place, as std::expected gives it
// from C++23 on: the way a helper returns an answer whose failure says what
// went wrong (the history store's problem, a command's exit status and
// message).
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace qtl {

template <typename T, typename E>
class [[nodiscard]] Expected {
  public:
    // Success, for an answer that carries no value (a tag such as
    // std::monostate): `return {};`.
    Expected() requires std::is_empty_v<T>
    = default;
    Expected(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
    Expected(E error) : outcome_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool ok() const { return outcome_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(outcome_); }
    T& value() { return std::get<0>(outcome_); }
    const T& operator*() const { return value(); }
    T& operator*() { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }
    const E& error() const { return std::get<1>(outcome_); }

  private:
    std::variant<T, E> outcome_;
};

}  // namespace qtl
