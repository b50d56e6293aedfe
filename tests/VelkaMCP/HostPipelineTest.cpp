/*
 * Runs the server host end to end: JSON-RPC lines go in through a socket pair, pass the consent,
 * schema, preparation and confirmation steps, reach a scripted adapter, and come back as replies.
 * Tests change the scripts or the consent between or during calls, then compare the reply with the
 * audit trail and the execution count. That pairing shows both what the client is told and how far
 * the call got. One test builds its own host over a log on disk, to break that log in the middle
 * of a call.
 */
#include "McpTestSupport.h"
#include "Platform/MCP/MCPStreamTransport.h"
#include "Support/TempDir.h"
#include "VelkaMCP/MCPServerHost.h"

#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <functional>

using namespace velka;
using platform::MCPValue;
using tamrin::test::LineClient;

namespace {

// An adapter whose preparation and execution each test scripts.
class ScriptedAdapter : public MCPAppAdapter {
 public:
  // One tool for each tier, all with the same schema: an optional integer n of at least 0. The
  // tools thus differ in tier alone, and {"n": -1} fails the schema for any of them.
  std::vector<MCPToolDescriptor> tools() override {
    MCPValue schema = {{"type", "object"}, {"properties", {{"n", {{"type", "integer"}, {"minimum", 0}}}}}};
    return {MCPToolDescriptor("look", "read", schema, ToolTier::read), MCPToolDescriptor("edit", "write", schema, ToolTier::write),
            MCPToolDescriptor("wipe", "destructive", schema, ToolTier::destructive)};
  }
  std::vector<MCPResourceDescriptor> resources() override { return {MCPResourceDescriptor("tamrin://a", "a"), MCPResourceDescriptor("tamrin://b", "b")}; }
  MCPPreparedToolCall prepareToolCall(const std::string& name, const MCPValue& arguments) override {
    // Without a script the base class does the preparing, so a test only sets the step it wants to
    // bend.
    if (prepare) return prepare(name, arguments);
    return MCPAppAdapter::prepareToolCall(name, arguments);
  }
  MCPToolCallOutcome executePreparedToolCall(const std::string& name, const MCPPreparedToolCall& prepared) override {
    // Counted before the script runs, so a call that throws is counted too. A count of 0 therefore
    // proves that a refusal came before execution.
    ++executions;
    if (execute) return execute(prepared);
    return MCPAppAdapter::executePreparedToolCall(name, prepared);
  }
  std::vector<platform::MCPContent> callTool(const std::string& name, const MCPValue&) override {
    return {platform::mcpTextContent("ran " + name)};
  }
  std::vector<platform::MCPResourceContents> readResource(const std::string& uri) override {
    // This text is for the server side only; the client is expected to get a general message in
    // its place.
    if (uri == "tamrin://b") throw std::runtime_error("disk on fire");
    return {platform::mcpTextResourceContents(uri, std::nullopt, "A")};
  }

