/*
 * Builds JSON requests to the account service, sends them through the shared URL session and turns
 * the answers into text, tokens or errors. The public methods are plain functions that start
 * file-local coroutines; those build the request with makeRequest and pass it to send. post and
 * the token calls treat a status outside 200 to 299 as an error, while request hands back whatever
 * status came. The built-in configuration is read from the Info.plist once and ends the process if
 * it is malformed.
 */
#include "VelkaUpdate/VelkaAuthClient.h"

#include <cstdio>
#include <cstdlib>

#include "Platform/Net/URLComponents.h"
#include "Platform/System/InfoPlist.h"

namespace velka {
namespace {

using platform::Task;

constexpr std::string_view kPublishableKeyPrefix = "sb_publishable_";
// Counts the whole key: 15 characters of prefix and 31 after it.
constexpr std::size_t kPublishableKeyLength = 46;

// The path must be empty, so even a lone trailing slash is refused: makeRequest appends paths that
// start with a slash, and the two would double. A port is not examined and may be present.
bool isBareHTTPSOrigin(std::string_view text) {
  const auto parts = platform::URLComponents::parse(text);
  return parts && parts->scheme == "https" && parts->host && !parts->host->empty() && !parts->user &&
         !parts->password && !parts->query && !parts->fragment && parts->path.empty();
}

bool isPublishableKey(std::string_view key) {
  if (key.size() != kPublishableKeyLength || !key.starts_with(kPublishableKeyPrefix)) return false;
  for (const char c : key.substr(kPublishableKeyPrefix.size())) {
    // The cast matters: std::isalnum is undefined for negative values, which a plain char can hold
    // for bytes above 127.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

std::string dumpBody(const nlohmann::json& body) {
  return body.dump();  // compact; a text that is not UTF-8 throws the serialiser's error
}

Task<VelkaAuthClient::Response> send(VelkaAuthClient client, platform::URLRequest request) {
  auto response = co_await platform::URLSession::data(client.urlSession(), std::move(request));
  co_return VelkaAuthClient::Response{std::move(response.body), response.statusCode};
}

// The request is built inside the coroutine, so a bad URL or a body that can't be serialised
// reaches the awaiter like a network error does. A 204 returns its body as it came; a 302 or 404
// is thrown as the error that GoTrueFailure::map makes for this call.
Task<std::string> postImpl(VelkaAuthClient client, std::string path, nlohmann::json body, GoTrueCall call) {
  auto request = client.makeRequest(path, "POST", body, std::nullopt, VelkaAuthClient::kRequestTimeoutSeconds);
  const auto response = co_await send(client, std::move(request));
  if (response.status >= 200 && response.status <= 299) co_return response.body;
  throw GoTrueFailure::map(static_cast<int>(response.status), response.body, call);
}

Task<VelkaAuthTokenResponse> tokenCall(VelkaAuthClient client, std::string path, nlohmann::json body, GoTrueCall call) {
  // A success status alone is not enough: decode throws if the body is not a complete token
  // answer.
  const std::string answer = co_await postImpl(client, std::move(path), std::move(body), call);
  co_return VelkaAuthTokenResponse::decode(answer);
}

// Unlike postImpl it does not judge the status, so a 404 comes back as a Response and the caller
// must check it.
Task<VelkaAuthClient::Response> requestImpl(VelkaAuthClient client, std::string path, std::string method,
                                            std::optional<nlohmann::json> body, std::optional<std::string> accessToken,
                                            double timeoutSeconds) {
  auto request = client.makeRequest(path, method, body, accessToken, timeoutSeconds);
  co_return co_await send(client, std::move(request));
}

}  // namespace

// Throws at the first value that is absent or malformed, the URL before the key, so one message
// names one problem.
VelkaSupabaseConfig VelkaSupabaseConfig::fromInfoPlist(const platform::InfoPlist& info) {
  const auto url = info.stringForKey("VELKAAccountServiceURL");
  const auto key = info.stringForKey("VELKAAccountServicePublishableKey");
  if (!url || !isBareHTTPSOrigin(*url)) throw std::invalid_argument("VELKAAccountServiceURL is not an https origin");
  if (!key || !isPublishableKey(*key)) throw std::invalid_argument("VELKAAccountServicePublishableKey is malformed");
  return VelkaSupabaseConfig{*url, *key};
}

// The static is initialised once, at the first call, and later calls return the same object. A
// malformed value therefore stops the process there and not at some later request.
const VelkaSupabaseConfig& VelkaSupabaseConfig::velka() {
  static const VelkaSupabaseConfig config = [] {
    try {
      return fromInfoPlist(platform::InfoPlist::main());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "account service configuration: %s\n", error.what());
      std::abort();
    }
  }();
  return config;
}

VelkaAuthTokenResponse VelkaAuthTokenResponse::decode(std::string_view body) {
  // With exceptions off, bad JSON yields a discarded value, so the caller sees VelkaDecodingError
  // and not the parser's own type. Fields other than the three read below are ignored.
  const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) throw VelkaDecodingError("the token answer is not JSON");
  if (!json.is_object()) throw VelkaDecodingError("the token answer is not an object");
  const auto access = json.find("access_token");
  const auto refresh = json.find("refresh_token");
  const auto expires = json.find("expires_in");
  if (access == json.end() || !access->is_string()) throw VelkaDecodingError("the token answer lacks access_token");
  if (refresh == json.end() || !refresh->is_string()) throw VelkaDecodingError("the token answer lacks refresh_token");
  // Accepts 3600 but neither 3600.0 nor "3600".
  if (expires == json.end() || !expires->is_number_integer()) throw VelkaDecodingError("the token answer lacks an integral expires_in");
  // The parser keeps non-negative integers as unsigned 64-bit. 9223372036854775808, one above the
  // signed maximum, would turn negative in the conversion below. Numbers too large even for
  // unsigned are parsed as floating point and already fail the check above.
  if (expires->is_number_unsigned() && expires->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    throw VelkaDecodingError("expires_in is out of range");
  }
  return VelkaAuthTokenResponse{access->get<std::string>(), refresh->get<std::string>(), expires->get<std::int64_t>()};
}

VelkaAuthClient::VelkaAuthClient(VelkaSupabaseConfig config, std::shared_ptr<const platform::URLSession> urlSession)
    : config_(std::move(config)), urlSession_(std::move(urlSession)) {}

// The path must start with a slash and be escaped by the caller; it may carry a query, as refresh
// does. Throws before anything is sent if the URL does not parse or the body is not valid UTF-8.
platform::URLRequest VelkaAuthClient::makeRequest(const std::string& path, const std::string& method,
                                                  const std::optional<nlohmann::json>& body,
                                                  const std::optional<std::string>& accessToken,
                                                  double timeoutSeconds) const {
  const std::string url = config_.url + path;  // no separator, nothing escaped
  if (!platform::URLComponents::parse(url)) throw VelkaAuthError::badURL();
  platform::URLRequest request;
  request.url = url;
  request.method = method;
  // Whole milliseconds, the rest cut off: 2.5 seconds becomes 2500.
  request.timeout = std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000));
  request.headers.push_back({"Content-Type", "application/json"});
  request.headers.push_back({"apikey", config_.publishableKey});
  // The apikey header goes with each request, the bearer token only where the caller passes one;
  // postImpl passes none.
  if (accessToken) request.headers.push_back({"Authorization", "Bearer " + *accessToken});
  if (body) request.body = dumpBody(*body);
  return request;
}

