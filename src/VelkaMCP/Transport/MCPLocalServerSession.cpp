/*
 * Runs one local server session: it takes a lock on the endpoint directory, clears what an earlier
 * session left behind, starts the host on a socket and publishes the handshake. The session lock
 * is held from before the cleanup until after the teardown, so two sessions that use it never work
 * on the same files together. Leftovers are removed only after they pass checks of type, owner and
 * identity; anything unexpected stops the start with an error. The session object then owns the
 * host, transport, handshake and lock, and stop() releases them with the lock last.
 */
#include "VelkaMCP/Transport/MCPLocalServerSession.h"

#include "Platform/System/Folders.h"
#include "Platform/System/UUID.h"
#include "VelkaMCP/MCPServerHost.h"
#include "VelkaMCP/Transport/PrivateEndpointDirectory.h"
#include "VelkaMCP/Transport/SessionToken.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace velka {

namespace {

using SetupCase = UnixSocketSetupError::Case;

bool isOurs(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1; }

// The lock file holds no data, so any content means that it is some other file. The permission
// bits must be exactly 0600, including the absence of the special bits.
void validateLockInfo(const struct stat& info, const std::string& path) {
  if (!S_ISREG(info.st_mode)) throw UnixSocketSetupError(SetupCase::unexpectedEndpointType, path);
  if (info.st_uid != ::geteuid()) throw UnixSocketSetupError(SetupCase::unexpectedEndpointOwner, path);
  if (info.st_nlink != 1) throw UnixSocketSetupError(SetupCase::unexpectedLinkCount, path);
  if ((info.st_mode & 07777) != 0600) throw UnixSocketSetupError(SetupCase::unexpectedPermissions, path, 0600);
  if (info.st_size != 0) throw MCPLocalEndpointError::unsafeEndpoint(path, "session lock is not empty");
}

void validateHandshakeInfo(const struct stat& info, const std::string& path) {
  if (!S_ISREG(info.st_mode)) throw UnixSocketSetupError(SetupCase::unexpectedEndpointType, path);
  if (info.st_uid != ::geteuid()) throw UnixSocketSetupError(SetupCase::unexpectedEndpointOwner, path);
  if (info.st_nlink != 1) throw UnixSocketSetupError(SetupCase::unexpectedLinkCount, path);
  // The upper bound is the same 64 KiB that MCPBridgeHandshake::read accepts.
  if (info.st_size < 1 || info.st_size > 65536) throw MCPLocalEndpointError::unsafeEndpoint(path, "invalid handshake size");
}

// Returns nullopt when there is no handshake and its identity when it is well formed and names
// this socket. Everything else throws, which keeps the caller from deleting a file it does not
// recognize.
std::optional<UnixSocketEndpointIdentity> inspectHandshake(const std::string& path, const std::string& socketPath) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw UnixSocketError::errnoFailure("lstat handshake", errno);
  }
  validateHandshakeInfo(info, path);
  int fd = openNoFollowAny(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw UnixSocketError::errnoFailure("open handshake", errno);
  std::string bytes;
  try {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) throw UnixSocketError::errnoFailure("fstat handshake", errno);
    validateHandshakeInfo(opened, path);
    // lstat and open look the name up separately, so the file could be swapped in between. Equal
    // device and inode numbers show that both saw the same file.
    if (opened.st_dev != info.st_dev || opened.st_ino != info.st_ino)
      throw UnixSocketSetupError(SetupCase::endpointChanged, path);
    bytes.resize(static_cast<std::size_t>(opened.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw UnixSocketError::errnoFailure("read handshake", errno);
      // End of file before the expected size means that the file shrank after fstat.
      if (n == 0) throw MCPLocalEndpointError::unsafeEndpoint(path, "handshake length changed");
      done += static_cast<std::size_t>(n);
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  MCPBridgeHandshake handshake;
  try {
    handshake = MCPBridgeHandshake::decode(bytes);
  } catch (...) {
    throw MCPLocalEndpointError::unsafeEndpoint(path, "invalid handshake JSON");
  }
  if (handshake.socketPath != socketPath) throw MCPLocalEndpointError::unsafeEndpoint(path, "handshake socket path mismatch");
  return UnixSocketEndpointIdentity::of(info);
}

// Removes the handshake only if it is still the file inspected earlier. One that has vanished in
// the meantime counts as removed.
void unlinkHandshake(const std::string& path, const UnixSocketEndpointIdentity& identity) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return;
    throw UnixSocketError::errnoFailure("re-lstat handshake", errno);
  }
  validateHandshakeInfo(info, path);
  if (!identity.matches(info)) throw UnixSocketSetupError(SetupCase::endpointChanged, path);
  if (::unlink(path.c_str()) != 0) throw UnixSocketError::errnoFailure("unlink stale handshake", errno);
}

