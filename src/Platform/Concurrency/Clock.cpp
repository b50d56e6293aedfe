#include "Platform/Concurrency/Clock.h"

namespace platform {

namespace {

class SystemClock final : public Clock {
 public:
  TimePoint now() const override {
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
  }
  WallTimePoint wallNow() const override {
    return std::chrono::time_point_cast<Duration>(std::chrono::system_clock::now());
  }
};

// 2024-01-01T00:00:00Z, so that dates made under a manual clock are plausible and stable.
constexpr std::chrono::seconds kManualWallEpoch{1704067200};
// A monotonic origin far from zero, so that code subtracting intervals never goes below it.
constexpr std::chrono::hours kManualMonotonicEpoch{24 * 365};

}  // namespace

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

ManualClock::ManualClock() = default;

Clock::TimePoint ManualClock::now() const {
  return TimePoint(kManualMonotonicEpoch) + Duration(elapsed_.load());
}

Clock::WallTimePoint ManualClock::wallNow() const {
  return WallTimePoint(kManualWallEpoch) + Duration(elapsed_.load());
}

void ManualClock::advance(Duration step) {
  if (step.count() > 0) elapsed_.fetch_add(step.count());
}

void ManualClock::advanceTo(TimePoint instant) {
  const auto target = (instant - TimePoint(kManualMonotonicEpoch)).count();
  auto current = elapsed_.load();
  while (target > current && !elapsed_.compare_exchange_weak(current, target)) {
  }
}

}  // namespace platform
