/*
 * Runs one tool server over a given transport, or a socket listener that serves one client after
 * another, and passes tool calls and resource reads to the adapter. A request passes the
 * initialization gate, a generation check and consent; tool execution and resource reads also need
 * a stored audit entry first. generation_ ties handlers to the session that registered them and
 * grows when sessions start or end, so late requests find a different number. mutex_ guards the
 * lifecycle, server, registries and audit flag, and is released while the adapter, the observer or
 * the consent callback runs.
 */
#include "VelkaMCP/MCPServerHost.h"

#include "Platform/Concurrency/MainActor.h"

#include "VelkaMCP/MCPAuditText.h"
#include "VelkaMCP/MCPInputSchemaValidator.h"
#include "VelkaMCP/Transport/UnixSocketServerTransport.h"

namespace velka {

using platform::MCPCallToolResult;
using platform::MCPError;
using platform::MCPValue;

MCPInitializationGate::Phase MCPInitializationGate::phase() const {
  std::lock_guard lock(mutex_);
  return phase_;
}

// The client's hello opens the first half of the gate. A second hello in the same session throws
// and leaves the phase as it is.
void MCPInitializationGate::acceptInitialize() {
  std::lock_guard lock(mutex_);
  if (phase_ != Phase::uninitialized) throw MCPError(MCPError::invalidRequest, "Server is already initialized");
  phase_ = Phase::initializeAccepted;
}

// A notification that arrives before an accepted initialize is ignored, so the handshake cannot be
// skipped, and a repeated one changes nothing.
void MCPInitializationGate::markInitialized() {
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::initializeAccepted) phase_ = Phase::initialized;
}

namespace {

const char* lifecycleText(MCPServerHostLifecycleError::Case c) {
  using C = MCPServerHostLifecycleError::Case;
  switch (c) {
    case C::alreadyRunning: return "MCPServerHost is already running; stop it before starting another session.";
    case C::serverReplaced: return "MCPServerHost start was interrupted because its server instance was replaced.";
    case C::connectionObserverRequired:
      return "A UDS MCPServerHost requires a connection-scoped consent observer (pass consentState.connectionObserver()); "
             "refusing to start with the .ignore default so write/destructive opt-ins cannot silently persist across reconnect.";
    case C::persistentAuditRequired:
      return "A UDS MCPServerHost requires a persistent app-owned audit log; refusing to bind with an ephemeral process-only audit trail.";
  }
  return "";
}

// Audit detail for calls that end before a prepared summary exists. Only the number of members is
// kept: {"path":"x","force":true} gives "args:2", with no names or values.
std::string argumentText(const MCPValue& arguments) { return "args:" + std::to_string(arguments.size()); }

}  // namespace

MCPServerHostLifecycleError::MCPServerHostLifecycleError(Case c) : std::runtime_error(lifecycleText(c)), case_(c) {}

MCPServerHost::MCPServerHost(MCPServerIdentity identity, std::shared_ptr<MCPAppAdapter> adapter,
                             std::shared_ptr<AuditLog> audit, Dependencies dependencies, MCPConnectionObserver observer,
                             bool allowEphemeral)
    : identity_(std::move(identity)), adapter_(std::move(adapter)), audit_(std::move(audit)),
      deps_(std::move(dependencies)), observer_(std::move(observer)), allowsEphemeralAuditForTesting_(allowEphemeral) {}

std::shared_ptr<MCPServerHost> MCPServerHost::make(MCPServerIdentity identity, std::shared_ptr<MCPAppAdapter> adapter,
                                                   std::shared_ptr<AuditLog> audit, Dependencies dependencies,
                                                   MCPConnectionObserver observer) {
  return std::shared_ptr<MCPServerHost>(new MCPServerHost(std::move(identity), std::move(adapter), std::move(audit),
                                                          std::move(dependencies), std::move(observer), false));
}

