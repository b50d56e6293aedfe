/*
 * Runs a bounded producer and consumer queue between a decoding thread and the caller of `next`.
 * One mutex guards the queue and both flags, and one condition variable signals both room and
 * samples.
 */
#include "Engine/Tracking/SampleReadAhead.h"

#include <algorithm>

namespace tamrin {

SampleReadAhead::SampleReadAhead(std::shared_ptr<platform::AssetReader> reader,
                                 std::shared_ptr<platform::AssetReaderOutput> output, std::size_t depth)
    : reader_(std::move(reader)), output_(std::move(output)), depth_(std::max<std::size_t>(depth, 1)) {
  // Started last, once every member that `read` touches exists.
  thread_ = std::thread([this] { read(); });
}

SampleReadAhead::~SampleReadAhead() {
  bool waitingOnReader = false;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waitingOnReader = !ended_;
  }
  changed_.notify_all();
  // A thread blocked in the decode wakes only when the reading is cancelled.
  if (waitingOnReader) reader_->cancelReading();
  thread_.join();
}

void SampleReadAhead::read() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || ready_.size() < depth_; });
      if (stopping_) break;
    }
    // Decoding happens without the lock, so `next` can keep draining the queue meanwhile.
    auto sample = output_->copyNextSampleBuffer();
    std::lock_guard lock(mutex_);
    if (!sample) break;
    ready_.push_back(std::move(sample));
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

std::shared_ptr<platform::SampleBuffer> SampleReadAhead::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !ready_.empty() || ended_; });
  // Samples queued before the end are still handed out; null needs an empty queue as well.
  if (ready_.empty()) return nullptr;
  auto sample = std::move(ready_.front());
  ready_.pop_front();
  changed_.notify_all();
  return sample;
}

}  // namespace tamrin
