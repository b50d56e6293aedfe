#include "App/QtMainActor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <stdexcept>

namespace tamrin {

QtMainActor::QtMainActor(const platform::Clock& clock)
    : clock_(clock), handMovedClock_(&clock != &platform::Clock::system()) {
  auto* app = QCoreApplication::instance();
  if (!app) throw std::logic_error("QtMainActor needs a QCoreApplication");
  if (QThread::currentThread() != app->thread()) {
    throw std::logic_error("QtMainActor must be made on the GUI thread");
  }
  // Queued calls and timers target this object, so they run on its (the GUI) thread and stop
  // with it.
  context_ = std::make_unique<QObject>();
}

QtMainActor::~QtMainActor() = default;

void QtMainActor::post(platform::Job job) {
  // Qt copies the functor; the job itself is move-only.
  auto shared = std::make_shared<platform::Job>(std::move(job));
  if (isClosed()) return keep(std::move(shared));
  QMetaObject::invokeMethod(context_.get(), [this, shared] { run(shared); }, Qt::QueuedConnection);
}

void QtMainActor::run(const std::shared_ptr<platform::Job>& job) {
  if (isClosed()) return keep(job);
  platform::runJobReportingFailure(*job, "the main actor");
}

void QtMainActor::keep(std::shared_ptr<platform::Job> job) {
  std::lock_guard lock(keptMutex_);
  kept_.push_back(std::move(job));
}

void QtMainActor::close() { closed_.store(true, std::memory_order_release); }

void QtMainActor::retire(std::unique_ptr<QtMainActor> actor) {
  if (!actor) return;
  actor->close();
  // Never destroyed: a worker may post to a retired actor while the process ends.
  static auto* retired = new std::vector<std::unique_ptr<QtMainActor>>();
  retired->push_back(std::move(actor));
}

bool QtMainActor::isCurrent() const { return QThread::currentThread() == context_->thread(); }

void QtMainActor::schedule(platform::Clock::Duration delay, platform::Job job) {
  auto shared = std::make_shared<platform::Job>(std::move(job));
  if (isClosed()) return keep(std::move(shared));
  if (delay <= platform::Clock::Duration::zero()) {
    QMetaObject::invokeMethod(context_.get(), [this, shared] { run(shared); }, Qt::QueuedConnection);
    return;
  }
  // A timer belongs to the thread that starts it, so start it on the GUI thread.
  if (isCurrent()) {
    startTimer(delay, std::move(shared));
    return;
  }
  QMetaObject::invokeMethod(
      context_.get(), [this, delay, shared] { startTimer(delay, shared); }, Qt::QueuedConnection);
}

void QtMainActor::startTimer(platform::Clock::Duration delay, std::shared_ptr<platform::Job> job) {
  if (isClosed()) return keep(std::move(job));
  if (handMovedClock_) {
    waiting_.emplace(clock_.now() + delay, std::move(job));
    return;
  }
  // Round up: a job must never run before its delay has passed.
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(delay);
  QTimer::singleShot(milliseconds, Qt::PreciseTimer, context_.get(), [this, job] { run(job); });
}

void QtMainActor::runDue() {
  const auto now = clock_.now();
  while (!waiting_.empty() && waiting_.begin()->first <= now) {
    auto job = std::move(waiting_.begin()->second);
    waiting_.erase(waiting_.begin());
    QMetaObject::invokeMethod(context_.get(), [this, job] { run(job); }, Qt::QueuedConnection);
  }
}

}  // namespace tamrin