#ifdef VELKA_MCP_TESTING
std::shared_ptr<MCPServerHost> MCPServerHost::make(MCPServerIdentity identity, std::shared_ptr<MCPAppAdapter> adapter,
                                                   std::shared_ptr<AuditLog> audit, Dependencies dependencies,
                                                   MCPConnectionObserver observer, bool allowEphemeral) {
  return std::shared_ptr<MCPServerHost>(new MCPServerHost(std::move(identity), std::move(adapter), std::move(audit),
                                                          std::move(dependencies), std::move(observer), allowEphemeral));
}
#endif

// The supervisor's lambda holds a strong reference while it serves, so the last reference can be
// dropped on that very thread. A thread cannot join itself, hence the detach.
MCPServerHost::~MCPServerHost() {
  std::shared_ptr<platform::NamedThread> supervisor;
  {
    std::lock_guard lock(mutex_);
    supervisor = connectionSupervisor_;
  }
  if (supervisor && supervisor->isCurrent()) supervisor->detach();
}

MCPError MCPServerHost::serverUnavailableError() { return {MCPError::internalError, "Server unavailable"}; }
MCPError MCPServerHost::auditUnavailableError() { return {MCPError::internalError, "Audit unavailable"}; }
MCPError MCPServerHost::resourceNotFoundError() { return {-32002, "Resource not found"}; }
MCPError MCPServerHost::resourceReadFailedError() { return {MCPError::internalError, "Resource read failed"}; }

MCPCallToolResult MCPServerHost::error(const std::string& message) {
  MCPCallToolResult result;
  result.content = {platform::mcpTextContent(message)};
  result.isError = true;
  return result;
}

MCPCallToolResult MCPServerHost::auditUnavailableResult() {
  static const MCPCallToolResult result = error("Audit unavailable.");
  return result;
}

std::uint64_t MCPServerHost::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

bool MCPServerHost::auditHealthy() const {
  std::lock_guard lock(mutex_);
  return auditHealthy_;
}

bool MCPServerHost::isRunning() const {
  std::lock_guard lock(mutex_);
  return lifecycle_ == Lifecycle::running;
}

// Tells whether the session a request belongs to has ended or been replaced. Without a generation
// the caller is bound to no session and is never stale. The answer can be outdated once the lock
// is released, so callers ask again after slow steps.
bool MCPServerHost::stale(std::optional<std::uint64_t> generation) const {
  std::lock_guard lock(mutex_);
  return generation && *generation != generation_;
}

// Stores an entry and tells whether that worked. The first failed write clears auditHealthy_, and
// later entries are then refused without touching the log; no method here sets the flag back.
// Recording runs unlocked, so a slow write does not block the other methods.
bool MCPServerHost::audit(const AuditEntry& entry) {
  {
    std::lock_guard lock(mutex_);
    if (!auditHealthy_) return false;
  }
  try {
    audit_->record(entry);
    return true;
  } catch (...) {
    std::lock_guard lock(mutex_);
    auditHealthy_ = false;
    return false;
  }
}

// Asks the authorization callback afresh each time, so a consent change made during a call counts
// at the next check. Without a callback no tier is permitted.
bool MCPServerHost::permits(ToolTier tier) const {
  return deps_.authorization ? deps_.authorization().consent.permits(tier) : false;
}

std::shared_ptr<platform::MCPServer> MCPServerHost::makeServer() const {
  platform::MCPServerCapabilities capabilities;
  capabilities.tools = platform::MCPServerCapabilities::Tools{false};
  capabilities.resources = platform::MCPServerCapabilities::Resources{std::nullopt, false};
  return std::make_shared<platform::MCPServer>(identity_.name(), identity_.version(), identity_.title(), std::nullopt,
                                               capabilities, platform::MCPServerConfiguration{false});
}

