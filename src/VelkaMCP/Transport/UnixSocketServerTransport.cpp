/*
 * Binds a private Unix socket, lets in one authenticated client at a time and offers a
 * single-session send/receive facade on top. connect() must succeed before acceptConnection() or
 * receive(). Each accept runs acceptCandidate() on its own thread, which checks the peer's user
 * and the token line before promoting the client. mutex_ guards the transport's own state and the
 * listener has a separate mutex, so after each wait the code checks that listener_ is still the
 * one it started with.
 */
#include "VelkaMCP/Transport/UnixSocketServerTransport.h"

#include "VelkaMCP/Transport/SessionToken.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

namespace velka {

namespace {

// Limits what an unauthenticated peer can make the server buffer. Bytes that arrive after the
// newline in the same read count too.
constexpr std::size_t kMaximumTokenLineBytes = 8 * 1024 * 1024;
using SetupCase = UnixSocketSetupError::Case;

// Splits into whole seconds and leftover microseconds: 1500 ms becomes 1 s and 500000 us. A zero
// timeval means no timeout to the socket options.
timeval toTimeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

}  // namespace

UnixSocketSystemCalls UnixSocketSystemCalls::live() {
  UnixSocketSystemCalls calls;
  calls.setPermissions = [](const std::string& path, mode_t mode) {
    // Linux cannot chmod a symbolic link itself; the bound name is re-checked with lstat first.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return -1;
    if (S_ISLNK(info.st_mode)) {
      // The caller reports errno, so the refusal needs a value of its own.
      errno = ELOOP;
      return -1;
    }
    return ::fchmodat(AT_FDCWD, path.c_str(), mode, 0);
  };
  calls.peerUID = [](int fd) -> long long {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return -1;
    return static_cast<long long>(credentials.uid);
  };
  return calls;
}

std::shared_ptr<UnixSocketServerTransport> UnixSocketServerTransport::make(std::string path, std::string token,
                                                                           UnixSocketSystemCalls systemCalls) {
  return std::shared_ptr<UnixSocketServerTransport>(
      new UnixSocketServerTransport(std::move(path), std::move(token), std::move(systemCalls)));
}

UnixSocketServerTransport::~UnixSocketServerTransport() {
  // Closing comes before the join because the facade thread may still be reading from the active
  // connection.
  disconnect();
  facadeThread_.join();
}

void UnixSocketServerTransport::installAuditLog(std::shared_ptr<AuditLog> audit) {
  std::lock_guard lock(mutex_);
  // Ignored while listening; a log has to be installed before connect() or after disconnect().
  if (!listener_) audit_ = std::move(audit);
}

bool UnixSocketServerTransport::isListening() const {
  std::lock_guard lock(mutex_);
  return listener_ != nullptr;
}

// Removes the socket file only if it is still the one described by `identity`. Another server's
// socket at the same path has a different inode and stays. With requireSecureMode, a file whose
// mode is no longer exactly 0600 stays as well.
void UnixSocketServerTransport::unlinkEndpoint(const UnixSocketEndpointIdentity& identity, bool requireSecureMode) {
  struct stat info {};
  if (::lstat(path_.c_str(), &info) != 0) return;
  if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1 || !identity.matches(info)) return;
  if (requireSecureMode && (info.st_mode & 07777) != 0600) return;
  ::unlink(path_.c_str());
}

