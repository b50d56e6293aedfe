// The tool-server service on a real endpoint folder and a real audit log: turning agent control
// on and off, the consent records, the health monitor, the activity mirror and the export.
#include <fstream>

#include "Editor/EditorFixture.h"
#include "MCP/TamrinMCPService.h"
#include "Platform/System/SafeFile.h"
#include "Support/TempDir.h"
#include "VelkaMCP/MCPServerHost.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;
using velka::AuditEntry;

// Both parameters are references kept across the suspension, so the service and the flag must
// outlive the coroutine. The caller keeps them alive by running the actor until the flag is set.
platform::Task<void> markWhenSettled(TamrinMCPService& service, bool& done) {
  auto waiting = service.waitForTransition();
  co_await std::move(waiting);
  done = true;
}

class ServiceFixture : public EditorFixture {
 protected:
  // Members and the base fixture's actor still exist while this body runs, so a live session can
  // be taken down in order before the folder holding its files is deleted. Tests that already
  // reset the service skip this.
  ~ServiceFixture() override {
    if (service) {
      service->setEnabled(false);
      settle();
      service.reset();
    }
  }

  // Each call opens a new log object over the same file, so entries written through one log can be
  // read back by a service made later.
  std::shared_ptr<velka::AuditLog> openLog() {
    return std::make_shared<velka::AuditLog>(paths.auditLogPath, velka::AuditRetentionPolicy(500, 1'048'576, 1));
  }
  // The service shares the log held in the audit member, which is where reasons() looks. An empty
  // start function gives a real session with a handshake file; a test passes its own to make the
  // start fail.
  void make(std::uint64_t interval = TamrinMCPService::defaultHealthIntervalNanoseconds,
            TamrinMCPService::StartSession start = {}) {
    audit = openLog();
    service = TamrinMCPService::make(*state, paths, std::string("1.2.3"), audit, {}, interval, std::move(start));
  }
  // setEnabled only requests a change, and the work is finished in later turns of the actor.
  // Session, files and log entries should be checked after this has returned.
  void settle() {
    bool done = false;
    platform::detach(markWhenSettled(*service, done));
    ASSERT_TRUE(actor.runUntil([&] { return done; }, std::chrono::seconds(20)));
  }
  // Moves the main actor's clock on in small steps until `done` holds.
  bool pumpUntil(const std::function<bool()>& done) {
    // At most 2000 steps of 1 ms, so 2 s on the actor's clock. Each step also gives queued work up
    // to 5 ms to run, since advancing the clock is not the same as completing what it triggers.
    for (int i = 0; i < 2000 && !done(); ++i) {
      actor.advance(std::chrono::milliseconds(1));
      actor.runUntil(done, std::chrono::milliseconds(5));
    }
    return done();
  }
  // Entries come oldest first, so on followed by off reads enabled, disabled. An entry without a
  // reason becomes an empty string and still counts towards the size.
  std::vector<std::string> reasons() const {
    std::vector<std::string> out;
    for (const auto& e : audit->recent(1000)) out.push_back(e.reason().value_or(""));
    return out;
  }
  // Taking the lock is the check: the acquire throws while a session holds it. The file is removed
  // only after a successful acquire, so the probe cannot delete the lock file of a running
  // session.
  bool lockIsFree() const {
    try {
      velka::EndpointSessionLock::acquire(paths.sessionLockPath);
      fs::remove(paths.sessionLockPath);
      return true;
    } catch (...) {
      return false;
    }
  }

  // The order matters: paths is built from dataHome, so dataHome must be declared first.
  // Destruction runs the other way, and the service and log go before their folder.
  TempDir dataHome{"mcp-service"};
  velka::MCPLocalEndpointPaths paths{(dataHome.path() / "Tamrin").string()};
  std::shared_ptr<velka::AuditLog> audit;
  std::shared_ptr<TamrinMCPService> service;
};

