#pragma once

#include "Platform/MCP/MCPMessageStream.h"

#include <memory>
#include <string>

namespace platform {

// What a protocol server needs of a transport: connect, disconnect, send one encoded message,
// receive the stream of inbound messages (called once).
class MCPTransport {
 public:
  virtual ~MCPTransport() = default;
  virtual void connect() = 0;
  virtual void disconnect() = 0;
  virtual void send(const std::string& message) = 0;
  virtual std::shared_ptr<MCPMessageStream> receive() = 0;
};

}  // namespace platform
