#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace tamrin {

// SIGTERM (also what a logout sends), SIGINT and SIGHUP end the application the orderly way: the
// handler only writes a byte to a pipe, and the event loop, woken by it, calls `onSignal` (the
// application quits, so its about-to-quit flush runs). One instance per process; main thread.
class TerminationSignals final : public QObject {
 public:
  explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
  ~TerminationSignals() override;
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Quits the application; a signal that arrives before the event loop runs is kept for it.
  static std::unique_ptr<TerminationSignals> quittingTheApplication();

  static constexpr int handled[] = {15 /* SIGTERM */, 2 /* SIGINT */, 1 /* SIGHUP */};

 private:
  std::function<void(int)> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tamrin