// Accepts just the names that MCPBridgeHandshake::publish gives its temporaries. For
// "mcp-handshake.json" the prefix has 20 characters, so a match is 20 + 36 + 4 = 60 characters
// long.
bool isCanonicalTemporaryLeaf(const std::string& leaf, const std::string& handshakeLeaf) {
  const std::string prefix = "." + handshakeLeaf + ".";
  if (leaf.size() != prefix.size() + 36 + 4 || leaf.compare(0, prefix.size(), prefix) != 0 ||
      leaf.compare(leaf.size() - 4, 4, ".tmp") != 0)
    return false;
  std::string uuid = leaf.substr(prefix.size(), 36);
  auto parsed = platform::UUID::parse(uuid);
  // Printing the parsed value again and comparing rejects any spelling of a UUID other than the
  // one uuidString produces.
  return parsed && parsed->uuidString() == uuid;
}

// Clears temporaries that an interrupted publish left behind. This is best effort: a failure skips
// the file or returns false instead of throwing, so it cannot block a session from starting.
bool reapHandshakeTemporaries(const std::string& handshakePath, std::chrono::system_clock::time_point now) {
  int dir = openNoFollowAny(parentPath(handshakePath), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  std::vector<std::string> leaves;
  // fdopendir takes over the descriptor it gets and closedir closes it. The duplicate leaves dir
  // open for the fstatat and unlinkat calls below.
  int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  DIR* stream = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (!stream) {
    if (copy >= 0) ::close(copy);
    ::close(dir);
    return false;
  }
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared before each call because the work in the loop may set it.
  errno = 0;
  while (dirent* entry = ::readdir(stream)) {
    std::string name = entry->d_name;
    // Names are collected first, so that nothing is deleted while the directory is still being
    // read.
    if (name != "." && name != "..") leaves.push_back(name);
    errno = 0;
  }
  // After a read error the list may be incomplete, and nothing is removed.
  bool listed = errno == 0;
  ::closedir(stream);
  bool removed = false;
  const double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
  auto acceptable = [&](const struct stat& info) {
    double modified = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    double age = nowSeconds - modified;
    // A file must be at least one day old, so a publish still in progress keeps its temporary:
    // 86399 seconds is too young, 86400 is enough. A modification time in the future gives a
    // negative age and also keeps the file.
    return isOurs(info) && (info.st_mode & 077) == 0 && info.st_size <= 65536 && std::isfinite(age) && age >= 86400;
  };
  if (listed) {
    for (const auto& leaf : leaves) {
      if (!isCanonicalTemporaryLeaf(leaf, leafName(handshakePath))) continue;
      struct stat first {}, second {};
      if (::fstatat(dir, leaf.c_str(), &first, AT_SYMLINK_NOFOLLOW) != 0 || !acceptable(first)) continue;
      // The second look must find the same file, still acceptable, right before the unlink.
      if (::fstatat(dir, leaf.c_str(), &second, AT_SYMLINK_NOFOLLOW) != 0 || !acceptable(second) ||
          first.st_dev != second.st_dev || first.st_ino != second.st_ino)
        continue;
      if (::unlinkat(dir, leaf.c_str(), 0) == 0) removed = true;
    }
  }
  ::close(dir);
  return removed;
}

}  // namespace

// All endpoint files share one directory, so the one lock file there can cover them together.
MCPLocalEndpointPaths::MCPLocalEndpointPaths(const std::string& directory)
    : applicationSupportDirectory(directory), socketPath(directory + "/mcp.sock"),
      handshakePath(directory + "/mcp-handshake.json"), sessionLockPath(directory + "/.mcp-session.lock"),
      auditLogPath(directory + "/mcp-audit.jsonl") {}

MCPLocalEndpointPaths MCPLocalEndpointPaths::forCurrentUser() {
  return MCPLocalEndpointPaths(platform::applicationSupportDirectory().lexically_normal().string());
}