// Reloads the registries and binds handlers with a fresh gate to the current generation. start()
// and serveConnections() raise generation_ first, because the number read here is the one the
// handlers compare against.
void MCPServerHost::prepare() {
  std::shared_ptr<platform::MCPServer> server;
  {
    std::lock_guard lock(mutex_);
    if (!server_) server_ = makeServer();
    if (lifecycle_ == Lifecycle::idle) lifecycle_ = Lifecycle::prepared;
  }
  // The adapter's lists may wait for the main thread, so they are fetched with mutex_ released;
  // otherwise a stop() made there would block on the lock. State can change meanwhile, which is
  // why callers check server and generation again afterwards.
  ToolRegistry tools(adapter_->tools());
  ResourceRegistry resources(adapter_->resources());
  auto gate = std::make_shared<MCPInitializationGate>();
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    toolRegistry_ = std::move(tools);
    resourceRegistry_ = std::move(resources);
    initializationGate_ = gate;
    server = server_;
    generation = generation_;
  }
  registerHandlers(server, generation, gate);
}

// Handlers hold the host weakly, since the host owns the server that keeps them and a strong
// reference would form a cycle. weak_from_this() needs a host owned by a shared_ptr, as make()
// returns; otherwise each initialized request would count as stale.
void MCPServerHost::registerHandlers(const std::shared_ptr<platform::MCPServer>& server, std::uint64_t generation,
                                     const std::shared_ptr<MCPInitializationGate>& gate) {
  std::weak_ptr<MCPServerHost> weak = weak_from_this();
  server->setNotificationHandler("notifications/initialized", [gate](const MCPValue&) { gate->markInitialized(); });
  // Puts the same two checks before each of the four request handlers. Before initialization it
  // throws. If the host is gone or has another generation, onStale answers: an empty list for
  // listings, an error result for tools/call, a thrown error for resources/read. The locked
  // pointer keeps the host alive until the handler returns.
  auto guard = [gate, weak, generation](auto onStale, auto onCurrent) {
    return [=](const MCPValue& params) -> MCPValue {
      if (gate->phase() != MCPInitializationGate::Phase::initialized)
        throw MCPError(MCPError::invalidRequest, "Server is not initialized");
      auto host = weak.lock();
      if (!host || host->generation() != generation) return onStale();
      return onCurrent(*host, params, generation);
    };
  };
  server->setRequestHandler("tools/list", guard([] { return platform::mcpListToolsResult({}); },
                                                [](MCPServerHost& h, const MCPValue&, std::uint64_t g) { return h.handleListTools(g); }));
  server->setRequestHandler("tools/call", guard([] { return error("Server unavailable").toJSON(); },
                                                [](MCPServerHost& h, const MCPValue& p, std::uint64_t g) {
                                                  return h.handleCallTool(p, g).toJSON();
                                                }));
  server->setRequestHandler("resources/list",
                            guard([] { return platform::mcpListResourcesResult({}); },
                                  [](MCPServerHost& h, const MCPValue&, std::uint64_t g) { return h.handleListResources(g); }));
  server->setRequestHandler("resources/read", guard([]() -> MCPValue { throw serverUnavailableError(); },
                                                    [](MCPServerHost& h, const MCPValue& p, std::uint64_t g) {
                                                      return h.handleReadResource(p, g);
                                                    }));
}

