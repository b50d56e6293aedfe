#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Engine/Analysis/TranscribeError.h"
#include "Engine/Document/Caption.h"
#include "Platform/Concurrency/Outcome.h"

namespace tamrin {

// The small objects of one recognition run. Each guards its fields with its own mutex, never
// holds it while calling out, and never takes another's, so the platform's callbacks, the timers
// and a cancellation can meet here from any threads without deadlock.

// A running recognition as the transcriber sees it.
class SpeechRecognitionTaskHandle {
 public:
  virtual ~SpeechRecognitionTaskHandle() = default;
  virtual void cancel() = 0;
};

// What a starter returns when it started nothing.
class EmptyHandle final : public SpeechRecognitionTaskHandle {
 public:
  void cancel() override {}
};

// Holds the run's recognition until the run delivers (released) or is stopped (cancelled); a
// task handed over after either is cancelled at once.
class RecognitionTaskHolder {
 public:
  void setTask(std::shared_ptr<SpeechRecognitionTaskHandle> task);
  void cancel();
  // Drops the task without cancelling it.
  void release();
  bool isCancelled() const;
  bool isReleased() const;
  bool retainsTask() const;

 private:
  mutable std::mutex lock_;
  std::shared_ptr<SpeechRecognitionTaskHandle> task_;
  bool cancelled_ = false;
  bool released_ = false;
};

// A cancellation that may come before there is anything to cancel: it fires once, and an
// action set after it fired runs at once.
class LatchedCancel {
 public:
  void set(std::function<void()> action);
  void fire();

 private:
  std::mutex lock_;
  bool fired_ = false;
  std::function<void()> action_;
};

// The watchdogs of one run: an idle timer re-armed by every partial result and a hard cap
// counted from start(). The first of final result, failure, time-out and cancellation decides
// the run; everything after it is ignored. Timers hold the guard weakly.
class TranscriptionRunGuard : public std::enable_shared_from_this<TranscriptionRunGuard> {
 public:
  using Cancel = std::function<void()>;
  // Runs `action` after `delay` seconds unless the returned function is called first. Both may be
  // called from any thread.
  using Schedule = std::function<Cancel(double delay, std::function<void()> action)>;
  using Result = platform::Outcome<std::vector<CaptionWord>>;

  static std::shared_ptr<TranscriptionRunGuard> make(double idleTimeout, double maxTimeout, Schedule schedule,
                                                     std::function<void()> onCancelRecognition,
                                                     std::function<void()> onArmed,
                                                     std::function<void(Result)> onFinish);

  void start();
  void noteProgress();
  void finish(Result result);
  void requestCancel();

  // A timer on the main actor's clock (so tests move it by hand) whose action runs on the worker
  // pool, off the main thread.
  static Cancel defaultSchedule(double delay, std::function<void()> action);

 private:
  TranscriptionRunGuard() = default;
  Cancel arm(double delay, TranscribeError::Case kind);
  // Marks the run finished; false when it already was. Hands back the timers to cancel.
  bool close(Cancel& idle, Cancel& hard);
  void fireTimeout(TranscribeError::Case kind);

  std::mutex lock_;
  bool finished_ = false;
  bool started_ = false;
  Cancel idleCancel_;
  Cancel hardCancel_;
  double idleTimeout_ = 30;
  double maxTimeout_ = 300;
  Schedule schedule_;
  std::function<void()> onCancelRecognition_;
  std::function<void()> onArmed_;
  std::function<void(Result)> onFinish_;
};

}  // namespace tamrin
