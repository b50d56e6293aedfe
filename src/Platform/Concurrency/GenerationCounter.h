#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {

// Numbers the runs of one kind of job. Starting a run takes a new ticket; a result is applied
// only while its ticket is still current, so the result of a superseded run is dropped.
// Tickets share the counter's state: checking one stays safe after the counter is gone (it is
// then stale).
class GenerationCounter {
 public:
  class Ticket {
   public:
    Ticket() = default;
    std::uint64_t value() const { return value_; }
    bool isCurrent() const {
      auto state = state_.lock();
      return state && state->load() == value_;
    }
    bool operator==(const Ticket& other) const {
      return value_ == other.value_ && !state_.owner_before(other.state_) &&
             !other.state_.owner_before(state_);
    }

   private:
    friend class GenerationCounter;
    Ticket(std::weak_ptr<std::atomic<std::uint64_t>> state, std::uint64_t value)
        : state_(std::move(state)), value_(value) {}
    std::weak_ptr<std::atomic<std::uint64_t>> state_;
    std::uint64_t value_ = 0;
  };

  GenerationCounter() : state_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}
  GenerationCounter(const GenerationCounter&) = delete;
  GenerationCounter& operator=(const GenerationCounter&) = delete;

  // Starts a new generation: every earlier ticket becomes stale.
  Ticket advance() { return Ticket(state_, state_->fetch_add(1) + 1); }
  Ticket current() const { return Ticket(state_, state_->load()); }
  std::uint64_t value() const { return state_->load(); }
  bool isCurrent(const Ticket& ticket) const { return current() == ticket; }

 private:
  std::shared_ptr<std::atomic<std::uint64_t>> state_;
};

}  // namespace platform
