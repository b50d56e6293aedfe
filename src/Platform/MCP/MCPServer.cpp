/*
 * Serves one JSON-RPC connection. start() connects the transport and launches a dispatch thread
 * whose loop takes a message from the inbound stream, turns it into an optional reply through
 * handleMessage(), and sends that reply before taking the next. The handler maps, the transport
 * pointer and the state flags are guarded by one mutex, which is released while handlers run and
 * while replies are sent. stop() unblocks the loop first, then either joins the thread or lets a
 * running handler finish by itself, and waitUntilCompleted() sleeps until one of these paths marks
 * the server completed.
 */
#include "Platform/MCP/MCPServer.h"

#include <algorithm>

namespace platform {

namespace {

// The id member is written even when it is null, which is how an error about an unreadable message
// is marked.
MCPValue errorResponse(const MCPValue& id, const MCPError& error) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", error.toJSON()}};
}

// A request names itself with a string or an integer; null is no id (a request carrying it is
// refused, its answer could not be told from an answer to an unreadable message).
bool isValidID(const MCPValue& id) { return id.is_string() || id.is_number_integer(); }

}  // namespace

MCPValue MCPServerCapabilities::toJSON() const {
  // Starts as an empty object, so a server without capabilities reports {} and not null.
  MCPValue caps = MCPValue::object();
  if (tools) caps["tools"] = {{"listChanged", tools->listChanged}};
  if (resources) {
    caps["resources"] = {{"listChanged", resources->listChanged}};
    // Tests whether a value was given, not whether it is true: an explicit false is still written,
    // an unset one leaves the key out.
    if (resources->subscribe) caps["resources"]["subscribe"] = *resources->subscribe;
  }
  return caps;
}

const std::vector<std::string>& MCPServer::supportedProtocolVersions() {
  static const std::vector<std::string> versions = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
  return versions;
}

MCPServer::MCPServer(std::string name, std::string version, std::optional<std::string> title,
                     std::optional<std::string> instructions, MCPServerCapabilities capabilities,
                     MCPServerConfiguration configuration)
    : name_(std::move(name)), version_(std::move(version)), title_(std::move(title)),
      instructions_(std::move(instructions)), capabilities_(std::move(capabilities)),
      configuration_(configuration) {}

MCPServer::~MCPServer() { stop(); }

// Replaces a handler already set for the method. The lock lets this be called while the dispatch
// thread is looking handlers up.
void MCPServer::setRequestHandler(const std::string& method, RequestHandler handler) {
  std::lock_guard lock(mutex_);
  requestHandlers_[method] = std::move(handler);
}

void MCPServer::setNotificationHandler(const std::string& method, NotificationHandler handler) {
  std::lock_guard lock(mutex_);
  notificationHandlers_[method] = std::move(handler);
}

// A server starts once: started_ is not reset by stop() or by a failed connect, so a second call
// throws.
void MCPServer::start(std::shared_ptr<MCPTransport> transport, InitializeHook hook) {
  {
    std::lock_guard lock(mutex_);
    if (started_) throw MCPError(MCPError::internalError, "Server already started");
    started_ = true;
    initializeHook_ = std::move(hook);
    transport_ = transport;
  }
  // connect() runs without the mutex held. If it fails, the server counts as completed, so threads
  // already in waitUntilCompleted() wake up, and the caller gets the original exception.
  try {
    transport->connect();
  } catch (...) {
    std::lock_guard lock(mutex_);
    completed_ = true;
    transport_.reset();
    completedChanged_.notify_all();
    throw;
  }
  auto stream = transport->receive();
  std::lock_guard lock(mutex_);
  stream_ = stream;
  // Null when no shared_ptr owns the server. Otherwise the thread's closure holds this reference
  // until the thread ends, which is what permits stop() to detach it while a handler is running.
  std::shared_ptr<MCPServer> keepAlive = weak_from_this().lock();
  // dispatch_ is assigned with the mutex still held; the new thread needs that mutex before it can
  // run its first handler, so a handler cannot see a half-made start. The stack is 8 MiB.
  dispatch_ = NamedThread("mcp.server", 8 << 20, [this, stream, keepAlive] { serve(stream); });
}

void MCPServer::serve(std::shared_ptr<MCPMessageStream> stream) {
  for (;;) {
    std::optional<std::string> message;
    try {
      message = stream->next();
    } catch (...) {
      break;
    }
    if (!message) break;
    {
      // Decided under the lock stop() reads: either stop() sees the handler running and leaves
      // it be, or the handler never starts (it may wait for the thread stop() is blocking).
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      handling_ = true;
    }
    // Called without the mutex, because handleMessage() locks it itself and std::mutex is not
    // recursive.
    auto reply = handleMessage(*message);
    {
      std::lock_guard lock(mutex_);
      handling_ = false;
    }
    if (!reply) continue;
    // The local copy keeps the transport alive during the send even if stop() takes transport_
    // away meanwhile. A null pointer here means stop() has already run that far, so the reply is
    // dropped.
    std::shared_ptr<MCPTransport> transport;
    {
      std::lock_guard lock(mutex_);
      transport = transport_;
    }
    if (!transport) break;
    try {
      transport->send(mcpEncode(*reply));
    } catch (...) {
      // A peer that stopped reading: its reader notices the dead socket and ends the stream.
    }
  }
  std::lock_guard lock(mutex_);
  completed_ = true;
  completedChanged_.notify_all();
}

