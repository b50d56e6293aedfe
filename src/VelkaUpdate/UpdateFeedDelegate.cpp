/*
 * Connects an update framework to a feed that requires sign-in: it builds the feed URL, attaches
 * the bearer token and turns results into states for the user interface.
 * validateUpdateCheckPermission() runs before a check and blocks it by throwing, and didAbort()
 * classifies the error that ended it. The two share activeUpdateCheck_, the kind of the current
 * check, and lastRejectedToken_, which stops a refused token from being tried again.
 */
#include "VelkaUpdate/UpdateFeedDelegate.h"

#include <algorithm>
#include <charconv>

#include "Platform/Net/URLComponents.h"
#include "VelkaUpdate/VelkaText.h"

namespace velka {

namespace {

constexpr int kHTTPSDefaultPort = 443;
// Bounds the walk through nested errors. The outermost error counts, so at most four underlying
// ones are examined.
constexpr int kChainLimit = 5;

// Header names are case-insensitive, so every spelling is removed, duplicates included.
void removeAuthorization(platform::URLRequest& request) {
  std::erase_if(request.headers,
                [](const platform::HTTPHeader& header) { return text::lowercased(header.name) == "authorization"; });
}

// An absent or empty port gives 443. Text that is not wholly a number, such as "8443x", or that
// overflows int gives nullopt, which sameHTTPSOrigin() treats as no match.
std::optional<int> portOf(const platform::URLComponents& url) {
  if (!url.port || url.port->empty()) return kHTTPSDefaultPort;
  int port = 0;
  const auto* end = url.port->data() + url.port->size();
  const auto [stop, error] = std::from_chars(url.port->data(), end, port);
  if (error != std::errc() || stop != end) return std::nullopt;
  return port;
}

// Scheme, host and port of `target` are those of `feed`, both https.
bool sameHTTPSOrigin(const std::string& target, const std::string& feed) {
  const auto a = platform::URLComponents::parse(target);
  const auto b = platform::URLComponents::parse(feed);
  if (!a || !b || !a->scheme || !b->scheme) return false;
  if (text::lowercased(*a->scheme) != "https" || text::lowercased(*b->scheme) != "https") return false;
  if (!a->host || !b->host || a->host->empty() || b->host->empty()) return false;
  if (text::lowercased(*a->host) != text::lowercased(*b->host)) return false;
  const auto portA = portOf(*a);
  const auto portB = portOf(*b);
  return portA && portB && *portA == *portB;
}

}  // namespace

std::optional<std::string> VelkaUpdateCheckError::errorDescription() const {
  return VelkaUpdateL10n::tr(case_ == Case::unauthenticated ? VelkaUpdateL10n::Key::updateCheckRequiresSignIn
                                                            : VelkaUpdateL10n::Key::updateSessionExpired);
}

const char* VelkaUpdateCheckError::what() const noexcept {
  return case_ == Case::unauthenticated ? "VelkaUpdateCheckError.unauthenticated"
                                        : "VelkaUpdateCheckError.sessionExpired";
}

UpdateFeedDelegate::UpdateFeedDelegate(std::string appKey, std::string feedURL, std::optional<std::string> channel,
                                       TokenProvider tokenProvider)
    : appKey_(std::move(appKey)),
      feedURL_(std::move(feedURL)),
      channel_(std::move(channel)),
      tokenProvider_(std::move(tokenProvider)) {}

// Empty when there is no provider, no token or an empty token; validateUpdateCheckPermission()
// reads that as signed out.
VelkaHTTPHeaders UpdateFeedDelegate::authHeaders() const {
  const auto token = tokenProvider_ ? tokenProvider_() : std::nullopt;
  if (!token || token->empty()) return {};
  return {{"Authorization", "Bearer " + *token}};
}

// Replaces any "app" item with this app's key and puts it last: with key "k", the query
// "app=x&b=1" becomes "b=1&app=k". The name match is case-sensitive. Returns nullopt if the feed
// URL does not parse.
std::optional<std::string> UpdateFeedDelegate::resolvedFeedURL() const {
  auto components = platform::URLComponents::parse(feedURL_);
  if (!components) return std::nullopt;
  auto items = components->queryItems().value_or(std::vector<platform::URLQueryItem>{});
  std::erase_if(items, [](const platform::URLQueryItem& item) { return item.name == "app"; });
  items.push_back({"app", appKey_});
  components->setQueryItems(items);
  return components->string();
}

std::set<std::string> UpdateFeedDelegate::configuredChannels() const {
  if (!channel_) return {};
  return {*channel_};
}

void UpdateFeedDelegate::applyAuthorization(platform::URLRequest& request) const {
  // Removed before the origin check, so a header already on the request does not travel to another
  // host, for example after a redirect.
  removeAuthorization(request);
  if (request.url.empty() || !sameHTTPSOrigin(request.url, feedURL_)) return;
  const auto headers = authHeaders();
  if (const auto it = headers.find("Authorization"); it != headers.end()) request.setValue("Authorization", it->second);
}

void UpdateFeedDelegate::validateUpdateCheckPermission(platform::UpdateCheckKind kind) {
  // Stored before anything can throw, so didAbort() knows the kind even for a check refused here.
  activeUpdateCheck_ = kind;
  if (authHeaders().empty()) {
    report(VelkaUpdateCheckStates::unauthenticated{});
    throw VelkaUpdateCheckError(VelkaUpdateCheckError::Case::unauthenticated);
  }
  if (!lastRejectedToken_) return;
  // The provider is set at this point, since authHeaders() would otherwise have been empty.
  const auto token = tokenProvider_();
  if (!token || *token != *lastRejectedToken_) {
    // A renewed token or a new sign-in may ask the feed again.
    lastRejectedToken_.reset();
    return;
  }
  report(VelkaUpdateCheckStates::sessionExpired{});
  throw VelkaUpdateCheckError(VelkaUpdateCheckError::Case::sessionExpired);
}

VelkaUpdateCheckState UpdateFeedDelegate::recordAbort(const std::exception& error, platform::UpdateCheckKind kind) {
  auto result = state(error);
  if (std::holds_alternative<VelkaUpdateCheckStates::sessionExpired>(result) &&
      kind != platform::UpdateCheckKind::updatesInBackground()) {
    lastRejectedToken_ = tokenProvider_();
  }
  return result;
}

// Maps an error to a state, most specific case first. Errors thrown by
// validateUpdateCheckPermission() come back as the state already reported, and "no update" counts
// as up to date, not as a failure.
VelkaUpdateCheckState UpdateFeedDelegate::state(const std::exception& error) {
  if (const auto* own = dynamic_cast<const VelkaUpdateCheckError*>(&error)) {
    if (own->errorCase() == VelkaUpdateCheckError::Case::unauthenticated) return VelkaUpdateCheckStates::unauthenticated{};
    return VelkaUpdateCheckStates::sessionExpired{};
  }
  const auto* framework = dynamic_cast<const platform::UpdateFrameworkError*>(&error);
  if (framework && framework->code() == platform::UpdateFrameworkError::noUpdateFound) {
    return VelkaUpdateCheckStates::upToDate{};
  }
  if (indicatesRejectedSession(error)) return VelkaUpdateCheckStates::sessionExpired{};
  return VelkaUpdateCheckStates::failed{VelkaUpdateErrorPresentation::message(error)};
}

// Looks for a 401 download failure in the error or its underlying errors. If the outer error has
// another code and wraps a download failure ending in "(401)", the second pass returns true. An
// error of a foreign type ends the search with false.
bool UpdateFeedDelegate::indicatesRejectedSession(const std::exception& error) {
  const std::exception* current = &error;
  for (int examined = 0; examined < kChainLimit && current; ++examined) {
    const auto* framework = dynamic_cast<const platform::UpdateFrameworkError*>(current);
    if (!framework) return false;
    const auto description = framework->localizedDescription();
    // The status is recognised only by the end of the description, so this depends on the
    // framework's wording.
    if (framework->code() == platform::UpdateFrameworkError::downloadFailed && description.ends_with("(401)")) {
      return true;
    }
    current = framework->underlying().get();
  }
  return false;
}

void UpdateFeedDelegate::didFindValidUpdate(const platform::AppcastItem&) {
  report(VelkaUpdateCheckStates::updateAvailable{});
}

void UpdateFeedDelegate::didNotFindUpdate(const std::exception&) { report(VelkaUpdateCheckStates::upToDate{}); }

void UpdateFeedDelegate::didAbort(const std::exception& error) {
  // Taken and cleared together, so the kind applies to one abort and does not leak into the next
  // check.
  const auto kind = std::exchange(activeUpdateCheck_, std::nullopt);
  if (!stateHandler_) return;
  // An abort before any validation counts as a check the user asked for.
  report(recordAbort(error, kind.value_or(platform::UpdateCheckKind::updates())));
}

}  // namespace velka
