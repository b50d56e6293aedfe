#include "App/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace tamrin {
namespace {

static_assert(SIGTERM == 15 && SIGINT == 2 && SIGHUP == 1);

int pipeFds[2] = {-1, -1};
struct sigaction previous[3];

extern "C" void onTerminationSignal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  // Async-signal-safe: one write to a non-blocking pipe; a full pipe already holds a wake-up.
  [[maybe_unused]] const auto written = ::write(pipeFds[1], &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
  if (pipeFds[0] != -1) throw std::logic_error("termination signals are handled once per process");
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(std::string("cannot make the signal pipe: ") + std::strerror(errno));
  }
  notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    unsigned char byte = 0;
    int last = 0;
    while (::read(pipeFds[0], &byte, 1) == 1) last = byte;
    if (last != 0 && onSignal_) onSignal_(last);
  });
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(handled); ++i) ::sigaction(handled[i], &action, &previous[i]);
}

std::unique_ptr<TerminationSignals> TerminationSignals::quittingTheApplication() {
  // Exit, not quit: quitting asks every window to close, and a window with untitled work would
  // ask what to do with it, with no one there to answer. The about-to-quit flush runs either way.
  return std::make_unique<TerminationSignals>([](int) { QCoreApplication::exit(0); });
}

TerminationSignals::~TerminationSignals() {
  for (std::size_t i = 0; i < std::size(handled); ++i) ::sigaction(handled[i], &previous[i], nullptr);
  delete notifier_;
  notifier_ = nullptr;
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  pipeFds[0] = pipeFds[1] = -1;
}

}  // namespace tamrin
