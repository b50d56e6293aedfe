/*
 * Tests the HTTPS client against a loopback server that records what arrives, and the URL parser
 * on plain strings. Sessions come from server.session(), which brings the trust in the test
 * authority; a default session lacks it and serves as the untrusting case. Expected failures are
 * compared by NetError code through failureCode, while the cancellation test runs its transfer
 * detached and gets the outcome back through a promise.
 */
#include <gtest/gtest.h>

#include "Platform/Concurrency/Task.h"
#include "Platform/Net/URLComponents.h"
#include "VelkaUpdate/TestHTTPSServer.h"

namespace velka {
namespace {

using platform::NetError;
using platform::URLComponents;

// An exception of another type passes through and fails the test. The final return value is only a
// filler, as the failure has been recorded by then.
NetError::Code failureCode(const platform::URLSession& session, const platform::URLRequest& request,
                           const platform::CancellationToken* cancel = nullptr) {
  try {
    session.send(request, cancel);
  } catch (const NetError& error) {
    return error.code();
  }
  ADD_FAILURE() << "the request succeeded";
  return NetError::Code::networkFailure;
}

platform::URLRequest get(const std::string& url) {
  platform::URLRequest request;
  request.url = url;
  return request;
}

TEST(URLSession, SpeaksHTTPSToATrustedPeerAndRecordsWhatWasSent) {
  test::TestHTTPSServer server;
  server.route("PUT", "/thing?x=1", {201, R"({"ok":true})"});
  platform::URLRequest request = get(server.baseURL() + "/thing?x=1");
  request.method = "PUT";
  request.headers = {{"Content-Type", "application/json"}, {"apikey", "k"}};
  request.body = R"({"a":1})";
  const auto response = server.session()->send(request);
  EXPECT_EQ(response.statusCode, 201);
  EXPECT_EQ(response.body, R"({"ok":true})");
  const auto seen = server.requestsTo("PUT", "/thing?x=1");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, R"({"a":1})");
  EXPECT_EQ(seen[0].header("apikey"), "k");
  // The server reads the body without ever sending "100 Continue", so a client that asked for it
  // would wait in vain.
  EXPECT_FALSE(seen[0].header("Expect"));
}

TEST(URLSession, RefusesWhatIsNotASafeExchange) {
  test::TestHTTPSServer server;
  // 1,048,577 bytes, a single byte over 1 MiB.
  server.route("GET", "/big", {200, std::string(1024 * 1024 + 1, 'x')});
  // Five times the scaled time-out of 300 ms, so the client gives up well before the answer.
  server.route("GET", "/slow", {200, "{}", std::chrono::milliseconds(1500)});
  const auto session = server.session(0.005);  // 60 s time-outs become 300 ms
  // Without the test authority the peer's certificate is not trusted.
  EXPECT_EQ(failureCode(platform::URLSession(), get(server.baseURL() + "/big")), NetError::Code::secureConnectionFailed);
  EXPECT_EQ(failureCode(*session, get("http://127.0.0.1:1/")), NetError::Code::unsupportedURL);
  EXPECT_EQ(failureCode(*session, get(server.baseURL() + "/big")), NetError::Code::responseTooLarge);
  EXPECT_EQ(failureCode(*session, get(server.baseURL() + "/slow")), NetError::Code::timedOut);
  platform::URLRequest injected = get(server.baseURL() + "/big");
  // The line break would turn one header value into two header lines; the request is refused with
  // badURL.
  injected.headers = {{"apikey", "k\r\nX-Evil: 1"}};
  EXPECT_EQ(failureCode(*session, injected), NetError::Code::badURL);
  platform::CancellationToken cancel;
  // Cancelled before sending, so the call must notice a token that is already set.
  cancel.cancel();
  EXPECT_EQ(failureCode(*session, get(server.baseURL() + "/big"), &cancel), NetError::Code::cancelled);
}

TEST(URLSession, CancellingTheTaskAbortsTheTransfer) {
  test::TestHTTPSServer server;
  // Far longer than the 5 seconds allowed below, so ending in time can only come from the
  // cancellation.
  server.route("GET", "/slow", {200, "{}", std::chrono::seconds(20)});
  platform::CancellationToken cancel;
  auto task = platform::URLSession::data(server.session(), get(server.baseURL() + "/slow")).withCancellation(cancel);
  std::promise<std::exception_ptr> ended;
  platform::detail::runDetached(std::move(task), [&ended](platform::Outcome<platform::HTTPURLResponse> outcome) {
    ended.set_value(outcome.error());
  });
  // Waits until the server has recorded the request, so the cancellation hits a transfer in
  // progress and not one yet to start.
  ASSERT_TRUE(server.waitForRequests("GET", "/slow", 1));
  const auto started = std::chrono::steady_clock::now();
  cancel.cancel();
  auto future = ended.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  try {
    // Rethrown because an exception_ptr reveals its type only through a catch.
    std::rethrow_exception(future.get());
  } catch (const NetError& error) {
    EXPECT_EQ(error.code(), NetError::Code::cancelled);
  } catch (...) {
    ADD_FAILURE() << "another error";
  }
}

TEST(URLComponents, SplitsWithoutNormalising) {
  const auto bare = URLComponents::parse("https://account.example.com");
  ASSERT_TRUE(bare);
  // A missing path and "/" stay distinct.
  EXPECT_EQ(bare->path, "");
  EXPECT_EQ(URLComponents::parse("https://account.example.com/")->path, "/");
  const auto full = URLComponents::parse("tamrin://user:pw@oauth:8080/callback?state=S&code=C%20D#frag");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->scheme, "tamrin");
  EXPECT_EQ(full->user, "user");
  EXPECT_EQ(full->password, "pw");
  EXPECT_EQ(full->host, "oauth");
  EXPECT_EQ(full->port, "8080");
  EXPECT_EQ(full->fragment, "frag");
  // Items keep their order and are percent-decoded: "C%20D" becomes "C D".
  EXPECT_EQ(full->queryItems(), (std::vector<platform::URLQueryItem>{{"state", "S"}, {"code", "C D"}}));
  // In turn: no scheme, a space in the path, a malformed escape, a scheme starting with a digit, a
  // relative reference and a control character.
  for (const char* bad : {"no scheme", "https://host/a b", "https://host/%zz", "1http://host", "/relative", "https://h\x01"}) {
    EXPECT_FALSE(URLComponents::parse(bad)) << bad;
  }
}

}  // namespace
}  // namespace velka
