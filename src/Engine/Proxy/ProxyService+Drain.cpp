#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "Engine/Proxy/ProxyContinuation.h"
#include "Engine/Proxy/ProxyService.h"
#include "Platform/Concurrency/DispatchQueue.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetWriter.h"
#include "Platform/System/BundleIdentifier.h"

namespace tamrin {

namespace {

// What one loop shares between its data block, its time-out and the awaiting task. `done` and
// `pull` are touched only on the loop's queue.
struct Loop {
  bool done = false;
  std::function<ProxyService::PullResult()> pull;
  ProxyContinuation<bool> result;
};

// Ends the loop once its time limit has passed, or as soon as `abandoned` says the writer has
// stopped (its inputs then never ask for data again), unless stopped first.
class Deadline {
 public:
  Deadline(std::shared_ptr<const ProxyTimeLimit> limit, std::function<bool()> abandoned, std::function<void()> expire)
      : thread_([this, limit = std::move(limit), abandoned = std::move(abandoned), expire = std::move(expire)] {
          // The limit is counted on its own clock, which a test may drive: the wait only polls.
          constexpr auto kPoll = std::chrono::milliseconds(50);
          std::unique_lock hold(mutex_);
          while (!stopped_) {
            if (limit->hasPassed() || (abandoned && abandoned())) break;
            const auto next = std::min<std::chrono::nanoseconds>(limit->remaining(), kPoll);
            if (wake_.wait_for(hold, next, [this] { return stopped_; })) return;
          }
          if (!stopped_) expire();
        }) {}
  ~Deadline() {
    {
      std::lock_guard hold(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace

platform::Task<bool> ProxyService::drain(std::shared_ptr<platform::AssetWriterInput> input,
                                         std::shared_ptr<platform::DispatchQueue> queue,
                                         std::shared_ptr<platform::AssetReader> reader, double timeout,
                                         std::function<PullResult()> pull, std::function<bool()> abandoned,
                                         const ProxyBuildPause* pause) {
  auto loop = std::make_shared<Loop>();
  loop->pull = std::move(pull);
  std::weak_ptr<platform::AssetWriterInput> weakInput = input;
  // The input keeps its data block, so nothing the block holds may hold the input.
  auto finish = [loop, weakInput](bool value) {
    loop->done = true;
    loop->pull = nullptr;  // releases what the pull step holds
    if (auto target = weakInput.lock()) target->markAsFinished();
    loop->result.deliver(value);
  };

  const auto cancellation = co_await platform::currentCancellation();
  // The reader is cancelled at once, from whichever thread: a pull blocked in a stuck decode
  // then returns, and the queue is free for the blocks that end the loop.
  auto onCancel = cancellation.onCancel([reader] { reader->cancelReading(); });

  auto limit = std::make_shared<const ProxyTimeLimit>(timeout, pause);
  std::optional<Deadline> deadline;
  deadline.emplace(limit, std::move(abandoned), [queue, loop, reader, finish] {
    reader->cancelReading();
    queue->post([loop, finish] {
      if (!loop->done) finish(false);
    });
  });

  input->requestMediaDataWhenReady(queue, [loop, reader, weakInput, finish, limit] {
    if (loop->done) return;
    auto target = weakInput.lock();
    if (!target) return;
    while (target->isReadyForMoreMediaData()) {
      // Between frames too: the deadline only looks now and then.
      if (limit->hasPassed()) {
        reader->cancelReading();
        finish(false);
        return;
      }
      switch (loop->pull()) {
        case PullResult::appended: continue;
        case PullResult::eos: {
          const auto status = reader->status();
          finish(status != platform::AssetReaderStatus::failed && status != platform::AssetReaderStatus::cancelled);
          return;
        }
        case PullResult::failed: finish(false); return;
      }
    }
  });

  const bool delivered = co_await loop->result;
  deadline.reset();
  onCancel.reset();
  co_return delivered;
}

platform::Task<bool> ProxyService::drainAudio(std::shared_ptr<platform::AssetWriterInput> input,
                                              std::shared_ptr<platform::AssetReaderOutput> output,
                                              std::shared_ptr<platform::AssetReader> reader, double timeout,
                                              std::function<bool()> abandoned, const ProxyBuildPause* pause) {
  if (!input || !output) co_return true;
  auto queue = std::make_shared<platform::DispatchQueue>(platform::bundleQueueLabel(".proxy.transcode.audio"));
  auto pull = [input, output]() -> PullResult {
    auto sample = output->copyNextSampleBuffer();
    if (!sample) return PullResult::eos;
    return input->append(sample) ? PullResult::appended : PullResult::failed;
  };
  co_return co_await drain(input, queue, reader, timeout, std::move(pull), std::move(abandoned), pause);
}

double ProxyService::transcodeTimeLimit(const platform::CMTime& sourceDuration) {
  const double seconds = sourceDuration.isNumeric() ? sourceDuration.seconds() : 0;
  return std::max(transcodeTimeoutSeconds, seconds * transcodeSecondsPerSourceSecond);
}

}  // namespace tamrin
