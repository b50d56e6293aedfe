/*
 * Drives a local MCP server over a real Unix socket and checks its files, authentication, protocol
 * gating, size limit, audit entries, consent and start/stop rules. The Endpoint fixture starts a
 * session in a temporary directory, and a LineClient talks to it in newline-terminated lines. A
 * client must send the token line first, then initialize, then the initialized notification before
 * ordinary requests are served. Consent state and audit log are shared between fixture and host,
 * so tests change the one and watch the other. Audit entries may come from another thread, which
 * is why tests wait for a reason before they check what follows from it.
 */
#include "McpTestSupport.h"
#include "Platform/System/Log.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "Support/TempDir.h"
#include "VelkaMCP/MCPServerHost.h"
#include "VelkaMCP/Transport/MCPLocalServerSession.h"
#include "VelkaMCPServer/TestNotesAdapter.h"

#include <spdlog/sinks/ostream_sink.h>
#include <sys/stat.h>

#include <sstream>

#include <filesystem>
#include <regex>
#include <set>
#include <sys/socket.h>

using namespace velka;
using platform::MCPValue;
using tamrin::test::awaitAuditReason;
using tamrin::test::LineClient;

namespace {

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask drops
// the file type but keeps the setuid, setgid and sticky bits: a socket's 0140600 becomes 0600. If
// lstat fails, the expectation is recorded, the test goes on and the zeroed struct yields 0.
mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Because of lstat, a dangling symbolic link still counts as existing.
bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// A running session with everything it needs. Members are built in declaration order before the
// constructor body runs, and destroyed in reverse, so the session goes first and the temporary
// directory last. Keep that order when adding members: paths needs dataHome, and audit needs
// paths.
struct Endpoint {
  explicit Endpoint(UnixSocketSystemCalls calls = UnixSocketSystemCalls::live()) {
    consent->enable();
    MCPServerHost::Dependencies deps;
    // The lambda shares ownership of the consent state and takes a new snapshot at each call, so a
    // later setAllowWrites() also reaches a connection that is already open.
    deps.authorization = [c = consent] { return MCPServerHost::Dependencies::AuthorizationSnapshot{c->snapshot()}; };
    deps.confirmDestructive = [](const std::string&, const std::string&) { return false; };
    host = MCPServerHost::make(MCPServerIdentity("app.tamrin.test", "Velka Video", "1.2.3"),
                               std::make_shared<tamrin::test::TestNotesAdapter>(), audit, deps, consent->connectionObserver());
    session = MCPLocalServerSession::start(host, paths, MCPBridgeHandshakeSystemCalls::live(), {}, std::move(calls));
  }
  // Reads the token back from the published handshake file, so it works only between start and
  // stop.
  std::string token() const { return MCPBridgeHandshake::read(paths.handshakePath).token; }
  // Connects, authenticates and completes the protocol handshake.
  std::unique_ptr<LineClient> initializedClient() {
    auto client = std::make_unique<LineClient>(paths.socketPath);
    // The token line and initialize go out in one write. The reply is read here, so a caller's
    // first readLine() cannot pick it up by mistake.
    client->send(token() + "\n" + R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})" "\n");
    auto reply = MCPValue::parse(*client->readLine());
    EXPECT_EQ(reply["result"]["protocolVersion"], "2025-06-18");
    // A notification carries no id and gets no answer, so nothing is read after it.
    client->send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");
    return client;
  }

  tamrin::test::TempDir dataHome{"tamrin-mcp"};
  MCPLocalEndpointPaths paths{(dataHome.path() / "Tamrin").string()};
  // Backed by a file because the host is made without the ephemeral flag, and such a host refuses
  // to start on an in-memory log (see SocketStartNeedsScopedConsentAndPersistentAudit).
  std::shared_ptr<AuditLog> audit = std::make_shared<AuditLog>(paths.auditLogPath, AuditRetentionPolicy(500, 1 << 20, 1));
  std::shared_ptr<ConsentState> consent = ConsentState::make();
  std::shared_ptr<MCPServerHost> host;
  std::shared_ptr<MCPLocalServerSession> session;
};

// Sends one message and returns the next line as its answer. Ids are not compared, so no earlier
// reply may still be waiting to be read. If the connection closes instead, the result is a default
// MCPValue.
MCPValue request(LineClient& client, const std::string& json) {
  client.send(json + "\n");
  auto line = client.readLine();
  return line ? MCPValue::parse(*line) : MCPValue();
}

}  // namespace

