#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Concurrency/Clock.h"
#include "Platform/Media/FormatDescription.h"
#include "Platform/Media/SampleBuffer.h"

namespace tamrin {

// Encoded video samples from the encoder's output thread to the writer side, oldest first, with
// the first failure the encoder reported. Every operation holds the one lock for its duration;
// the encoder's failure never changes what a dequeue returns.
class EncodedFrameFIFO {
 public:
  struct Dequeue {
    enum class Kind { sample, endOfStream, timedOut };
    Kind kind = Kind::timedOut;
    std::shared_ptr<platform::SampleBuffer> sample;  // set for `sample`
  };

  // Deadlines are read on `clock`'s monotonic time.
  explicit EncodedFrameFIFO(const platform::Clock& clock = platform::Clock::system()) : clock_(clock) {}

  void push(std::shared_ptr<platform::SampleBuffer> sample);  // wakes one consumer
  void finish();                                              // wakes every consumer
  void recordError(platform::OSStatus status);                // the first error wins
  std::optional<platform::OSStatus> firstError() const;
  std::size_t count() const;
  std::shared_ptr<const platform::FormatDescription> peekFormatDescription() const;
  // Waits at most `timeoutSeconds` for a sample or the end of the stream.
  Dequeue dequeue(double timeoutSeconds);

 private:
  const platform::Clock& clock_;
  mutable std::mutex lock_;
  std::condition_variable cond_;
  std::deque<std::shared_ptr<platform::SampleBuffer>> queue_;
  std::optional<platform::OSStatus> error_;
  bool finished_ = false;
};

// `seconds` as a clock duration; negative or not-a-number is zero, beyond a century a century.
platform::Clock::Duration pipelineDuration(double seconds);

}  // namespace tamrin
