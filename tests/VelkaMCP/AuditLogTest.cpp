/*
 * Drives the audit log from outside: each storage test records entries through a log, or plants
 * damaged files, and then looks at the files, modes and snapshots that result. The live segment
 * sits in a Tamrin folder with numbered archives and a hidden lock file beside it. A log holds
 * that chain until it is destroyed, so tests end its scope before they reopen or tamper. Other
 * tests use the in-memory form for the entry cap and the observer streams, and the last ones cover
 * entry normalising, JSON round trips and retention limits.
 */
#include "Support/TempDir.h"
#include "VelkaMCP/AuditLog.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <climits>
#include <limits>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace velka;

namespace {

// The number fixes both the time and the tool name, so a second call with the same arguments gives
// an equal entry. Tests can therefore compare stored entries with fresh ones: entry(3) is "tool3"
// at 3.0 seconds.
AuditEntry entry(int n, std::optional<std::string> reason = std::nullopt) {
  return AuditEntry(AuditDate{static_cast<double>(n)}, "tool" + std::to_string(n), ToolTier::write, AuditPhase::completed,
                    "detail", reason);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Uses lstat, so a link in the file's place would report its own mode and not its target's. The
// struct starts zeroed, which makes a missing file read as mode 0 and fail a comparison with 0600.
mode_t modeOf(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// The directory is declared before base because members initialise in that order and base is built
// from it. Declare a Chain before its log, so that the log is destroyed first.
struct Chain {
  tamrin::test::TempDir dir{"tamrin-audit"};
  std::string base = (dir.path() / "Tamrin" / "mcp-audit.jsonl").string();
  std::string archive(int k) const { return base + "." + std::to_string(k); }
};

}  // namespace

TEST(AuditLogStorage, OpensPrivateFilesAndRotatesOnThe501stAppend) {
  Chain chain;
  AuditLog log(chain.base, AuditRetentionPolicy(500, 1048576, 1));
  EXPECT_TRUE(log.isPersistent());
  EXPECT_EQ(modeOf(chain.base), 0600u);
  EXPECT_EQ(modeOf((chain.dir.path() / "Tamrin" / ".mcp-audit.jsonl.lock").string()), 0600u);
  for (int i = 1; i <= 500; ++i) log.record(entry(i));
  EXPECT_FALSE(std::filesystem::exists(chain.archive(1)));
  // Entries 1 to 500 fill the segment exactly, and this one forces the rotation. The live file
  // then holds a single line, while count() still covers the archive: 500 + 1 = 501.
  log.record(entry(501));
  ASSERT_TRUE(std::filesystem::exists(chain.archive(1)));
  EXPECT_EQ(log.count(), 501u);
  EXPECT_EQ(slurp(chain.base), entry(501).encodedLine());
  // Entries 501 to 1000 fill the second segment and 1001 rotates again. With one archive allowed,
  // 1 to 500 are dropped, leaving 501 to 1000 archived and 1001 live, so the count is 501 once
  // more.
  for (int i = 502; i <= 1001; ++i) log.record(entry(i));
  EXPECT_EQ(log.count(), 501u);
  EXPECT_EQ(log.recent(1000).front().tool(), "tool501");
  EXPECT_FALSE(std::filesystem::exists(chain.archive(2)));
}

TEST(AuditLogStorage, OneOwnerPerChainAndEntriesSurviveReopening) {
  Chain chain;
  {
    AuditLog first(chain.base, AuditRetentionPolicy(10, 0, 0));
    first.record(entry(1, "connection:opened"));
    // The refusal has to work between two logs in one process too. The enclosing braces then end
    // the first owner, which frees the chain for the reopening below.
    try {
      AuditLog second(chain.base, AuditRetentionPolicy(10, 0, 0));
      FAIL() << "a second owner opened the chain";
    } catch (const AuditPersistenceError& error) {
      EXPECT_EQ(error.errorCase(), AuditPersistenceError::Case::storageInUse);
    }
  }
  AuditLog reopened(chain.base, AuditRetentionPolicy(10, 0, 0));
  ASSERT_EQ(reopened.count(), 1u);
  EXPECT_EQ(reopened.recent(1)[0], entry(1, "connection:opened"));
}

TEST(AuditLogStorage, RepairsDamageWhenOpening) {
  // Opening and dropping a log creates the folder and its files, so the damage below is planted in
  // a layout the log made itself.
  Chain chain;
  { AuditLog create(chain.base, AuditRetentionPolicy(10, 0, 2)); }
  const std::string good = entry(1).encodedLine();
  const std::string last = entry(2).encodedLine();
  {
    std::ofstream out(chain.base, std::ios::binary | std::ios::trunc);
    // Four cases in one segment: a valid line, a line that does not parse, an empty line and a
    // valid entry cut before its newline. Opening should leave good + last, with the newline
    // restored.
    out << good << "{broken\n\n" << last.substr(0, last.size() - 1);  // last line lacks its newline
  }
  ::chmod(chain.base.c_str(), 0644);
  {
    std::ofstream(chain.archive(2)) << entry(0).encodedLine();  // archive 2 without archive 1
  }
  // The two names differ only in the number, 3 against 07. The first is cleaned up as a leftover,
  // though only two archives are configured; the one with a leading zero is not taken for the
  // log's own and stays.
  std::string orphan = (chain.dir.path() / "Tamrin" / ".mcp-audit.jsonl.3.E621E1F8-C36C-495A-93FC-0C247A3E6E5F.tmp").string();
  std::string keeper = (chain.dir.path() / "Tamrin" / ".mcp-audit.jsonl.07.E621E1F8-C36C-495A-93FC-0C247A3E6E5F.tmp").string();
  std::ofstream(orphan) << "x";
  std::ofstream(keeper) << "x";
  AuditLog log(chain.base, AuditRetentionPolicy(10, 0, 2));
  auto entries = log.recent(10);
  // Entry 0 comes from the archive and entries 1 and 2 from the segment, oldest first. The gap in
  // the numbering is closed as well, so the lone archive 2 ends up as archive 1.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], entry(0));
  EXPECT_EQ(entries[2], entry(2));
  EXPECT_EQ(slurp(chain.base), good + last);
  EXPECT_EQ(modeOf(chain.base), 0600u);
  EXPECT_TRUE(std::filesystem::exists(chain.archive(1)));
  EXPECT_FALSE(std::filesystem::exists(chain.archive(2)));
  EXPECT_FALSE(std::filesystem::exists(orphan));
  EXPECT_TRUE(std::filesystem::exists(keeper));
}

TEST(AuditLogStorage, OversizedSegmentIsReplacedAndForeignLockIsRefused) {
  Chain chain;
  { AuditLog create(chain.base, AuditRetentionPolicy(10, 16384, 0)); }
  // One byte over the 16384 limit is enough for the whole segment to be replaced by an empty one.
  std::ofstream(chain.base, std::ios::binary | std::ios::trunc) << std::string(16385, 'x');
  {
    AuditLog log(chain.base, AuditRetentionPolicy(10, 16384, 0));
    EXPECT_EQ(log.count(), 0u);
    EXPECT_EQ(std::filesystem::file_size(chain.base), 0u);
  }
  // The lock file is expected to be empty. A single byte in it gives unsafeStorage, which is a
  // different case from the storageInUse of a chain that has an owner.
  std::ofstream((chain.dir.path() / "Tamrin" / ".mcp-audit.jsonl.lock").string()) << "x";
  try {
    AuditLog log(chain.base, AuditRetentionPolicy(10, 16384, 0));
    FAIL();
  } catch (const AuditPersistenceError& error) {
    EXPECT_EQ(error.errorCase(), AuditPersistenceError::Case::unsafeStorage);
  }
}

// After each rotation the log holds what its files hold: what a new owner reads back from them.
TEST(AuditLogStorage, RotationsKeepWhatTheFilesHold) {
  Chain chain;
  std::vector<AuditEntry> held;
  {
    AuditLog log(chain.base, AuditRetentionPolicy(3, 0, 2));
    for (int i = 1; i <= 11; ++i) {
      // The long fraction and the non-ASCII text are there to expose loss in encoding: the entries
      // held in memory must equal those parsed back from disk.
      log.record(AuditEntry(AuditDate{i + 0.123456789012345}, "tool", ToolTier::read, AuditPhase::completed,
                            "d\u00e9tail \u2713 " + std::to_string(i)));
      if (i == 10) {
        EXPECT_EQ(log.recent(100).size(), 7u);  // archives 4-6 and 7-9, then 10
      }
    }
    held = log.recent(100);
  }
  // Each archive takes three entries and two archives are kept. Entry 10 pushed out 1 to 3, so
  // after 11 the log holds 4 to 6, 7 to 9, 10 and 11, eight in all.
  ASSERT_EQ(held.size(), 8u);
  EXPECT_EQ(held.front().detail(), "d\u00e9tail \u2713 4");
  AuditLog reopened(chain.base, AuditRetentionPolicy(3, 0, 2));
  EXPECT_EQ(reopened.recent(100), held);
  EXPECT_FALSE(std::filesystem::exists(chain.archive(3)));
}

TEST(AuditLogStorage, WithoutArchivesAFullSegmentKeepsOnlyTheNewEntry) {
  Chain chain;
  AuditLog log(chain.base, AuditRetentionPolicy(2, 0, 0));
  // The third entry finds the segment full at two, and with no archive to move them to, entries 1
  // and 2 are lost.
  for (int i = 1; i <= 3; ++i) log.record(entry(i));
  ASSERT_EQ(log.count(), 1u);
  EXPECT_EQ(log.recent(5)[0], entry(3));
}

TEST(AuditLog, AFailedWriteLatchesAndKeepsWhatWasRecorded) {
  Chain chain;
  AuditLog log(chain.base, AuditRetentionPolicy(10, 0, 0));
  log.record(entry(1));
  std::filesystem::remove(chain.base);
  // A directory at the segment's path cannot be opened for writing even by a privileged user,
  // which a change of mode would not ensure. Entry 2 must not show up in memory after either
  // failed attempt.
  std::filesystem::create_directory(chain.base);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      log.record(entry(2));
      FAIL();
    } catch (const AuditPersistenceError& error) {
      EXPECT_EQ(error.errorCase(), AuditPersistenceError::Case::ioFailure);
    }
  }
  EXPECT_FALSE(log.isPersistent());
  EXPECT_EQ(log.recent(10), std::vector<AuditEntry>{entry(1)});
}

