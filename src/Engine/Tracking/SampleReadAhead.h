#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderOutput.h"
#include "Platform/Media/SampleBuffer.h"

namespace tamrin {

// Takes samples from a reading output on a thread of its own, up to `depth` ahead of the caller,
// so the decode of the next frames overlaps the work on this one. The caller takes them in order
// with `next`; the reader's status says why they ended. Destroying it stops the thread, cancelling
// the reader when the thread is still waiting on it. `next` is for one thread.
class SampleReadAhead {
 public:
  SampleReadAhead(std::shared_ptr<platform::AssetReader> reader, std::shared_ptr<platform::AssetReaderOutput> output,
                  std::size_t depth);
  ~SampleReadAhead();
  SampleReadAhead(const SampleReadAhead&) = delete;
  SampleReadAhead& operator=(const SampleReadAhead&) = delete;

  // The next sample; nullptr once the output has no more (end, failure or cancel).
  std::shared_ptr<platform::SampleBuffer> next();

 private:
  void read();

  std::shared_ptr<platform::AssetReader> reader_;
  std::shared_ptr<platform::AssetReaderOutput> output_;
  std::size_t depth_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<platform::SampleBuffer>> ready_;
  bool ended_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tamrin
