/*
 * Runs one web sign-in by opening an https page and passing the redirect to the completion.
 * `start` registers with the callback slot and then launches the browser, keeping the ticket of
 * that wait. `cancel`, which the destructor also runs, hands the ticket back so that the wait ends
 * with the session.
 */
#include "Platform/WebAuth/WebAuthenticationSession.h"

#include <gio/gio.h>

#include "Platform/Net/URLComponents.h"

namespace platform {

WebAuthenticationSession::Launcher WebAuthenticationSession::defaultLauncher() {
  return [](const std::string& url) {
    GError* error = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
    if (error) g_error_free(error);
    return launched == TRUE;
  };
}

WebAuthenticationSession::WebAuthenticationSession(std::string url, std::string callbackScheme, Completion completion,
                                                   Launcher launcher, WebAuthCallbacks& callbacks)
    : url_(std::move(url)),
      callbackScheme_(std::move(callbackScheme)),
      completion_(std::move(completion)),
      launcher_(std::move(launcher)),
      callbacks_(callbacks) {}

WebAuthenticationSession::~WebAuthenticationSession() { cancel(); }

bool WebAuthenticationSession::start() {
  const auto parts = URLComponents::parse(url_);
  // Refused before `wait`, so a bad URL does not displace a receiver that is already registered.
  if (!parts || parts->scheme != "https" || !parts->host || parts->host->empty() || !launcher_) return false;
  // Waiting first: a browser that answers at once must find the attempt ready.
  auto completion = completion_;
  // The receiver holds its own copy of the completion and not `this`, so it does not depend on the
  // session's lifetime while it runs.
  ticket_ = callbacks_.wait(callbackScheme_, [completion](std::string callbackURL) {
    if (completion) completion(std::move(callbackURL), std::nullopt);
  });
  if (!launcher_(url_)) {
    cancel();
    return false;
  }
  return true;
}

void WebAuthenticationSession::cancel() {
  if (ticket_) callbacks_.stopWaiting(*ticket_);
  ticket_.reset();
}

}  // namespace platform
