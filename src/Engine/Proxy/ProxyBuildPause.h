#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "Platform/Concurrency/Clock.h"

namespace tamrin {

// Lets proxy builds stand aside while the preview plays, which needs the processors first: while
// any hold lives, a build takes no next frame, and it goes on where it stood once the last hold
// is let go. Thread-safe; holds may outlive the pause they came from (never the clock).
class ProxyBuildPause {
 public:
  explicit ProxyBuildPause(const platform::Clock& clock = platform::Clock::system());

  // Builds stand still while the returned hold lives.
  [[nodiscard]] std::shared_ptr<void> hold();
  bool isHeld() const;
  // Returns once no hold is left, or once `abandoned` answers true (it is asked every 50 ms).
  void waitWhileHeld(const std::function<bool()>& abandoned) const;
  // The builds standing in `waitWhileHeld` now.
  int standingBuilds() const;

  const platform::Clock& clock() const { return *state_->clock; }
  // How long some hold has lived, over the pause's whole life, up to now by its clock.
  platform::Clock::Duration heldTime() const;

 private:
  struct State {
    const platform::Clock* clock;
    std::mutex mutex;
    std::condition_variable released;
    int holds = 0;
    int standing = 0;
    platform::Clock::TimePoint heldSince{};
    platform::Clock::Duration heldBefore{0};  // of the holds that ended
  };
  std::shared_ptr<State> state_;
};

// A writing loop's time limit, counted on the pause's clock (the machine's without a pause) and
// leaving out every moment the pause was held: a build that stood while the preview played has
// all its time left for its own work. Thread-safe.
class ProxyTimeLimit {
 public:
  ProxyTimeLimit(double seconds, const ProxyBuildPause* pause);
  bool hasPassed() const;
  // Time left, at least zero.
  platform::Clock::Duration remaining() const;

 private:
  platform::Clock::Duration elapsed() const;

  const ProxyBuildPause* pause_;
  const platform::Clock& clock_;
  platform::Clock::Duration limit_;
  platform::Clock::TimePoint start_;
  platform::Clock::Duration heldAtStart_;
};

}  // namespace tamrin