  std::function<MCPPreparedToolCall(const std::string&, const MCPValue&)> prepare;
  std::function<MCPToolCallOutcome(const MCPPreparedToolCall&)> execute;
  std::atomic<int> executions{0};
};

// A running host with a client already past the initialize exchange. By default only read-tier
// tools are permitted and confirmations are granted. The callbacks capture this object, so it must
// stay at one address while the host runs.
struct Harness {
  Harness() {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    client = std::make_unique<LineClient>(fds[0]);
    MCPServerHost::Dependencies deps;
    // Reads the field afresh on each request, which lets a test withdraw consent while a call is
    // in progress.
    deps.authorization = [this] { return MCPServerHost::Dependencies::AuthorizationSnapshot{consent}; };
    deps.confirmDestructive = [this](const std::string& tool, const std::string& summary) {
      confirmations.push_back(tool + "|" + summary);
      // Runs before the answer is given, as the place to change consent or stop the host while a
      // confirmation is pending.
      if (duringConfirmation) duringConfirmation();
      return confirm;
    };
    MCPConnectionObserver observer;
    observer.callDidBegin = [this](std::uint64_t, const std::string& tool) { events.push_back("begin " + tool); };
    observer.callDidEnd = [this](std::uint64_t) { events.push_back("end"); };
    host = MCPServerHost::make(MCPServerIdentity("app.tamrin.test", "Velka Video", "1"), adapter, audit, deps, observer);
    host->start(std::make_shared<platform::MCPStreamTransport>(fds[1], fds[1], true));
    call(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
    // Sent without call() because a notification gets no reply, and call() would wait for a line.
    client->send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");
  }
  // Stops the host before the members go, since its callbacks still use consent and events.
  ~Harness() { host->stop(); }

  // Sends one request and takes the next line as its reply, so it must not be used while another
  // reply is outstanding.
  MCPValue call(const std::string& json) {
    client->send(json + "\n");
    return MCPValue::parse(*client->readLine());
  }
  MCPValue tool(const std::string& name, const MCPValue& arguments = MCPValue::object()) {
    MCPValue message = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", name}, {"arguments", arguments}}}};
    return call(message.dump())["result"];
  }
  // Flattens each entry to phase, detail and reason, with "-" for no reason, so a whole trail can
  // be compared at once, as in "denied args:0 consent:write".
  std::vector<std::string> trail() const {
    std::vector<std::string> out;
    for (const auto& e : audit->recent(100)) out.push_back(rawValue(e.phase()) + " " + e.detail() + " " + e.reason().value_or("-"));
    return out;
  }

  ConsentSnapshot consent{true, false, false};
  bool confirm = true;
  std::function<void()> duringConfirmation;
  std::vector<std::string> confirmations;
  std::vector<std::string> events;
  std::shared_ptr<ScriptedAdapter> adapter = std::make_shared<ScriptedAdapter>();
  std::shared_ptr<AuditLog> audit = std::make_shared<AuditLog>(100);
  std::shared_ptr<MCPServerHost> host;
  std::unique_ptr<LineClient> client;
};

std::string text(const MCPValue& result) { return result["content"][0]["text"].get<std::string>(); }

}  // namespace

TEST(ToolCallPipeline, RefusalsAreToolErrorsWithTheirAuditTrail) {
  Harness h;
  EXPECT_EQ(text(h.tool("missing")), "Unknown tool.");
  // An unknown name is turned away before auditing starts and leaves no entry.
  EXPECT_TRUE(h.trail().empty());

  EXPECT_EQ(text(h.tool("edit")), "Not permitted: write-tier tools are not enabled for this session.");
  // The request is recorded before consent is checked, so a refusal leaves two entries. The detail
  // gives the number of arguments and not their values.
  EXPECT_EQ(h.trail(), (std::vector<std::string>{"requested args:0 -", "denied args:0 consent:write"}));

  auto invalid = h.tool("look", {{"n", -1}});
  EXPECT_EQ(invalid["isError"], true);
  EXPECT_EQ(text(invalid), "arguments.n: must be greater than or equal to 0");
  EXPECT_EQ(h.trail().back(), "failed args:1 input-schema");

  // The reason comes out in lower case in all three places: the message, the metadata and the
  // audit entry.
  h.adapter->prepare = [](const std::string&, const MCPValue&) -> MCPPreparedToolCall { throw MCPPreflightRejection("Export-In-Progress"); };
  auto rejected = h.tool("look");
  EXPECT_EQ(text(rejected), "Tool preparation failed. Reason: export-in-progress.");
  EXPECT_EQ(rejected["_meta"][MCPPreflightRejection::reasonMetadataKey], "export-in-progress");
  EXPECT_EQ(h.trail().back(), "failed args:0 preflight:export-in-progress");

  // An ordinary exception is treated differently from a rejection: its text appears neither in the
  // reply nor in the audit entry.
  h.adapter->prepare = [](const std::string&, const MCPValue&) -> MCPPreparedToolCall { throw std::runtime_error("secret detail"); };
  EXPECT_EQ(text(h.tool("look")), "Tool preparation failed.");
  EXPECT_EQ(h.trail().back(), "failed args:0 preflight");
  EXPECT_EQ(h.adapter->executions, 0);
}

TEST(ToolCallPipeline, ExecutionOutcomesAndObserverBrackets) {
  Harness h;
  auto ok = h.tool("look", {{"n", 2}});
  EXPECT_EQ(ok["isError"], false);
  EXPECT_EQ(text(ok), "ran look");
  EXPECT_EQ(h.trail(), (std::vector<std::string>{"requested args:1 -", "allowed args:1 -", "completed args:1 -"}));
  EXPECT_EQ(h.events, (std::vector<std::string>{"begin look", "end"}));

  // The adapter's own content reaches the client even when it reports failure. The empty reason is
  // recorded as "unspecified" behind the "business:" prefix.
  h.adapter->execute = [](const MCPPreparedToolCall&) { return MCPToolCallOutcome::failed("", {platform::mcpTextContent("no")}); };
  auto failed = h.tool("look");
  EXPECT_EQ(failed["isError"], true);
  EXPECT_EQ(text(failed), "no");
  EXPECT_EQ(h.trail().back(), "failed args:0 business:unspecified");

  h.adapter->execute = [](const MCPPreparedToolCall&) -> MCPToolCallOutcome { throw std::runtime_error("boom"); };
  EXPECT_EQ(text(h.tool("look")), "Tool execution failed.");
  EXPECT_EQ(h.trail().back(), "failed args:0 execution");
  // Three calls at two events each: the call whose execution threw has its end event too.
  EXPECT_EQ(h.events.size(), 6u);

  // The script is cleared so that the call falls through to the base class instead of being
  // answered by the test.
  h.adapter->execute = nullptr;
  h.adapter->prepare = [](const std::string&, const MCPValue& a) { return MCPPreparedToolCall(a, "with context", MCPValue()); };
  EXPECT_EQ(text(h.tool("look")), "Tool execution failed.");  // a null context still counts as present
}

TEST(ToolCallPipeline, DestructiveCallsAreConfirmedAndConsentIsCheckedAgain) {
  Harness h;
  h.consent = {true, false, true};
  // A summary from preparation takes the place of the "args:" count in the audit trail, and it is
  // also the text shown for confirmation.
  h.adapter->prepare = [](const std::string&, const MCPValue& a) { return MCPPreparedToolCall(a, "Wipe everything"); };
  h.confirm = false;
  EXPECT_EQ(text(h.tool("wipe")), "The destructive action was not confirmed.");
  EXPECT_EQ(h.confirmations, (std::vector<std::string>{"wipe|Wipe everything"}));
  EXPECT_EQ(h.trail(), (std::vector<std::string>{"requested Wipe everything -", "denied Wipe everything unconfirmed"}));

  h.confirm = true;
  // Consent held when the call began but is withdrawn during the confirmation. The check made
  // afterwards must deny the call even though the user said yes.
  h.duringConfirmation = [&] { h.consent.allowDestructive = false; };
  EXPECT_EQ(text(h.tool("wipe")), "Not permitted: destructive-tier tools are not enabled for this session.");
  EXPECT_EQ(h.trail().back(), "denied Wipe everything consent:destructive");
  EXPECT_EQ(h.adapter->executions, 0);

  h.consent.allowDestructive = true;
  // The host stops while the confirmation is open. The handler is called directly, with the
  // generation read before the stop, because the result is then returned here and does not depend
  // on a transport that has been stopped.
  h.duringConfirmation = [&] { h.host->stop(); };
  auto stopped = h.host->handleCallTool({{"name", "wipe"}}, h.host->generation());
  EXPECT_EQ(stopped.content[0]["text"], "Server unavailable");
  EXPECT_EQ(h.adapter->executions, 0);
}

TEST(ToolCallPipeline, FailedAuditWritesDegradeTheHost) {
  tamrin::test::TempDir dir{"tamrin-mcp"};
  auto path = (dir.path() / "mcp-audit.jsonl").string();
  auto log = std::make_shared<AuditLog>(path, AuditRetentionPolicy(500, 1 << 20, 1));
  auto adapter = std::make_shared<ScriptedAdapter>();
  int executed = 0;
  // Breaks the log from inside the first call, after its earlier entries were written, so the
  // entry for the outcome is the one that fails.
  adapter->execute = [&](const MCPPreparedToolCall&) {
    ++executed;
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);  // the next append cannot open the segment
    return MCPToolCallOutcome::success({platform::mcpTextContent("edited")});
  };
  MCPServerHost::Dependencies deps;
  // All tiers are granted, so that the refusals below can only come from the audit log.
  deps.authorization = [] { return MCPServerHost::Dependencies::AuthorizationSnapshot{{true, true, true}}; };
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
  LineClient client(fds[0]);
  auto host = MCPServerHost::make(MCPServerIdentity("a", "b", "1"), adapter, log, deps, MCPConnectionObserver{});
  host->start(std::make_shared<platform::MCPStreamTransport>(fds[1], fds[1], true));
  // The requests are sent in one go and the replies read in order: the initialize reply is thrown
  // away, then come two tool calls, a listing and a resource read.
  client.send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n"
              R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
              R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"edit"}})" "\n"
              R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"edit"}})" "\n"
              R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})" "\n"
              R"({"jsonrpc":"2.0","id":4,"method":"resources/read","params":{"uri":"tamrin://a"}})" "\n");
  client.readLine();
  // The edit did run, but its success is withheld because it could not be recorded.
  EXPECT_EQ(text(MCPValue::parse(*client.readLine())["result"]), "Audit unavailable.");
  EXPECT_EQ(text(MCPValue::parse(*client.readLine())["result"]), "Audit unavailable.");
  EXPECT_EQ(MCPValue::parse(*client.readLine())["result"]["tools"], MCPValue::array());
  EXPECT_EQ(MCPValue::parse(*client.readLine())["error"]["message"], "Audit unavailable");
  // The second call was refused before it reached the adapter, so the count stays at one.
  EXPECT_EQ(executed, 1);
  EXPECT_FALSE(log->isPersistent());
  EXPECT_FALSE(host->auditHealthy());
  host->stop();
}

