#pragma once

#include "VelkaMCP/Transport/UnixSocketErrors.h"

#include <sys/types.h>

#include <string>

namespace velka {

// open(2) that refuses a symbolic link in any component of the path (openat2 with
// RESOLVE_NO_SYMLINKS; a component-by-component O_NOFOLLOW walk where the kernel lacks it).
// Returns -1 with errno set on failure.
int openNoFollowAny(const std::string& path, int flags, mode_t mode = 0);

// Splits a path into its parent and leaf ("/a/b" -> "/a", "b").
std::string parentPath(const std::string& path);
std::string leafName(const std::string& path);

// The per-user folder of the endpoint files: the path must be absolute and canonical, and its
// parent ends up a directory of mode 0700, verified through a descriptor opened without
// following any link.
namespace PrivateEndpointDirectory {
void prepare(const std::string& endpointPath);  // throws UnixSocketSetupError, UnixSocketError, platform::FileError
}

// Where a socket path stands, by probing it with a connection attempt.
struct UnixSocketEndpointState {
  enum class Kind { live, stale, absent };
  Kind kind = Kind::absent;
  UnixSocketEndpointIdentity identity;
};

namespace UnixSocketEndpointProbe {
UnixSocketEndpointState inspect(const std::string& path);
// Removes the socket only while it is still the file with that identity.
void unlinkStale(const std::string& path, const UnixSocketEndpointIdentity& identity);
}  // namespace UnixSocketEndpointProbe

}  // namespace velka