TEST(LocalEndpoint, StartPublishesPrivateFilesAndStopRemovesThem) {
  Endpoint endpoint;
  const auto& paths = endpoint.paths;
  EXPECT_EQ(modeOf(paths.applicationSupportDirectory), 0700u);
  EXPECT_EQ(modeOf(paths.socketPath), 0600u);
  EXPECT_EQ(modeOf(paths.handshakePath), 0600u);
  EXPECT_EQ(modeOf(paths.sessionLockPath), 0600u);
  auto handshake = MCPBridgeHandshake::read(paths.handshakePath);
  EXPECT_EQ(handshake.socketPath, paths.socketPath);
  // regex_match must cover the whole string: exactly 64 lowercase hex digits, which is room for 32
  // bytes.
  EXPECT_TRUE(std::regex_match(handshake.token, std::regex("[0-9a-f]{64}")));
  for (const auto& entry : std::filesystem::directory_iterator(paths.applicationSupportDirectory))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();

  // The checks below run at once, without waiting, so stop() must have removed both files and
  // halted the host by the time it returns.
  endpoint.session->stop();
  EXPECT_FALSE(exists(paths.socketPath));
  EXPECT_FALSE(exists(paths.handshakePath));
  EXPECT_FALSE(endpoint.host->isRunning());
  endpoint.session->stop();  // a second stop does nothing
}

TEST(LocalEndpoint, SecondStartIsBusyAndLeavesTheFirstRunning) {
  Endpoint first;
  auto audit = std::make_shared<AuditLog>(10);
  // An in-memory log, an inert observer and the ephemeral flag together are a setup the host
  // accepts, so the refusal below comes from the occupied endpoint and not from the host's own
  // start rules.
  auto host = MCPServerHost::make(MCPServerIdentity("app.tamrin.test", "Velka Video", "1"),
                                  std::make_shared<tamrin::test::TestNotesAdapter>(), audit, {},
                                  MCPConnectionObserver::uncheckedInert(), true);
  try {
    MCPLocalServerSession::start(host, first.paths);
    FAIL() << "second start succeeded";
  } catch (const MCPLocalEndpointError& error) {
    // The message names the lock file, not the socket: holding the session lock is what makes an
    // endpoint busy.
    EXPECT_EQ(std::string(error.what()), "local MCP endpoint is busy: " + first.paths.sessionLockPath);
  }
  // The token is read again from the shared handshake path, so this would fail if the refused
  // start had replaced or removed the first session's files.
  auto client = first.initializedClient();
  EXPECT_EQ(request(*client, R"({"jsonrpc":"2.0","id":1,"method":"ping"})")["result"], MCPValue::object());
}

TEST(LocalEndpoint, StartReapsLeftoversOfACrashedSession) {
  tamrin::test::TempDir dataHome{"tamrin-mcp"};
  MCPLocalEndpointPaths paths((dataHome.path() / "Tamrin").string());
  {
    auto dead = UnixSocketServerTransport::make(paths.socketPath, "x");
    dead->connect();
    MCPBridgeHandshake{paths.socketPath, "old"}.write(paths.handshakePath);
    // Closing the listener without unlinking is what a crash leaves behind.
    auto state = UnixSocketEndpointProbe::inspect(paths.socketPath);
    ASSERT_EQ(state.kind, UnixSocketEndpointState::Kind::live);
    ::rename(paths.socketPath.c_str(), (paths.socketPath + ".keep").c_str());
    // The socket file has been moved aside, so closing the listener finds nothing to unlink at the
    // usual path. Renamed back, it is a socket file that nobody listens on.
    dead->disconnect();
    ::rename((paths.socketPath + ".keep").c_str(), paths.socketPath.c_str());
  }
  EXPECT_EQ(UnixSocketEndpointProbe::inspect(paths.socketPath).kind, UnixSocketEndpointState::Kind::stale);
  // The first call removes both files; the second, below, finds none and must say so instead of
  // reporting another success.
  EXPECT_EQ(MCPLocalServerSession::reapStale(paths), MCPLocalServerSession::ReapResult::reaped);
  EXPECT_FALSE(exists(paths.socketPath));
  EXPECT_FALSE(exists(paths.handshakePath));
  EXPECT_EQ(MCPLocalServerSession::reapStale(paths), MCPLocalServerSession::ReapResult::nothingToReap);
}

