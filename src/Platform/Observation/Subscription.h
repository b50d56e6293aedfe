/*
 * Holds one cancel callback and runs it at most once, whether through an explicit cancel,
 * destruction or assignment over it; a move hands the callback on.
 */
#pragma once

#include <functional>
#include <utility>

namespace platform {

// Keeps an observation alive; dropping or cancelling it ends the observation. Move-only.
class [[nodiscard]] Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  ~Subscription() { cancel(); }
  // A moved-from std::function may still hold its target, so the exchange empties it explicitly.
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  void cancel() {
    // The member is emptied before the call, so a re-entrant cancel finds nothing to run.
    if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
  }
  bool isActive() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

}  // namespace platform
