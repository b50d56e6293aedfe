#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Concurrency/CancellationToken.h"

namespace platform {

// The runs of one kind of job that a controller starts, one actor's worth: only the latest may
// act. Starting a run or stopping makes every earlier run stale, so whatever it still delivers is
// discarded, and cancels the task of the run before. A run carries its generation and checks it
// before it touches anything. Not thread-safe: used on the actor that owns the controller.
class LatestRun {
 public:
  struct Started {
    std::uint64_t generation;
    CancellationToken token;  // the new run's task
  };

  LatestRun() = default;
  LatestRun(const LatestRun&) = delete;
  LatestRun& operator=(const LatestRun&) = delete;
  ~LatestRun() { cancelTask(); }

  // A new run whose task is kept here to be cancelled.
  Started start();
  // A new generation with no task of its own: a stop, or a run whose task is not kept.
  std::uint64_t advance();
  bool isCurrent(std::uint64_t generation) const { return generation == generation_; }
  // The run of `generation` ended: when it is still the latest its task is let go. True then.
  bool end(std::uint64_t generation);

  const std::uint64_t& generation() const { return generation_; }
  const std::optional<CancellationToken>& task() const { return task_; }
  bool hasTask() const { return task_.has_value(); }

 private:
  void cancelTask();

  std::uint64_t generation_ = 0;  // wraps
  std::optional<CancellationToken> task_;
};

}  // namespace platform
