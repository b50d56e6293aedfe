/*
 * Runs a small HTTP/1.1 server over TLS on a free loopback port, with an authority and a server
 * certificate generated at construction. One thread accepts connections and starts a thread for
 * each; that thread reads one request, records it, finds a handler, waits out the reply's delay,
 * answers and closes. Routes, recorded requests and the list of threads are shared under mutex_,
 * while stopping_ is atomic so that the loops can watch it without the lock. The destructor ends
 * the accepting thread first and then joins the connection threads, so none of them outlives the
 * members it uses.
 */
#include "VelkaUpdate/TestHTTPSServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace velka::test {
namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("test HTTPS server: " + what); }

EVP_PKEY* makeKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) fail("no key");
  return key;
}

// The value uses the syntax of OpenSSL's configuration files, but no configuration database is
// attached, so it cannot refer to other sections.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension) fail("bad extension");
  // -1 appends at the end. The certificate stores its own copy, so the extension is still ours to
  // free.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// With a null issuer the certificate names itself as issuer and is signed with its own key, which
// makes the root. The caller owns the result and frees it.
X509* makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial, bool authority) {
  X509* certificate = X509_new();
  // The field counts from zero, so 2 means X.509 version 3, which extensions require.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
  // Valid from one hour ago until 24 hours from now, so the start never lies in the future when a
  // client checks it.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
  X509_set_pubkey(certificate, key);
  // Points into the certificate: adding an entry edits the subject in place, and the name must not
  // be freed.
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : certificate;
  if (authority) {
    addExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate, signer, NID_key_usage, "critical,digitalSignature");
    addExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
    // Clients match the host against these names. baseURL uses the address, originURL uses
    // account.velka.test, and localhost serves as a different host for redirects.
    addExtension(certificate, signer, NID_subject_alt_name, "DNS:localhost,DNS:account.velka.test,IP:127.0.0.1");
  }
  // Signing comes last because the signature covers all the fields and extensions. The call
  // returns 0 on failure.
  if (!X509_sign(certificate, issuerKey ? issuerKey : key, EVP_sha256())) fail("cannot sign");
  return certificate;
}

// Counts what the buffer already holds, so a want of 0 returns true without reading. The buffer
// may end up longer than want; false means the peer closed or failed first.
bool readAll(SSL* ssl, std::string& buffer, std::size_t want) {
  char chunk[16384];
  while (buffer.size() < want) {
    const int n = SSL_read(ssl, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    // Codes not listed, such as 201 or 302, go out as "302 Status"; clients act on the number.
    default: return "Status";
  }
}

}  // namespace

// Defined here so that the header needs no OpenSSL includes. The server's destructor is in this
// file too, where unique_ptr can see the complete type.
struct TestHTTPSServer::TLS {
  SSL_CTX* context = nullptr;
  ~TLS() {
    if (context) SSL_CTX_free(context);
  }
};

// Header names are compared without regard to case and the first match wins. Comparing the sizes
// first keeps a mere prefix from matching.
std::optional<std::string> TestHTTPSServer::Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), key.size()) == 0) return value;
  }
  return std::nullopt;
}

TestHTTPSServer::TestHTTPSServer() : tls_(std::make_unique<TLS>()) {
  signal(SIGPIPE, SIG_IGN);  // a client that gave up must not end the test process
  EVP_PKEY* authorityKey = makeKey();
  X509* authority = makeCertificate(authorityKey, "Velka Test Authority", nullptr, nullptr, 1, true);
  EVP_PKEY* serverKey = makeKey();
  X509* server = makeCertificate(serverKey, "localhost", authority, authorityKey, 2, false);

  caFile_ = folder_.path() / "authority.pem";
  FILE* file = std::fopen(caFile_.c_str(), "w");
  if (!file) fail("cannot write the authority");
  // Only the authority's certificate goes to disk; its private key stays in memory.
  PEM_write_X509(file, authority);
  std::fclose(file);

  tls_->context = SSL_CTX_new(TLS_server_method());
  // The context takes its own references to the certificate and the key, so the frees below only
  // drop ours.
  SSL_CTX_use_certificate(tls_->context, server);
  SSL_CTX_use_PrivateKey(tls_->context, serverKey);
  X509_free(server);
  X509_free(authority);
  EVP_PKEY_free(serverKey);
  EVP_PKEY_free(authorityKey);

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  // sin_port stays 0, so the kernel picks a free port, which is read back after listen. Servers in
  // parallel test runs therefore do not collide.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0) {
    fail("cannot listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, because the loop uses the listener and the TLS context at once.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

TestHTTPSServer::~TestHTTPSServer() {
  // Set before the shutdown: that wakes the blocked accept with an error, and the loop must then
  // find the flag set to leave.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  // The listener is closed only after this join, so its descriptor number cannot be reused while
  // the loop may still call accept.
  acceptor_.join();
  ::close(listener_);
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // The threads are moved out and joined without the lock. serve takes mutex_ to record its
    // request, so joining under the lock could deadlock.
    connections.swap(connections_);
  }
  for (auto& connection : connections) connection.join();
}

std::string TestHTTPSServer::baseURL() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::shared_ptr<platform::URLSession> TestHTTPSServer::session(double timeoutScale) const {
  platform::URLSession::Configuration configuration;
  configuration.trustedCertificates = caFile_;
  configuration.timeoutScale = timeoutScale;
  configuration.connectTo = {"account.velka.test:443:127.0.0.1:" + std::to_string(port_)};
  return std::make_shared<platform::URLSession>(configuration);
}

// The key looks like "GET /thing?x=1", and setting it again replaces the handler. Handlers run on
// connection threads, so whatever they capture must outlive the server.
void TestHTTPSServer::route(const std::string& method, const std::string& target, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[method + " " + target] = std::move(handler);
}

void TestHTTPSServer::routePath(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  pathRoutes_[method + " " + path] = std::move(handler);
}

void TestHTTPSServer::route(const std::string& method, const std::string& target, Reply reply) {
  // The reply is captured by value and copied for each request, so one route can answer any number
  // of times.
  route(method, target, [reply](const Request&) { return reply; });
}

std::vector<TestHTTPSServer::Request> TestHTTPSServer::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so callers can walk it while connections go on recording.
  return requests_;
}