TEST(Listings, ConsentGatesListsAndReadsAreAudited) {
  Harness h;
  h.consent = {false, false, false};
  // Without consent the lists are empty rather than errors, while a direct read is an error and is
  // audited with the reason "gate".
  EXPECT_EQ(h.call(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})")["result"]["tools"], MCPValue::array());
  EXPECT_EQ(h.call(R"({"jsonrpc":"2.0","id":2,"method":"resources/list"})")["result"]["resources"], MCPValue::array());
  auto hidden = h.call(R"({"jsonrpc":"2.0","id":3,"method":"resources/read","params":{"uri":"tamrin://a"}})");
  EXPECT_EQ(hidden["error"]["code"], -32002);
  EXPECT_EQ(h.audit->recent(1)[0].tool(), "resource:tamrin://a");
  EXPECT_EQ(h.audit->recent(1)[0].reason(), "gate");

  h.consent = {true, false, false};
  // All three tools are listed though only reads are permitted. The tier is enforced when a tool
  // is called, not when it is listed.
  EXPECT_EQ(h.call(R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})")["result"]["tools"].size(), 3u);
  auto read = h.call(R"({"jsonrpc":"2.0","id":5,"method":"resources/read","params":{"uri":"tamrin://a"}})");
  EXPECT_EQ(read["result"]["contents"][0]["text"], "A");
  // Addresses are matched with their case, so "A" is not the listed "a". The audit entry says
  // "resource:unknown" and does not repeat what the client sent.
  auto missing = h.call(R"({"jsonrpc":"2.0","id":6,"method":"resources/read","params":{"uri":"tamrin://A"}})");
  EXPECT_EQ(missing["error"]["message"], "Resource not found");
  EXPECT_EQ(h.audit->recent(1)[0].tool(), "resource:unknown");
  auto broken = h.call(R"({"jsonrpc":"2.0","id":7,"method":"resources/read","params":{"uri":"tamrin://b"}})");
  EXPECT_EQ(broken["error"], (MCPValue{{"code", -32603}, {"message", "Resource read failed"}}));
  std::vector<std::string> phases;
  // The failed read leaves three entries, because it was requested and allowed before the adapter
  // threw.
  for (const auto& e : h.audit->recent(3)) phases.push_back(rawValue(e.phase()) + " " + e.reason().value_or("-"));
  EXPECT_EQ(phases, (std::vector<std::string>{"requested -", "allowed -", "failed adapter-error"}));
}