void UnixSocketServerTransport::connect() {
  std::lock_guard lock(mutex_);
  if (listener_) throw UnixSocketSetupError(SetupCase::alreadyConnected);
  // The system calls read the path as a C string, so an embedded NUL would cut it short and bind
  // another name.
  if (path_.find('\0') != std::string::npos) throw UnixSocketSetupError(SetupCase::invalidPath, path_);
  // With its terminator, a 103-byte path fills 104 bytes of sun_path, within the 108 that Linux
  // provides.
  if (path_.size() > 103) throw UnixSocketError::pathTooLong(path_, 103);
  PrivateEndpointDirectory::prepare(path_);
  auto state = UnixSocketEndpointProbe::inspect(path_);
  if (state.kind == UnixSocketEndpointState::Kind::live) throw UnixSocketSetupError(SetupCase::endpointBusy, path_);
  // bind() fails on an existing name, so a leftover socket has to go first.
  if (state.kind == UnixSocketEndpointState::Kind::stale) UnixSocketEndpointProbe::unlinkStale(path_, state.identity);

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw UnixSocketError::errnoFailure("socket", errno);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // Saved because close() may overwrite errno.
    int saved = errno;
    ::close(fd);
    throw UnixSocketError::errnoFailure("bind", saved);
  }
  struct stat info {};
  if (::lstat(path_.c_str(), &info) != 0) {
    int saved = errno;
    ::close(fd);
    throw UnixSocketError::errnoFailure("lstat bound socket", saved);
  }
  // Closes the socket, optionally removes its file, and throws. For `unlinkSecure`, nullopt leaves
  // the name alone because the file was never confirmed as ours, false removes it whatever its
  // mode, and true removes it only at 0600. The error is built as an argument, so it captures
  // errno before close() runs.
  auto refuse = [&](auto error, std::optional<bool> unlinkSecure) {
    ::close(fd);
    if (unlinkSecure) unlinkEndpoint(UnixSocketEndpointIdentity::of(info), *unlinkSecure);
    throw error;
  };
  if (!S_ISSOCK(info.st_mode)) refuse(UnixSocketSetupError(SetupCase::unexpectedEndpointType, path_), std::nullopt);
  if (info.st_uid != ::geteuid()) refuse(UnixSocketSetupError(SetupCase::unexpectedEndpointOwner, path_), std::nullopt);
  if (info.st_nlink != 1) refuse(UnixSocketSetupError(SetupCase::unexpectedLinkCount, path_), std::nullopt);
  const auto identity = UnixSocketEndpointIdentity::of(info);
  if (systemCalls_.setPermissions(path_, 0600) != 0) refuse(UnixSocketError::errnoFailure("chmod socket", errno), false);
  // The mode was changed by path, so the name is examined again to confirm that it still leads to
  // the same socket and that 0600 took effect.
  struct stat bound {};
  if (::lstat(path_.c_str(), &bound) != 0) refuse(UnixSocketError::errnoFailure("lstat bound socket", errno), false);
  if (!S_ISSOCK(bound.st_mode) || !identity.matches(bound))
    refuse(UnixSocketSetupError(SetupCase::endpointChanged, path_), false);
  if (bound.st_uid != ::geteuid()) refuse(UnixSocketSetupError(SetupCase::unexpectedEndpointOwner, path_), false);
  if (bound.st_nlink != 1) refuse(UnixSocketSetupError(SetupCase::unexpectedLinkCount, path_), false);
  if ((bound.st_mode & 0777) != 0600) refuse(UnixSocketSetupError(SetupCase::unexpectedPermissions, path_, 0600), false);
  // Clients cannot connect before listen(), so none gets in while the mode is still the one bind()
  // gave.
  if (::listen(fd, 16) != 0) refuse(UnixSocketError::errnoFailure("listen", errno), true);
  try {
    // From here the listener state owns fd; if make() throws, refuse() closes it instead.
    listener_ = UnixSocketListenerState::make(fd);
  } catch (const UnixSocketError& error) {
    refuse(error, true);
  }
  endpointIdentity_ = identity;
  facadeConnection_.reset();
  facadeReceiveStarted_ = false;
}

void UnixSocketServerTransport::disconnect() {
  std::shared_ptr<UnixSocketListenerState> listener;
  std::optional<UnixSocketEndpointIdentity> identity;
  {
    std::lock_guard lock(mutex_);
    // State is taken out under the lock, and the slow close happens after it, so isListening() and
    // send() do not stall while close() waits for a pending accept. A second call finds nothing
    // left to do.
    listener = std::move(listener_);
    identity = std::exchange(endpointIdentity_, std::nullopt);
    facadeConnection_.reset();
    facadeReceiveStarted_ = false;
  }
  if (listener) listener->close();
  if (identity) unlinkEndpoint(*identity, true);
}

