#pragma once

#include "Platform/MCP/MCPError.h"
#include "Platform/MCP/MCPTransport.h"
#include "Platform/MCP/MCPValue.h"
#include "Platform/MCP/NamedThread.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct MCPServerCapabilities {
  struct Tools {
    bool listChanged = false;
    bool operator==(const Tools&) const = default;
  };
  struct Resources {
    std::optional<bool> subscribe;
    bool listChanged = false;
    bool operator==(const Resources&) const = default;
  };
  std::optional<Tools> tools;
  std::optional<Resources> resources;

  MCPValue toJSON() const;
  bool operator==(const MCPServerCapabilities&) const = default;
};

struct MCPServerConfiguration {
  bool strict = false;
  bool operator==(const MCPServerConfiguration&) const = default;
};

// What the client announced in its initialize request.
struct MCPClientHello {
  std::string protocolVersion;
  MCPValue clientInfo;
  MCPValue capabilities;
};

// A protocol server for one transport. It answers initialize (version negotiation, server
// information, capabilities) and ping itself and hands every other request to the handler of its
// method. Requests are served one at a time, in arrival order, on the server's dispatch thread.
// Malformed messages get their JSON-RPC error and serving goes on.
class MCPServer : public std::enable_shared_from_this<MCPServer> {
 public:
  using RequestHandler = std::function<MCPValue(const MCPValue& params)>;  // throws MCPError
  using NotificationHandler = std::function<void(const MCPValue& params)>;
  using InitializeHook = std::function<void(const MCPClientHello&)>;       // throws MCPError

  // Newest first; a client asking for another version is answered with the first.
  static const std::vector<std::string>& supportedProtocolVersions();

  MCPServer(std::string name, std::string version, std::optional<std::string> title,
            std::optional<std::string> instructions, MCPServerCapabilities capabilities,
            MCPServerConfiguration configuration = {});
  ~MCPServer();
  MCPServer(const MCPServer&) = delete;
  MCPServer& operator=(const MCPServer&) = delete;

  void setRequestHandler(const std::string& method, RequestHandler handler);
  void setNotificationHandler(const std::string& method, NotificationHandler handler);

  // Connects the transport and starts serving it. Throws what the transport throws.
  void start(std::shared_ptr<MCPTransport> transport, InitializeHook hook = {});
  // Blocks until the inbound stream has ended (or stop()).
  void waitUntilCompleted();
  // Disconnects the transport and ends serving. A request whose handler is still running (one
  // waiting for the user, say) finishes on its own; a server owned by a shared_ptr stays alive
  // until then. Idempotent.
  void stop();

  // Answers one inbound message; empty when nothing is to be sent back. Exposed for tests.
  std::optional<MCPValue> handleMessage(const std::string& text);

 private:
  MCPValue handleInitialize(const MCPValue& params);
  void serve(std::shared_ptr<MCPMessageStream> stream);

  std::string name_;
  std::string version_;
  std::optional<std::string> title_;
  std::optional<std::string> instructions_;
  MCPServerCapabilities capabilities_;
  MCPServerConfiguration configuration_;

  std::mutex mutex_;
  std::condition_variable completedChanged_;
  std::map<std::string, RequestHandler> requestHandlers_;
  std::map<std::string, NotificationHandler> notificationHandlers_;
  InitializeHook initializeHook_;
  std::shared_ptr<MCPTransport> transport_;
  std::shared_ptr<MCPMessageStream> stream_;
  NamedThread dispatch_;
  bool started_ = false;
  bool completed_ = false;
  bool handling_ = false;
  bool stopping_ = false;
};

}  // namespace platform