// Checks run from the outside in: parse, object, method, version and id, params. Failures up to
// there are answered with an error, with or without an id; after them a message lacking an id is a
// notification and gets no reply.
std::optional<MCPValue> MCPServer::handleMessage(const std::string& text) {
  MCPValue message;
  try {
    message = mcpParseBounded(text);
  } catch (const MCPError& error) {
    return errorResponse(nullptr, error);
  }
  if (!message.is_object()) return errorResponse(nullptr, MCPError(MCPError::invalidRequest, "Invalid Request"));
  auto idIt = message.find("id");
  bool hasID = idIt != message.end();
  // A usable id is echoed in errors too. One such as 1.5 or an array is replaced by null here and
  // refused below.
  MCPValue id = hasID && isValidID(*idIt) ? *idIt : MCPValue(nullptr);
  auto methodIt = message.find("method");
  if (methodIt == message.end()) {
    if (hasID && (message.contains("result") || message.contains("error"))) return std::nullopt;  // a response
    return errorResponse(id, MCPError(MCPError::invalidRequest, "Invalid Request"));
  }
  auto versionIt = message.find("jsonrpc");
  if (versionIt == message.end() || *versionIt != "2.0" || !methodIt->is_string() ||
      (hasID && !isValidID(*idIt))) {
    return errorResponse(id, MCPError(MCPError::invalidRequest, "Invalid Request"));
  }
  // Missing params become an empty object, while an explicit null is neither object nor array and
  // is refused.
  MCPValue params = message.value("params", MCPValue::object());
  if (!params.is_object() && !params.is_array())
    return errorResponse(id, MCPError(MCPError::invalidRequest, "Invalid Request"));
  const std::string method = methodIt->get<std::string>();

  if (!hasID) {
    // The handler is copied under the lock and called outside it, so it may itself register
    // handlers without deadlock. Unknown notifications and exceptions from the handler are
    // dropped, since a notification has no reply to carry them.
    NotificationHandler handler;
    {
      std::lock_guard lock(mutex_);
      auto it = notificationHandlers_.find(method);
      if (it != notificationHandlers_.end()) handler = it->second;
    }
    if (handler) {
      try {
        handler(params);
      } catch (...) {
      }
    }
    return std::nullopt;
  }

  try {
    MCPValue result;
    // The built-in names are compared first, so a request handler registered for initialize or
    // ping is not reached.
    if (method == "initialize") {
      result = handleInitialize(params);
    } else if (method == "ping") {
      result = MCPValue::object();
    } else {
      RequestHandler handler;
      {
        std::lock_guard lock(mutex_);
        auto it = requestHandlers_.find(method);
        if (it != requestHandlers_.end()) handler = it->second;
      }
      if (!handler) throw MCPError(MCPError::methodNotFound, "Method not found");
      result = handler(params);
    }
    return MCPValue{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}};
  } catch (const MCPError& error) {
    return errorResponse(id, error);
  } catch (...) {
    // Whatever else a handler throws stays on this side; the connection goes on.
    return errorResponse(id, MCPError(MCPError::internalError, "Internal error"));
  }
}

MCPValue MCPServer::handleInitialize(const MCPValue& params) {
  // handleMessage() lets arrays through as params, but the fields here are looked up by name.
  if (!params.is_object()) throw MCPError(MCPError::invalidParams, "Invalid params");
  auto version = params.find("protocolVersion");
  if (version == params.end() || !version->is_string()) throw MCPError(MCPError::invalidParams, "Invalid params");
  MCPClientHello hello{version->get<std::string>(), params.value("clientInfo", MCPValue::object()),
                       params.value("capabilities", MCPValue::object())};
  InitializeHook hook;
  {
    std::lock_guard lock(mutex_);
    hook = initializeHook_;
  }
  // Runs before the result is built, so a hook can refuse the client: an MCPError it throws
  // becomes the reply.
  if (hook) hook(hello);
  const auto& supported = supportedProtocolVersions();
  std::string negotiated =
      std::find(supported.begin(), supported.end(), hello.protocolVersion) != supported.end()
          ? hello.protocolVersion
          : supported.front();
  MCPValue info = {{"name", name_}, {"version", version_}};
  if (title_) info["title"] = *title_;
  MCPValue result = {{"protocolVersion", negotiated}, {"capabilities", capabilities_.toJSON()}, {"serverInfo", info}};
  if (instructions_) result["instructions"] = *instructions_;
  return result;
}

void MCPServer::waitUntilCompleted() {
  std::unique_lock lock(mutex_);
  // Returns at once if the server was never started; otherwise it would have nothing to wait for.
  completedChanged_.wait(lock, [&] { return completed_ || !started_; });
}

// Disconnecting and terminating come before the join, because the dispatch thread may be blocked
// on the stream or in a send. Moving transport_ out means a repeated call finds null and does not
// disconnect twice.
void MCPServer::stop() {
  std::shared_ptr<MCPTransport> transport;
  std::shared_ptr<MCPMessageStream> stream;
  {
    std::lock_guard lock(mutex_);
    transport = std::move(transport_);
    stream = stream_;
  }
  if (transport) transport->disconnect();
  if (stream) stream->terminate();
  bool detach;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Detaching needs a live shared owner, since the thread goes on using this object. From the
    // destructor the weak pointer has expired, so the thread is joined and a running handler is
    // waited for.
    detach = handling_ && !weak_from_this().expired();
  }
  if (detach) dispatch_.detach();
  else if (dispatch_.joinable()) dispatch_.join();
  std::lock_guard lock(mutex_);
  // Set here as well, since a detached thread reaches its own completion only after its handler
  // returns.
  if (started_) completed_ = true;
  completedChanged_.notify_all();
}

}  // namespace platform