TEST(LocalEndpoint, RejectedClientsAreAuditedAndTheNextClientIsServed) {
  struct Case {
    std::string name;
    std::function<std::string(const std::string& token)> firstBytes;  // nullopt-like: empty closes at once
    std::string reason;
  };
  // The token is compared exactly, with no trimming: "\r\n" leaves 65 characters before the
  // newline, one more than the token has. The all-'a' token has the right length and differs only
  // in content. A client that closes without sending a line is malformed, not a mismatch.
  const std::vector<Case> cases = {
      {"wrong token", [](const std::string&) { return std::string(64, 'a') + "\n"; }, "authentication:token-mismatch"},
      {"carriage return", [](const std::string& t) { return t + "\r\n"; }, "authentication:token-mismatch"},
      {"trailing space", [](const std::string& t) { return t + " \n"; }, "authentication:token-mismatch"},
      {"closed at once", [](const std::string&) { return std::string(); }, "authentication:malformed"},
  };
  // The socket transport writes no log records of its own: refusals reach the audit log only.
  std::ostringstream logged;
  // The sink writes into the local stream, so it has to be removed from the shared logger before
  // that stream is destroyed.
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(logged);
  platform::Log::setMinimumLevel(platform::Log::Level::debug);
  platform::Log::addSink(sink);
  Endpoint endpoint;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      LineClient client(endpoint.paths.socketPath);
      std::string bytes = c.firstBytes(endpoint.token());
      // With nothing to send, the client does not wait for the server to close; it closes first,
      // when its scope ends.
      if (!bytes.empty()) {
        client.send(bytes);
        EXPECT_TRUE(client.peerClosed());
      }
    }
    auto entry = awaitAuditReason(*endpoint.audit, c.reason);
    EXPECT_EQ(entry.tool(), "connection");
    EXPECT_EQ(entry.phase(), AuditPhase::denied);
    // The detail is the same for every refusal; only the reason tells them apart.
    EXPECT_EQ(entry.detail(), "Agent authentication failed.");
  }
  auto client = endpoint.initializedClient();
  EXPECT_EQ(request(*client, R"({"jsonrpc":"2.0","id":1,"method":"ping"})")["result"], MCPValue::object());
  // Covers refused and accepted connections alike: no entry's detail may contain the token.
  for (const auto& entry : endpoint.audit->recent(1000))
    EXPECT_EQ(entry.detail().find(endpoint.token()), std::string::npos);
  platform::Log::removeSink(sink);
  platform::Log::setMinimumLevel(platform::Log::Level::info);
  EXPECT_EQ(logged.str().find("velka.mcp.uds"), std::string::npos) << logged.str();
}

TEST(LocalEndpoint, SilentClientTimesOutAndForeignUserIsRefusedBeforeItsToken) {
  // A local copy, changed step by step and passed by value to each Endpoint. The short time-out
  // set here therefore also applies to the endpoints in the loop below.
  auto calls = UnixSocketSystemCalls::live();
  calls.authenticationTimeout = std::chrono::milliseconds(50);
  {
    Endpoint endpoint(calls);
    LineClient client(endpoint.paths.socketPath);
    // Half of the 64 characters and no newline, so the token line never completes and only the
    // time-out can end the wait.
    client.send(endpoint.token().substr(0, 32));
    EXPECT_TRUE(client.peerClosed());
    awaitAuditReason(*endpoint.audit, "authentication:timeout");
  }
  // Another user's peer, and a peer whose user cannot be told, are both refused.
  for (auto peerUID : {std::function<long long(int)>([](int) { return static_cast<long long>(::geteuid()) + 1; }),
                       std::function<long long(int)>()}) {
    // The first function reports a user id one above our own, for example 1001 when we run as
    // 1000. The second is empty, so there is nothing to ask.
    calls.peerUID = peerUID;
    Endpoint endpoint(calls);
    LineClient client(endpoint.paths.socketPath);
    // The token is the right one, so the refusal rests on the peer's user alone.
    client.send(endpoint.token() + "\n");
    EXPECT_TRUE(client.peerClosed());
    awaitAuditReason(*endpoint.audit, "authentication:peer-mismatch");
  }
}