TEST_F(ServiceFixture, OnOnlyOnceTheSessionIsInstalledAndOffTakesEverythingDown) {
  make();
  EXPECT_FALSE(service->consent().enabled());
  EXPECT_TRUE(service->auditWritesHealthy());
  service->setEnabled(true);
  // Consent is still off directly after the request. It turns on only when the session is in
  // place, so nobody sees consent without a server behind it.
  EXPECT_FALSE(service->consent().enabled());
  settle();
  EXPECT_TRUE(service->consent().enabled());
  EXPECT_TRUE(service->hasSession());
  EXPECT_TRUE(service->hasHealthMonitor());
  EXPECT_TRUE(fs::exists(paths.handshakePath));
  EXPECT_EQ(reasons(), std::vector<std::string>{"consent:enabled"});

  // Asking for on while already on starts nothing new and writes no second consent entry.
  service->setEnabled(true);
  settle();
  EXPECT_TRUE(service->hasSession());
  EXPECT_EQ(reasons().size(), 1u);

  service->setEnabled(false);
  // Turning off is not symmetrical with turning on: consent is withdrawn at once, before the actor
  // runs, while the session and its files go during the transition.
  EXPECT_FALSE(service->consent().enabled());
  settle();
  EXPECT_FALSE(service->hasSession());
  EXPECT_FALSE(service->hasHealthMonitor());
  EXPECT_FALSE(fs::exists(paths.handshakePath));
  EXPECT_TRUE(lockIsFree());
  EXPECT_EQ(reasons(), (std::vector<std::string>{"consent:enabled", "consent:disabled"}));

  // Turning off while off writes nothing.
  service->setEnabled(false);
  settle();
  EXPECT_EQ(reasons().size(), 2u);
}

