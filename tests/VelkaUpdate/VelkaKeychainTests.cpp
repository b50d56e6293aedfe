/*
 * Checks session storage at three levels: raw keychain statuses, the storage's own rules, and a
 * session owner that signs in and is rebuilt. The fixture tests run against a live Secret Service
 * under a random service name, with sign-out barriers in a preferences file in a temporary folder.
 * The logic tests replace the keychain with an in-memory one that scripts its answers and records
 * its calls, so refusals and races can be staged. Captured log text is part of the expected
 * behaviour in many of them. Where the keychain has to be unreachable, the test starts its own
 * binary again as a child process.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <fstream>
#include <sstream>

#include "Platform/System/Log.h"
#include "Platform/System/UUID.h"
#include "Platform/System/UserDefaults.h"
#include "Support/ChildProcess.h"
#include "Support/TempDir.h"
#include "VelkaUpdate/AuthTestSupport.h"
#include "VelkaUpdate/SecretServiceSandbox.h"
#include "VelkaUpdate/VelkaAuth.h"
#include "VelkaUpdate/VelkaKeychainSessionStorage.h"

namespace velka {
namespace {

using namespace platform;

// The matching reader reports this group and the tests build dpQuery from it, so a direct keychain
// query addresses the same item that the storage wrote.
constexpr const char* kGroup = "VELKA7TMRN.com.velka.test";

SessionBytes bytesOf(const std::string& text) { return SessionBytes(text.begin(), text.end()); }
// A missing item becomes visible text, which keeps it distinct from an item that exists but is
// empty.
std::string textOf(const std::optional<SessionBytes>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}
// The refresh token is derived from the access token: "access-1" gives "refresh-access-1".
// Searching a log or a file for the access text therefore finds a leak of either token.
std::string sessionText(const std::string& access) {
  const auto bytes = StoredSession{access, "refresh-" + access, Date{}, std::nullopt}.encode();
  return std::string(bytes.begin(), bytes.end());
}

// A fresh service name per test: tests share one keyring when run in one process.
std::string uniqueService() { return "com.velka.test." + makeUUIDString() + ".account"; }

// Answers with the given group whatever it is asked, so the storage's choice of domain does not
// depend on how the test binary is signed.
EntitlementReader matching(const std::string& group) {
  return EntitlementReader([group](const std::string&) { return SignedAccessGroupMatch::matched(group); });
}

// Collects log lines from construction to destruction. Create it before the call whose messages
// matter, since earlier lines are not captured.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_)) { Log::addSink(sink_); }
  ~LogCapture() { Log::removeSink(sink_); }
  std::string text() const { return text_.str(); }

 private:
  // Must be declared before sink_: the sink keeps a reference to this stream, and members are
  // initialised in order of declaration and destroyed in reverse.
  std::ostringstream text_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// Gives each test its own service name, preferences file and keychain connection. The items
// themselves live in the keyring, which outlasts the fixture, so tests that leave an item behind
// end with a remove.
class KeychainTest : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_SECRET_SERVICE(); }

  // Each call builds a new storage over the same keychain and preferences. A second call therefore
  // stands for a restart: items and barriers are still there, while anything the earlier object
  // held in memory is not.
  KeychainSessionStorage storage(EntitlementReader reader) {
    return KeychainSessionStorage(KeychainOperations::over(keychain_), std::move(reader), KeychainBarrierStore::live(defaults_));
  }

  // Has to come before defaults_, whose initialiser asks it for the path. The reverse order of
  // destruction also keeps the folder in place until the preferences object is gone.
  tamrin::test::TempDir folder_;
  UserDefaults defaults_{folder_.path() / "Preferences.json"};
  std::shared_ptr<SecretServiceKeychain> keychain_ = std::make_shared<SecretServiceKeychain>();
  std::string service_ = uniqueService();
};

// Works below the storage, on the status codes that its decisions rest on. The two queries share a
// service and differ in domain, so the test also shows that the domains hold separate items.
TEST_F(KeychainTest, TheSecretServiceSpeaksKeychainStatuses) {
  const auto dp = KeychainSessionStorage::dpQuery(service_, kGroup);
  const auto legacy = KeychainSessionStorage::legacyQuery(service_);
  // An item to add is the query plus its payload. Copying the query guarantees that later lookups
  // with dp use the same identifying attributes.
  auto dpItem = dp;
  dpItem[std::string(kSecValueData)] = bytesOf("dp");
  dpItem[std::string(kSecAttrAccessible)] = std::string(kSecAttrAccessibleAfterFirstUnlock);
  auto legacyItem = legacy;
  legacyItem[std::string(kSecValueData)] = bytesOf("legacy");

  // With a null result pointer the call is a pure existence check, and the status is the whole
  // answer.
  EXPECT_EQ(keychain_->copyMatching(dp, nullptr), errSecItemNotFound);
  // Updating a missing item reports that it is missing and does not create it; the add below still
  // succeeds. A caller that wants to write in either case needs update first, then add.
  EXPECT_EQ(keychain_->update(dp, {{std::string(kSecValueData), bytesOf("x")}}), errSecItemNotFound);
  EXPECT_EQ(keychain_->add(dpItem), errSecSuccess);
  // Adding twice is reported as a duplicate and not treated as an overwrite.
  EXPECT_EQ(keychain_->add(dpItem), errSecDuplicateItem);
  EXPECT_EQ(keychain_->add(legacyItem), errSecSuccess);

  // A legacy delete never reaches the data-protection item of the same service and account.
  EXPECT_EQ(keychain_->remove(legacy), errSecSuccess);
  EXPECT_EQ(keychain_->copyMatching(legacy, nullptr), errSecItemNotFound);
  KeychainResult result;
  // The requested return keys decide the shape of the result: data together with attributes gives
  // a dictionary, while data alone, as in dataOnly below, gives plain bytes.
  auto read = dp;
  read[std::string(kSecReturnData)] = true;
  read[std::string(kSecReturnAttributes)] = true;
  ASSERT_EQ(keychain_->copyMatching(read, &result), errSecSuccess);
  const auto* attributes = std::get_if<KeychainDictionary>(&result);
  // Fatal on purpose, because the lines below dereference the pointer.
  ASSERT_TRUE(attributes);
  EXPECT_EQ(std::get<KeychainBytes>(attributes->at(std::string(kSecValueData))), bytesOf("dp"));
  EXPECT_EQ(std::get<std::string>(attributes->at(std::string(kSecAttrAccessGroup))), kGroup);
  EXPECT_EQ(std::get<std::string>(attributes->at(std::string(kSecAttrAccessible))), kSecAttrAccessibleAfterFirstUnlock);
  EXPECT_EQ(std::get<bool>(attributes->at(std::string(kSecAttrSynchronizable))), false);

  EXPECT_EQ(keychain_->update(dp, {{std::string(kSecValueData), bytesOf("dp2")}}), errSecSuccess);
  auto dataOnly = dp;
  dataOnly[std::string(kSecReturnData)] = true;
  ASSERT_EQ(keychain_->copyMatching(dataOnly, &result), errSecSuccess);
  EXPECT_EQ(std::get<KeychainBytes>(result), bytesOf("dp2"));
  EXPECT_EQ(keychain_->remove(dp), errSecSuccess);
  EXPECT_EQ(keychain_->remove(dp), errSecItemNotFound);
}

// Follows one session through save, restart, renewal, sign-out and a new sign-in. The save intent
// matters after the sign-out: a refresh leaves the barrier standing, a fresh authentication lifts
// it.
TEST_F(KeychainTest, ASessionSurvivesInTheKeychainUntilSignOut) {
  const std::string first = sessionText("access-1");
  {
    // The inner scope ends this storage before the next one is made, so the later load has to get
    // its bytes from the keychain.
    auto store = storage(matching(kGroup));
    EXPECT_EQ(store.load(service_), std::nullopt);
    EXPECT_TRUE(store.save(bytesOf(first), service_, SessionSaveIntent::freshAuthentication));
  }
  auto store = storage(matching(kGroup));  // the next run
  EXPECT_EQ(textOf(store.load(service_)), first);
  const std::string renewed = sessionText("access-2");
  EXPECT_TRUE(store.save(bytesOf(renewed), service_, SessionSaveIntent::refresh));
  EXPECT_EQ(textOf(store.load(service_)), renewed);

  store.remove(service_);
  EXPECT_EQ(store.load(service_), std::nullopt);
  // The barrier is kept in preferences, apart from the item it guards, so it still stands after
  // the item is deleted. A matched access group puts it in the prod namespace.
  EXPECT_TRUE(defaults_.hasObject(KeychainBarrierStore::barrierKey(service_, KeychainBarrierNamespace::prod)));
  // A renewal that lands after the sign-out is written, but the barrier keeps it from loading and
  // the next load removes it.
  EXPECT_TRUE(store.save(bytesOf(renewed), service_, SessionSaveIntent::refresh));
  EXPECT_EQ(store.load(service_), std::nullopt);
  // Asks the keychain directly, because an empty load alone would look the same if the item were
  // merely hidden behind the barrier.
  EXPECT_EQ(keychain_->copyMatching(KeychainSessionStorage::dpQuery(service_, kGroup), nullptr), errSecItemNotFound);
  // A fresh sign-in lifts the barrier.
  EXPECT_TRUE(store.save(bytesOf(first), service_, SessionSaveIntent::freshAuthentication));
  EXPECT_EQ(textOf(store.load(service_)), first);
  store.remove(service_);
}

// Starts with a valid legacy item and an unreadable data-protection item under the same service.
// The load has to reject the second, return the first, copy it across and then delete the legacy
// original.
TEST_F(KeychainTest, ALegacyItemMovesIntoTheDataProtectionDomain) {
  const std::string legacySession = sessionText("legacy-access");
  auto legacyItem = KeychainSessionStorage::legacyQuery(service_);
  legacyItem[std::string(kSecValueData)] = bytesOf(legacySession);
  ASSERT_EQ(keychain_->add(legacyItem), errSecSuccess);
  // A damaged data-protection item is replaced in place by the legacy session.
  auto corrupt = KeychainSessionStorage::dpQuery(service_, kGroup);
  // These bytes do not decode as a stored session, so finding an item is not enough for the load
  // to accept it.
  corrupt[std::string(kSecValueData)] = bytesOf("not a session");
  corrupt[std::string(kSecAttrAccessible)] = std::string(kSecAttrAccessibleAfterFirstUnlock);
  ASSERT_EQ(keychain_->add(corrupt), errSecSuccess);

  LogCapture log;
  auto store = storage(matching(kGroup));
  EXPECT_EQ(textOf(store.load(service_)), legacySession);
  // The legacy copy is gone after one load, so the second load below can succeed only if the new
  // copy was really written.
  EXPECT_EQ(keychain_->copyMatching(KeychainSessionStorage::legacyQuery(service_), nullptr), errSecItemNotFound);
  EXPECT_EQ(textOf(store.load(service_)), legacySession);  // now from the data-protection item
  // The two loads leave different traces: the first ends in a completed migration, the second in a
  // hit on the data-protection item.
  EXPECT_NE(log.text().find("keychain-migration-complete service=" + service_), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("keychain-dp-hit service=" + service_), std::string::npos);
  EXPECT_EQ(log.text().find("legacy-access"), std::string::npos) << "session data never reaches the log";
  store.remove(service_);
}

// With no declared access group the storage uses the legacy domain and appends ".dev" to the
// service name, so the item does not share a name with one saved under the plain service.
TEST_F(KeychainTest, ABuildWithoutAnAccessGroupKeepsADevItem) {
  auto store = storage(EntitlementReader([](const std::string&) { return SignedAccessGroupMatch::noGroups(); }));
  const std::string session = sessionText("dev-access");
  EXPECT_TRUE(store.save(bytesOf(session), service_, SessionSaveIntent::freshAuthentication));
  EXPECT_EQ(keychain_->copyMatching(KeychainSessionStorage::legacyQuery(service_ + ".dev"), nullptr), errSecSuccess);
  EXPECT_EQ(textOf(store.load(service_)), session);
  store.remove(service_);
  // The barrier key takes the plain service name and is told apart by its namespace, unlike the
  // item, which carries the ".dev" suffix. A sign-out here leaves the prod barrier unset.
  EXPECT_TRUE(defaults_.hasObject(KeychainBarrierStore::barrierKey(service_, KeychainBarrierNamespace::dev)));
  EXPECT_FALSE(defaults_.hasObject(KeychainBarrierStore::barrierKey(service_, KeychainBarrierNamespace::prod)));
  EXPECT_EQ(store.load(service_), std::nullopt);
}

// Runs the whole path: a code is verified against the test server, the owner saves the session,
// and new owners built on the same service read the result back from the keychain.
TEST_F(KeychainTest, TheSessionOwnerKeepsItsSessionInTheKeychain) {
  test::TestHTTPSServer server;
  ManualMainActor main;
  // The shared actor is process-wide and points at a local variable, so it is reset at the end of
  // the test before main goes out of scope.
  MainActor::setShared(&main);
  server.route("POST", "/auth/v1/verify", {200, test::tokenJSON("kc-access", "kc-refresh", 3600)});
  // Each call creates a new owner with a new storage, so nothing but the keychain and the
  // preferences connects one owner to the next. Time comes from the manual actor's clock.
  const auto makeAuth = [&] {
    return std::make_unique<VelkaAuth>(VelkaSupabaseConfig{server.baseURL(), test::kPublishableKey}, service_,
                                       server.session(), std::make_shared<KeychainSessionStorage>(storage(matching(kGroup))),
                                       [&] { return main.clock().wallNow(); }, main);
  };
  {
    auto auth = makeAuth();
    bool done = false;
    detach(auth->verifyCode("ada@example.org", "1"), main, [&](Outcome<void> o) {
      EXPECT_TRUE(o.hasValue());
      done = true;
    });
    // The completion is delivered on the manual actor, which makes progress only while it is
    // pumped; without this line done would stay false.
    main.runUntil([&] { return done; });
  }
  auto restored = makeAuth();
  // The actor is not pumped after construction, so the stored session has to be available as soon
  // as the owner exists.
  EXPECT_TRUE(restored->isSignedIn().value());
  EXPECT_EQ(restored->email().value(), "ada@example.org");
  (void)restored->signOut();
  // Asks a third owner and not the one that signed out, which shows that the stored session is
  // gone and not just the state in memory.
  EXPECT_FALSE(makeAuth()->isSignedIn().value());
  MainActor::setShared(nullptr);
}

// Without a reachable Secret Service the session is held in memory only. The check runs in a
// child process whose session bus address leads nowhere, before anything there touches D-Bus.
TEST(KeychainWithoutService, KeepsTheSessionInMemoryOnly) {
  tamrin::test::TempDir folder;
  // Reading /proc/self/exe makes the child this same test binary. The filter selects the one check
  // meant for it, and the extra flag is needed because that check carries the DISABLED_ prefix.
  const auto result = tamrin::test::runProcess(
      {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=KeychainWithoutServiceChild.*", "--gtest_also_run_disabled_tests"},
      {{"VELKA_TEST_NO_SECRET_SERVICE", folder.path().string()},
       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-bus").string()},
       {"DISPLAY", std::nullopt}});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  // The exit code alone is not enough: a run whose filter matches nothing, or whose test is
  // skipped, also exits with 0. The summary line proves that one test ran and passed.
  EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;
}

// The prefix keeps this out of ordinary runs. If disabled tests are enabled by hand, the missing
// variable makes it skip, since the result depends on the environment the parent sets up.
TEST(KeychainWithoutServiceChild, DISABLED_Check) {
  const char* root = std::getenv("VELKA_TEST_NO_SECRET_SERVICE");
  if (!root) GTEST_SKIP() << "runs inside KeychainWithoutService.KeepsTheSessionInMemoryOnly";
  const std::filesystem::path folder(root);
  UserDefaults defaults(folder / "Preferences.json");
  KeychainSessionStorage store(KeychainOperations(), matching(kGroup), KeychainBarrierStore::live(defaults));
  LogCapture log;
  const std::string service = uniqueService();
  // False means that nothing was persisted. The load below then finds nothing either, so keeping
  // the session in memory is left to the caller and is not done by the storage.
  EXPECT_FALSE(store.save(bytesOf(sessionText("mem-access")), service, SessionSaveIntent::freshAuthentication));
  EXPECT_EQ(store.load(service), std::nullopt);
  EXPECT_NE(log.text().find("keychain-save-transient service=" + service), std::string::npos) << log.text();
  store.remove(service);  // the sign-out is still recorded
  EXPECT_TRUE(defaults.hasObject(KeychainBarrierStore::barrierKey(service, KeychainBarrierNamespace::prod)));
  // Nothing but the barrier was written anywhere.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // The token text occurs in both halves of the encoded session, so this one search covers the
    // access and the refresh token.
    std::ifstream in(entry.path());
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content.find("mem-access"), std::string::npos) << entry.path();
  }
}

// The storage logic over a keychain that the test scripts.
struct ScriptedKeychain {
  std::map<std::string, KeychainBytes> items;  // by domain/service
  // Every operation is recorded before it is answered, including those that fail, so a test can
  // compare the exact sequence.
  std::vector<std::string> calls;
  // Answer to the first call if that call is a probe. The default says that the group may be used
  // but holds no item; a missing entitlement says that the group is refused.
  KeychainStatus probeStatus = errSecItemNotFound;
  // Scripted answers are used up from the front and leave items untouched. Once the list is empty,
  // the map decides again; updateStatuses works the same way.
  std::vector<KeychainStatus> addStatuses;
  std::vector<KeychainStatus> updateStatuses;
  bool legacyDeleteAlsoRemovesDP = false;

  // Turns a query into a map key, so the service s.account becomes "dp/s.account" or
  // "legacy/s.account". A query that lacks the domain flag or the service makes at() throw, which
  // fails the test.
  static std::string keyOf(const KeychainDictionary& query) {
    const bool dp = std::get<bool>(query.at(std::string(kSecUseDataProtectionKeychain)));
    return std::string(dp ? "dp/" : "legacy/") + std::get<std::string>(query.at(std::string(kSecAttrService)));
  }
  // The lambdas capture this, so the struct has to outlive the storage built from them and must
  // not be moved meanwhile. The order is update, add, delete, copy.
  KeychainOperations operations() {
    return KeychainOperations(
        [this](const KeychainDictionary& query, const KeychainDictionary& attributes) -> KeychainStatus {
          calls.push_back("update " + keyOf(query));
          if (!updateStatuses.empty()) {
            const auto status = updateStatuses.front();
            updateStatuses.erase(updateStatuses.begin());
            return status;
          }
          if (!items.count(keyOf(query))) return errSecItemNotFound;
          items[keyOf(query)] = std::get<KeychainBytes>(attributes.at(std::string(kSecValueData)));
          return errSecSuccess;
        },
        [this](const KeychainDictionary& attributes, KeychainResult*) -> KeychainStatus {
          calls.push_back("add " + keyOf(attributes));
          if (!addStatuses.empty()) {
            const auto status = addStatuses.front();
            addStatuses.erase(addStatuses.begin());
            return status;
          }
          // An unscripted add overwrites silently, so a duplicate appears only when a test puts it
          // into addStatuses.
          items[keyOf(attributes)] = std::get<KeychainBytes>(attributes.at(std::string(kSecValueData)));
          return errSecSuccess;
        },
        [this](const KeychainDictionary& query) -> KeychainStatus {
          calls.push_back("delete " + keyOf(query));
          const auto key = keyOf(query);
          // "legacy/" is seven characters long, so "legacy/s.account" yields "s.account" and the
          // item erased is "dp/s.account". This happens even when no legacy item exists, and the
          // returned status still speaks for the legacy key alone.
          if (legacyDeleteAlsoRemovesDP && key.starts_with("legacy/")) items.erase("dp/" + key.substr(7));
          return items.erase(key) ? errSecSuccess : errSecItemNotFound;
        },
        [this](const KeychainDictionary& query, KeychainResult* result) -> KeychainStatus {
          const bool wantsData = query.count(std::string(kSecReturnData)) > 0;
          calls.push_back(std::string(wantsData ? "read " : "probe ") + keyOf(query));
          // The size is 1 only for the first recorded call, as the call was pushed just above.
          // Clearing calls makes the next one count as first again, which matters only if that one
          // is a probe.
          if (!wantsData && calls.size() == 1) return probeStatus;  // the mode probe
          const auto it = items.find(keyOf(query));
          if (it == items.end()) return errSecItemNotFound;
          if (result && wantsData) *result = it->second;
          return errSecSuccess;
        });
  }
};

// Covers two refusals, a keychain that rejects the group and a signature that declares other
// groups. In both the storage gives up and does not fall back to the legacy domain.
TEST(KeychainSessionStorageLogic, FailsClosedWhenTheAccessGroupIsRefused) {
  ScriptedKeychain keychain;
  keychain.probeStatus = errSecMissingEntitlement;
  // A usable legacy session is present on purpose: a fallback would find it and the load would not
  // come back empty.
  keychain.items["legacy/s.account"] = bytesOf(sessionText("legacy"));
  KeychainSessionStorage store(keychain.operations(), matching(kGroup), KeychainBarrierStore::inMemory());
  LogCapture log;
  EXPECT_EQ(store.load("s.account"), std::nullopt);
  EXPECT_FALSE(store.save(bytesOf(sessionText("new")), "s.account", SessionSaveIntent::freshAuthentication));
  for (const auto& call : keychain.calls) EXPECT_NE(call, "read legacy/s.account") << "the legacy item is never read";
  EXPECT_NE(log.text().find("keychain-load-fail-closed service=s.account"), std::string::npos);
  EXPECT_NE(log.text().find("keychain-save-fail-closed service=s.account"), std::string::npos);

  ScriptedKeychain other;
  KeychainSessionStorage mismatched(other.operations(), EntitlementReader([](const std::string&) {
                                      return SignedAccessGroupMatch::declaredButUnexpected({"A.other", "B.thing"});
                                    }),
                                    KeychainBarrierStore::inMemory());
  EXPECT_FALSE(mismatched.save(bytesOf("x"), "s.account", SessionSaveIntent::refresh));
  // The message lists the declared groups joined by commas, in the order in which they were
  // declared.
  EXPECT_NE(log.text().find("keychain-access-group-mismatch service=s.account declared=A.other,B.thing"), std::string::npos);
}

// Stages a race: the update finds no item, the add then meets one, and the second update fails as
// well. The save has to stop there and report failure.
TEST(KeychainSessionStorageLogic, AWriteNeverDeletesAndRetriesADuplicateOnce) {
  ScriptedKeychain keychain;
  KeychainSessionStorage store(keychain.operations(), matching(kGroup), KeychainBarrierStore::inMemory());
  (void)store.load("s.account");  // resolves the mode
  // Drops the calls made while resolving the mode, so the comparison below sees those of the save
  // alone.
  keychain.calls.clear();
  keychain.updateStatuses = {errSecItemNotFound, -25308};
  keychain.addStatuses = {errSecDuplicateItem};
  LogCapture log;
  // The bytes are no valid session, yet they reach the keychain calls: saving does not decode what
  // it is given.
  EXPECT_FALSE(store.save(bytesOf("x"), "s.account", SessionSaveIntent::refresh));
  // Comparing the full list also rules out a delete and a third update.
  EXPECT_EQ(keychain.calls, (std::vector<std::string>{"update dp/s.account", "add dp/s.account", "update dp/s.account"}));
  // The three numbers are the scripted statuses in the order they were consumed: item not found,
  // duplicate item, and the failure of the retry.
  EXPECT_NE(log.text().find("keychain-session-save-failed update=-25300 add=-25299 duplicateRaceUpdate=-25308"), std::string::npos);
}

// A load that hits the data-protection item also deletes any legacy leftover. Here that delete
// takes the good item with it, and the storage has to notice and log it.
TEST(KeychainSessionStorageLogic, TheTripwireReportsALegacyDeleteThatTookTheDataProtectionItem) {
  ScriptedKeychain keychain;
  keychain.legacyDeleteAlsoRemovesDP = true;
  keychain.items["dp/s.account"] = bytesOf(sessionText("dp"));
  KeychainSessionStorage store(keychain.operations(), matching(kGroup), KeychainBarrierStore::inMemory());
  LogCapture log;
  // The load still returns the session, because the bytes were read before the cleanup removed the
  // item.
  EXPECT_EQ(textOf(store.load("s.account")), sessionText("dp"));
  EXPECT_NE(log.text().find("keychain-cleanup-consumed-dp-item stage=dp-hit-orphan-cleanup service=s.account"),
            std::string::npos)
      << log.text();
}

TEST(KeychainPrimitives, MatchesDeclaredAccessGroups) {
  struct Case {
    const char* entitlements;
    SignedAccessGroupMatch expected;
  };
  // A group matches when a prefix and a dot precede the wanted name, and the first match wins, so
  // T is chosen over U. The bare name without a prefix counts as unexpected. A value that is not
  // an array is treated like no groups.
  const Case cases[] = {
      {R"({"keychain-access-groups":[]})", SignedAccessGroupMatch::noGroups()},
      {R"({"keychain-access-groups":"T.com.velka.tamrin"})", SignedAccessGroupMatch::noGroups()},
      {R"({})", SignedAccessGroupMatch::noGroups()},
      {R"({"keychain-access-groups":["T.other","T.com.velka.tamrin","U.com.velka.tamrin"]})",
       SignedAccessGroupMatch::matched("T.com.velka.tamrin")},
      {R"({"keychain-access-groups":["com.velka.tamrin"]})", SignedAccessGroupMatch::declaredButUnexpected({"com.velka.tamrin"})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EntitlementReader::match(nlohmann::json::parse(c.entitlements), "com.velka.tamrin"), c.expected) << c.entitlements;
  }
  // The shipped entitlements name the application's group.
  EXPECT_EQ(EntitlementReader::readOwnSignedAccessGroupMatch("com.velka.tamrin").kind, SignedAccessGroupMatch::Kind::matched);
}

// Pins the stored form of the barrier: the literal key and the numbers 1 and 2. Barriers already
// on disk are found by exactly these, so changing either would lose recorded sign-outs.
TEST(KeychainPrimitives, TheBarrierPersistsAsASmallInteger) {
  tamrin::test::TempDir folder;
  UserDefaults defaults(folder.path() / "Preferences.json");
  auto store = KeychainBarrierStore::live(defaults);
  const auto prod = KeychainBarrierStore::barrierKey("svc", KeychainBarrierNamespace::prod);
  EXPECT_EQ(prod, "com.velka.update.keychain-signout-barrier.v1.prod.svc");
  EXPECT_EQ(KeychainBarrierStore::barrierKey("svc", KeychainBarrierNamespace::dev), "com.velka.update.keychain-signout-barrier.v1.dev.svc");
  EXPECT_EQ(store.storeAndReadBack(KeychainSignOutBarrier::signedOut, "svc", KeychainBarrierNamespace::prod),
            KeychainSignOutBarrier::signedOut);
  // The prod barrier stored above does not show up under dev.
  EXPECT_EQ(store.load("svc", KeychainBarrierNamespace::dev), std::nullopt);
  // A second object opened on the same file sees the value, so it has been written out and is not
  // just cached in the first object.
  EXPECT_EQ(UserDefaults(folder.path() / "Preferences.json").integerForKey(prod), 1);  // on disk
  // A number that stands for no known barrier reads as no barrier and not as an error.
  defaults.setInteger(3, prod);
  EXPECT_EQ(store.load("svc", KeychainBarrierNamespace::prod), std::nullopt);
  defaults.setInteger(2, prod);
  EXPECT_EQ(store.load("svc", KeychainBarrierNamespace::prod), KeychainSignOutBarrier::legacyQuarantined);
  EXPECT_EQ(store.removeAndReadBack("svc", KeychainBarrierNamespace::prod), std::nullopt);
  // Removing a barrier that is already gone gives the same answer, so callers need not check
  // first.
  EXPECT_EQ(store.removeAndReadBack("svc", KeychainBarrierNamespace::prod), std::nullopt);
}

}  // namespace
}  // namespace velka
