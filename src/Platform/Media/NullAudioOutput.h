#pragma once

#include <mutex>

#include "Platform/Concurrency/Clock.h"
#include "Platform/Media/AudioOutput.h"

namespace platform {

// The audio output of a process without a sound device: it plays nothing and counts frames as
// a device would consume them, at 48 kHz of `clock`'s time, holding a quarter of a second.
// Time that passes while nothing is queued is lost, as on a device that runs dry.
class NullAudioOutput final : public AudioOutput {
 public:
  explicit NullAudioOutput(const Clock& clock = Clock::system());

  std::size_t write(const float* samples, std::size_t frames) override;
  void start() override;
  void pause() override;
  void flush() override;
  std::int64_t playedFrames() const override;

  static constexpr std::int64_t kCapacityFrames = kSampleRate / 4;

 private:
  // Moves the played count to the clock's present. Under the lock.
  void consume() const;

  const Clock& clock_;
  mutable std::mutex mutex_;
  bool running_ = false;
  mutable Clock::TimePoint runningSince_{};
  mutable std::int64_t elapsedCounted_ = 0;  // frames of running time already consumed
  std::int64_t written_ = 0;
  mutable std::int64_t played_ = 0;
};

}  // namespace platform
