#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Concurrency/Task.h"

// HTTP over libcurl, the stand-in for the platform's URL session. Only https is spoken, the
// peer's certificate and host name are always checked, redirects are not followed, every
// request has a total time-out, and a response body larger than the session's cap fails the
// request instead of filling memory. Every failure is a NetError. No transfer outlives the
// process's exit handlers: the TLS library tears down at exit, under any transfer still inside it.

namespace platform {

class NetError : public std::runtime_error {
 public:
  enum class Code {
    badURL,                  // the text is not a URL
    unsupportedURL,          // a scheme other than https
    cannotConnect,           // no route, refused, name not resolved
    timedOut,
    secureConnectionFailed,  // TLS handshake or certificate check failed
    responseTooLarge,
    cancelled,
    networkFailure,          // anything else on the wire
  };

  NetError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
  Code code() const { return code_; }

 private:
  Code code_;
};

struct HTTPHeader {
  std::string name;
  std::string value;
  bool operator==(const HTTPHeader&) const = default;
};

struct URLRequest {
  std::string url;
  std::string method = "GET";
  // Sent in this order.
  std::vector<HTTPHeader> headers;
  std::optional<std::string> body;
  std::chrono::milliseconds timeout = std::chrono::seconds(60);

  // Replaces a header of that name (compared without case) or appends it.
  void setValue(std::string_view name, std::string value);
  std::optional<std::string> value(std::string_view name) const;
};

struct HTTPURLResponse {
  long statusCode = -1;
  std::vector<HTTPHeader> headers;
  std::string body;
};

class URLSession {
 public:
  struct Configuration {
    // A PEM file of the only certificate authorities to trust; the system's store when absent.
    std::optional<std::filesystem::path> trustedCertificates;
    std::size_t maximumResponseBytes = 1024 * 1024;
    // Multiplies every request's time-out (tests shorten them instead of waiting them out).
    double timeoutScale = 1.0;
    // Connects "host:port" to another "host:port" ("account.example:443:127.0.0.1:8443"), the
    // name still being the one the certificate must carry.
    std::vector<std::string> connectTo;
  };

  URLSession();
  explicit URLSession(Configuration configuration);

  // The process's session with the default configuration.
  static std::shared_ptr<URLSession> shared();

  const Configuration& configuration() const { return configuration_; }

  // Sends the request and waits for the whole answer, on the calling thread. `cancel`, when
  // given, aborts the transfer (NetError cancelled) as soon as it is cancelled.
  HTTPURLResponse send(const URLRequest& request, const CancellationToken* cancel = nullptr) const;

  // Streams the body to `sink` instead of keeping it (the response's body stays empty), with the
  // status of the answer it belongs to; `limit` caps the body in place of the session's cap. A
  // sink that returns false stops the transfer (NetError networkFailure).
  using BodySink = std::function<bool(long status, std::string_view chunk)>;
  HTTPURLResponse send(const URLRequest& request, const BodySink& sink, std::uint64_t limit,
                       const CancellationToken* cancel = nullptr) const;

  // The same, run on the network threads; the task continues on one of them. Cancelling the
  // task aborts the transfer. The task keeps the session alive.
  static Task<HTTPURLResponse> data(std::shared_ptr<const URLSession> session, URLRequest request);

  // For the end of the process: waits up to `grace` for the transfers in flight (and the network
  // threads' jobs) to end, then aborts the rest, refuses new ones and waits for them to unwind.
  // True when nothing is left running. Runs by itself at exit with kExitGrace, before the TLS
  // library's own exit handler; the application calls it before its static objects go.
  static bool finishTransfers(std::chrono::milliseconds grace);
  // As long as the longest request that is sent at the end of a session (a revocation) may take.
  static constexpr std::chrono::seconds kExitGrace{5};
  static constexpr std::chrono::seconds kAbortWait{2};

 private:
  HTTPURLResponse perform(const URLRequest& request, const CancellationToken* cancel, const BodySink* sink,
                          std::uint64_t limit) const;

  Configuration configuration_;
};

}  // namespace platform
