/*
 * Passes a browser's redirect URL to the one attempt waiting for it, through a single slot of
 * scheme, receiver and ticket shared under a mutex. `wait` fills the slot and numbers it, and
 * `stopWaiting` empties it for the newest number alone. `deliver` checks the URL's form against
 * the slot's scheme and empties the slot before it runs the receiver.
 */
#include "Platform/WebAuth/WebAuthCallbacks.h"

#include "Platform/Net/URLComponents.h"

namespace platform {

WebAuthCallbacks& WebAuthCallbacks::shared() {
  static WebAuthCallbacks instance;
  return instance;
}

bool WebAuthCallbacks::isCallback(std::string_view url, std::string_view scheme) {
  if (url.size() > kMaximumCallbackBytes || scheme.empty()) return false;
  const auto prefix = std::string(scheme) + "://oauth/callback?";
  if (!url.starts_with(prefix)) return false;
  const auto parts = URLComponents::parse(url);
  if (!parts || parts->fragment || parts->user || parts->password || parts->port) return false;
  if (parts->scheme != scheme || parts->host != "oauth" || parts->path != "/callback") return false;
  const auto items = parts->queryItems();
  if (!items || items->size() != 2) return false;
  bool state = false;
  bool code = false;
  // With the count fixed at two, a repeated name leaves the other one out: `state=a&state=b` fails
  // at the second `state`.
  for (const auto& item : *items) {
    if (!item.value || item.value->empty()) return false;
    if (item.name == "state" && !state) {
      state = true;
    } else if (item.name == "code" && !code) {
      code = true;
    } else {
      return false;
    }
  }
  return state && code;
}

std::uint64_t WebAuthCallbacks::wait(std::string scheme, Receiver receiver) {
  std::lock_guard lock(mutex_);
  scheme_ = std::move(scheme);
  receiver_ = std::move(receiver);
  return ++ticket_;
}

void WebAuthCallbacks::stopWaiting(std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  // An older ticket belongs to a wait that was since replaced; clearing here would drop the newer
  // attempt's receiver.
  if (ticket != ticket_) return;
  scheme_.reset();
  receiver_ = nullptr;
}

bool WebAuthCallbacks::deliver(std::string_view url) {
  Receiver receiver;
  {
    std::lock_guard lock(mutex_);
    if (!scheme_ || !receiver_ || !isCallback(url, *scheme_)) return false;
    // Once: the attempt stops waiting as it is handed its callback.
    receiver = std::move(receiver_);
    receiver_ = nullptr;
    scheme_.reset();
  }
  // Runs after the lock is released, since a receiver that calls `wait` or `stopWaiting` would
  // otherwise block on the mutex its own thread holds.
  receiver(std::string(url));
  return true;
}

}  // namespace platform