TEST(AuditLog, InMemoryCapRecentAndObservers) {
  // A cap of 0 still keeps one entry: after three records only entry 3 is left.
  AuditLog log(0);
  auto none = log.observeRecent(-1);
  auto two = log.observeRecent(2);
  EXPECT_EQ(*none->tryNext(), std::vector<AuditEntry>{});
  EXPECT_EQ(*two->tryNext(), std::vector<AuditEntry>{});
  for (int i = 1; i <= 3; ++i) log.record(entry(i));
  EXPECT_EQ(log.recent(5), std::vector<AuditEntry>{entry(3)});
  EXPECT_TRUE(log.recent(0).empty());
  EXPECT_TRUE(log.recent(-5).empty());
  // A consumer that did not read sees only the newest snapshot.
  EXPECT_EQ(*two->tryNext(), std::vector<AuditEntry>{entry(3)});
  EXPECT_FALSE(two->tryNext());
  // An observer with a negative limit is still sent a snapshot after records arrive, but the list
  // in it is empty.
  EXPECT_EQ(*none->tryNext(), std::vector<AuditEntry>{});
  two->cancel();
  log.record(entry(4));
  EXPECT_FALSE(two->next());
}

// A woken consumer is woken once for every snapshot it has taken, however many arrive meanwhile.
TEST(AuditLog, AWokenObserverIsWokenOnceUntilItTakesTheNewest) {
  AuditLog log(10);
  auto stream = log.observeRecent(2);
  int wakes = 0;
  stream->onDelivery([&] { ++wakes; });
  EXPECT_EQ(wakes, 1);  // the snapshot handed over at observing
  for (int i = 1; i <= 3; ++i) log.record(entry(i));
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(*stream->tryNext(), (std::vector<AuditEntry>{entry(2), entry(3)}));
  // Taking the snapshot arms the wake again. Entry 4 wakes the consumer, entry 5 only replaces the
  // waiting snapshot, so the total is 2 and the limit of two yields entries 4 and 5.
  log.record(entry(4));
  log.record(entry(5));
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(*stream->tryNext(), (std::vector<AuditEntry>{entry(4), entry(5)}));
  stream->cancel();
  log.record(entry(6));
  EXPECT_EQ(wakes, 2);
  EXPECT_FALSE(stream->tryNext());
}

