// Errors that a caller handles travel as values: a Result holds either the
// value or an error. The error is an Error, with a message meant for a log
// line or a one-line report, unless a feature has its own shape for what went
// wrong (a calendar refusal, a provider's failure, an identity error): then
// that shape is E. Each E that reaches a client has one conversion to its
// HTTP answer, beside the routes that answer it: to_response for a JsonError
// (http/json_route.hpp) and an AuthError (auth/errors.hpp), a JsonError for a
// calendar refusal or a provider's failure in api/.
//
// A Result is a std::variant<T, E>, so std::get, std::get_if,
// std::holds_alternative and std::visit read it as well.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace plumdial {

struct Error {
  std::string message;
};

template <class T, class E = Error> class [[nodiscard]] Result : public std::variant<T, E> {
public:
  using std::variant<T, E>::variant;
  Result(T value) : std::variant<T, E>(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : std::variant<T, E>(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return this->index() == 0; }
  explicit operator bool() const { return ok(); }

  T &value() & { return std::get<0>(*this); }
  const T &value() const & { return std::get<0>(*this); }
  T &&value() && { return std::get<0>(std::move(*this)); }
  T &operator*() & { return value(); }
  const T &operator*() const & { return value(); }
  T &&operator*() && { return std::move(*this).value(); }
  T *operator->() { return &value(); }
  const T *operator->() const { return &value(); }

  const E &error() const & { return std::get<1>(*this); }
  E &&error() && { return std::get<1>(std::move(*this)); }
};

template <class E> class [[nodiscard]] Result<void, E> {
public:
  Result() = default;
  Result(E error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E &error() const & { return error_; }
  E &&error() && { return std::move(error_); }

private:
  E error_{};
  bool failed_ = false;
};

} // namespace plumdial
