#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Net/URLSession.h"
#include "Support/TempDir.h"

namespace velka::test {

// An HTTPS server on the loopback interface with a certificate made for it (signed by a test
// authority that only this server's sessions trust). It records every request and answers each
// route with whatever status, body and delay the test sets.
class TestHTTPSServer {
 public:
  struct Request {
    std::string method;
    std::string target;  // path and query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::string> header(std::string_view name) const;
  };
  struct Reply {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
    // Sent after the standard ones (a redirect's "Location").
    std::vector<std::pair<std::string, std::string>> headers = {};
  };
  using Handler = std::function<Reply(const Request&)>;

  TestHTTPSServer();
  ~TestHTTPSServer();
  TestHTTPSServer(const TestHTTPSServer&) = delete;
  TestHTTPSServer& operator=(const TestHTTPSServer&) = delete;

  // "https://127.0.0.1:<port>".
  std::string baseURL() const;
  // "https://account.velka.test": a bare origin that this server's sessions reach it by.
  static constexpr const char* originURL = "https://account.velka.test";
  const std::filesystem::path& certificateAuthorityFile() const { return caFile_; }
  // A session that trusts only this server's authority; time-outs multiplied by `timeoutScale`.
  std::shared_ptr<platform::URLSession> session(double timeoutScale = 1.0) const;

  // Answers "METHOD target" (the target with its query); unrouted requests get 404.
  void route(const std::string& method, const std::string& target, Handler handler);
  void route(const std::string& method, const std::string& target, Reply reply);
  // Answers "METHOD path" whatever its query, where no exact route matches.
  void routePath(const std::string& method, const std::string& path, Handler handler);

  std::vector<Request> requests() const;
  std::vector<Request> requestsTo(const std::string& method, const std::string& target) const;
  // Waits (real time, bounded) until `count` requests to that route have been recorded.
  bool waitForRequests(const std::string& method, const std::string& target, std::size_t count,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  void acceptLoop();
  void serve(int socket);

  tamrin::test::TempDir folder_{"velka-https"};
  std::filesystem::path caFile_;
  struct TLS;
  std::unique_ptr<TLS> tls_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::vector<std::thread> connections_;
  std::vector<Request> requests_;
  std::map<std::string, Handler> routes_;
  std::map<std::string, Handler> pathRoutes_;
};

}  // namespace velka::test