void MCPServerHost::start(std::shared_ptr<platform::MCPTransport> transport) {
  if (auto socket = std::dynamic_pointer_cast<UnixSocketServerTransport>(transport)) {
    startConnectionSessions(socket);
    return;
  }
  std::shared_ptr<platform::MCPServer> server;
  std::uint64_t g;
  {
    std::lock_guard lock(mutex_);
    if (lifecycle_ == Lifecycle::running) throw MCPServerHostLifecycleError(MCPServerHostLifecycleError::Case::alreadyRunning);
    if (!server_) server_ = makeServer();
    server = server_;
    lifecycle_ = Lifecycle::prepared;
    // With generation_ at 4, g is 4 and this start owns 5: prepare() binds the handlers to 5, and
    // the checks below expect g + 1. A stop() in between makes it 6, so this start gives up and
    // requests bound to 5 are stale.
    g = generation_;
    generation_ = g + 1;
  }
  prepare();
  std::shared_ptr<MCPInitializationGate> gate;
  {
    std::lock_guard lock(mutex_);
    // prepare() ran unlocked, so a stop() may have taken the server away or another start() may
    // have raised the generation. The newer state is then left alone and only this start's server
    // is stopped.
    if (server_ != server || lifecycle_ != Lifecycle::prepared || generation_ != g + 1 || !initializationGate_) {
      server->stop();
      throw MCPServerHostLifecycleError(MCPServerHostLifecycleError::Case::serverReplaced);
    }
    gate = initializationGate_;
  }
  try {
    server->start(transport, [gate](const platform::MCPClientHello&) { gate->acceptInitialize(); });
  } catch (...) {
    {
      std::lock_guard lock(mutex_);
      // After a stop() these fields may already belong to a later session, so they are reset only
      // while server_ is still the one started here.
      if (server_ == server) {
        server_.reset();
        initializationGate_.reset();
        lifecycle_ = Lifecycle::idle;
        ++generation_;
      }
    }
    server->stop();
    throw;
  }
  std::lock_guard lock(mutex_);
  if (server_ == server && lifecycle_ == Lifecycle::prepared && generation_ == g + 1) {
    lifecycle_ = Lifecycle::running;
    return;
  }
  server->stop();
  throw MCPServerHostLifecycleError(MCPServerHostLifecycleError::Case::serverReplaced);
}

// Ends either kind of session. The handles are moved out and the state is reset under the lock, so
// a second stop() finds nothing to do and the blocking calls below run without mutex_.
void MCPServerHost::stop() {
  std::shared_ptr<platform::MCPServer> server;
  std::shared_ptr<UnixSocketServerTransport> listener;
  std::shared_ptr<platform::NamedThread> supervisor;
  std::optional<platform::CancellationToken> cancellation;
  {
    std::lock_guard lock(mutex_);
    if (!server_ && !connectionListener_ && !connectionSupervisor_ && lifecycle_ == Lifecycle::idle) return;
    server = std::move(server_);
    listener = std::move(connectionListener_);
    supervisor = std::move(connectionSupervisor_);
    cancellation = std::move(supervisorCancellation_);
    initializationGate_.reset();
    lifecycle_ = Lifecycle::idle;
    ++generation_;
  }
  // The signals go out before the join: the supervisor may be waiting for a client or for a
  // session to complete, and joining first would wait for a loop that nobody had told to end.
  if (cancellation) cancellation->cancel();
  if (listener) listener->disconnect();
  if (server) server->stop();
  if (!supervisor) return;
  // The loop's last steps (the observer's consent reactions, the adapter's lists) may be waiting
  // for the main thread; a stop made there lets the loop finish on its own, holding the host.
  if (platform::MainActor::hasShared() && platform::MainActor::shared().isMainThread()) supervisor->detach();
  else supervisor->join();
}

// --- socket sessions -----------------------------------------------------------------------------

