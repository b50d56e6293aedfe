/*
 * Carries newline-ended messages over one accepted socket. The descriptor class duplicates its
 * descriptor under a lock and does blocking I/O on the duplicate with the lock released, so close
 * can interrupt it. The transport must be connected before send or receive; receive starts a
 * single reader thread that cuts the bytes into messages and pushes them to a stream. Closing the
 * connection, from either side of that stream or from the transport, is what ends the reader.
 */
#include "VelkaMCP/Transport/UnixSocketConnection.h"

#include "VelkaMCP/Transport/UnixSocketErrors.h"
#include "VelkaMCP/Transport/UnixSocketListenerState.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <vector>

namespace velka {

// Unlike close(), this does not call the owner's release.
UnixSocketConnectionFD::~UnixSocketConnectionFD() {
  std::lock_guard lock(mutex_);
  if (!closed_) {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }
}

void UnixSocketConnectionFD::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }
  // Called after the lock is dropped, so the owner may use this object again without deadlock. The
  // early return above means that repeated calls to close() do not release it twice.
  if (auto owner = owner_.lock()) owner->release(this);
}

bool UnixSocketConnectionFD::isClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void UnixSocketConnectionFD::write(const std::string& bytes) {
  int dup;
  {
    std::lock_guard lock(mutex_);
    if (closed_) throw UnixSocketError::notConnected();
    dup = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) throw UnixSocketError::errnoFailure("dup", errno);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    // One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished peer
    // into an EPIPE error instead of a SIGPIPE that could end the process.
    ssize_t n = ::send(dup, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno says nothing when send returns 0, so EIO is reported for that case.
      int saved = n < 0 ? errno : EIO;
      ::close(dup);
      throw UnixSocketError::errnoFailure("write", saved);
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(dup);
}

int UnixSocketConnectionFD::duplicate() const {
  std::lock_guard lock(mutex_);
  if (closed_) {
    errno = EBADF;
    return -1;
  }
  return ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
}

long UnixSocketConnectionFD::readSome(char* buffer, std::size_t size, int& error) {
  int dup;
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      error = EBADF;
      return -1;
    }
    dup = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) {
      error = errno;
      return -1;
    }
  }
  ssize_t n = ::read(dup, buffer, size);
  // Taken before the close below, which could change errno.
  error = n < 0 ? errno : 0;
  ::close(dup);
  return static_cast<long>(n);
}

UnixSocketConnectionTransport::UnixSocketConnectionTransport(std::shared_ptr<UnixSocketListenerState> listener,
                                                             std::shared_ptr<UnixSocketConnectionFD> connection,
                                                             std::string initialBytes)
    : listener_(std::move(listener)), connection_(std::move(connection)), initialBytes_(std::move(initialBytes)) {}

UnixSocketConnectionTransport::~UnixSocketConnectionTransport() {
  // Must come before the join: the shutdown wakes a reader blocked in read, which would otherwise
  // wait for the peer.
  connection_->close();
  reader_.join();
}

void UnixSocketConnectionTransport::connect() {
  std::lock_guard lock(mutex_);
  // A closed descriptor is never reopened, so a transport cannot be connected again after
  // disconnect().
  if (connection_->isClosed()) throw UnixSocketError::notConnected();
  connected_ = true;
}

void UnixSocketConnectionTransport::disconnect() {
  {
    std::lock_guard lock(mutex_);
    connected_ = false;
  }
  connection_->close();
}

bool UnixSocketConnectionTransport::isConnected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

void UnixSocketConnectionTransport::setConnected(bool connected) {
  std::lock_guard lock(mutex_);
  connected_ = connected;
}

void UnixSocketConnectionTransport::send(const std::string& message) {
  {
    std::lock_guard lock(mutex_);
    if (!connected_) throw UnixSocketError::notConnected();
  }
  connection_->write(message + "\n");
}

// Gives out one working stream per transport. Misuse is reported through an already failed stream
// instead of an exception from this call.
std::shared_ptr<platform::MCPMessageStream> UnixSocketConnectionTransport::receive() {
  std::lock_guard lock(mutex_);
  if (!connected_ || connection_->isClosed())
    return platform::MCPMessageStream::failed(std::make_exception_ptr(UnixSocketError::notConnected()));
  if (receiveStarted_)
    return platform::MCPMessageStream::failed(
        std::make_exception_ptr(UnixSocketSetupError(UnixSocketSetupError::Case::receiveAlreadyStarted)));
  receiveStarted_ = true;
  // Delivered messages wait for the server; past a few full-size lines the reader stops reading
  // until the server catches up, so a peer cannot grow this queue without bound.
  auto stream = std::make_shared<platform::MCPMessageStream>(4 * kMaximumMessageBytes);
  auto connection = connection_;
  stream->setOnTermination([connection] { connection->close(); });
  std::string pending = std::move(initialBytes_);
  initialBytes_.clear();
  // The thread captures the stream and the connection but not the transport, so it does not keep
  // alive the object whose destructor joins it.
  reader_ = platform::NamedThread("velka.mcp.uds.reader", 1 << 20, [stream, connection, pending]() mutable {
    std::vector<char> buffer(16384);
    std::size_t scanFrom = 0;  // pending holds no newline before this offset
    for (;;) {
      std::size_t start = 0;
      bool stop = false;
      while (!stop) {
        // With pending "ab\ncd", "ab" is pushed, "cd" stays and scanFrom becomes 2. After "e\n"
        // arrives the search resumes at offset 2, finds the newline at 3 and pushes "cde".
        auto newline = pending.find('\n', std::max(start, scanFrom));
        if (newline == std::string::npos) break;
        std::size_t n = newline - start;
        if (n > kMaximumMessageBytes) {
          stop = true;
          break;
        }
        // Empty lines are skipped, and a push that returns false ends the reading.
        if (n > 0 && !stream->push(pending.substr(start, n))) stop = true;
        start = newline + 1;
      }
      if (stop) break;
      pending.erase(0, start);
      scanFrom = pending.size();
      // Complete lines are already gone, so this measures only the unfinished one and stops it
      // before its newline arrives. Exactly 8 MiB is still allowed.
      if (pending.size() > kMaximumMessageBytes) break;
      int error = 0;
      long count = connection->readSome(buffer.data(), buffer.size(), error);
      if (count > 0) {
        pending.append(buffer.data(), static_cast<std::size_t>(count));
        continue;
      }
      if (count < 0 && error == EINTR && !connection->isClosed()) continue;
      if (count == 0) {
        // The client has sent all it will. The connection stays open so that every request
        // read so far is answered; the server ends it once the stream has drained.
        stream->finish();
        return;
      }
      break;
    }
    // Reached after an overlong line, a refused push or a read error; end of input has returned
    // above without closing.
    connection->close();
    stream->finish();
  });
  return stream;
}

}  // namespace velka