TEST(LocalEndpoint, ProtocolHandshakeGatesRequestsAndMalformedMessagesGetErrors) {
  Endpoint endpoint;
  LineClient client(endpoint.paths.socketPath);
  // The token line and the first message in one write.
  client.send(endpoint.token() + "\n" + R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})" "\n");
  // An answer with id 1 shows that bytes arriving behind the token's newline are kept and handled
  // as the first message.
  auto refused = MCPValue::parse(*client.readLine());
  EXPECT_EQ(refused["id"], 1);
  EXPECT_EQ(refused["error"]["code"], -32600);
  EXPECT_EQ(refused["error"]["message"], "Server is not initialized");

  auto init = request(client, R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"1999-01-01","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
  // An unknown protocol version is not an error: the server answers with one of its own. A version
  // it knows is echoed, as initializedClient() expects for 2025-06-18.
  EXPECT_EQ(init["result"]["protocolVersion"], "2025-11-25");
  EXPECT_EQ(init["result"]["serverInfo"], (MCPValue{{"name", "app.tamrin.test"}, {"title", "Velka Video"}, {"version", "1.2.3"}}));
  EXPECT_EQ(init["result"]["capabilities"], (MCPValue{{"tools", {{"listChanged", false}}}, {"resources", {{"listChanged", false}}}}));
  EXPECT_FALSE(init["result"].contains("instructions"));
  // The initialize reply alone does not open the gate; requests are refused until the initialized
  // notification arrives.
  EXPECT_EQ(request(client, R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})")["error"]["message"], "Server is not initialized");
  client.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");

  auto again = request(client, R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
  EXPECT_EQ(again["error"]["message"], "Server is already initialized");

  // With its 200 closing brackets this is well-formed JSON, so the parse error below comes from a
  // limit on nesting depth and not from the syntax.
  std::string deep(200, '[');
  const std::vector<std::pair<std::string, int>> malformed = {
      {"{not json", -32700}, {deep + std::string(200, ']'), -32700}, {"[1,2]", -32600},
      {R"({"jsonrpc":"1.0","id":5,"method":"ping"})", -32600}, {R"({"jsonrpc":"2.0","id":6,"method":"nope"})", -32601},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", -32600},
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"arguments":{}}})", -32602}};
  // All cases share one connection, so each error must leave it usable for the next. In JSON-RPC,
  // -32700 is a parse error, -32600 an invalid request, -32601 an unknown method and -32602
  // invalid parameters. An array, a wrong version and a null id all count as invalid requests.
  for (const auto& [text, code] : malformed) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_EQ(request(client, text)["error"]["code"], code);
  }

  auto tools = request(client, R"({"jsonrpc":"2.0","id":8,"method":"tools/list"})");
  ASSERT_EQ(tools["result"]["tools"].size(), 3u);
  EXPECT_FALSE(tools["result"].contains("nextCursor"));
  auto write = request(client, R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"set_note","arguments":{"text":"x"}}})");
  // Missing consent is reported inside a normal tool result with isError set, not as a JSON-RPC
  // error.
  EXPECT_EQ(write["result"]["isError"], true);
  EXPECT_EQ(write["result"]["content"][0]["text"], "Not permitted: write-tier tools are not enabled for this session.");
  auto denied = awaitAuditReason(*endpoint.audit, "consent:write");
  // The audit entry records how many arguments there were, not their text.
  EXPECT_EQ(denied.detail(), "args:1");

  // Connection-scoped consent: writes given to this agent end with its connection.
  endpoint.consent->setAllowWrites(true);
  auto allowed = request(client, R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"set_note","arguments":{"text":"x"}}})");
  EXPECT_EQ(allowed["result"]["isError"], false);
}

// A client that sends its requests and then ends its input still gets every answer: the
// connection closes only after the requests it had read are answered.
TEST(LocalEndpoint, RequestsSentJustBeforeTheEndOfInputAreAllAnswered) {
  Endpoint endpoint;
  auto client = endpoint.initializedClient();
  std::string burst;
  for (int i = 1; i <= 20; ++i)
    burst += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"tools/call","params":{"name":"echo","arguments":{"text":"x"}}})" "\n";
  ASSERT_TRUE(client->send(burst));
  // SHUT_WR ends only the sending half, so the server sees the end of input while the answers can
  // still be read.
  ASSERT_EQ(::shutdown(client->descriptor(), SHUT_WR), 0);
  // A set, because answers may come in any order and a repeated id must not count twice. The loop
  // ends when the server closes the connection.
  std::set<int> answered;
  while (auto line = client->readLine()) {
    auto reply = MCPValue::parse(*line);
    if (reply.contains("id") && reply["id"].is_number_integer()) answered.insert(reply["id"].get<int>());
  }
  EXPECT_EQ(answered.size(), 20u);
}

