#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Concurrency/MainActor.h"

class QObject;

namespace tamrin {

// The application's main actor: jobs run on the Qt GUI thread through its event loop, in
// posting order; delayed jobs run from precise single-shot timers. Make it on the GUI thread
// once the QCoreApplication exists; jobs still queued when it is destroyed are dropped.
// Given a clock other than the machine's (a test's hand-moved one), delayed jobs wait for that
// clock instead: `runDue` posts those whose time has come.
//
// At quit, background work may outlive the editor and still post here when it ends (a detached
// task's completion, a hop back). The application therefore retires its actor rather than
// destroying it: a retired actor stays alive for the rest of the process and runs nothing more.
class QtMainActor final : public platform::MainActor {
 public:
  explicit QtMainActor(const platform::Clock& clock = platform::Clock::system());
  ~QtMainActor() override;
  QtMainActor(const QtMainActor&) = delete;
  QtMainActor& operator=(const QtMainActor&) = delete;

  void post(platform::Job job) override;
  bool isCurrent() const override;
  const platform::Clock& clock() const override { return clock_; }
  // GUI thread only; does nothing on the machine's clock.
  void runDue();

  // From now on no job runs, neither one posted later nor one still waiting: what they would
  // reach belongs to the editor that is gone. A job posted after this is kept, not released, as
  // releasing it on the thread that posted could end objects that live on the GUI thread.
  void close();
  bool isClosed() const { return closed_.load(std::memory_order_acquire); }
  // Closes `actor` and keeps it until the process ends, so that work still holding it may post.
  static void retire(std::unique_ptr<QtMainActor> actor);

 protected:
  void schedule(platform::Clock::Duration delay, platform::Job job) override;

 private:
  void startTimer(platform::Clock::Duration delay, std::shared_ptr<platform::Job> job);
  void run(const std::shared_ptr<platform::Job>& job);
  void keep(std::shared_ptr<platform::Job> job);

  const platform::Clock& clock_;
  const bool handMovedClock_;
  std::unique_ptr<QObject> context_;
  std::multimap<platform::Clock::TimePoint, std::shared_ptr<platform::Job>> waiting_;
  std::atomic<bool> closed_{false};
  std::mutex keptMutex_;
  std::vector<std::shared_ptr<platform::Job>> kept_;
};

}  // namespace tamrin