// Takes one client through authentication. Returns either a connection or the audit event of its
// rejection, and throws when the listener is closed, the accept is cancelled or a system call
// fails.
UnixSocketServerTransport::CandidateResult UnixSocketServerTransport::acceptCandidate(
    const std::shared_ptr<UnixSocketListenerState>& listener, const std::string& token,
    const UnixSocketSystemCalls& calls) {
  auto recheck = [&] {
    std::lock_guard lock(listener->mutex());
    if (!listener->open_) throw UnixSocketError::notConnected();
    if (listener->acceptCancelled_) throw platform::CancellationError();
  };
  recheck();
  int fd = listener->acceptDescriptor();
  int flags = ::fcntl(fd, F_GETFL);
  // SO_RCVTIMEO limits blocking reads only; on a non-blocking socket a read would return EAGAIN at
  // once and look like a timeout.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    int saved = errno;
    ::close(fd);
    throw UnixSocketError::errnoFailure("make accepted socket blocking", saved);
  }
  timeval receiveTimeout = toTimeval(calls.authenticationTimeout);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
  // The record owns fd from here on, and installCandidate() closes it if it refuses.
  auto record = listener->installCandidate(fd);

  auto reject = [&](AuditSystemEvent event) -> CandidateResult {
    listener->rejectCandidate(record);
    // Closing or cancelling also closes the candidate, which makes its read fail. This check
    // reports that as the stop it was, so no rejection is logged against the client.
    recheck();
    return {nullptr, event};
  };
  // From here on the descriptor is shared with the record, which another thread may close (and
  // the number be reused): every use goes through a duplicate taken under the record's lock.
  auto onDuplicate = [&](auto&& use) {
    const int dup = record->duplicate();
    if (dup < 0) return false;
    use(dup);
    ::close(dup);
    return true;
  };
  // Only our own user may even present a token; a peer whose user cannot be told is refused.
  long long peer = -1;
  // `peer` stays -1 when the duplicate or the lookup fails. geteuid() is unsigned and widened to
  // long long, so it cannot equal -1.
  if (!calls.peerUID || !onDuplicate([&](int dup) { peer = calls.peerUID(dup); }) ||
      peer != static_cast<long long>(::geteuid()))
    return reject(AuditSystemEvent::authenticationPeerMismatch);

  std::string pending;
  std::vector<char> buffer(16384);
  std::size_t newline = std::string::npos;
  while (newline == std::string::npos) {
    int error = 0;
    long n = record->readSome(buffer.data(), buffer.size(), error);
    if (n < 0 && error == EINTR && !record->isClosed()) continue;
    // On a blocking socket with a receive timeout, EAGAIN means the time ran out.
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) return reject(AuditSystemEvent::authenticationTimeout);
    // Zero means the peer closed its side before sending a newline.
    if (n <= 0) return reject(AuditSystemEvent::authenticationMalformed);
    std::size_t before = pending.size();
    pending.append(buffer.data(), static_cast<std::size_t>(n));
    if (pending.size() > kMaximumTokenLineBytes) return reject(AuditSystemEvent::authenticationMalformed);
    // Only the new bytes are searched. If "abc" is followed by "de\nX", the search starts at 3 and
    // finds 5, giving the line "abcde" and the rest "X".
    newline = pending.find('\n', before);
  }
  std::string line = pending.substr(0, newline);
  // The client may send its first message right behind the token. These bytes have already left
  // the socket, so they are handed to the connection.
  std::string rest = pending.substr(newline + 1);
  if (!SessionToken(token).matches(line)) return reject(AuditSystemEvent::authenticationTokenMismatch);

  // An authenticated client may stay idle for any time, so the read limit is lifted, while one
  // that stops reading can block a send for about 5 seconds. If the record is already closed, this
  // does nothing and the promotion below fails.
  onDuplicate([](int dup) {
    timeval none{};
    ::setsockopt(dup, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    timeval sendTimeout = toTimeval(std::chrono::milliseconds(5000));
    ::setsockopt(dup, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
  });
  if (!listener->promoteCandidate(record)) {
    record->close();
    std::lock_guard lock(listener->mutex());
    // close() sets the cancelled flag too, so only a listener that is still open counts as
    // cancelled.
    if (listener->open_ && listener->acceptCancelled_) throw platform::CancellationError();
    throw UnixSocketError::notConnected();
  }
  return {std::make_shared<UnixSocketConnectionTransport>(listener, record, std::move(rest)), std::nullopt};
}

std::shared_ptr<UnixSocketConnectionTransport> UnixSocketServerTransport::acceptConnection(
    const platform::CancellationToken& cancellation) {
  for (;;) {
    std::shared_ptr<UnixSocketListenerState> listener;
    std::shared_ptr<AuditLog> audit;
    {
      std::lock_guard lock(mutex_);
      listener = listener_;
      audit = audit_;
    }
    if (!listener) throw UnixSocketError::notConnected();
    {
      std::lock_guard lock(listener->mutex());
      if (!listener->open_) throw UnixSocketError::notConnected();
      if (listener->accepting_) throw UnixSocketSetupError(SetupCase::acceptAlreadyPending);
      if (listener->active_) throw UnixSocketSetupError(SetupCase::connectionStillActive);
      // Claims the single accept slot. The accept thread gives it back, and close() waits for
      // that.
      listener->accepting_ = true;
      listener->acceptCancelled_ = false;
    }
    // Registered after accepting_ is set, because cancelAccept() does nothing without a pending
    // accept.
    auto registration = cancellation.onCancel([listener] { listener->cancelAccept(); });
    CandidateResult result;
    std::exception_ptr failure;
    platform::NamedThread thread("velka.mcp.uds.accept", 1 << 20, [&] {
      try {
        result = acceptCandidate(listener, token_, systemCalls_);
      } catch (...) {
        // An exception leaving the thread's function would end the process, so it is carried over
        // and rethrown after the join.
        failure = std::current_exception();
      }
      std::lock_guard lock(listener->mutex());
      listener->accepting_ = false;
      listener->acceptCancelled_ = false;
      // Wakes a close() that is waiting to close the descriptors.
      listener->condition().notify_all();
    });
    thread.join();
    registration.reset();
    if (failure) std::rethrow_exception(failure);
    if (result.rejected) {
      if (audit) audit->record(*result.rejected, AuditDate::now());
      cancellation.throwIfCancelled();
      std::lock_guard lock(mutex_);
      // The listener may have been closed or replaced while the client was rejected. The local
      // shared_ptr keeps the old object alive, so a new one cannot have the same address.
      if (listener_ != listener) throw UnixSocketError::notConnected();
      continue;
    }
    // A cancel arriving after the accept thread finished no longer reaches the listener, so the
    // promoted client is closed here.
    if (cancellation.isCancelled()) {
      result.authenticated->connection()->close();
      throw platform::CancellationError();
    }
    std::lock_guard lock(mutex_);
    // disconnect() may have run since the promotion; its client must not be handed out.
    if (listener_ != listener || result.authenticated->connection()->isClosed()) {
      result.authenticated->connection()->close();
      throw UnixSocketError::notConnected();
    }
    return result.authenticated;
  }
}

void UnixSocketServerTransport::send(const std::string& message) {
  std::shared_ptr<UnixSocketConnectionTransport> connection;
  {
    std::lock_guard lock(mutex_);
    // Copied so that a slow client does not keep mutex_ locked during the send.
    connection = facadeConnection_;
  }
  if (!connection) throw UnixSocketError::notConnected();
  connection->send(message);
}

// Returns at once; accepting and forwarding happen on the facade thread. Refusals come back as a
// failed stream, not as an exception. Only one call is accepted until connect() or disconnect()
// resets the flag.
std::shared_ptr<platform::MCPMessageStream> UnixSocketServerTransport::receive() {
  std::lock_guard lock(mutex_);
  if (!listener_) return platform::MCPMessageStream::failed(std::make_exception_ptr(UnixSocketError::notConnected()));
  if (facadeReceiveStarted_)
    return platform::MCPMessageStream::failed(
        std::make_exception_ptr(UnixSocketSetupError(SetupCase::receiveAlreadyStarted)));
  facadeReceiveStarted_ = true;
  auto outer = std::make_shared<platform::MCPMessageStream>();
  platform::CancellationToken cancellation;
  // A consumer that drops the stream also ends a pending accept.
  outer->setOnTermination([cancellation] { cancellation.cancel(); });
  // The thread holds only a weak reference while it forwards messages, so an open session does not
  // keep the transport alive.
  std::weak_ptr<UnixSocketServerTransport> weak = weak_from_this();
  facadeThread_ = platform::NamedThread("velka.mcp.uds.facade", 1 << 20, [weak, outer, cancellation] {
    try {
      auto self = weak.lock();
      if (!self) throw UnixSocketError::notConnected();
      auto connection = self->acceptConnection(cancellation);
      connection->setConnected(true);
      {
        std::lock_guard lock(self->mutex_);
        // disconnect() can run between the accept and this lock. Publishing the connection then
        // would leave send() with a client of a closed listener.
        if (connection->listener() != self->listener_ || connection->connection()->isClosed()) {
          connection->setConnected(false);
          connection->connection()->close();
          throw UnixSocketError::notConnected();
        }
        self->facadeConnection_ = connection;
      }
      // acceptConnection() needed the transport alive; the loop below needs only the connection.
      self.reset();
      auto inner = connection->receive();
      bool innerEnded = false;
      while (!cancellation.isCancelled()) {
        auto message = inner->next();
        if (!message) innerEnded = true;
        // push() returning false means the consumer is gone; the inner stream has not ended then
        // and is terminated below.
        if (!message || !outer->push(std::move(*message))) break;
      }
      // When the client's input ended, the connection stays the facade's until disconnect(): the
      // server may still be answering requests it took from the stream.
      if (!innerEnded || cancellation.isCancelled()) inner->terminate();
      outer->finish();
    } catch (const platform::CancellationError&) {
      outer->finish();
    } catch (const UnixSocketError& error) {
      // A disconnect is a normal end of the stream; other socket errors reach the consumer.
      if (error.errorCase() == UnixSocketError::Case::notConnected) outer->finish();
      else outer->finish(std::current_exception());
    } catch (...) {
      outer->finish(std::current_exception());
    }
  });
  return outer;
}

}  // namespace velka