TEST(LocalEndpoint, EightMebibyteLineIsDeliveredAndOneByteMoreClosesOnlyThatConnection) {
  Endpoint endpoint;
  // Builds a ping whose JSON is exactly length bytes; the newline comes on top. Head and tail take
  // 57 + 3 = 60 bytes, so 8388608 leaves 8388548 bytes of padding. A length below 60 would wrap
  // around in the unsigned subtraction.
  auto pingOfLength = [](std::size_t length) {
    std::string head = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")";
    std::string tail = R"("}})";
    return head + std::string(length - head.size() - tail.size(), 'x') + tail + "\n";
  };
  {
    auto client = endpoint.initializedClient();
    // 8 * 1024 * 1024 = 8388608: the limit is inclusive and does not count the newline.
    client->send(pingOfLength(8388608));
    auto reply = client->readLine();
    ASSERT_TRUE(reply);
    EXPECT_EQ(MCPValue::parse(*reply)["result"], MCPValue::object());
  }
  {
    auto client = endpoint.initializedClient();
    client->send(pingOfLength(8388609));
    // The oversized line gets no error reply; the connection just ends.
    EXPECT_FALSE(client->readLine());
  }
  auto next = endpoint.initializedClient();
  EXPECT_EQ(request(*next, R"({"jsonrpc":"2.0","id":2,"method":"ping"})")["result"], MCPValue::object());
}

TEST(LocalEndpoint, ConnectionsAreAuditedAndConsentEndsWithTheConnection) {
  Endpoint endpoint;
  endpoint.consent->setAllowWrites(true);
  {
    auto client = endpoint.initializedClient();
    EXPECT_EQ(endpoint.consent->connection().kind, ConsentState::Connection::Kind::connected);
  }
  // The client closed when its scope ended, but the server notices that on its own time. Waiting
  // here fixes the order of the entries checked below.
  awaitAuditReason(*endpoint.audit, "connection:closed");
  auto second = endpoint.initializedClient();
  // The grant was made before the first connection, so finding it gone shows that it ended with
  // that connection.
  EXPECT_FALSE(endpoint.consent->allowWrites());
  auto entries = endpoint.audit->recent(10);
  ASSERT_GE(entries.size(), 3u);
  // recent() lists the newest entry first: the second client's opening, the first client's
  // closing, then the first client's opening.
  EXPECT_EQ(entries[0].reason(), "connection:opened");
  EXPECT_EQ(entries[1].reason(), "connection:closed");
  EXPECT_EQ(entries[1].phase(), AuditPhase::completed);
  EXPECT_EQ(entries[2].reason(), "connection:opened");
}

TEST(LocalEndpoint, StoppingOnTheMainThreadWhileAnAgentIsConnectedDoesNotHang) {
  // The consent reactions of a closing connection wait for the main thread, where the settings
  // pane turns the service off.
  platform::ManualMainActor main;
  // Declared before the Endpoint and so destroyed after it: the main actor stays installed during
  // the endpoint's teardown, and is also uninstalled when a failed ASSERT returns early.
  struct Installed {
    explicit Installed(platform::MainActor* actor) { platform::MainActor::setShared(actor); }
    ~Installed() { platform::MainActor::setShared(nullptr); }
  } installed(&main);
  Endpoint endpoint;
  endpoint.consent->setAllowWrites(true);
  LineClient client(endpoint.paths.socketPath);
  client.send(endpoint.token() + "\n");
  using Kind = ConsentState::Connection::Kind;
  // This thread plays the main thread, and work posted to it runs inside runUntil(). A plain wait
  // here would keep the consent reactions from running.
  ASSERT_TRUE(main.runUntil([&] { return endpoint.consent->connection().kind == Kind::connected; }));
  bool stopped = false;
  // stop() itself runs as a main-thread task. If it waited for the reactions that need the same
  // thread, neither could finish and stopped would stay false.
  main.post([&] {
    endpoint.session->stop();
    stopped = true;
  });
  ASSERT_TRUE(main.runUntil([&] { return stopped; }));
  EXPECT_TRUE(client.peerClosed());
  // The closing connection's reactions can run only once stop() has given the main thread back, so
  // it has to be pumped again.
  ASSERT_TRUE(main.runUntil([&] { return endpoint.consent->connection().kind == Kind::listening; }));
  EXPECT_FALSE(endpoint.consent->allowWrites());
  awaitAuditReason(*endpoint.audit, "connection:closed");
}

