#pragma once

#include <mutex>

namespace tamrin {

// The cancellation request of one writer export: false until cancel(), then true for good.
// Read from any thread (the export task, the composition build, the writer's queues).
class CancelFlag {
 public:
  void cancel();
  bool isCancelled() const;

 private:
  mutable std::mutex lock_;
  bool value_ = false;
};

}  // namespace tamrin
