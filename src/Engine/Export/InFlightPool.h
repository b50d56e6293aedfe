#pragma once

#include <condition_variable>
#include <mutex>

#include "Platform/Concurrency/Clock.h"

namespace tamrin {

// A counting semaphore with timed waits: the permits of frames between the encoder and the writer.
class InFlightPool {
 public:
  explicit InFlightPool(int permits = 0) : count_(permits) {}

  void signal();
  // Takes a permit, waiting at most `timeout` of real time; false when none came.
  bool wait(platform::Clock::Duration timeout);
  int count() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable freed_;
  int count_;
};

}  // namespace tamrin
