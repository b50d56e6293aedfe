#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Support/ChildProcess.h"
#include "Support/TempDir.h"
#include "VelkaUpdate/TestHTTPSServer.h"

namespace velka {
namespace {

std::string child() { return (tamrin::test::buildDir() / "tests" / "velka_quit_after_sign_out").string(); }

// Quitting right after a sign-out, while its revocation waits for a service that never answers:
// the process ends with its own status, not in the TLS library's exit handler, both when the
// revocation ends by its own time-out within the exit grace and when the grace cuts it off. The
// exit races the start of the transfer, so each way is run many times.
TEST(QuitAfterSignOut, EndsCleanlyWhileTheRevocationIsInFlight) {
  test::TestHTTPSServer server;
  server.route("POST", "/auth/v1/logout?scope=local", {204, "", std::chrono::seconds(60)});
  struct Case {
    const char* timeoutScale;  // 0.02: the 5 s revocation gives up after 100 ms
    std::optional<const char*> exitGraceMs;
  };
  const Case cases[] = {{"0.02", std::nullopt}, {"1", "0"}, {"1", "20"}};
  for (const auto& c : cases) {
    std::vector<std::string> argv{child(), server.certificateAuthorityFile().string(), server.baseURL(), c.timeoutScale};
    if (c.exitGraceMs) argv.push_back(*c.exitGraceMs);
    for (int run = 0; run < 15; ++run) {
      const auto result = tamrin::test::runProcess(argv, {}, std::chrono::seconds(30));
      ASSERT_EQ(result.signal, 0) << "scale " << c.timeoutScale << ", run " << run << ": " << result.err;
      ASSERT_EQ(result.exitCode, 0) << "scale " << c.timeoutScale << ", run " << run << ": " << result.err;
    }
  }
}

}  // namespace
}  // namespace velka
