#pragma once

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

#include "Platform/Concurrency/CancellationToken.h"

namespace platform {

// How a finished task ended: with a value, with an error, or cancelled (a CancellationError).
template <class T>
class Outcome {
 public:
  Outcome() = default;
  explicit Outcome(T value) : state_(std::in_place_index<1>, std::move(value)) {}
  explicit Outcome(std::exception_ptr error)
      : state_(std::in_place_index<2>, std::move(error)), cancelled_(isCancellation(error_())) {}

  bool hasValue() const { return state_.index() == 1; }
  bool isCancelled() const { return cancelled_; }
  std::exception_ptr error() const { return state_.index() == 2 ? error_() : nullptr; }

  // The value, or the error rethrown.
  T& value() & {
    rethrowIfFailed();
    return std::get<1>(state_);
  }
  T value() && {
    rethrowIfFailed();
    return std::move(std::get<1>(state_));
  }

  static bool isCancellation(const std::exception_ptr& error) {
    if (!error) return false;
    try {
      std::rethrow_exception(error);
    } catch (const CancellationError&) {
      return true;
    } catch (...) {
      return false;
    }
  }

 private:
  const std::exception_ptr& error_() const { return std::get<2>(state_); }
  void rethrowIfFailed() const {
    if (state_.index() == 2) std::rethrow_exception(error_());
    if (state_.index() == 0) throw std::logic_error("the outcome holds nothing");
  }

  std::variant<std::monostate, T, std::exception_ptr> state_;
  bool cancelled_ = false;
};

template <>
class Outcome<void> {
 public:
  Outcome() = default;
  explicit Outcome(std::exception_ptr error)
      : error_(std::move(error)), cancelled_(Outcome<int>::isCancellation(error_)) {}
  static Outcome success() { return Outcome(nullptr); }

  bool hasValue() const { return !error_; }
  bool isCancelled() const { return cancelled_; }
  std::exception_ptr error() const { return error_; }
  void value() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::exception_ptr error_;
  bool cancelled_ = false;
};

}  // namespace platform
