#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Platform/WebAuth/WebAuthCallbacks.h"

// The system's web-authentication session on this desktop: the page opens in the user's default
// browser (GIO's handler for https, no shell), and the redirect to the callback scheme comes back
// through the desktop's scheme handler, which hands it to the running editor (WebAuthCallbacks).
// A browser never reports a closed page: the owner's cancel ends the wait.

namespace platform {

class WebAuthenticationSession {
 public:
  // Code 1 is the user's cancellation; no other code arises here.
  struct Error {
    long code = 0;
  };
  using Completion = std::function<void(std::optional<std::string> callbackURL, std::optional<Error> error)>;
  // Opens an https URL in the default browser; false when nothing could be launched.
  using Launcher = std::function<bool(const std::string& url)>;

  static Launcher defaultLauncher();

  WebAuthenticationSession(std::string url, std::string callbackScheme, Completion completion,
                           Launcher launcher = defaultLauncher(), WebAuthCallbacks& callbacks = WebAuthCallbacks::shared());
  ~WebAuthenticationSession();
  WebAuthenticationSession(const WebAuthenticationSession&) = delete;
  WebAuthenticationSession& operator=(const WebAuthenticationSession&) = delete;

  // Waits for the callback, then opens the page. False (and no wait) when the URL is not https or
  // the browser could not be launched.
  bool start();
  // Stops waiting; the completion is not called.
  void cancel();

 private:
  std::string url_;
  std::string callbackScheme_;
  Completion completion_;
  Launcher launcher_;
  WebAuthCallbacks& callbacks_;
  std::optional<std::uint64_t> ticket_;
};

}  // namespace platform