void MCPServerHost::startConnectionSessions(const std::shared_ptr<UnixSocketServerTransport>& transport) {
  using C = MCPServerHostLifecycleError::Case;
  if (!observer_.enforcesConnectionScopedConsent()) throw MCPServerHostLifecycleError(C::connectionObserverRequired);
  if (!audit_->isPersistent() && !allowsEphemeralAuditForTesting_) throw MCPServerHostLifecycleError(C::persistentAuditRequired);
  std::uint64_t g;
  {
    std::lock_guard lock(mutex_);
    if (lifecycle_ == Lifecycle::running) throw MCPServerHostLifecycleError(C::alreadyRunning);
    lifecycle_ = Lifecycle::prepared;
    g = generation_;
    generation_ = g + 1;
  }
  if (!transport->isListening()) transport->installAuditLog(audit_);
  try {
    transport->connect();
  } catch (...) {
    std::lock_guard lock(mutex_);
    // Undoes the prepared state only if it still belongs to this start. The number moves on
    // instead of back so that it is not reused: from 4, the attempt takes 5 and its failure leaves
    // 6.
    if (lifecycle_ == Lifecycle::prepared && generation_ == g + 1) {
      lifecycle_ = Lifecycle::idle;
      generation_ = g + 2;
    }
    throw;
  }
  std::unique_lock lock(mutex_);
  // A stop() during connect() could not reach this transport, because connectionListener_ was not
  // yet set to it, so it has to be disconnected here.
  if (lifecycle_ != Lifecycle::prepared || generation_ != g + 1) {
    lock.unlock();
    transport->disconnect();
    throw MCPServerHostLifecycleError(C::serverReplaced);
  }
  connectionListener_ = transport;
  lifecycle_ = Lifecycle::running;
  platform::CancellationToken cancellation;
  supervisorCancellation_ = cancellation;
  std::weak_ptr<MCPServerHost> weak = weak_from_this();
  // The thread takes a strong reference only once its body runs. mutex_ stays held until
  // connectionSupervisor_ is assigned, so the loop's first current() check waits and
  // shutDownListener() can find the handle it must detach.
  connectionSupervisor_ = std::make_shared<platform::NamedThread>("velka.mcp.supervisor", 1 << 20, [weak, transport, cancellation] {
    if (auto host = weak.lock()) host->serveConnections(transport, cancellation);
  });
}

void MCPServerHost::shutDownListener(const std::shared_ptr<UnixSocketServerTransport>& transport) {
  bool disconnect = false;
  std::shared_ptr<platform::NamedThread> supervisor;
  {
    std::lock_guard lock(mutex_);
    // If stop() came first or another listener has taken over, nothing is left to do here: stop()
    // has already taken the handles and disconnects the listener itself. Otherwise the host
    // returns to idle and can be started again.
    if (lifecycle_ == Lifecycle::running && connectionListener_ == transport) {
      connectionListener_.reset();
      supervisor = std::move(connectionSupervisor_);
      supervisorCancellation_.reset();
      lifecycle_ = Lifecycle::idle;
      ++generation_;
      disconnect = true;
    }
  }
  if (supervisor) supervisor->detach();  // this is the supervisor thread itself
  if (disconnect) transport->disconnect();
}

void MCPServerHost::serveConnections(const std::shared_ptr<UnixSocketServerTransport>& transport,
                                     const platform::CancellationToken& cancellation) {
  auto current = [&] {
    std::lock_guard lock(mutex_);
    return !cancellation.isCancelled() && lifecycle_ == Lifecycle::running && connectionListener_ == transport;
  };
  if (!current()) return shutDownListener(transport);
  for (;;) {
    std::shared_ptr<UnixSocketConnectionTransport> connection;
    try {
      connection = transport->acceptConnection(cancellation);
    } catch (...) {
      return shutDownListener(transport);
    }
    if (!current()) {
      connection->disconnect();
      return shutDownListener(transport);
    }
    // Each client gets its own server and generation and, through prepare(), its own gate and
    // handlers, so the previous client's handshake or late requests cannot count for this one.
    // From 5, the first connection gets 6, its end makes 7 and the second connection gets 8.
    auto server = makeServer();
    std::uint64_t id;
    {
      std::lock_guard lock(mutex_);
      server_ = server;
      id = ++generation_;
    }
    prepare();
    std::shared_ptr<MCPInitializationGate> gate;
    bool healthy;
    {
      std::lock_guard lock(mutex_);
      if (server_ != server || generation_ != id || !initializationGate_) {
        server->stop();
        connection->disconnect();
        if (!current()) return shutDownListener(transport);
        continue;
      }
      gate = initializationGate_;
      healthy = auditHealthy_;
      if (!healthy) {
        server_.reset();
        initializationGate_.reset();
        ++generation_;
      }
    }
    if (!healthy) {
      connection->disconnect();
      server->stop();
      return shutDownListener(transport);
    }
    // A client is served only once connectionOpened is stored. The event goes straight to audit_
    // instead of through audit(), so the failure has to be noted in auditHealthy_ here.
    try {
      audit_->record(AuditSystemEvent::connectionOpened, AuditDate::now());
    } catch (...) {
      {
        std::lock_guard lock(mutex_);
        auditHealthy_ = false;
        if (server_ == server) {
          server_.reset();
          initializationGate_.reset();
          ++generation_;
        }
      }
      connection->disconnect();
      server->stop();
      return shutDownListener(transport);
    }
    if (observer_.connectionDidOpen) observer_.connectionDidOpen(id);
    // The wait holds the loop for the whole session, so clients are served one at a time. An
    // exception ends only this session: once swallowed, it lets connectionDidClose run with the id
    // that connectionDidOpen got.
    try {
      server->start(connection, [gate](const platform::MCPClientHello&) { gate->acceptInitialize(); });
      server->waitUntilCompleted();
    } catch (...) {
    }
    if (observer_.connectionDidClose) observer_.connectionDidClose(id);
    bool mayGoOn = false;
    // Another client is accepted only if this close was stored; a log that failed during the
    // session or fails now ends the listener after cleanup.
    if (auditHealthy()) {
      try {
        audit_->record(AuditSystemEvent::connectionClosed, AuditDate::now());
        mayGoOn = true;
      } catch (...) {
        std::lock_guard lock(mutex_);
        auditHealthy_ = false;
      }
    }
    {
      std::lock_guard lock(mutex_);
      // Raising the generation makes this client's unfinished requests stale at their next check.
      // A stop() that cleared server_ has raised it already.
      if (server_ == server) {
        server_.reset();
        initializationGate_.reset();
        ++generation_;
      }
    }
    server->stop();
    connection->disconnect();
    if (!(mayGoOn && current())) return shutDownListener(transport);
  }
}

