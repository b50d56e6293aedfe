#pragma once

#include "VelkaMCP/Transport/UnixSocketErrors.h"

#include <sys/stat.h>

#include <functional>
#include <string>

namespace velka {

// What a published handshake file was, so that only that very file is removed later.
struct MCPBridgeHandshakeOwnership {
  std::string path;
  UnixSocketEndpointIdentity identity;

  // Unlinks the file only while it is still the private 0600 regular file that was published.
  void removeIfMatching() const;
};

// The replaceable steps of publishing. live never replaces an existing file.
struct MCPBridgeHandshakeSystemCalls {
  std::function<int(int, struct stat*)> statTemporary;
  std::function<int(int)> sync;
  std::function<int(int, const char*, int, const char*)> rename;

  static MCPBridgeHandshakeSystemCalls live();
  static MCPBridgeHandshakeSystemCalls replacing();
};

// "mcp-handshake.json": the socket path and the session token for the bridge executable,
// written compact through a private temporary that is synced and renamed into place.
struct MCPBridgeHandshake {
  std::string socketPath;
  std::string token;

  std::string encoded() const;
  MCPBridgeHandshakeOwnership publish(const std::string& path,
                                      const MCPBridgeHandshakeSystemCalls& systemCalls = MCPBridgeHandshakeSystemCalls::live()) const;
  void write(const std::string& path) const;
  static MCPBridgeHandshake decode(const std::string& bytes);  // throws std::invalid_argument
  // At most 64 KiB; throws platform::FileError or std::invalid_argument.
  static MCPBridgeHandshake read(const std::string& path);

  bool operator==(const MCPBridgeHandshake&) const = default;
};

}  // namespace velka