TEST(AuditLog, ExportIsPrivateSortedAndNeverOverwritesTheLog) {
  Chain chain;
  AuditLog log(chain.base, AuditRetentionPolicy(10, 0, 1));
  log.record(entry(1, "connection:closed"));
  const std::string before = slurp(chain.base);
  // Archive 1 does not exist yet and is refused all the same.
  for (const auto& own : {chain.base, chain.archive(1), (chain.dir.path() / "Tamrin" / "MCP-AUDIT.JSONL").string()}) {
    SCOPED_TRACE(own);
    try {
      log.exportTo(own);
      // On a case-sensitive file system the upper-case name is a different file, so exporting
      // there may succeed. For the other two paths a return without an exception is a failure.
      if (own.find("MCP-AUDIT") == std::string::npos) ADD_FAILURE() << "exported over the log";
    } catch (const AuditPersistenceError& error) {
      EXPECT_EQ(error.errorCase(), AuditPersistenceError::Case::exportFailed);
    }
  }
  auto link = (chain.dir.path() / "link.json").string();
  std::filesystem::create_symlink(chain.base, link);
  EXPECT_THROW(log.exportTo(link), AuditPersistenceError);
  EXPECT_EQ(slurp(chain.base), before);

  auto destination = (chain.dir.path() / "export.json").string();
  log.exportTo(destination);
  EXPECT_EQ(modeOf(destination), 0600u);
  auto exported = platform::MCPValue::parse(slurp(destination));
  ASSERT_EQ(exported.size(), 1u);
  EXPECT_EQ(exported[0]["reason"], "connection:closed");
  // Pins the text form itself: keys sorted, four spaces of indent inside the object, and a whole
  // second written as 1.0.
  EXPECT_NE(slurp(destination).find("\"at\": 1.0,\n    \"detail\""), std::string::npos);
}

