#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Where the player's mixed audio goes, and the clock the player follows: the frames it has
// played are the time that has passed. Interleaved float32 stereo at 48 kHz, the mix output's
// format. Every member is safe from any thread.
class AudioOutput {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr int kChannelCount = 2;

  virtual ~AudioOutput() = default;

  // Queues up to `frames` frames and returns how many it took: fewer once its buffer is full.
  virtual std::size_t write(const float* samples, std::size_t frames) = 0;
  // Plays what is queued and what comes later.
  virtual void start() = 0;
  // Holds: the clock stops, the queue is kept.
  virtual void pause() = 0;
  // Drops the queue; the clock starts again from zero.
  virtual void flush() = 0;
  // Frames played since the last flush. Never runs ahead of what was written.
  virtual std::int64_t playedFrames() const = 0;
};

}  // namespace platform
