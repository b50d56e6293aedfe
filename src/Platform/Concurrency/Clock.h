#pragma once

#include <atomic>
#include <chrono>

namespace platform {

// Where time comes from. Code that waits, debounces or stamps reads an injected Clock so that
// tests drive time by hand instead of sleeping.
class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  // Monotonic time: for intervals, deadlines and debounces.
  using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;
  // Calendar time: for dates written into documents and logs.
  using WallTimePoint = std::chrono::time_point<std::chrono::system_clock, Duration>;

  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  virtual WallTimePoint wallNow() const = 0;

  // The real clocks of the machine.
  static Clock& system();
};

// A clock that moves only when told to. Both readings advance together. Thread-safe.
class ManualClock final : public Clock {
 public:
  // Starts at an arbitrary but fixed instant (wall time 2024-01-01T00:00:00Z).
  ManualClock();
  TimePoint now() const override;
  WallTimePoint wallNow() const override;

  void advance(Duration step);
  // Moves to `instant`; moving backwards is ignored because monotonic time never goes back.
  void advanceTo(TimePoint instant);

 private:
  std::atomic<Duration::rep> elapsed_{0};
};

}  // namespace platform
