#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace platform {

// Thrown where cancelled work stops: at a hop or check point of a Task, or by throwIfCancelled.
class CancellationError : public std::runtime_error {
 public:
  CancellationError() : std::runtime_error("the operation was cancelled") {}
};

// Whether `error` is the cancellation a stopped task ends with: the one test for it.
bool isCancellation(const std::exception_ptr& error);

class CancellationRegistration;

// A shared cancel flag. Copies share one state; cancelling is one-way and thread-safe. Callbacks
// run exactly once, on the thread that cancels (or at once, when registered after cancellation).
class CancellationToken {
 public:
  CancellationToken();

  void cancel() const;
  bool isCancelled() const;
  void throwIfCancelled() const;

  // The callback runs when the token is cancelled, unless the registration was dropped first.
  [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

  // A token cancelled with this one (and on its own); cancelling the child leaves this one alone.
  // Opening a document cancels the document's token and with it every job's child token.
  CancellationToken child() const;

  bool operator==(const CancellationToken& other) const { return state_ == other.state_; }

 private:
  friend class CancellationRegistration;
  struct State;
  std::shared_ptr<State> state_;
};

// Keeps a cancellation callback registered; dropping it unregisters. After `reset` (or the
// destructor) returns, the callback is not running on another thread and will never run.
class CancellationRegistration {
 public:
  CancellationRegistration() = default;
  ~CancellationRegistration();
  CancellationRegistration(CancellationRegistration&& other) noexcept;
  CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
  CancellationRegistration(const CancellationRegistration&) = delete;
  CancellationRegistration& operator=(const CancellationRegistration&) = delete;

  void reset();

 private:
  friend class CancellationToken;
  CancellationRegistration(std::weak_ptr<CancellationToken::State> state, std::uint64_t id)
      : state_(std::move(state)), id_(id) {}
  std::weak_ptr<CancellationToken::State> state_;
  std::uint64_t id_ = 0;
};

}  // namespace platform