MCPLocalEndpointError MCPLocalEndpointError::busy(const std::string& path) {
  return {Case::busy, "local MCP endpoint is busy: " + path};
}

MCPLocalEndpointError MCPLocalEndpointError::unsafeEndpoint(const std::string& path, const std::string& reason) {
  return {Case::unsafeEndpoint, "refusing unsafe local MCP endpoint " + path + ": " + reason};
}

// Ownership of the endpoint is the flock, not the existence of the file. The kernel drops the lock
// when the holding process ends, so a lock file left by a crash does not block the next session.
std::shared_ptr<EndpointSessionLock> EndpointSessionLock::acquire(const std::string& path) {
  PrivateEndpointDirectory::prepare(path);
  int fd = -1;
  // Creating and opening are separate attempts. If the file exists at the first and is gone at the
  // second, ENOENT leads to another round, up to four in total.
  for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
    fd = openNoFollowAny(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // The umask may have narrowed the creation mode, and validateLockInfo insists on exactly
      // 0600.
      if (::fchmod(fd, 0600) != 0) {
        int saved = errno;
        ::close(fd);
        throw MCPLocalEndpointError::unsafeEndpoint(path, UnixSocketError::errnoFailure("fchmod session lock", saved).what());
      }
      break;
    }
    if (errno != EEXIST)
      throw MCPLocalEndpointError::unsafeEndpoint(path, UnixSocketError::errnoFailure("open session lock", errno).what());
    fd = openNoFollowAny(path, O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT)
      throw MCPLocalEndpointError::unsafeEndpoint(path, UnixSocketError::errnoFailure("open session lock", errno).what());
  }
  if (fd < 0) throw MCPLocalEndpointError::unsafeEndpoint(path, "endpoint changed repeatedly");
  try {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw UnixSocketError::errnoFailure("fstat session lock", errno);
    validateLockInfo(info, path);
    // LOCK_NB reports a running session as busy at once instead of waiting for it to end.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) throw MCPLocalEndpointError::busy(path);
      throw UnixSocketError::errnoFailure("flock session lock", errno);
    }
    // The path must still lead to the locked file. Had it been replaced, another process could
    // lock the new file and both would believe they own the endpoint.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) throw UnixSocketError::errnoFailure("lstat session lock", errno);
    validateLockInfo(named, path);
    if (named.st_dev != info.st_dev || named.st_ino != info.st_ino) throw UnixSocketSetupError(SetupCase::endpointChanged, path);
  } catch (const MCPLocalEndpointError&) {
    ::flock(fd, LOCK_UN);
    ::close(fd);
    // Passed on unchanged, so that callers can still recognize the busy case.
    throw;
  } catch (const std::exception& other) {
    ::flock(fd, LOCK_UN);
    ::close(fd);
    // System and setup errors are folded into unsafeEndpoint, which leaves callers one exception
    // type to handle.
    throw MCPLocalEndpointError::unsafeEndpoint(path, other.what());
  }
  return std::make_shared<EndpointSessionLock>(fd);
}

