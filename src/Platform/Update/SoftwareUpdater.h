#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Concurrency/MainActor.h"
#include "Platform/Net/URLSession.h"
#include "Platform/Observation/Published.h"
#include "Platform/Update/UpdateTypes.h"

// The software-update component: asks its delegate whether and where to check, fetches the
// signed feed over https (1 MiB cap), picks the newest release that verifies against the
// application's Ed25519 key, and offers it through its user driver; on the user's word it
// downloads the release into the download folder and verifies it there. It never opens,
// installs or runs what it downloads. Main thread; transfers run on the network threads.

namespace platform {

class SoftwareUpdater {
 public:
  // How the component talks to the user; without one (headless) nothing is shown.
  class UserDriver {
   public:
    virtual ~UserDriver() = default;
    // `reply(true)` downloads the release.
    virtual void showUpdateFound(const AppcastItem& item, std::function<void(bool download)> reply) = 0;
    virtual void showUpToDate() = 0;
    virtual void showDownloaded(const std::filesystem::path& file) = 0;
    virtual void showFailure(const std::string& description) = 0;
  };

  struct Configuration {
    std::string currentVersion;             // "CFBundleVersion"
    std::optional<std::string> publicKey;   // raw Ed25519; without a valid one no check can start
    std::shared_ptr<const URLSession> session;
    std::filesystem::path downloadFolder;
    std::shared_ptr<UserDriver> userDriver;
  };

  // From the application's property list ("CFBundleVersion", "VELKAUpdatePublicKey"), the shared
  // URL session, the download folder and the installed user driver factory.
  static Configuration standardConfiguration();
  // The application installs its window's driver here; the default makes none.
  static void setUserDriverFactory(std::function<std::shared_ptr<UserDriver>()> factory);

  SoftwareUpdater(UpdaterDelegate& delegate, Configuration configuration, MainActor& main = MainActor::shared());
  ~SoftwareUpdater();
  SoftwareUpdater(const SoftwareUpdater&) = delete;
  SoftwareUpdater& operator=(const SoftwareUpdater&) = delete;

  void setAutomaticallyChecksForUpdates(bool value) { automaticallyChecks_ = value; }
  bool automaticallyChecksForUpdates() const { return automaticallyChecks_; }
  void setSendsSystemProfile(bool value) { sendsSystemProfile_ = value; }
  bool sendsSystemProfile() const { return sendsSystemProfile_; }
  void setHTTPHeaders(std::map<std::string, std::string> headers) { httpHeaders_ = std::move(headers); }
  const std::map<std::string, std::string>& httpHeaders() const { return httpHeaders_; }

  bool canCheckForUpdates() const { return canCheck_.value(); }
  // The current flag at once, then every change.
  Subscription observeCanCheckForUpdates(std::function<void(bool)> handler) {
    return canCheck_.subscribe([handler = std::move(handler)](const bool& value) { handler(value); },
                               Published<bool>::Delivery::currentAndChanges);
  }
  bool sessionInProgress() const { return inProgress_; }

  void checkForUpdates() { check(UpdateCheckKind::updates()); }
  void checkForUpdatesInBackground() { check(UpdateCheckKind::updatesInBackground()); }

 private:
  void check(UpdateCheckKind kind);
  void finishFeed(UpdateCheckKind kind, const HTTPURLResponse& response);
  void startDownload(const AppcastItem& item);
  void abort(const std::exception& error, bool show);
  void endSession();

  struct Alive {
    bool value = true;
  };

  UpdaterDelegate& delegate_;
  Configuration configuration_;
  MainActor& main_;
  bool automaticallyChecks_ = false;
  bool sendsSystemProfile_ = false;
  std::map<std::string, std::string> httpHeaders_;
  Published<bool> canCheck_{false};
  bool inProgress_ = false;
  CancellationToken cancel_;
  std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
};

}  // namespace platform
