#pragma once

#include <functional>
#include <mutex>

// Links a task's cancellation to a running asset reader. The task's cancellation handler may
// fire on any thread, before the reader exists or while it reads; the handle remembers the
// cancel and runs the reader's cancel action once, always outside its lock.
namespace tamrin::StabilizationAnalyzer {

class ReaderCancellationHandle {
 public:
  using Action = std::function<void()>;

  // Stores `action` in place of the previous one; once the handle is cancelled the action runs at
  // once instead and is not stored.
  void install(Action action);
  // Marks the handle cancelled and runs the stored action; only the first call does anything.
  void cancel();
  // Drops the stored action; a cancelled handle stays cancelled.
  void clear();

  bool isCanceled() const;

 private:
  mutable std::mutex lock_;
  Action cancelAction_;
  bool isCanceled_ = false;
};

// When `taskIsCancelled`, cancels the handle and throws platform::CancellationError; the handle's
// own mark is not consulted.
void throwIfReaderTaskCancelled(bool taskIsCancelled, ReaderCancellationHandle& cancellation);

}  // namespace tamrin::StabilizationAnalyzer