// The client is passed by value, so the coroutine keeps its own copy and the task may outlive this
// object. A member coroutine would hold just the this pointer. The same goes for the methods
// below.
Task<std::string> VelkaAuthClient::post(std::string path, nlohmann::json body, GoTrueCall call) const {
  return postImpl(*this, std::move(path), std::move(body), call);
}

Task<VelkaAuthTokenResponse> VelkaAuthClient::verifyCode(std::string email, std::string code) const {
  nlohmann::json body{{"type", "email"}, {"email", std::move(email)}, {"token", std::move(code)}};
  return tokenCall(*this, "/auth/v1/verify", std::move(body), GoTrueCall::verifyCode());
}

Task<VelkaAuthTokenResponse> VelkaAuthClient::refresh(std::string refreshToken) const {
  // The refresh token travels in the body; the URL carries nothing but the grant type.
  nlohmann::json body{{"refresh_token", std::move(refreshToken)}};
  return tokenCall(*this, "/auth/v1/token?grant_type=refresh_token", std::move(body), GoTrueCall::refresh());
}

Task<VelkaAuthClient::Response> VelkaAuthClient::request(std::string path, std::string method,
                                                         std::optional<nlohmann::json> body,
                                                         std::optional<std::string> accessToken,
                                                         double timeoutSeconds) const {
  return requestImpl(*this, std::move(path), std::move(method), std::move(body), std::move(accessToken), timeoutSeconds);
}

}  // namespace velka
