#include "App/BackgroundWorkSettle.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <thread>

#include "Platform/Concurrency/WorkerPool.h"

namespace tamrin {

bool settleBackgroundWork(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int quietLooks = 0;
  // A job may hand over to the next one: quiet only counts when it holds for several looks.
  constexpr int quietLooksNeeded = 4;
  while (std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const bool quiet = platform::WorkerPool::outstandingInEveryPool() == 0;
    quietLooks = quiet ? quietLooks + 1 : 0;
    if (quietLooks >= quietLooksNeeded) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(quiet ? 0 : 2));
  }
  return false;
}

}  // namespace tamrin
