// The editor as the desktop meets it: the self-check's arming, and an install into a private
// prefix as the desktop reads it (entries, document type, opening a document from the file
// manager hands it to the running editor).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

#include "Engine/Document/VideoProject.h"
#include "Support/ChildProcess.h"
#include "Support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using tamrin::test::BackgroundProcess;
using tamrin::test::EnvironmentChanges;
using tamrin::test::runProcess;

// A missing or unreadable file gives an empty string rather than an error, so a caller can poll a
// file that another process has yet to write.
std::string readAll(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits for something an external process does, within a generous bound.
template <class Condition>
bool eventually(Condition condition) {
  // The steady clock keeps the bound true when the wall clock is set meanwhile. The condition is
  // tested before the deadline, so it runs at least once and a late success still counts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A tool of the desktop, found on the search path as a shell would.
std::string tool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  // The loop takes one folder per round. For "/usr/bin:/bin" the first colon is at 8, so the next
  // round starts at 9, finds no colon, and std::min turns npos into the length 13. The start then
  // becomes 14, past the end, which stops the loop.
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  // With no match the bare name goes back, so the failure shows up where the caller runs it.
  return name;
}

EnvironmentChanges privateSession(const tamrin::test::TempDir& home) {
  fs::create_directories(home / "runtime");
  // The permissions are replaced, not added to: group and others lose all access, as the XDG base
  // directory specification demands of a runtime folder. Only this folder is created here; the
  // data, cache and config folders are merely named.
  fs::permissions(home / "runtime", fs::perms::owner_all);
  return {{"XDG_RUNTIME_DIR", (home / "runtime").string()},
          {"XDG_DATA_HOME", (home / "data").string()},
          {"XDG_CACHE_HOME", (home / "cache").string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"QT_QPA_PLATFORM", "offscreen"},
          {"TAMRIN_RESOURCES_DIR", std::nullopt}};
}

// The armed run must end by itself, so it goes through runProcess. The near misses "true" and "01"
// must leave an ordinary editor running, so they start in the background and are ended by a
// signal.
TEST(SelfCheck, OnlyExactlyOneArmsIt) {
  const std::string tamrin = (tamrin::test::buildDir() / "tamrin").string();
  {
    tamrin::test::TempDir home("tamrin-smoke");
    auto environment = privateSession(home);
    environment["TAMRIN_L10N_SMOKE"] = "1";
    const auto result = runProcess({tamrin}, environment);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(result.out.rfind("L10N_SMOKE ", 0), 0u) << result.out;
    EXPECT_FALSE(fs::exists(home / "data" / "Tamrin")) << "the armed check made the recents folder";
  }
  for (const char* value : {"true", "01"}) {
    SCOPED_TRACE(value);
    tamrin::test::TempDir home("tamrin-smoke");
    auto environment = privateSession(home);
    environment["TAMRIN_L10N_SMOKE"] = value;
    BackgroundProcess editor({tamrin}, environment);
    // The editor starts as usual: its folder appears, and a SIGTERM ends it cleanly.
    ASSERT_TRUE(eventually([&] { return fs::exists(home / "runtime" / "tamrin" / "open-documents.sock"); }));
    // This is the same folder that the armed run must not create, which shows that its absence
    // there means something. Waiting for it also keeps the signal from arriving in the middle of
    // startup.
    EXPECT_TRUE(eventually([&] { return fs::exists(home / "data" / "Tamrin"); }));
    editor.signal(SIGTERM);
    int endedBy = 0;
    EXPECT_EQ(editor.wait(&endedBy), 0);
    // Together with the exit code this tells a normal return from a death by SIGTERM, whose
    // default action would kill the process.
    EXPECT_EQ(endedBy, 0);
  }
}

TEST(Install, TheDesktopKnowsTheDocumentTypeAndHandsDocumentsToTheRunningEditor) {
  tamrin::test::TempDir home("tamrin-install");
  const fs::path prefix = home / "prefix";
  const auto install =
      runProcess({tool("cmake"), "--install", tamrin::test::buildDir().string(), "--prefix", prefix.string()});
  ASSERT_EQ(install.exitCode, 0) << install.err;
  for (const char* entry : {"com.velka.tamrin.desktop", "com.velka.tamrin.url-handler.desktop"}) {
    const auto validated = runProcess({tool("desktop-file-validate"), (prefix / "share" / "applications" / entry).string()});
    EXPECT_EQ(validated.exitCode, 0) << entry << ": " << validated.out << validated.err;
  }
  EXPECT_TRUE(fs::exists(prefix / "bin" / "tamrin"));
  EXPECT_TRUE(fs::exists(prefix / "bin" / "velka-mcp-bridge"));
  EXPECT_TRUE(fs::exists(prefix / "share" / "tamrin" / "Tamrin_Tamrin.bundle"));
  // The type is installed as a description, and this tool compiles the database that lookups read.
  // It has to run before gio is asked about the document.
  const auto mime = runProcess({tool("update-mime-database"), (prefix / "share" / "mime").string()});
  ASSERT_EQ(mime.exitCode, 0) << mime.err;

  auto environment = privateSession(home);
  // The prefix comes first so that its entries and document type are found, while /usr/share still
  // supplies the system's own.
  environment["XDG_DATA_DIRS"] = (prefix / "share").string() + ":/usr/share";
  environment["PATH"] = (prefix / "bin").string() + ":/usr/bin:/bin";
  // An ofstream creates no folders, and privateSession only names this one, so without this line
  // the defaults file would silently not be written.
  fs::create_directories(home / "config");
  std::ofstream(home / "config" / "mimeapps.list")
      << "[Default Applications]\napplication/x-tamrin-project+json=com.velka.tamrin.desktop\n";

  // A name with a space and a quote arrives as one argument.
  const fs::path document = home / "my \"cut\" x.tamrin";
  tamrin::VideoProject project;
  project.name = "handed over";
  // The temporary stream closes at the end of the statement, so the whole project is on disk
  // before gio looks at it.
  std::ofstream(document) << project.encodedData();
  const auto info = runProcess({tool("gio"), "info", "-a", "standard::content-type", document.string()}, environment);
  EXPECT_NE(info.out.find("application/x-tamrin-project+json"), std::string::npos) << info.out << info.err;

  // The installed editor runs; the file manager's "open" of the document reaches it.
  BackgroundProcess editor({(prefix / "bin" / "tamrin").string()}, environment);
  ASSERT_TRUE(eventually([&] { return fs::exists(home / "runtime" / "tamrin" / "open-documents.sock"); }));
  // The open runs in the editor's own environment, because both sides must see the same runtime
  // folder to meet at its socket.
  const auto opened = runProcess({tool("gio"), "open", document.string()}, environment, std::chrono::seconds(30));
  EXPECT_EQ(opened.exitCode, 0) << opened.err;
  const fs::path recents = home / "data" / "Tamrin" / "recents.json";
  // JSON puts a backslash before each quote in a string, so the text searched for holds the
  // backslashes too, unlike the file's real name.
  EXPECT_TRUE(eventually([&] { return readAll(recents).find("my \\\"cut\\\" x.tamrin") != std::string::npos; }))
      << readAll(recents);
  editor.signal(SIGTERM);
  EXPECT_EQ(editor.wait(), 0);
}

}  // namespace
