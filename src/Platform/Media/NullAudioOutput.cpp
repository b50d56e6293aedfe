/*
 * Simulates playback by arithmetic on a clock: write, pause and playedFrames first call consume to
 * settle what has played since the last call, then act on the frame counts, which one mutex
 * guards.
 */
#include "Platform/Media/NullAudioOutput.h"

#include <algorithm>

namespace platform {

NullAudioOutput::NullAudioOutput(const Clock& clock) : clock_(clock) {}

void NullAudioOutput::consume() const {
  if (!running_) return;
  const auto elapsed = std::max<Clock::Duration::rep>(0, (clock_.now() - runningSince_).count());
  // Nanoseconds to frames without overflow for any realistic session (2^63 ns is 292 years).
  const std::int64_t elapsedFrames = elapsed / 1'000'000'000 * kSampleRate +
                                     elapsed % 1'000'000'000 * kSampleRate / 1'000'000'000;
  // With 1000 frames queued and 4800 newly due, played_ advances by 1000, yet elapsedCounted_
  // takes in all 4800, so frames written later are not played retroactively.
  const std::int64_t due = elapsedFrames - elapsedCounted_;
  elapsedCounted_ = elapsedFrames;
  played_ += std::min(due, written_ - played_);
}

std::size_t NullAudioOutput::write(const float*, std::size_t frames) {
  std::lock_guard lock(mutex_);
  consume();
  const std::int64_t room = kCapacityFrames - (written_ - played_);
  const std::int64_t taken = std::clamp<std::int64_t>(static_cast<std::int64_t>(frames), 0, std::max<std::int64_t>(room, 0));
  written_ += taken;
  return static_cast<std::size_t>(taken);
}

void NullAudioOutput::start() {
  std::lock_guard lock(mutex_);
  if (running_) return;
  running_ = true;
  runningSince_ = clock_.now();
  // Counting restarts with runningSince_, so time spent paused never becomes due.
  elapsedCounted_ = 0;
}

void NullAudioOutput::pause() {
  std::lock_guard lock(mutex_);
  // Must precede clearing running_, since consume does nothing once it is false.
  consume();
  running_ = false;
}

void NullAudioOutput::flush() {
  std::lock_guard lock(mutex_);
  written_ = played_ = 0;
  runningSince_ = clock_.now();
  elapsedCounted_ = 0;
}

std::int64_t NullAudioOutput::playedFrames() const {
  std::lock_guard lock(mutex_);
  consume();
  return played_;
}

}  // namespace platform