TEST(LocalEndpoint, SocketStartNeedsScopedConsentAndPersistentAudit) {
  tamrin::test::TempDir dataHome{"tamrin-mcp"};
  MCPLocalEndpointPaths paths((dataHome.path() / "Tamrin").string());
  auto memory = std::make_shared<AuditLog>(10);
  auto adapter = std::make_shared<tamrin::test::TestNotesAdapter>();
  MCPServerIdentity identity("app.tamrin.test", "Velka Video", "1");
  // Makes a host and starts it on a socket transport. The host is returned only if start() did not
  // throw, and the caller then keeps it alive.
  auto startWith = [&](MCPConnectionObserver observer, bool ephemeral) {
    auto host = MCPServerHost::make(identity, adapter, memory, {}, std::move(observer), ephemeral);
    host->start(UnixSocketServerTransport::make(paths.socketPath, "t"));
    return host;
  };
  using C = MCPServerHostLifecycleError::Case;
  // Returns the lifecycle error's case, or an empty optional if nothing was thrown; an empty one
  // equals no case, so a start that wrongly succeeds fails the comparison. Other exception types
  // pass through and fail the test.
  auto caseOf = [&](auto&& run) {
    try {
      run();
    } catch (const MCPServerHostLifecycleError& error) {
      return std::optional<C>(error.errorCase());
    }
    return std::optional<C>();
  };
  EXPECT_EQ(caseOf([&] { startWith(MCPConnectionObserver::ignore(), true); }), C::connectionObserverRequired);
  // One made field by field revokes nothing when a connection ends: refused like ignore().
  MCPConnectionObserver handMade;
  handMade.connectionDidOpen = [](std::uint64_t) {};
  EXPECT_EQ(caseOf([&] { startWith(handMade, true); }), C::connectionObserverRequired);
  // uncheckedInert() gets past the observer rule, so this start fails on the next one: an
  // in-memory log needs the ephemeral flag.
  EXPECT_EQ(caseOf([&] { startWith(MCPConnectionObserver::uncheckedInert(), false); }), C::persistentAuditRequired);
  auto host = startWith(MCPConnectionObserver::uncheckedInert(), true);
  EXPECT_TRUE(host->isRunning());
  EXPECT_EQ(caseOf([&] { host->start(UnixSocketServerTransport::make(paths.socketPath, "t")); }), C::alreadyRunning);
  auto before = host->generation();
  host->stop();
  host->stop();
  // Two stops but one step: only the stop that ended a running host advances the generation.
  EXPECT_EQ(host->generation(), before + 1);
}

TEST(LocalEndpoint, EndpointDirectoryComesFromXDGDataHome) {
  tamrin::test::TempDir dataHome{"tamrin-mcp"};
  ::setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
  EXPECT_EQ(MCPLocalEndpointPaths::forCurrentUser().socketPath, (dataHome.path() / "Tamrin" / "mcp.sock").string());
  // Each path breaks one rule: relative, doubled slash, "." component, ".." component, trailing
  // slash, and the root directory as parent.
  for (std::string path : {"relative/mcp.sock", "/a//b/mcp.sock", "/a/./b", "/a/../b", "/a/b/", "/mcp.sock"}) {
    try {
      PrivateEndpointDirectory::prepare(path);
      ADD_FAILURE() << path;
    } catch (const UnixSocketSetupError& error) {
      EXPECT_EQ(std::string(error.what()), "endpoint must have a canonical absolute path and private parent: " + path);
    }
  }
}

TEST(LocalEndpoint, AFailedHostStartRollsTheSessionBack) {
  tamrin::test::TempDir dataHome{"tamrin-mcp"};
  MCPLocalEndpointPaths paths((dataHome.path() / "Tamrin").string());
  // A host with the ignore() observer refuses to start on a socket, which makes the failure happen
  // inside the session's own start.
  auto host = MCPServerHost::make(MCPServerIdentity("app.tamrin.test", "Velka Video", "1"),
                                  std::make_shared<tamrin::test::TestNotesAdapter>(), std::make_shared<AuditLog>(10), {},
                                  MCPConnectionObserver::ignore());
  int rollbacks = 0;
  EXPECT_THROW(MCPLocalServerSession::start(host, paths, MCPBridgeHandshakeSystemCalls::live(), [&] { ++rollbacks; }),
               MCPServerHostLifecycleError);
  EXPECT_EQ(rollbacks, 1);
  EXPECT_FALSE(exists(paths.handshakePath));
  EXPECT_FALSE(exists(paths.socketPath));
  // Acquiring throws if the lock is still held, so this shows that the failed start released it
  // and a later session can use the endpoint.
  EXPECT_NO_THROW(EndpointSessionLock::acquire(paths.sessionLockPath));
}
