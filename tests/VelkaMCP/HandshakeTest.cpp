/*
 * Covers the files by which a local server session is found and guarded: the token, the handshake
 * record, the session lock and the clean-up of stale leftovers. The tests work on real files in a
 * temporary directory and alter content, mode, age or name to see which ones are accepted. Files
 * that do not match what the code itself would have left are refused or kept in place, and several
 * tests check that they were not changed.
 */
#include "Support/TempDir.h"
#include "VelkaMCP/Transport/MCPBridgeHandshake.h"
#include "VelkaMCP/Transport/MCPLocalServerSession.h"
#include "VelkaMCP/Transport/SessionToken.h"

#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

using namespace velka;

namespace {

// Lists hidden names too, so a leftover temporary file shows up in a comparison. Sorting is needed
// because directory iteration has no fixed order.
std::vector<std::string> leaves(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(SessionToken, IsFreshHexAndComparesExactly) {
  auto a = SessionToken::generate();
  EXPECT_NE(a, SessionToken::generate());
  EXPECT_TRUE(std::regex_match(a.hex(), std::regex("[0-9a-f]{64}")));
  EXPECT_TRUE(a.matches(a.hex()));
  // A token still carrying its line ending must not match, so a reader has to strip the ending
  // first.
  EXPECT_FALSE(a.matches(a.hex() + "\n"));
  EXPECT_FALSE(a.matches(a.hex() + "\r"));
  std::string upper = a.hex();
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  // A token made only of digits would be unchanged by upper-casing and would rightly match, hence
  // the condition.
  if (upper != a.hex()) {
    EXPECT_FALSE(a.matches(upper));
  }
  EXPECT_TRUE(SessionToken("").matches(""));
}

TEST(MCPBridgeHandshake, PublishesPrivatelyAndNeverReplacesWithTheLivePreset) {
  tamrin::test::TempDir dir{"tamrin-hs"};
  auto path = (dir.path() / "Tamrin" / "mcp-handshake.json").string();
  MCPBridgeHandshake handshake{"/x/mcp.sock", "abc"};
  auto ownership = handshake.publish(path);
  EXPECT_EQ(MCPBridgeHandshake::read(path), handshake);
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(leaves(dir.path() / "Tamrin"), std::vector<std::string>{"mcp-handshake.json"});
  try {
    // publish() fails with EEXIST when a record is present and leaves both the record and the
    // folder as they were. write() further down is the call that replaces.
    MCPBridgeHandshake{"/y", "z"}.publish(path);
    FAIL();
  } catch (const UnixSocketError& error) {
    EXPECT_EQ(error.operation(), "publish handshake");
    EXPECT_EQ(error.number(), EEXIST);
  }
  EXPECT_EQ(MCPBridgeHandshake::read(path), handshake);
  EXPECT_EQ(leaves(dir.path() / "Tamrin"), std::vector<std::string>{"mcp-handshake.json"});
  MCPBridgeHandshake{"/y", "z"}.write(path);
  EXPECT_EQ(MCPBridgeHandshake::read(path).token, "z");
  ownership.removeIfMatching();  // a replaced file is not ours any more
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(MCPBridgeHandshake, FailedSyncLeavesNothingAndALinkedDirectoryIsRefused) {
  tamrin::test::TempDir dir{"tamrin-hs"};
  auto path = (dir.path() / "Tamrin" / "mcp-handshake.json").string();
  auto calls = MCPBridgeHandshakeSystemCalls::live();
  // Only the sync step is swapped for one that fails with EIO; the other calls stay real. The
  // folder must end up empty, with neither the record nor a temporary file in it.
  calls.sync = [](int) {
    errno = EIO;
    return -1;
  };
  MCPBridgeHandshake record{"/s", "t"};
  EXPECT_THROW(record.publish(path, calls), UnixSocketError);
  EXPECT_TRUE(leaves(dir.path() / "Tamrin").empty());

  // The link leads to the very folder used above, so the refusal is due to the link and not to the
  // place it points to.
  std::filesystem::create_symlink(dir.path() / "Tamrin", dir.path() / "link");
  EXPECT_ANY_THROW(record.publish((dir.path() / "link" / "mcp-handshake.json").string()));
  EXPECT_TRUE(leaves(dir.path() / "Tamrin").empty());

  auto ownership = record.publish(path);
  ::chmod(path.c_str(), 0644);
  // The content is still the published one, but the changed mode is enough for the file not to
  // count as a match, so it is left in place.
  ownership.removeIfMatching();
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(EndpointSessionLock, RefusesAnUnexpectedLockFileWithoutRepairingIt) {
  tamrin::test::TempDir dir{"tamrin-lock"};
  MCPLocalEndpointPaths paths((dir.path() / "Tamrin").string());
  auto held = EndpointSessionLock::acquire(paths.sessionLockPath);
  EXPECT_THROW(EndpointSessionLock::acquire(paths.sessionLockPath), MCPLocalEndpointError);
  held.reset();
  // The lock taken here is dropped at the end of the statement, so the failures below come from
  // the state of the file and not from a holder.
  EXPECT_NO_THROW(EndpointSessionLock::acquire(paths.sessionLockPath));

  ::chmod(paths.sessionLockPath.c_str(), 0644);
  try {
    EndpointSessionLock::acquire(paths.sessionLockPath);
    FAIL();
  } catch (const MCPLocalEndpointError& error) {
    EXPECT_EQ(std::string(error.what()), "refusing unsafe local MCP endpoint " + paths.sessionLockPath +
                                             ": endpoint permissions are not 600: " + paths.sessionLockPath);
  }
  ::chmod(paths.sessionLockPath.c_str(), 0600);
  // The mode was put back to 600 first, which leaves the content as the only thing wrong. The size
  // check at the end shows that the refused file was not emptied.
  std::ofstream(paths.sessionLockPath) << "x";
  try {
    EndpointSessionLock::acquire(paths.sessionLockPath);
    FAIL();
  } catch (const MCPLocalEndpointError& error) {
    EXPECT_NE(std::string(error.what()).find("session lock is not empty"), std::string::npos);
  }
  EXPECT_EQ(std::filesystem::file_size(paths.sessionLockPath), 1u);
}

TEST(EndpointReaper, ForeignHandshakesStayAndOnlyOldCanonicalTemporariesGo) {
  tamrin::test::TempDir dir{"tamrin-reap"};
  MCPLocalEndpointPaths paths((dir.path() / "Tamrin").string());
  MCPBridgeHandshake{"/elsewhere/mcp.sock", "t"}.write(paths.handshakePath);
  try {
    MCPLocalServerSession::reapStale(paths);
    FAIL();
  } catch (const MCPLocalEndpointError& error) {
    EXPECT_EQ(std::string(error.what()),
              "refusing unsafe local MCP endpoint " + paths.handshakePath + ": handshake socket path mismatch");
  }
  EXPECT_TRUE(std::filesystem::exists(paths.handshakePath));
  // The foreign record stops the reaper with an exception, so it has to go before the second run
  // can reach the temporaries.
  std::filesystem::remove(paths.handshakePath);

  // Sets the mode explicitly so the umask has no say, and sets the times last because writing the
  // file would renew them.
  auto temporary = [&](const std::string& uuid, int ageHours, mode_t mode) {
    auto file = paths.applicationSupportDirectory + "/.mcp-handshake.json." + uuid + ".tmp";
    std::ofstream(file) << "{}";
    ::chmod(file.c_str(), mode);
    auto when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - std::chrono::hours(ageHours));
    utimbuf times{when, when};
    ::utime(file.c_str(), &times);
    return file;
  };
  auto old = temporary("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", 25, 0600);
  // Each of the next three differs from the first in one respect: 23 hours instead of 25, mode
  // 0640 instead of 0600, and a lower-case identifier. Any one of these is enough to keep the
  // file, and the age limit lies between 23 and 25 hours.
  auto young = temporary("0A21E1F8-C36C-495A-93FC-0C247A3E6E5F", 23, 0600);
  auto shared = temporary("1B21E1F8-C36C-495A-93FC-0C247A3E6E5F", 25, 0640);
  auto lower = temporary("e621e1f8-c36c-495a-93fc-0c247a3e6e5f", 25, 0600);
  EXPECT_EQ(MCPLocalServerSession::reapStale(paths), MCPLocalServerSession::ReapResult::reaped);
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(young));
  EXPECT_TRUE(std::filesystem::exists(shared));
  EXPECT_TRUE(std::filesystem::exists(lower));
}
