#pragma once
// Outcome of a reading: the value, or the one failure text that ended it.

#include <string>
#include <utility>
#include <variant>

namespace calvorin::json {

template <class T>
class Result {
 public:
  static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
  static Result failure(std::string text) { return Result(std::in_place_index<1>, std::move(text)); }

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  // The failure text; empty on success.
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get<1>(state_);
  }

 private:
  template <std::size_t I, class U>
  Result(std::in_place_index_t<I> i, U&& u) : state_(i, std::forward<U>(u)) {}
  std::variant<T, std::string> state_;
};

}  // namespace calvorin::json