TEST(AuditEntry, NormalisesAndRoundTrips) {
  // Each field falls back in its own way: a time that is not finite becomes 0, a blank tool gets a
  // placeholder, a blank detail becomes empty, and a reason with capitals is replaced.
  AuditEntry odd(AuditDate{std::numeric_limits<double>::infinity()}, " \t ", ToolTier::read, AuditPhase::denied, "\n",
                 "Upper");
  EXPECT_EQ(odd.at().unixSeconds(), 0.0);
  EXPECT_EQ(odd.tool(), "unavailable");
  EXPECT_EQ(odd.detail(), "");
  EXPECT_EQ(odd.reason(), "unspecified");
  // The last valid reason has 1 + 127 = 128 characters, and the invalid list ends with 129, so the
  // two loops meet at the length limit.
  for (std::string valid : std::vector<std::string>{"consent:enabled", "a", "7", "a" + std::string(127, '-')})
    EXPECT_EQ(AuditEntry({}, "t", ToolTier::read, AuditPhase::denied, "", valid).reason(), valid);
  for (std::string invalid : std::vector<std::string>{"", ":a", "a b", std::string(129, 'a')})
    EXPECT_EQ(AuditEntry({}, "t", ToolTier::read, AuditPhase::denied, "", invalid).reason(), "unspecified");

  // A normalised entry made again from its own fields is itself: the log records entries as made.
  std::string marks;
  // Mixes a combining accent, white space, a control character and a joiner, 300 times over, so
  // that shortening and cleaning both act on the text and a second pass could expose a cut in a
  // bad place.
  for (int i = 0; i < 300; ++i) marks += "e\u0301 \t\x01\u200d";
  for (const auto& text : {marks, std::string(600, 'x'), std::string("  a \n\n b\u0301\u0301  "), std::string(" ")}) {
    const AuditEntry made({}, text, ToolTier::write, AuditPhase::allowed, text, "x y");
    EXPECT_EQ(AuditEntry(made.at(), made.tool(), made.tier(), made.phase(), made.detail(), made.reason()), made);
  }

  auto closed = auditEntryFor(AuditSystemEvent::connectionClosed, AuditDate{5});
  EXPECT_EQ(closed.phase(), AuditPhase::completed);
  EXPECT_EQ(closed.tool(), "connection");
  EXPECT_EQ(closed.detail(), "Agent connection closed.");
  EXPECT_EQ(closed.reason(), "connection:closed");
  EXPECT_EQ(AuditEntry::fromJSON(closed.toJSON()), closed);

  auto json = closed.toJSON();
  // A null reason reads as no reason and an unknown key is ignored, but a missing detail makes the
  // whole entry unreadable.
  json["reason"] = nullptr;
  json["extra"] = 1;
  EXPECT_EQ(AuditEntry::fromJSON(json)->reason(), std::nullopt);
  json.erase("detail");
  EXPECT_FALSE(AuditEntry::fromJSON(json));
  EXPECT_FALSE(entry(1).toJSON().contains("reason"));
}

TEST(AuditRetentionPolicy, Clamps) {
  AuditRetentionPolicy low(0, 100, -3);
  EXPECT_EQ(low, AuditRetentionPolicy(1, 16384, 0));
  EXPECT_EQ(low.maximumEntriesPerFile(), 1);
  EXPECT_EQ(low.maximumFileBytes(), 16384);
  AuditRetentionPolicy high(10, 20000, 99);
  EXPECT_EQ(high.rotatedFileCount(), 16);
  // A live file and one archive at LLONG_MAX entries each would overflow when added up, so the
  // total stops at LLONG_MAX.
  EXPECT_EQ(AuditRetentionPolicy(LLONG_MAX, 0, 1).maximumRetainedEntries(), LLONG_MAX);
}
