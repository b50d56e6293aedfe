#pragma once

#include <map>
#include <memory>

#include "Platform/Concurrency/MainActor.h"

class QObject;

namespace tamrin {

// The application's main actor: jobs run on the Qt GUI thread through its event loop, in
// posting order; delayed jobs run from precise single-shot timers. Make it on the GUI thread
// once the QCoreApplication exists; jobs still queued when it is destroyed are dropped.
// Given a clock other than the machine's (a test's hand-moved one), delayed jobs wait for that
// clock instead: `runDue` posts those whose time has come.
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

 protected:
  void schedule(platform::Clock::Duration delay, platform::Job job) override;

 private:
  void startTimer(platform::Clock::Duration delay, std::shared_ptr<platform::Job> job);

  const platform::Clock& clock_;
  const bool handMovedClock_;
  std::unique_ptr<QObject> context_;
  std::multimap<platform::Clock::TimePoint, std::shared_ptr<platform::Job>> waiting_;
};

}  // namespace tamrin
