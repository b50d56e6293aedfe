/*
 * Publishes and reads the small JSON file that tells the bridge where the socket is and which
 * token to present. Publishing writes a private temporary in the target directory, verifies it,
 * syncs it and renames it, so a reader never sees a half-written file under the final name. The
 * device and inode seen at creation serve as the file's identity through every later step, and the
 * returned ownership uses it to remove that file and no other.
 */
#include "VelkaMCP/Transport/MCPBridgeHandshake.h"

#include "Platform/MCP/MCPValue.h"
#include "Platform/System/SafeFile.h"
#include "Platform/System/UUID.h"
#include "VelkaMCP/Transport/PrivateEndpointDirectory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace velka {

namespace {

bool isOurs(const struct stat& info) {
  // A link count of 1 rules out a file that is also reachable under a second name through a hard
  // link.
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

// Looks at the name again before removing it, so a different file now found under that name stays.
// A symbolic link is not followed and fails the regular-file test.
void unlinkAtIfMatching(int dir, const std::string& leaf, const UnixSocketEndpointIdentity& identity) {
  struct stat info {};
  if (::fstatat(dir, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!isOurs(info) || (info.st_mode & 077) != 0 || !identity.matches(info)) return;
  ::unlinkat(dir, leaf.c_str(), 0);
}

}  // namespace

void MCPBridgeHandshakeOwnership::removeIfMatching() const {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return;
  if (!isOurs(info) || (info.st_mode & 07777) != 0600 || !identity.matches(info)) return;
  ::unlink(path.c_str());
}

MCPBridgeHandshakeSystemCalls MCPBridgeHandshakeSystemCalls::live() {
  // RENAME_NOREPLACE makes the rename fail with EEXIST when the final name is taken, so publishing
  // with these calls cannot overwrite another session's handshake.
  return {[](int fd, struct stat* info) { return ::fstat(fd, info); }, [](int fd) { return ::fsync(fd); },
          [](int from, const char* a, int to, const char* b) { return ::renameat2(from, a, to, b, RENAME_NOREPLACE); }};
}

MCPBridgeHandshakeSystemCalls MCPBridgeHandshakeSystemCalls::replacing() {
  auto calls = live();
  calls.rename = [](int from, const char* a, int to, const char* b) { return ::renameat(from, a, to, b); };
  return calls;
}

std::string MCPBridgeHandshake::encoded() const {
  return platform::mcpEncode({{"socketPath", socketPath}, {"token", token}});
}

MCPBridgeHandshakeOwnership MCPBridgeHandshake::publish(const std::string& path,
                                                        const MCPBridgeHandshakeSystemCalls& calls) const {
  PrivateEndpointDirectory::prepare(path);
  const std::string leaf = leafName(path);
  int dir = openNoFollowAny(parentPath(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) throw UnixSocketError::errnoFailure("open handshake parent", errno);
  const std::string temporary = "." + leaf + "." + platform::makeUUIDString() + ".tmp";
  // O_EXCL guarantees a newly created file, and working relative to dir keeps all steps in the
  // same directory even if its path is renamed meanwhile.
  int fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // Saved first because close may overwrite errno.
    int saved = errno;
    ::close(dir);
    throw UnixSocketError::errnoFailure("create handshake temp", saved);
  }
  // Used until the identity is known, so it takes one from its own fstat and leaves the temporary
  // in place if that fails. The error argument is built before the call, so it still holds the
  // errno of the failed step.
  auto abandonUnverified = [&](auto error) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && isOurs(info) && (info.st_mode & 077) == 0)
      unlinkAtIfMatching(dir, temporary, UnixSocketEndpointIdentity::of(info));
    ::close(fd);
    ::close(dir);
    throw error;
  };
  struct stat info {};
  if (calls.statTemporary(fd, &info) != 0) abandonUnverified(UnixSocketError::errnoFailure("fstat new handshake temp", errno));
  if (!isOurs(info) || (info.st_mode & 077) != 0)
    abandonUnverified(UnixSocketSetupError(UnixSocketSetupError::Case::endpointChanged, path));
  const auto identity = UnixSocketEndpointIdentity::of(info);
  auto cleanUp = [&](auto error) {
    if (fd >= 0) ::close(fd);
    unlinkAtIfMatching(dir, temporary, identity);
    ::close(dir);
    throw error;
  };
  // The process umask may have removed bits from the mode given to openat; this sets exactly 0600,
  // which the checks below demand.
  if (::fchmod(fd, 0600) != 0) cleanUp(UnixSocketError::errnoFailure("fchmod handshake temp", errno));
  const std::string bytes = encoded();
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 is reported as EIO, since retrying it could loop forever.
    if (n <= 0) cleanUp(UnixSocketError::errnoFailure("write handshake", n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
  // Syncing before the rename keeps the final name from pointing at contents that have not reached
  // the disk.
  if (calls.sync(fd) != 0) cleanUp(UnixSocketError::errnoFailure("fsync handshake", errno));
  struct stat written {};
  if (::fstat(fd, &written) != 0) cleanUp(UnixSocketError::errnoFailure("fstat handshake temp", errno));
  if (!isOurs(written) || (written.st_mode & 07777) != 0600 || !identity.matches(written))
    cleanUp(UnixSocketSetupError(UnixSocketSetupError::Case::endpointChanged, path));
  int closed = ::close(fd);
  // Marks the descriptor as gone, so cleanUp does not close the same number twice, even when close
  // itself failed.
  fd = -1;
  if (closed != 0) cleanUp(UnixSocketError::errnoFailure("close handshake temp", errno));
  if (calls.rename(dir, temporary.c_str(), dir, leaf.c_str()) != 0)
    cleanUp(UnixSocketError::errnoFailure("publish handshake", errno));
  MCPBridgeHandshakeOwnership ownership{path, identity};
  // Confirms that the final name leads to the very file written above. On a mismatch, removal
  // through ownership leaves a foreign file alone.
  struct stat published {};
  if (::fstatat(dir, leaf.c_str(), &published, AT_SYMLINK_NOFOLLOW) != 0) {
    int saved = errno;
    ownership.removeIfMatching();
    ::close(dir);
    throw UnixSocketError::errnoFailure("fstatat handshake", saved);
  }
  if (!isOurs(published) || (published.st_mode & 07777) != 0600 || !identity.matches(published)) {
    ownership.removeIfMatching();
    ::close(dir);
    throw UnixSocketSetupError(UnixSocketSetupError::Case::endpointChanged, path);
  }
  ::close(dir);
  return ownership;
}

void MCPBridgeHandshake::write(const std::string& path) const { publish(path, MCPBridgeHandshakeSystemCalls::replacing()); }

MCPBridgeHandshake MCPBridgeHandshake::decode(const std::string& bytes) {
  platform::MCPValue json;
  try {
    json = platform::mcpParseBounded(bytes, 16);
  } catch (...) {
    throw std::invalid_argument("invalid handshake JSON");
  }
  // Both members must be present and be strings; further members are ignored.
  if (!json.is_object() || !json.contains("socketPath") || !json["socketPath"].is_string() || !json.contains("token") ||
      !json["token"].is_string())
    throw std::invalid_argument("invalid handshake JSON");
  return {json["socketPath"].get<std::string>(), json["token"].get<std::string>()};
}

MCPBridgeHandshake MCPBridgeHandshake::read(const std::string& path) {
  return decode(platform::readFileText(path, 65536));
}

}  // namespace velka