// --- tool calls ----------------------------------------------------------------------------------

MCPCallToolResult MCPServerHost::handleCallTool(const MCPValue& params, std::optional<std::uint64_t> generation) {
  // The order is consent, schema, preparation, requested entry, consent, confirmation, consent,
  // allowed entry, execution, final entry. Malformed params throw a protocol error, while later
  // refusals return a result with isError set. Session and consent are read again between steps
  // because either can change while the adapter or the user is busy.
  if (!params.is_object() || !params.contains("name") || !params["name"].is_string())
    throw MCPError(MCPError::invalidParams, "Invalid params");
  const std::string name = params["name"].get<std::string>();
  // Absent and null arguments both count as an empty object; an array or a string is refused.
  MCPValue arguments = params.value("arguments", MCPValue::object());
  if (arguments.is_null()) arguments = MCPValue::object();
  if (!arguments.is_object()) throw MCPError(MCPError::invalidParams, "Invalid params");
  const auto unavailable = [] { return error("Server unavailable"); };

  if (stale(generation)) return unavailable();
  if (!auditHealthy()) return auditUnavailableResult();
  const std::string argsText = argumentText(arguments);
  std::optional<MCPToolDescriptor> descriptor;
  {
    std::lock_guard lock(mutex_);
    // The descriptor is copied because the pointer leads into toolRegistry_, which prepare() may
    // replace once the lock is released.
    if (const auto* found = toolRegistry_.descriptor(name)) descriptor = *found;
  }
  if (!descriptor) return error("Unknown tool.");
  const ToolTier tier = descriptor->tier();
  auto entry = [&](AuditPhase phase, const std::string& detail, std::optional<std::string> reason = std::nullopt) {
    return AuditEntry(AuditDate::now(), name, tier, phase, detail, reason);
  };
  const std::string consentReason = "consent:" + rawValue(tier);
  const auto notPermitted = [&] { return error("Not permitted: " + rawValue(tier) + "-tier tools are not enabled for this session."); };

  if (!permits(tier)) {
    // An early refusal is logged as a pair, requested and then the outcome, and the second is
    // skipped if the first was not stored. The client's answer is the same either way, since
    // nothing was executed.
    if (audit(entry(AuditPhase::requested, argsText))) audit(entry(AuditPhase::denied, argsText, consentReason));
    return notPermitted();
  }
  if (stale(generation)) return unavailable();
  if (auto message = MCPInputSchemaValidator::violation(arguments, descriptor->tool().inputSchema)) {
    if (audit(entry(AuditPhase::requested, argsText))) audit(entry(AuditPhase::failed, argsText, "input-schema"));
    return error(*message);
  }
  std::optional<MCPPreparedToolCall> prepared;
  try {
    // A rejection's reason is already a plain code, so it can go into the log, the message and the
    // metadata: "quota" is logged as "preflight:quota". Other exceptions leave just "preflight",
    // and their text is not passed on.
    prepared = adapter_->prepareToolCall(name, arguments);
  } catch (const MCPPreflightRejection& rejection) {
    if (audit(entry(AuditPhase::requested, argsText)))
      audit(entry(AuditPhase::failed, argsText, "preflight:" + rejection.reason()));
    MCPCallToolResult result = error("Tool preparation failed. Reason: " + rejection.reason() + ".");
    result.meta = MCPValue{{MCPPreflightRejection::reasonMetadataKey, rejection.reason()}};
    return result;
  } catch (...) {
    if (audit(entry(AuditPhase::requested, argsText))) audit(entry(AuditPhase::failed, argsText, "preflight"));
    return error("Tool preparation failed.");
  }
  const std::string summary = prepared->summary();
  if (stale(generation)) return unavailable();
  // From here entries carry the adapter's summary instead of the argument count. This entry and
  // the allowed one below must be stored, or the call ends before execution.
  if (!auditHealthy() || !audit(entry(AuditPhase::requested, summary))) return auditUnavailableResult();
  if (!permits(tier)) {
    audit(entry(AuditPhase::denied, summary, consentReason));
    return notPermitted();
  }
  if (stale(generation)) return unavailable();
  if (tier == ToolTier::destructive) {
    // Consent for the tier is not enough for a destructive tool: this one call must be confirmed
    // too, and without a callback the answer is no. The callback sees the same summary as the log.
    bool confirmed = deps_.confirmDestructive && deps_.confirmDestructive(name, summary);
    if (!confirmed) {
      audit(entry(AuditPhase::denied, summary, "unconfirmed"));
      return error("The destructive action was not confirmed.");
    }
    if (stale(generation)) return unavailable();
  }
  // Confirmation may take long, and the tier may have been switched off meanwhile.
  if (!permits(tier)) {
    audit(entry(AuditPhase::denied, summary, consentReason));
    return notPermitted();
  }
  if (stale(generation)) return unavailable();
  // The allowed entry is stored before the tool runs, so an execution that never returns has still
  // left its mark in the log.
  if (!auditHealthy() || !audit(entry(AuditPhase::allowed, summary))) return auditUnavailableResult();
  if (stale(generation)) return unavailable();
  const std::uint64_t connectionID = this->generation();
  if (observer_.callDidBegin) observer_.callDidBegin(connectionID, name);
  MCPCallToolResult result;
  bool written = false;
  try {
    // Execution gets the prepared call, not the client's raw arguments, so it works from what was
    // summarised and confirmed.
    auto outcome = adapter_->executePreparedToolCall(name, *prepared);
    result.content = outcome.content();
    switch (outcome.status()) {
      case MCPToolCallOutcome::Status::success: written = audit(entry(AuditPhase::completed, summary)); break;
      case MCPToolCallOutcome::Status::started: written = audit(entry(AuditPhase::started, summary)); break;
      case MCPToolCallOutcome::Status::skipped: written = audit(entry(AuditPhase::skipped, summary)); break;
      case MCPToolCallOutcome::Status::failed:
        result.isError = true;
        written = audit(entry(AuditPhase::failed, summary, "business:" + outcome.reason().value_or("unspecified")));
        break;
    }
  } catch (...) {
    result = error("Tool execution failed.");
    written = audit(entry(AuditPhase::failed, summary, "execution"));
  }
  if (observer_.callDidEnd) observer_.callDidEnd(connectionID);
  // The tool has already run by now. If its final entry was not stored, the client gets "Audit
  // unavailable." instead of the result, so that answer does not mean that nothing happened.
  return written ? result : auditUnavailableResult();
}