// The file itself stays on disk, and the next acquire opens it again.
EndpointSessionLock::~EndpointSessionLock() {
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

// The unnamed lock parameter makes callers show that they hold the session lock. Removing files
// without it could hit a session that is just starting.
MCPLocalServerSession::ReapResult MCPLocalServerSession::reap(const MCPLocalEndpointPaths& paths, const EndpointSessionLock&,
                                                              std::chrono::system_clock::time_point now) {
  auto wrap = [](const std::string& path, auto&& step) {
    try {
      return step();
    } catch (const MCPLocalEndpointError&) {
      throw;
    } catch (const std::exception& other) {
      throw MCPLocalEndpointError::unsafeEndpoint(path, other.what());
    }
  };
  auto socket = wrap(paths.socketPath, [&] { return UnixSocketEndpointProbe::inspect(paths.socketPath); });
  // Something still answers on the socket, so nothing is touched.
  if (socket.kind == UnixSocketEndpointState::Kind::live) return ReapResult::busy;
  // The handshake is examined before the socket is unlinked. If it is refused, the exception
  // leaves both files as they were.
  auto handshake = wrap(paths.handshakePath, [&] { return inspectHandshake(paths.handshakePath, paths.socketPath); });
  if (socket.kind == UnixSocketEndpointState::Kind::stale)
    wrap(paths.socketPath, [&] {
      UnixSocketEndpointProbe::unlinkStale(paths.socketPath, socket.identity);
      return 0;
    });
  if (handshake)
    wrap(paths.handshakePath, [&] {
      unlinkHandshake(paths.handshakePath, *handshake);
      return 0;
    });
  bool temporaries = reapHandshakeTemporaries(paths.handshakePath, now);
  if (socket.kind == UnixSocketEndpointState::Kind::absent && !handshake && !temporaries) return ReapResult::nothingToReap;
  return ReapResult::reaped;
}

MCPLocalServerSession::ReapResult MCPLocalServerSession::reapStale(const MCPLocalEndpointPaths& paths) {
  return reapStale(paths, std::chrono::system_clock::now());
}

// Cleans up without starting a session and holds the lock only for this call. Busy can mean that
// another holder has the lock or that the socket is live.
MCPLocalServerSession::ReapResult MCPLocalServerSession::reapStale(const MCPLocalEndpointPaths& paths,
                                                                   std::chrono::system_clock::time_point now) {
  std::shared_ptr<EndpointSessionLock> lock;
  try {
    lock = EndpointSessionLock::acquire(paths.sessionLockPath);
  } catch (const MCPLocalEndpointError& error) {
    if (error.errorCase() == MCPLocalEndpointError::Case::busy) return ReapResult::busy;
    throw;
  }
  return reap(paths, *lock, now);
}

std::shared_ptr<MCPLocalServerSession> MCPLocalServerSession::start(std::shared_ptr<MCPServerHost> host,
                                                                    const MCPLocalEndpointPaths& paths,
                                                                    const MCPBridgeHandshakeSystemCalls& handshakeCalls,
                                                                    std::function<void()> beforeRollback,
                                                                    UnixSocketSystemCalls socketCalls) {
  // Locking comes before reaping, and the lock is then kept for the new session, so no other
  // session can slip in between.
  auto lock = EndpointSessionLock::acquire(paths.sessionLockPath);
  if (reap(paths, *lock, std::chrono::system_clock::now()) == ReapResult::busy)
    throw MCPLocalEndpointError::busy(paths.socketPath);
  auto token = SessionToken::generate();
  // The transport and the handshake below get the same token, so a client that reads the handshake
  // presents what the transport was given.
  auto transport = UnixSocketServerTransport::make(paths.socketPath, token.hex(), std::move(socketCalls));
  // Undoes a failed start, with the lock released last so that the endpoint stays reserved until
  // the host and transport are down.
  auto rollback = [&] {
    if (beforeRollback) beforeRollback();
    host->stop();
    transport->disconnect();
    lock.reset();
  };
  std::optional<MCPBridgeHandshakeOwnership> ownership;
  try {
    host->start(transport);
    // Published only once the host has started, so a failed start never announces a socket through
    // a new handshake.
    ownership = MCPBridgeHandshake{paths.socketPath, token.hex()}.publish(paths.handshakePath, handshakeCalls);
  } catch (...) {
    rollback();
    throw;
  }
  auto session = std::shared_ptr<MCPLocalServerSession>(new MCPLocalServerSession());
  session->host_ = std::move(host);
  session->transport_ = std::move(transport);
  session->handshakeOwnership_ = std::move(ownership);
  session->sessionLock_ = std::move(lock);
  return session;
}

// Safe to repeat: the first call does the work and later ones return at once, possibly while the
// first is still tearing down.
void MCPLocalServerSession::stop() {
  std::optional<MCPBridgeHandshakeOwnership> ownership;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    // The ownership is moved out under the mutex and used after it is released, so the file and
    // host calls below run without holding it.
    ownership = std::exchange(handshakeOwnership_, std::nullopt);
  }
  // The handshake goes first, so new clients stop finding the endpoint before the host shuts down.
  if (ownership) ownership->removeIfMatching();
  host_->stop();
  transport_->disconnect();
  std::lock_guard lock(mutex_);
  // Released last: a new session can acquire the endpoint only after the old one has finished its
  // teardown.
  sessionLock_.reset();
}

// Dropping the last reference ends the session even if stop() was never called.
MCPLocalServerSession::~MCPLocalServerSession() { stop(); }

}  // namespace velka
