/*
 * Carries out sign-in through an outside provider with PKCE: it finds the enabled providers,
 * builds the authorize URL, checks the callback, exchanges its code for tokens, and then reads or
 * updates the user record. One VelkaSocialPKCE has to serve a whole attempt, because the callback
 * must repeat its state and the exchange needs the verifier whose hash went into the URL. Requests
 * share one routine that turns statuses into errors; revocation bypasses it, since its outcome is
 * ignored. The client methods pass copies of the client to free coroutines, which therefore do not
 * depend on the object they were called on.
 */
#include "VelkaUpdate/VelkaSocialAuth.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Crypto/Base64.h"
#include "Platform/Crypto/SHA256.h"
#include "Platform/Crypto/SecureRandom.h"
#include "Platform/Net/URLComponents.h"
#include "VelkaUpdate/VelkaAuthClient.h"
#include "VelkaUpdate/VelkaEULAAcceptance.h"

namespace velka {
namespace {

using platform::Task;

// The URL-safe alphabet without padding, so the text needs no escaping in a query: the bytes FB FF
// encode as "+/8=" and become "-_8".
std::string base64URL(std::span<const std::uint8_t> bytes) {
  std::string text = platform::base64Encode(bytes);
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  text.erase(std::remove(text.begin(), text.end(), '='), text.end());
  return text;
}

// Parameters are taken by value because the coroutine may still be suspended when the caller's
// arguments are gone.
Task<std::string> socialRequestImpl(VelkaAuthClient client, std::string path, std::string method,
                                    std::optional<nlohmann::json> body, std::optional<std::string> accessToken) {
  auto request = client.makeRequest(path, method, body, accessToken, VelkaAuthClient::kRequestTimeoutSeconds);
  const auto response = co_await platform::URLSession::data(client.urlSession(), std::move(request));
  if (response.statusCode >= 200 && response.statusCode <= 299) co_return response.body;
  // Rate limiting keeps its own error, while any other status outside 200 to 299, such as 401 or
  // 500, becomes requestFailed. What the transport throws passes through unchanged.
  if (response.statusCode == 429) throw VelkaAuthError::rateLimited();
  throw VelkaSocialAuthError(VelkaSocialAuthError::Case::requestFailed);
}

template <class T>
std::optional<T> optionalMember(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  // Absent and null mean the same; a present value of the wrong type is an error, not a missing
  // member.
  if (it == object.end() || it->is_null()) return std::nullopt;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) throw VelkaDecodingError(std::string(name) + " is not a string");
    return it->get<std::string>();
  }
  return std::nullopt;
}

// Only the id is required. The other members may be absent or null, but a malformed one rejects
// the whole record, so later checks never work on a half-read user.
VelkaSocialUser decodeUser(const nlohmann::json& object) {
  if (!object.is_object()) throw VelkaDecodingError("the user record is not an object");
  const auto id = object.find("id");
  if (id == object.end() || !id->is_string()) throw VelkaDecodingError("the user record lacks an id");
  const auto uuid = platform::UUID::parse(id->get<std::string>());
  if (!uuid) throw VelkaDecodingError("the user id is not a UUID");
  VelkaSocialUser user;
  user.id = *uuid;
  user.email = optionalMember<std::string>(object, "email");
  user.email_confirmed_at = optionalMember<std::string>(object, "email_confirmed_at");
  // A missing list stays nullopt and an empty one becomes an empty vector; `verifiedEmail` refuses
  // both.
  if (const auto it = object.find("identities"); it != object.end() && !it->is_null()) {
    if (!it->is_array()) throw VelkaDecodingError("identities is not a list");
    std::vector<VelkaSocialUser::Identity> identities;
    for (const auto& entry : *it) {
      if (!entry.is_object()) throw VelkaDecodingError("an identity is not an object");
      const auto provider = entry.find("provider");
      if (provider == entry.end() || !provider->is_string()) throw VelkaDecodingError("an identity lacks its provider");
      identities.push_back({provider->get<std::string>()});
    }
    user.identities = std::move(identities);
  }
  if (const auto it = object.find("user_metadata"); it != object.end() && !it->is_null()) {
    if (!it->is_object()) throw VelkaDecodingError("user_metadata is not an object");
    user.user_metadata = VelkaSocialUser::Metadata{optionalMember<std::string>(*it, "eula_accepted_version"),
                                                   optionalMember<std::string>(*it, "eula_accepted_at")};
  }
  return user;
}

