// Signing in through the browser as the desktop does it, in private XDG folders: the installed
// scheme handler, a test browser whose script follows the authorize page with curl and opens
// the redirect with `gio open`, and this process as the running editor waiting for it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <variant>

#include "App/DocumentHandOver.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Net/URLComponents.h"
#include "Platform/WebAuth/WebAuthCallbacks.h"
#include "Support/ChildProcess.h"
#include "Support/TempDir.h"
#include "VelkaUpdate/AuthTestSupport.h"
#include "VelkaUpdate/VelkaAuth.h"
#include "VelkaUpdate/VelkaLoginFlow.h"

namespace {

namespace fs = std::filesystem;
using tamrin::test::runProcess;

// Runs a whole browser sign-in across real processes and then replays its redirect to show that it
// works only once. An install into a temporary prefix supplies the scheme handler, and private XDG
// settings make a shell script the https browser. The login flow opens the authorize page, the
// script passes the answer to the handler, and the hand-over socket brings it back to this
// process. There the callback is delivered to the waiting flow, which exchanges the code for a
// session. The environment must be complete before the first desktop lookup.
void writeExecutable(const fs::path& file, const std::string& text) {
  std::ofstream(file) << text;
  fs::permissions(file, fs::perms::owner_all);
}

// GIO reads its folders once per process: the case runs alone, in a session of its own
// (tests/CMakeLists.txt starts it with TAMRIN_BROWSER_SESSION=1).
TEST(BrowserSignIn, TheRedirectSignsTheRunningEditorInOnce) {
  const char* armed = std::getenv("TAMRIN_BROWSER_SESSION");
  if (!armed || std::string(armed) != "1") GTEST_SKIP() << "runs in its own session";

  tamrin::test::TempDir home("tamrin-browser");
  const fs::path prefix = home / "prefix";
  // The handler is taken from a real install, so its desktop entry and command are tested as they
  // would be on a user's machine.
  const auto install =
      runProcess({"/usr/bin/cmake", "--install", tamrin::test::buildDir().string(), "--prefix", prefix.string()});
  ASSERT_EQ(install.exitCode, 0) << install.err;

  velka::test::TestHTTPSServer server;
  // Takes what follows the last colon, so a base URL ending in :8443 gives 8443.
  const std::string port = server.baseURL().substr(server.baseURL().rfind(':') + 1);
  std::mutex mutex;
  std::string redirect;
  // The authorize page sends the browser straight back with a code.
  server.routePath("GET", "/auth/v1/authorize", [&](const velka::test::TestHTTPSServer::Request& request) {
    // The request target holds only path and query, so a scheme and host are put in front to make
    // it parse as a full URL.
    const auto url = platform::URLComponents::parse("https://account.velka.test" + request.target);
    std::string back;
    for (const auto& item : url->queryItems().value_or(std::vector<platform::URLQueryItem>{})) {
      // The code is joined with an ampersand, which relies on redirect_to already carrying a
      // query.
      if (item.name == "redirect_to") back = *item.value + "&code=the-code";
    }
    std::lock_guard lock(mutex);
    redirect = back;
    return velka::test::TestHTTPSServer::Reply{302, "", {}, {{"Location", back}}};
  });
  // The flow offers providers from this answer, so google must be on here for the wait on
  // socialProviders to end.
  server.route("GET", "/auth/v1/settings", {200, R"({"external":{"google":true}})"});
  server.route("POST", "/auth/v1/token?grant_type=pkce", {200, velka::test::socialExchangeJSON(true)});
  server.route("GET", "/auth/v1/user", {200, velka::test::socialUserJSON(true)});

  // The private desktop: the installed entries, a browser of our own for https, both defaults.
  const fs::path data = home / "data";
  const fs::path config = home / "config";
  const fs::path runtime = home / "runtime";
  fs::create_directories(data / "applications");
  fs::create_directories(config);
  fs::create_directories(runtime);
  // The XDG rules ask for a runtime folder that only its owner can access.
  fs::permissions(runtime, fs::perms::owner_all);
  const fs::path browser = home / "browser.sh";
  // Without -L curl does not follow the 302 but prints its target, which gio then opens through
  // the tamrin scheme. The --connect-to option sends the account host to the loopback port while
  // the certificate is still checked against the host name.
  writeExecutable(browser, "#!/bin/sh\nlocation=$(/usr/bin/curl -s --cacert '" + server.certificateAuthorityFile().string() +
                               "' --connect-to account.velka.test:443:127.0.0.1:" + port +
                               " -o /dev/null -w '%{redirect_url}' \"$1\")\nexec /usr/bin/gio open \"$location\"\n");
  std::ofstream(data / "applications" / "test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=\"" << browser.string()
      << "\" %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
  // Naming both defaults keeps the choice of handler from depending on the order in which entries
  // are found.
  std::ofstream(config / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n"
                                             "x-scheme-handler/tamrin=com.velka.tamrin.url-handler.desktop\n";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // Only the prefix is listed, so handlers installed on the machine cannot answer instead.
  setenv("XDG_DATA_DIRS", (prefix / "share").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("PATH", ((prefix / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  // This process is the running editor: its hand-over socket takes the redirect.
  auto claimed = tamrin::DocumentHandOver::claim({}, tamrin::DocumentHandOver::defaultSocketPath());
  auto& editor = std::get<std::unique_ptr<tamrin::DocumentHandOver>>(claimed);
  // handedOver counts each callback that arrives, taken only those that a waiting sign-in
  // accepted; the replay needs both to tell "arrived" from "used".
  std::atomic<int> handedOver{0};
  std::atomic<int> taken{0};
  editor->setCallbackReceiver([&](std::string url) {
    // taken is raised before handedOver, so once the test sees the second arrival, the value of
    // taken is already final.
    if (platform::WebAuthCallbacks::shared().deliver(url)) ++taken;
    ++handedOver;
  });
  editor->start([](std::vector<fs::path>) { ADD_FAILURE() << "a callback was taken for documents"; });

  platform::ManualMainActor main;
  // Main-actor work now runs only while the test pumps it with runUntil() or runUntilIdle(), so it
  // stays on this thread and in a known order.
  platform::MainActor::setShared(&main);
  velka::VelkaAuth auth({velka::test::TestHTTPSServer::originURL, velka::test::kPublishableKey},
                        "com.velka.tamrin.account", server.session(), std::make_shared<velka::test::MemorySessionStorage>(),
                        velka::VelkaAuth::systemNow, main);
  {
    auto flow = velka::VelkaLoginFlow::make(
        auth, velka::VelkaAuthFlow::signIn,
        std::make_shared<velka::VelkaWebAuthenticationSession>(
            [] { return std::optional<std::string>("sheet"); }, velka::VelkaWebAuthenticationSession::defaultMakeSession(),
            velka::VelkaWebAuthenticationSession::defaultStartSession(), main));
    flow->loadSocialProviders();
    // Sign-in starts only after the provider list has loaded, as it would for someone choosing
    // from the sheet.
    ASSERT_TRUE(main.runUntil([&] { return !flow->socialProviders->empty(); }, std::chrono::seconds(20)));
    int successes = 0;
    flow->signIn(velka::VelkaSocialProvider::google, [&] { ++successes; });
    ASSERT_TRUE(main.runUntil([&] { return successes == 1; }, std::chrono::seconds(60)))
        << "phase " << flow->phase->value.index() << " " << flow->errorText->value_or("");
    EXPECT_TRUE(auth.isSignedIn().value());
    EXPECT_EQ(taken.load(), 1);
  }

  // The same redirect again reaches the editor and changes nothing.
  std::string again;
  {
    // The server's handler writes redirect under the same mutex, so the copy is taken under it
    // too.
    std::lock_guard lock(mutex);
    again = redirect;
  }
  const auto reopened = runProcess({"/usr/bin/gio", "open", again}, {}, std::chrono::seconds(30));
  EXPECT_EQ(reopened.exitCode, 0) << reopened.err;
  // Waiting for the second arrival proves that the replay got here; without it, an unchanged taken
  // could just mean that it was still on its way.
  ASSERT_TRUE(main.runUntil([&] { return handedOver.load() == 2; }, std::chrono::seconds(30)));
  main.runUntilIdle();
  EXPECT_EQ(taken.load(), 1);
  // One token request in total: the replayed code was not exchanged a second time.
  EXPECT_EQ(server.requestsTo("POST", "/auth/v1/token?grant_type=pkce").size(), 1u);
  EXPECT_TRUE(auth.isSignedIn().value());
  // The receiver refers to local counters, so the editor stops before they go.
  editor->stop();
  // The shared pointer is cleared because main is a local object and is about to be destroyed.
  platform::MainActor::setShared(nullptr);
}

}  // namespace
