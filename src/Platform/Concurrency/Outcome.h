/*
 * Carries how a task ended as an ordinary object, so an exception caught on one thread can be
 * rethrown where the result is read. Whether the error is a cancellation is worked out once, at
 * construction. Readers test the flags first or call value(), which throws on failure.
 */
#pragma once

#include <exception>
#include <type_traits>
#include <utility>
#include <optional>
#include <stdexcept>

#include "Platform/Concurrency/CancellationToken.h"

namespace platform {

// How a finished task ended: with a value, with an error, or cancelled (a CancellationError).
template <class T>
class Outcome {
 public:
  Outcome() = default;
  explicit Outcome(T value) : value_(std::move(value)) {}
  explicit Outcome(std::exception_ptr error)
      : error_(std::move(error)), cancelled_(isCancellation(error_)) {}

  bool hasValue() const { return value_.has_value(); }
  bool isCancelled() const { return cancelled_; }
  std::exception_ptr error() const { return error_; }

  // The value, or the error rethrown.
  T& value() & {
    rethrowIfFailed();
    return *value_;
  }
  T value() && {
    rethrowIfFailed();
    return std::move(*value_);
  }

  static bool isCancellation(const std::exception_ptr& error) { return platform::isCancellation(error); }

 private:
  void rethrowIfFailed() const {
    if (error_) std::rethrow_exception(error_);
    // A default-constructed outcome has neither value nor error, so reading it throws here instead
    // of dereferencing an empty optional.
    if (!value_) throw std::logic_error("the outcome holds nothing");
  }

  std::optional<T> value_;
  std::exception_ptr error_;
  bool cancelled_ = false;
};

template <>
class Outcome<void> {
 public:
  Outcome() = default;
  explicit Outcome(std::exception_ptr error)
      : error_(std::move(error)), cancelled_(Outcome<int>::isCancellation(error_)) {}
  static Outcome success() { return Outcome(nullptr); }

  // Having no error is what counts as success, so a default-constructed Outcome<void> already
  // reports a value, unlike the general template.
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
