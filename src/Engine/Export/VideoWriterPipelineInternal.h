#pragma once

// What the writer pipeline's files share: its log channel, the wait for a flag-free sleep and the
// one-shot continuation the reader-to-writer run suspends on.

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Engine/Export/VideoWriterPipeline.h"
#include "Platform/Concurrency/DispatchQueue.h"
#include "Platform/Media/AssetWriter.h"
#include "Platform/Media/MediaError.h"

#include "Platform/Concurrency/Clock.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/System/Log.h"

namespace tamrin::VideoWriterPipeline::detail {

const platform::Log& log();

// The real answer, or the environment's seam given it.
inline bool admits(const std::function<bool(bool)>& seam, bool answer) { return seam ? seam(answer) : answer; }

// One audio sample into the writer, through the environment's seam when it has one.
inline bool appendAudio(const Environment& environment, platform::AssetWriterInput& input,
                        const std::shared_ptr<platform::SampleBuffer>& sample) {
  if (!environment.appendAudio) return input.append(sample);
  return environment.appendAudio(sample, [&input](const std::shared_ptr<platform::SampleBuffer>& s) { return input.append(s); });
}

// A labelled serial queue that may be released from its own thread (its last holder can be a
// job of its own): it is then destroyed on the worker pool instead of joining itself.
std::shared_ptr<platform::DispatchQueue> makeQueue(std::string label);

// The reader's failure where a file the composition draws (a sticker's) had gone or changed
// since the build: that file's own FileError, which the person is shown. Null otherwise.
std::exception_ptr fileFailure(const std::optional<platform::MediaError>& readerError);

// The seconds of `time` past `start`, divided by `total`, within 0…1 (not-a-number is 0).
double progressFraction(const platform::CMTime& time, double startSeconds, double totalSeconds);

// Suspends the task for `duration` of real time without holding a thread; resumes on the
// shared worker pool.
struct Sleep {
  platform::Clock::Duration duration;
  bool await_ready() const noexcept { return duration <= platform::Clock::Duration::zero(); }
  void await_suspend(std::coroutine_handle<> handle) const;
  void await_resume() const noexcept {}
};
inline Sleep sleepFor(platform::Clock::Duration duration) { return {duration}; }

// Resumed exactly once, with success or an error, from any thread; the awaiting task continues
// on the shared worker pool (never on the thread that resumed it, which may belong to the run).
class OneShot {
 public:
  void resume(std::exception_ptr error);
  bool isDone() const;
  struct Awaiter {
    OneShot& shot;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle);
    void await_resume() const;
  };
  Awaiter operator co_await() { return Awaiter{*this}; }

 private:
  mutable std::mutex lock_;
  bool done_ = false;
  std::exception_ptr error_;
  std::coroutine_handle<> waiting_;
};

}  // namespace tamrin::VideoWriterPipeline::detail