// --- listings and reads --------------------------------------------------------------------------

MCPValue MCPServerHost::handleListTools(std::optional<std::uint64_t> generation) {
  if (stale(generation) || !auditHealthy()) return platform::mcpListToolsResult({});
  if (!deps_.authorization || !deps_.authorization().consent.enabled) return platform::mcpListToolsResult({});
  std::lock_guard lock(mutex_);
  // The consent callback ran unlocked, so the session may have ended since the first check. The
  // comparison is repeated under the lock that also guards the registry, and written out because
  // stale() takes mutex_ itself.
  if (generation && *generation != generation_) return platform::mcpListToolsResult({});
  return platform::mcpListToolsResult(toolRegistry_.tools());
}

MCPValue MCPServerHost::handleListResources(std::optional<std::uint64_t> generation) {
  if (stale(generation) || !auditHealthy()) return platform::mcpListResourcesResult({});
  if (!deps_.authorization || !deps_.authorization().consent.enabled) return platform::mcpListResourcesResult({});
  std::lock_guard lock(mutex_);
  if (generation && *generation != generation_) return platform::mcpListResourcesResult({});
  return platform::mcpListResourcesResult(resourceRegistry_.resources());
}

MCPValue MCPServerHost::handleReadResource(const MCPValue& params, std::optional<std::uint64_t> generation) {
  if (!params.is_object() || !params.contains("uri") || !params["uri"].is_string())
    throw MCPError(MCPError::invalidParams, "Invalid params");
  const std::string uri = params["uri"].get<std::string>();
  if (stale(generation)) throw serverUnavailableError();
  if (!auditHealthy()) throw auditUnavailableError();
  bool registered;
  {
    std::lock_guard lock(mutex_);
    registered = resourceRegistry_.contains(uri);
  }
  // An unregistered URI is free text from the client, so it is logged only as "resource:unknown".
  // For a registered one, the 9 characters of "resource:" and at most 503 from the URI keep the
  // name within 512.
  const std::string auditName =
      registered ? "resource:" + MCPAuditText::normalized(uri, 503, "unavailable") : std::string("resource:unknown");
  auto entry = [&](AuditPhase phase, std::optional<std::string> reason = std::nullopt) {
    return AuditEntry(AuditDate::now(), auditName, ToolTier::read, phase, "", reason);
  };
  // With consent off the client gets the same error as for an unknown URI, so the answer does not
  // show whether the resource exists. The log tells the cases apart as "gate" and
  // "unknown-resource".
  if (!deps_.authorization || !deps_.authorization().consent.enabled) {
    audit(entry(AuditPhase::denied, "gate"));
    throw resourceNotFoundError();
  }
  if (stale(generation)) throw serverUnavailableError();
  if (!auditHealthy() || !audit(entry(AuditPhase::requested))) throw auditUnavailableError();
  if (!registered) {
    audit(entry(AuditPhase::failed, "unknown-resource"));
    throw resourceNotFoundError();
  }
  if (!auditHealthy() || !audit(entry(AuditPhase::allowed))) throw auditUnavailableError();
  std::vector<platform::MCPResourceContents> contents;
  try {
    contents = adapter_->readResource(uri);
  } catch (const MCPResourceReadError&) {
    audit(entry(AuditPhase::failed, "unknown-resource"));
    throw resourceNotFoundError();
  } catch (...) {
    audit(entry(AuditPhase::failed, "adapter-error"));
    throw resourceReadFailedError();
  }
  // Contents are dropped if the session ended during the read, and they are withheld if the
  // completed entry cannot be stored.
  if (stale(generation)) throw serverUnavailableError();
  if (!auditHealthy() || !audit(entry(AuditPhase::completed))) throw auditUnavailableError();
  return platform::mcpReadResourceResult(contents);
}

}  // namespace velka