TEST_F(ServiceFixture, QuickTogglingEndsInTheLastRequest) {
  make();
  // Each sequence ends with off, so the end state is the same however many starts were overtaken
  // on the way.
  for (const auto& requests : std::vector<std::vector<bool>>{{true, false}, {false, true, false}, {true, false, true, false}}) {
    const auto before = reasons().size();
    for (bool on : requests) service->setEnabled(on);
    settle();
    EXPECT_FALSE(service->consent().enabled());
    EXPECT_FALSE(service->hasSession());
    EXPECT_FALSE(fs::exists(paths.handshakePath));
    EXPECT_TRUE(lockIsFree());
    const auto all = reasons();
    // Only the entries of this round are compared. A start overtaken early leaves none, and one
    // that got through leaves an enabled and disabled pair; an enabled entry without its
    // counterpart would be a broken record.
    const std::vector<std::string> added(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_TRUE(added.empty() || added == (std::vector<std::string>{"consent:enabled", "consent:disabled"}))
        << ::testing::PrintToString(added);
  }
  // After all the overtaken requests the service must still accept a plain on.
  service->setEnabled(true);
  settle();
  EXPECT_TRUE(service->consent().enabled());
}

TEST_F(ServiceFixture, ABrokenLogTurnsAgentControlOffForGood) {
  // The requested 1 ns is raised to the floor of 1,000,000 ns. That is 1 ms, the same as one step
  // of pumpUntil, so the monitor gets its turn quickly.
  make(1);
  EXPECT_EQ(service->auditHealthCheckIntervalNanoseconds(), 1'000'000u);
  service->setEnabled(true);
  settle();
  ASSERT_TRUE(service->consent().enabled());
  // The log's file is replaced by a link: the next write fails and latches.
  fs::rename(paths.auditLogPath, paths.auditLogPath + ".moved");
  fs::create_symlink(paths.auditLogPath + ".moved", paths.auditLogPath);
  EXPECT_ANY_THROW(audit->record(AuditEntry(velka::AuditDate::now(), "probe", velka::ToolTier::read,
                                            velka::AuditPhase::requested, "")));
  // Nobody asks for off here. The health monitor finds the failed log on its own and takes the
  // session down, which is why the clock has to be moved.
  ASSERT_TRUE(pumpUntil([&] { return !service->auditWritesHealthy() && !service->hasSession(); }));
  EXPECT_FALSE(service->consent().enabled());
  // The handshake file is waited for separately, because it need not be gone at the moment the
  // session is.
  EXPECT_TRUE(pumpUntil([&] { return !fs::exists(paths.handshakePath); }));
  // The failure is latched, so a new request on the same service is turned down as well.
  service->setEnabled(true);
  settle();
  EXPECT_FALSE(service->consent().enabled());
  EXPECT_FALSE(service->hasSession());
}

TEST_F(ServiceFixture, IntervalsAndVersions) {
  // Only the lower end is clamped: 0 and 999,999 become 1,000,000, while 1,000,001 is kept as
  // given.
  for (const auto& [given, stored] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
           {0, 1'000'000}, {999'999, 1'000'000}, {1'000'001, 1'000'001}}) {
    auto s = TamrinMCPService::make(*state, paths, std::string("1"), nullptr, {}, given);
    EXPECT_EQ(s->auditHealthCheckIntervalNanoseconds(), stored);
  }
  using S = TamrinMCPService;
  // Surrounding whitespace is trimmed, and a version that is nothing but whitespace counts as
  // none.
  EXPECT_EQ(S::resolveServerVersion(std::string(" 1.2.3\n"), true), "1.2.3");
  EXPECT_EQ(S::resolveServerVersion(std::string(" \n\t"), false), std::nullopt);
  // A path ending in .app, in either letter case and with or without a trailing slash, must bring
  // its own version. Only a path that is no bundle falls back to the development version.
  EXPECT_EQ(S::bundledServerVersion("/Applications/V.APP", std::nullopt), std::nullopt);
  EXPECT_EQ(S::bundledServerVersion("/Applications/V.app/", std::nullopt), std::nullopt);
  EXPECT_EQ(S::bundledServerVersion("/opt/tamrin", std::nullopt), "0.0.0-dev");
}

TEST_F(ServiceFixture, WithoutALogOrAVersionNothingStarts) {
  service = TamrinMCPService::make(*state, paths, std::string("1.2.3"), nullptr);
  EXPECT_FALSE(service->auditWritesHealthy());
  EXPECT_FALSE(service->auditHistoryAvailable());
  service->setEnabled(true);
  settle();
  EXPECT_FALSE(service->consent().enabled());
  // Starts as true so that the change to false proves the export ran to its end and was refused.
  bool exported = true;
  // The lambda captures nothing and passes everything as parameters, because a coroutine's frame
  // keeps its parameters but not the captures of a temporary lambda.
  platform::detach([](TamrinMCPService& s, bool& out) -> platform::Task<void> {
    auto exporting = s.exportAudit("/tmp/never-written.json");
    out = co_await std::move(exporting);
  }(*service, exported));
  actor.runUntil([&] { return !exported; });
  EXPECT_EQ(service->auditExportError(), "Couldn\u2019t export agent activity.");

  // The log is healthy in both rounds, so it is the absent or malformed version alone that stops
  // the start.
  for (const auto& version : std::vector<std::optional<std::string>>{std::nullopt, std::string("has space")}) {
    service = TamrinMCPService::make(*state, paths, version, openLog());
    service->setEnabled(true);
    settle();
    EXPECT_FALSE(service->consent().enabled());
    EXPECT_TRUE(service->auditWritesHealthy());
    service.reset();
  }

  // The start itself throws here. Consent is recorded only after a session exists, so the failed
  // attempt leaves the log empty.
  make(TamrinMCPService::defaultHealthIntervalNanoseconds,
       [](auto, const auto&) -> std::shared_ptr<velka::MCPLocalServerSession> { throw std::runtime_error("busy"); });
  service->setEnabled(true);
  settle();
  EXPECT_FALSE(service->consent().enabled());
  EXPECT_TRUE(reasons().empty());
}

// Of the entries tool0 to tool29 the newest 25 are tool29 down to tool5. The inner block closes
// the first log before make() opens the file again.
TEST_F(ServiceFixture, RecentActivityIsTheNewest25NewestFirst) {
  {
    auto log = openLog();
    for (int i = 0; i < 30; ++i)
      log->record(AuditEntry(velka::AuditDate{double(i)}, "tool" + std::to_string(i), velka::ToolTier::read,
                             velka::AuditPhase::completed, ""));
  }
  make();
  ASSERT_TRUE(actor.runUntil([&] { return service->recentAgentActivity().size() == 25; }));
  EXPECT_EQ(service->recentAgentActivity().front().tool(), "tool29");
  EXPECT_EQ(service->recentAgentActivity().back().tool(), "tool5");
  service->setEnabled(true);
  settle();
  // The new consent entry goes to the front and pushes tool5 out at the back, so the size stays at
  // 25.
  ASSERT_TRUE(actor.runUntil([&] { return service->recentAgentActivity().front().reason() == "consent:enabled"; }));
  EXPECT_EQ(service->recentAgentActivity().size(), 25u);
}

TEST_F(ServiceFixture, ExportRefusesTheProjectsOwnFiles) {
  make();
  TempDir project{"mcp-export"};
  const auto source = project / "clip.mov";
  { std::ofstream(source) << "media"; }
  auto p = projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(2))})});
  // This reference is what makes clip.mov one of the project's own files; lying in the same folder
  // would not be enough, as the successful export to activity.json shows.
  p.tracks[0].clips[0].source = MediaReference::make(source);
  state->setProject(p);
  state->saveProject(project / "P.tamrin");
  actor.runUntil([] { return true; });

  auto run = [&](fs::path destination) {
    // An optional separates a refused export, which is false, from one that has not finished yet.
    std::optional<bool> result;
    platform::detach([](TamrinMCPService& s, fs::path d, std::optional<bool>& out) -> platform::Task<void> {
      auto exporting = s.exportAudit(d);
      out = co_await std::move(exporting);
    }(*service, destination, result));
    EXPECT_TRUE(actor.runUntil([&] { return result.has_value(); }));
    return result.value_or(false);
  };
  const std::string collision =
      "That file is one this project uses (a source clip, music, a sticker, or the project document) \u2014 choose a "
      "different name or folder.";
  EXPECT_FALSE(run(source));
  EXPECT_EQ(service->auditExportError(), collision);
  // The file still holds the five bytes of "media": the refusal came before anything was written.
  EXPECT_EQ(platform::readFile(source, 100).size(), 5u);
  EXPECT_FALSE(run(project / "P.tamrin"));
  EXPECT_EQ(service->auditExportError(), collision);
  // The log's own file is refused too, but with the general text, since it is no file of the
  // project.
  EXPECT_FALSE(run(paths.auditLogPath));
  EXPECT_EQ(service->auditExportError(), "Couldn\u2019t export agent activity.");

  service->setEnabled(true);
  settle();
  EXPECT_TRUE(run(project / "activity.json"));
  // A successful export clears the error left by the refused ones.
  EXPECT_EQ(service->auditExportError(), std::nullopt);
  std::ifstream in(project / "activity.json");
  const auto exported = nlohmann::json::parse(in);
  ASSERT_TRUE(exported.is_array());
  // The exported array runs oldest first, so the newest entry is at the back, the reverse of the
  // recent activity list.
  EXPECT_EQ(exported.back()["reason"], "consent:enabled");
}

