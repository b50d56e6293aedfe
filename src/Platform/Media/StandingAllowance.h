#pragma once

// Inside the media layer only: how long a backward run's playhead may stand waiting for frames.
// A clock that stands for a late window keeps the frames being read from being passed by, but a
// machine that cannot keep up would stand at every window: the playhead stands (its first
// window awaited too) for at most a tenth of the run so far, counted over at least its first
// 8 s: a stand begins only within that, a clock standing past it runs on, and frames are dropped.

#include <algorithm>
#include <chrono>
#include <optional>

#include "Platform/Concurrency/Clock.h"

namespace platform {

class StandingAllowance {
 public:
  static constexpr int kShare = 10;
  static constexpr Clock::Duration kSpan = std::chrono::seconds(8);

  // Noted each time the presenter looks: whether the playhead moves now.
  void note(bool moving, Clock::TimePoint now) {
    if (!began_) began_ = now;
    if (!moving) {
      if (!standingSince_) standingSince_ = now;
    } else if (standingSince_) {
      stood_ += now - *standingSince_;
      standingSince_.reset();
    }
  }
  // Whether the playhead may stand (on) at `now`.
  bool allows(Clock::TimePoint now) const {
    if (!began_) return true;
    const Clock::Duration standing = stood_ + (standingSince_ ? now - *standingSince_ : Clock::Duration{0});
    return standing * kShare < std::max(now - *began_, kSpan);
  }

 private:
  std::optional<Clock::TimePoint> began_;
  Clock::Duration stood_{0};
  std::optional<Clock::TimePoint> standingSince_;
};

}  // namespace platform
