// The one result type of the shell's fallible operations: a value, or an
// error that carries a description for whoever reports it.
#pragma once

#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace shell {

struct Error {
  std::string description;

  static Error from_errno(std::string_view what, int error_number);
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool is_error() const { return state_.index() == 1; }
  explicit operator bool() const { return !is_error(); }

  T& value() & {
    assert(!is_error());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(!is_error());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(!is_error());
    return std::get<0>(std::move(state_));
  }
  const Error& error() const {
    assert(is_error());
    return std::get<1>(state_);
  }
  Error&& release_error() {
    assert(is_error());
    return std::get<1>(std::move(state_));
  }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT(google-explicit-constructor)

  bool is_error() const { return failed_; }
  explicit operator bool() const { return !failed_; }
  void value() const { assert(!failed_); }
  const Error& error() const {
    assert(failed_);
    return error_;
  }
  Error&& release_error() {
    assert(failed_);
    return std::move(error_);
  }

 private:
  Error error_;
  bool failed_ = false;
};

inline Result<void> success() { return {}; }

}  // namespace shell

// Evaluates a Result expression; on error returns the error from the
// enclosing function, otherwise yields the value. (A GNU statement
// expression, understood by both g++ and clang.)
#define TRY(expression)                                 \
  __extension__({                                       \
    auto _try_result = (expression);                    \
    if (_try_result.is_error()) {                       \
      return _try_result.release_error();               \
    }                                                   \
    std::move(_try_result).value();                     \
  })