nlohmann::json parseJSON(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // Any valid JSON passes, even a bare number; whether it is an object is for the caller to check.
  if (json.is_discarded()) throw VelkaDecodingError("the answer is not JSON");
  return json;
}

Task<std::vector<VelkaSocialProvider>> providersImpl(VelkaAuthClient client) {
  const std::string body = co_await socialRequestImpl(client, "/auth/v1/settings", "GET", std::nullopt, std::nullopt);
  const auto json = parseJSON(body);
  if (!json.is_object()) throw VelkaDecodingError("the settings are not an object");
  const auto external = json.find("external");
  if (external == json.end() || !external->is_object()) throw VelkaDecodingError("the settings lack \"external\"");
  // Every entry is checked, including providers unknown here, so `get<bool>` below cannot meet
  // another type.
  for (const auto& [name, value] : external->items()) {
    if (!value.is_boolean()) throw VelkaDecodingError("an \"external\" value is not a boolean");
  }
  std::vector<VelkaSocialProvider> providers;
  // Walking the known providers fixes the order and drops other names: apple true, google false
  // and email true give apple alone.
  for (const auto provider : VelkaSocialProviders::allCases) {
    const auto it = external->find(std::string(VelkaSocialProviders::rawValue(provider)));
    if (it != external->end() && it->get<bool>()) providers.push_back(provider);
  }
  co_return providers;
}

// Nothing thrown in the body gets out and the status is not looked at, so whoever waits for a
// revocation learns only that it has ended.
Task<void> revokeImpl(VelkaAuthClient client, std::string accessToken) {
  try {
    // The local scope ends just the session of this token and leaves the account's other sessions
    // signed in.
    const std::string url = client.config().url + "/auth/v1/logout?scope=local";
    if (!platform::URLComponents::parse(url)) co_return;
    platform::URLRequest request;
    request.url = url;
    request.method = "POST";
    // Seconds become whole milliseconds, so 1.5 would give 1500.
    request.timeout = std::chrono::milliseconds(static_cast<long long>(VelkaAuthClient::kRevocationTimeoutSeconds * 1000));
    request.headers = {{"Content-Type", "application/json"},
                       {"apikey", client.config().publishableKey},
                       {"Authorization", "Bearer " + accessToken}};
    (void)co_await platform::URLSession::data(client.urlSession(), std::move(request));
  } catch (...) {
    // The outcome of a revocation is ignored: the tokens are already forgotten here.
  }
}

Task<VelkaSocialTokenExchange> exchangeImpl(VelkaAuthClient client, std::string code, std::string verifier) {
  nlohmann::json body{{"auth_code", std::move(code)}, {"code_verifier", std::move(verifier)}};
  const std::string answer = co_await socialRequestImpl(client, "/auth/v1/token?grant_type=pkce", "POST", body, std::nullopt);
  // Decoded outside the try block: if this throws, there are no tokens with which to close the
  // session.
  const auto token = VelkaAuthTokenResponse::decode(answer);
  std::exception_ptr failure;
  try {
    // All three must hold for a usable session; a lifetime of 0 is refused like a negative one.
    if (token.access_token.empty() || token.refresh_token.empty() || token.expires_in <= 0) {
      throw VelkaSocialAuthError(VelkaSocialAuthError::Case::invalidSession);
    }
    const auto json = parseJSON(answer);
    const auto user = json.find("user");
    if (user == json.end()) throw VelkaDecodingError("the exchange answer lacks \"user\"");
    // Only the user's id is kept from the record, but the whole record has to decode.
    co_return VelkaSocialTokenExchange{token, decodeUser(*user).id};
  } catch (...) {
    // `co_await` is not allowed inside a handler, so the failure is kept until the revocation
    // below has ended.
    failure = std::current_exception();
  }
  // The service has just opened a session that will not be used: close it before failing.
  co_await client.revocationTask(token).wait(platform::WorkerPool::shared());
  // The caller gets the original failure, not the result of the revocation.
  std::rethrow_exception(failure);
}

Task<VelkaSocialUser> socialUserImpl(VelkaAuthClient client, VelkaAuthTokenResponse token) {
  const std::string body = co_await socialRequestImpl(client, "/auth/v1/user", "GET", std::nullopt, token.access_token);
  co_return decodeUser(parseJSON(body));
}

Task<void> writeTermsImpl(VelkaAuthClient client, VelkaAuthTokenResponse token, Date acceptedAt) {
  nlohmann::json metadata = nlohmann::json::object();
  for (const auto& [key, value] : VelkaEULAAcceptance(acceptedAt).metadata()) metadata[key] = value;
  // The service stores what is sent under "data" as the user's metadata, which `decodeUser` reads
  // back as "user_metadata".
  nlohmann::json body{{"data", metadata}};
  (void)co_await socialRequestImpl(client, "/auth/v1/user", "PUT", body, token.access_token);
}