TEST_F(ServiceFixture, TheConfirmationAsksTheAlertAndOnlyAllowConfirms) {
  make();
  std::vector<TamrinMCPService::ConfirmationAlert> shown;
  // The answer is an index into the alert's buttons: 0 is Allow and 1 is Deny. No value means that
  // no button was chosen, and that must count as a refusal.
  std::optional<std::size_t> answer;
  service->setAlertRunner([&](const TamrinMCPService::ConfirmationAlert& alert) {
    shown.push_back(alert);
    return answer;
  });
  answer = std::nullopt;
  EXPECT_FALSE(service->confirmDestructive("open_project", "<b>Open</b> x"));
  answer = 1;
  EXPECT_FALSE(service->confirmDestructive("open_project", "s"));
  answer = 0;
  EXPECT_TRUE(service->confirmDestructive("open_project", "s"));
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].messageText, "Allow the AI agent to run \u201Copen a project\u201D?");
  // The summary reaches the alert unchanged, with its markup as plain characters.
  EXPECT_EQ(shown[0].informativeText, "<b>Open</b> x");
  EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Allow", "Deny"}));

  int asked = 0;
  // A confirmation function passed to make() decides in place of the alert, and is asked once per
  // call.
  auto provided = TamrinMCPService::make(*state, paths, std::string("1"), nullptr, [&](const std::string& tool, const std::string&) {
    ++asked;
    return tool == "new_project";
  });
  EXPECT_TRUE(provided->confirmDestructive("new_project", "s"));
  EXPECT_EQ(asked, 1);
}

// A shell cannot escape a quote inside single quotes, so the string is closed, an escaped quote
// added and the string reopened: o'p becomes o'\''p. The config snippet goes by JSON rules
// instead.
TEST(ServiceSnippets, QuotingOfTheBridgeAndHandshake) {
  EXPECT_EQ(TamrinMCPService::claudeCodeCommand("/o'p/velka-mcp-bridge", "/h/mcp-handshake.json"),
            "claude mcp add tamrin -- '/o'\\''p/velka-mcp-bridge' '/h/mcp-handshake.json'");
  const auto snippet = TamrinMCPService::configSnippet("/a\"b\\c/bridge", "/h/mcp-handshake.json");
  EXPECT_EQ(std::count(snippet.begin(), snippet.end(), '\n'), 4);
  EXPECT_EQ(nlohmann::json::parse(snippet),
            (nlohmann::json{{"mcpServers",
                             {{"tamrin", {{"command", "/a\"b\\c/bridge"}, {"args", {"/h/mcp-handshake.json"}}}}}}}));
}

TEST(ServiceSnippets, ControlCharactersInAPathStillGiveASnippetThatParses) {
  const std::string bridge = "/o'k $(touch x)\nx/\x01\x1f/velka-mcp-bridge";
  const std::string handshake = "/h\t/mcp-handshake.json";
  const auto snippet = TamrinMCPService::configSnippet(bridge, handshake);
  EXPECT_EQ(std::count(snippet.begin(), snippet.end(), '\n'), 4);
  EXPECT_NE(snippet.find("\\u000a"), std::string::npos);
  EXPECT_NE(snippet.find("\\u0001\\u001f"), std::string::npos);
  EXPECT_NE(snippet.find("\\u0009"), std::string::npos);
  const auto parsed = nlohmann::json::parse(snippet);
  EXPECT_EQ(parsed["mcpServers"]["tamrin"]["command"], bridge);
  EXPECT_EQ(parsed["mcpServers"]["tamrin"]["args"], nlohmann::json::array({handshake}));
}

}  // namespace
}  // namespace tamrin::test
