#include "App/BackgroundWorkSettle.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <thread>

#include "Platform/Concurrency/DispatchQueue.h"
#include "Platform/Concurrency/WorkerPool.h"

namespace tamrin {

bool runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (done()) return true;
    // Leaves the processors to the work waited for.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool settleBackgroundWork(std::chrono::milliseconds bound) {
  int quietLooks = 0;
  // A job may hand over to the next one: quiet only counts when it holds for several looks.
  constexpr int quietLooksNeeded = 4;
  return runEventsUntil(
      [&] {
        const bool quiet = platform::WorkerPool::outstandingInEveryPool() == 0 &&
                           platform::DispatchQueue::outstandingInEveryQueue() == 0;
        quietLooks = quiet ? quietLooks + 1 : 0;
        return quietLooks >= quietLooksNeeded;
      },
      bound);
}

}  // namespace tamrin
