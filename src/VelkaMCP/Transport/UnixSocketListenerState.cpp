/*
 * Waits for clients on a listening Unix socket so that another thread can cancel or close the
 * wait, and tracks the one client being checked and the one being served. An accepted descriptor
 * goes through installCandidate(), then either promoteCandidate() or rejectCandidate(), and
 * release() empties its slot. The flags and both slots are guarded by mutex_. A stop request sets
 * its flag and then writes to the wake pipe, which ends the poll in acceptDescriptor().
 */
#include "VelkaMCP/Transport/UnixSocketListenerState.h"

#include "Platform/Concurrency/CancellationToken.h"
#include "VelkaMCP/Transport/UnixSocketErrors.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace velka {

// Takes over `fd` only on success; when this throws, the caller still has to close it.
std::shared_ptr<UnixSocketListenerState> UnixSocketListenerState::make(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    throw UnixSocketError::errnoFailure("make listener nonblocking", errno);
  int pipeFDs[2];
  if (::pipe2(pipeFDs, O_CLOEXEC | O_NONBLOCK) != 0) throw UnixSocketError::errnoFailure("accept wake pipe", errno);
  auto state = std::shared_ptr<UnixSocketListenerState>(new UnixSocketListenerState(fd));
  state->wakeReadFD_ = pipeFDs[0];
  state->wakeWriteFD_ = pipeFDs[1];
  return state;
}

UnixSocketListenerState::~UnixSocketListenerState() {
  // After close() these numbers may already belong to other files, so they must not be closed
  // twice.
  if (!descriptorsClosed_) {
    ::close(fd_);
    ::close(wakeReadFD_);
    ::close(wakeWriteFD_);
  }
}

void UnixSocketListenerState::wake() {
  char byte = 1;
  // A full pipe makes this non-blocking write fail, which is harmless: the bytes already waiting
  // wake the poll.
  [[maybe_unused]] auto ignored = ::write(wakeWriteFD_, &byte, 1);
}

void UnixSocketListenerState::close() {
  std::shared_ptr<UnixSocketConnectionFD> candidate, active;
  {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    open_ = false;
    acceptCancelled_ = true;
    candidate = std::move(candidate_);
    active = std::move(active_);
    wake();
  }
  // Closed after unlocking, since release() takes the same non-recursive mutex.
  if (candidate) candidate->close();
  if (active) active->close();
  std::unique_lock lock(mutex_);
  // The accept thread may still be polling these descriptors; closing them earlier could let it
  // poll a reused number.
  condition_.wait(lock, [&] { return !accepting_; });
  ::close(fd_);
  ::close(wakeReadFD_);
  ::close(wakeWriteFD_);
  descriptorsClosed_ = true;
}

void UnixSocketListenerState::cancelAccept() {
  std::shared_ptr<UnixSocketConnectionFD> candidate;
  {
    std::lock_guard lock(mutex_);
    // While accepting_ is true under this lock, close() cannot get past its wait, so the pipe is
    // still open for wake().
    if (!accepting_) return;
    acceptCancelled_ = true;
    candidate = std::move(candidate_);
    wake();
  }
  if (candidate) candidate->close();
}

void UnixSocketListenerState::drainWakePipe() {
  char buffer[32];
  while (::read(wakeReadFD_, buffer, sizeof buffer) > 0) {
  }
}

int UnixSocketListenerState::acceptDescriptor() {
  auto recheck = [&] {
    std::lock_guard lock(mutex_);
    if (!open_) throw UnixSocketError::notConnected();
    if (acceptCancelled_) throw platform::CancellationError();
  };
  recheck();
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeReadFD_, POLLIN, 0}};
    int rc = ::poll(fds, 2, -1);
    if (rc < 0) {
      if (errno == EINTR) {
        recheck();
        continue;
      }
      throw UnixSocketError::errnoFailure("poll listener", errno);
    }
    if (fds[1].revents != 0) drainWakePipe();
    // Draining comes before this check. In the reverse order, a cancel landing between the two
    // would lose its wake byte and the poll would sleep on.
    recheck();
    if (fds[0].revents & POLLIN) {
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) return client;
      // The client can vanish between poll and accept; the non-blocking listener then gives EAGAIN
      // instead of hanging.
      if (errno == EINTR || errno == EAGAIN) continue;
      throw UnixSocketError::errnoFailure("accept", errno);
    }
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) throw UnixSocketError::notConnected();
  }
}

std::shared_ptr<UnixSocketConnectionFD> UnixSocketListenerState::installCandidate(int fd) {
  auto record = std::make_shared<UnixSocketConnectionFD>(fd, weak_from_this());
  std::unique_lock lock(mutex_);
  if (!open_ || acceptCancelled_ || candidate_ || active_) {
    // Copied before unlocking, so the error matches the state that caused the refusal. close()
    // sets both flags, hence closed is tested before cancelled.
    bool wasOpen = open_, cancelled = acceptCancelled_;
    lock.unlock();
    record->close();
    if (!wasOpen) throw UnixSocketError::notConnected();
    if (cancelled) throw platform::CancellationError();
    throw UnixSocketSetupError(UnixSocketSetupError::Case::connectionStillActive);
  }
  candidate_ = record;
  return record;
}

void UnixSocketListenerState::rejectCandidate(const std::shared_ptr<UnixSocketConnectionFD>& record) {
  {
    std::lock_guard lock(mutex_);
    // close() or cancelAccept() may have emptied the slot already.
    if (candidate_ == record) candidate_.reset();
  }
  record->close();
}

bool UnixSocketListenerState::promoteCandidate(const std::shared_ptr<UnixSocketConnectionFD>& record) {
  std::lock_guard lock(mutex_);
  // On false the record is left open for the caller to close.
  if (!open_ || acceptCancelled_ || candidate_ != record || active_ || record->isClosed()) return false;
  candidate_.reset();
  active_ = record;
  return true;
}

void UnixSocketListenerState::release(const UnixSocketConnectionFD* record) {
  std::lock_guard lock(mutex_);
  if (candidate_.get() == record) candidate_.reset();
  if (active_.get() == record) active_.reset();
}

}  // namespace velka