Task<void> revokeAndWait(VelkaAuthClient client, VelkaAuthTokenResponse token) {
  co_await client.revocationTask(token).wait(platform::WorkerPool::shared());
}

}  // namespace

// These names serve as the key in the settings, the provider in the authorize URL and the provider
// of an identity. Whatever is not apple comes out as google, so a further provider needs its own
// case here.
std::string_view VelkaSocialProviders::rawValue(VelkaSocialProvider provider) {
  return provider == VelkaSocialProvider::apple ? "apple" : "google";
}

// The match is exact: "Apple" gives nullopt.
std::optional<VelkaSocialProvider> VelkaSocialProviders::fromRawValue(std::string_view raw) {
  if (raw == "apple") return VelkaSocialProvider::apple;
  if (raw == "google") return VelkaSocialProvider::google;
  return std::nullopt;
}

std::optional<std::string> VelkaSocialAuthError::errorDescription() const {
  // Only an unavailable provider has its own message; the other three cases read the same to the
  // user and differ only in `what`.
  return VelkaUpdateL10n::tr(case_ == Case::providerUnavailable ? VelkaUpdateL10n::Key::socialProviderUnavailable
                                                                : VelkaUpdateL10n::Key::socialSignInFailed);
}

const char* VelkaSocialAuthError::what() const noexcept {
  switch (case_) {
    case Case::invalidCallback: return "VelkaSocialAuthError.invalidCallback";
    case Case::invalidSession: return "VelkaSocialAuthError.invalidSession";
    case Case::providerUnavailable: return "VelkaSocialAuthError.providerUnavailable";
    case Case::requestFailed: return "VelkaSocialAuthError.requestFailed";
  }
  return "VelkaSocialAuthError";
}

// PKCE.

VelkaSocialPKCE::VelkaSocialPKCE() : verifier_(randomValue()), state_(randomValue()) {}
// Given values instead of random ones: the same pair always yields the same challenge and
// authorize URL.
VelkaSocialPKCE::VelkaSocialPKCE(std::string verifier, std::string state)
    : verifier_(std::move(verifier)), state_(std::move(state)) {}

// 32 random bytes give 43 characters, the shortest verifier PKCE allows, so fewer bytes would not
// do. Verifier and state come from separate calls because the state travels openly in the URL and
// must tell nothing about the verifier.
std::string VelkaSocialPKCE::randomValue() {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = platform::secureRandomBytes(32);
  } catch (const std::exception&) {
    throw VelkaSocialAuthError(VelkaSocialAuthError::Case::requestFailed);
  }
  return base64URL(bytes);
}

std::string VelkaSocialPKCE::challenge() const {
  // The hash covers the verifier's text, not the bytes it was encoded from, because the service
  // repeats the calculation on the text it receives in the exchange.
  const auto digest = platform::SHA256::hash(std::string_view(verifier_));
  return base64URL(digest);
}

std::string VelkaSocialPKCE::authorizeURL(const VelkaSupabaseConfig& config, VelkaSocialProvider provider) const {
  platform::URLComponents redirect;
  redirect.scheme = std::string(callbackScheme);
  redirect.host = "oauth";
  redirect.path = "/callback";
  // The state rides inside the redirect address, so it comes back with the callback, where `code`
  // compares it.
  redirect.setQueryItems({{"state", state_}});
  const auto redirectText = redirect.string();
  if (!redirectText) throw VelkaAuthError::badURL();

  auto base = platform::URLComponents::parse(config.url);
  // The configured address must be a bare https origin. A port, a user, a query or even a lone
  // trailing slash is refused, so setting the path and query below overwrites nothing.
  if (!base || base->scheme != "https" || !base->host || base->host->empty() || base->user || base->password ||
      base->port || base->query || base->fragment || !base->path.empty()) {
    throw VelkaAuthError::badURL();
  }
  base->path = "/auth/v1/authorize";
  base->setQueryItems({{"provider", std::string(VelkaSocialProviders::rawValue(provider))},
                       {"redirect_to", *redirectText},
                       {"code_challenge", challenge()},
                       {"code_challenge_method", "s256"}});
  const auto text = base->string();
  if (!text) throw VelkaAuthError::badURL();
  return *text;
}

