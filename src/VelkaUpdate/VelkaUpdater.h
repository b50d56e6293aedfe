#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Observation/Published.h"
#include "VelkaUpdate/UpdateFeedDelegate.h"
#include "VelkaUpdate/VelkaLaunchUpdateCheck.h"
#include "VelkaUpdate/VelkaUpdaterSession.h"

// The update service of the application: whether a check can start now, the state of the
// latest check, user-initiated checks with the user's Bearer credential, and the one launch-time
// background check. Main thread; lives as long as the application holds it.

namespace velka {

class VelkaAuth;

class VelkaUpdater {
 public:
  using TokenProvider = UpdateFeedDelegate::TokenProvider;

  // The current access token of the shared token store.
  static TokenProvider defaultTokenProvider();

  VelkaUpdater(std::string appKey, std::string feedURL, std::optional<std::string> channel, bool automaticallyChecks,
               VelkaUpdateLaunchCheckPolicy launchCheckPolicy, TokenProvider tokenProvider = defaultTokenProvider(),
               platform::MainActor& main = platform::MainActor::shared());
  VelkaUpdater(const VelkaUpdater&) = delete;
  VelkaUpdater& operator=(const VelkaUpdater&) = delete;
  ~VelkaUpdater();

  const platform::Published<bool>& canCheckForUpdates() const { return canCheckForUpdates_; }
  const platform::Published<VelkaUpdateCheckState>& updateCheckState() const { return updateCheckState_; }
  // Views watch these: the current value at once, then every change.
  platform::Subscription observeCanCheckForUpdates(std::function<void(bool)> handler);
  platform::Subscription observeUpdateCheckState(std::function<void(const VelkaUpdateCheckState&)> handler);
  void setUpdateCheckState(VelkaUpdateCheckState state) { updateCheckState_.set(std::move(state)); }
  UpdateFeedDelegate& feedDelegate() { return *feedDelegate_; }

  // A user-initiated check, or `unauthenticated` without a token.
  void checkForUpdates();
  void reportUnauthenticated();
  platform::Task<VelkaUpdateLaunchCheckOutcome> checkForUpdatesAtLaunch(VelkaAuth& auth);

  static constexpr int kReadinessPolls = 40;
  static constexpr std::chrono::milliseconds kReadinessPollInterval{50};

 private:
  platform::Task<bool> waitUntilUpdaterReady();

  platform::MainActor& main_;
  platform::Published<bool> canCheckForUpdates_{false};
  platform::Published<VelkaUpdateCheckState> updateCheckState_{VelkaUpdateCheckStates::idle{}};
  std::unique_ptr<UpdateFeedDelegate> feedDelegate_;
  VelkaLaunchUpdateCheckCoordinator launchCheckCoordinator_;
  VelkaUpdaterSession updaterSession_;
  // The handlers hold this, not the updater: once it is gone they change nothing.
  std::shared_ptr<VelkaUpdater*> self_;
};

}  // namespace velka