std::vector<TestHTTPSServer::Request> TestHTTPSServer::requestsTo(const std::string& method, const std::string& target) const {
  std::vector<Request> matching;
  // requests() takes the lock itself; holding mutex_ here as well would deadlock, since it is not
  // recursive.
  for (auto& request : requests()) {
    if (request.method == method && request.target == target) matching.push_back(request);
  }
  return matching;
}

bool TestHTTPSServer::waitForRequests(const std::string& method, const std::string& target, std::size_t count,
                                      std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before waiting, so requests recorded before the call count too. The
  // result is false if the limit passes first.
  return recorded_.wait_for(lock, limit, [&] {
    std::size_t seen = 0;
    for (const auto& request : requests_) seen += request.method == method && request.target == target;
    return seen >= count;
  });
}

void TestHTTPSServer::acceptLoop() {
  while (!stopping_) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(mutex_);
    // Added under the lock, as the destructor takes the list under it. Finished threads stay in
    // the list until then.
    connections_.emplace_back([this, client] { serve(client); });
  }
}

void TestHTTPSServer::serve(int socket) {
  SSL* ssl = SSL_new(tls_->context);
  SSL_set_fd(ssl, socket);
  // Used on every way out. SSL_free does not close a descriptor set with SSL_set_fd, so the socket
  // is closed separately.
  const auto finish = [&] {
    SSL_free(ssl);
    ::close(socket);
  };
  // A client that rejects the certificate ends here, so its attempt is never recorded as a
  // request.
  if (SSL_accept(ssl) != 1) return finish();

  std::string buffer;
  std::size_t headerEnd = std::string::npos;
  char chunk[16384];
  // The whole buffer is searched after each read, so a blank line split across two reads is still
  // found.
  while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
    const int n = SSL_read(ssl, chunk, sizeof chunk);
    if (n <= 0) return finish();
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  Request request;
  // A view into buffer, which must stay unchanged until the headers are parsed.
  std::string_view head(buffer.data(), headerEnd);
  const auto lineEnd = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, lineEnd);
  const auto firstSpace = requestLine.find(' ');
  const auto secondSpace = requestLine.find(' ', firstSpace + 1);
  request.method = std::string(requestLine.substr(0, firstSpace));
  // For "PUT /thing?x=1 HTTP/1.1" the spaces are at 3 and 14, so the target starts at 4 and is 14
  // - 3 - 1 = 10 characters long.
  request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
  std::size_t contentLength = 0;
  std::string_view rest = lineEnd == std::string_view::npos ? std::string_view{} : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
      // Only the first `colon` characters are compared, so a shorter name such as "Content" would
      // match too; the test for 14, the full name's length, rules that out.
      if (strncasecmp(line.data(), "Content-Length", colon) == 0 && colon == 14) contentLength = std::stoul(std::string(value));
    }
    // head stops before the blank line, so the last header has no line break after it.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  // Part of the body may have arrived with the headers. The 4 skips the "\r\n\r\n".
  std::string body = buffer.substr(headerEnd + 4);
  if (!readAll(ssl, body, contentLength)) return finish();
  request.body = body.substr(0, contentLength);

  Handler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    // The handler is copied under the lock and called after its release, so it may use the
    // server's own methods and does not hold up other connections.
    if (const auto it = routes_.find(request.method + " " + request.target); it != routes_.end()) handler = it->second;
    const auto path = request.target.substr(0, request.target.find('?'));
    // The path route counts only when no exact route was found. Without a '?' the path is the
    // whole target.
    if (const auto it = pathRoutes_.find(request.method + " " + path); !handler && it != pathRoutes_.end()) {
      handler = it->second;
    }
  }
  // Sent before the handler and the delay, so waitForRequests can return while a slow answer is
  // still pending.
  recorded_.notify_all();
  Reply reply = handler ? handler(request) : Reply{404, "{}", {}};
  const auto until = std::chrono::steady_clock::now() + reply.delay;
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    // A delayed answer; wake early when the server stops or the client goes away.
    pollfd descriptor{socket, POLLRDHUP, 0};
    if (::poll(&descriptor, 1, 10) > 0 && (descriptor.revents & (POLLRDHUP | POLLHUP | POLLERR))) break;
  }
  std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
  response += "Content-Type: application/json\r\nContent-Length: " + std::to_string(reply.body.size()) +
              "\r\nConnection: close\r\n";
  for (const auto& [name, value] : reply.headers) response += name + ": " + value + "\r\n";
  response += "\r\n";
  response += reply.body;
  SSL_write(ssl, response.data(), static_cast<int>(response.size()));
  SSL_shutdown(ssl);
  finish();
}

}  // namespace velka::test