// Accepts one shape of callback only: the expected address with exactly one state and one
// non-empty code, in either order. Every mismatch throws the same invalidCallback, which does not
// say what failed.
std::string VelkaSocialPKCE::code(std::string_view callbackURL) const {
  const VelkaSocialAuthError invalid(VelkaSocialAuthError::Case::invalidCallback);
  const auto parts = platform::URLComponents::parse(callbackURL);
  if (!parts || parts->scheme != callbackScheme || parts->host != "oauth" || parts->path != "/callback") throw invalid;
  if (parts->user || parts->password || parts->port || parts->fragment) throw invalid;
  const auto items = parts->queryItems();
  // With exactly two items, one of them the state, the other can only be the code or something
  // unwanted. State plus "error" passes the count but finds no code in the loop and ends at the
  // last throw.
  if (!items || items->size() != 2) throw invalid;
  const auto isState = [](const platform::URLQueryItem& item) { return item.name == "state"; };
  if (std::count_if(items->begin(), items->end(), isState) != 1) throw invalid;
  const auto state = std::find_if(items->begin(), items->end(), isState);
  // Ties the callback to this attempt: one started with another state is refused before its code
  // is read.
  if (!state->value || *state->value != state_) throw invalid;
  for (const auto& item : *items) {
    if (item.name == "code") {
      if (!item.value || item.value->empty()) throw invalid;
      return *item.value;
    }
  }
  throw invalid;
}

// The account record.

VelkaSocialUser VelkaSocialUser::decode(std::string_view json) { return decodeUser(parseJSON(json)); }

// The version must equal the current one, so acceptance of any other version does not count; nor
// does one whose time is missing or is no valid date and time.
bool VelkaSocialUser::hasAcceptedTerms() const {
  return user_metadata && user_metadata->eula_accepted_version == std::string(VelkaEULAAcceptance::currentVersion) &&
         user_metadata->eula_accepted_at && isInternetDateTime(*user_metadata->eula_accepted_at);
}

// Returns the address only if it looks plausible, was confirmed at a readable time and the account
// is linked to the provider used. With google, a confirmed account whose sole identity is "apple"
// is refused with invalidSession.
std::string VelkaSocialUser::verifiedEmail(VelkaSocialProvider provider) const {
  const VelkaSocialAuthError invalid(VelkaSocialAuthError::Case::invalidSession);
  if (!email || !VelkaAuthEmailAddress::isPlausible(*email)) throw invalid;
  if (!email_confirmed_at || !isInternetDateTime(*email_confirmed_at)) throw invalid;
  if (!identities) throw invalid;
  const auto raw = VelkaSocialProviders::rawValue(provider);
  const bool linked = std::any_of(identities->begin(), identities->end(), [&](const Identity& i) { return i.provider == raw; });
  if (!linked) throw invalid;
  return *email;
}

// The client's social calls.

Task<std::string> VelkaAuthClient::socialRequest(std::string path, std::string method, std::optional<nlohmann::json> body,
                                                 std::optional<std::string> accessToken) const {
  return socialRequestImpl(*this, std::move(path), std::move(method), std::move(body), std::move(accessToken));
}

Task<std::vector<VelkaSocialProvider>> VelkaAuthClient::availableSocialProviders() const { return providersImpl(*this); }

Task<VelkaSocialTokenExchange> VelkaAuthClient::exchangeSocialCode(std::string code, std::string verifier) const {
  return exchangeImpl(*this, std::move(code), std::move(verifier));
}

Task<VelkaSocialUser> VelkaAuthClient::socialUser(VelkaAuthTokenResponse token) const {
  return socialUserImpl(*this, std::move(token));
}

Task<void> VelkaAuthClient::writeSocialTerms(VelkaAuthTokenResponse token, Date acceptedAt) const {
  return writeTermsImpl(*this, std::move(token), acceptedAt);
}

VelkaRevocationTask VelkaAuthClient::revocationTask(const VelkaAuthTokenResponse& token) const {
  return revocationTask(token.access_token);
}

VelkaRevocationTask VelkaAuthClient::revocationTask(const std::string& accessToken) const {
  // `revokeImpl` takes copies of the client and the token, so the task may outlive both.
  return VelkaRevocationTask::start(revokeImpl(*this, accessToken));
}

// Ends only when the revocation has ended, unlike `revocationTask`, which hands back a task the
// caller may wait for.
Task<void> VelkaAuthClient::revokeSocialSession(VelkaAuthTokenResponse token) const {
  return revokeAndWait(*this, std::move(token));
}

}  // namespace velka
