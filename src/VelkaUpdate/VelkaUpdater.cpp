/*
 * Drives update checks through an updater session and publishes their state and availability to
 * observers. The feed delegate supplies request headers and reports state changes, which the
 * constructor routes into the published values. A check the user starts goes straight to the
 * session, while the one at launch runs through the coordinator, which receives its steps as
 * callbacks.
 */
#include "VelkaUpdate/VelkaUpdater.h"

#include "VelkaUpdate/VelkaAsync.h"
#include "VelkaUpdate/VelkaAuth.h"
#include "VelkaUpdate/VelkaTokenStore.h"

namespace velka {

// The store is read at each call, so a token set after construction is picked up.
VelkaUpdater::TokenProvider VelkaUpdater::defaultTokenProvider() {
  return [] { return VelkaTokenStore::shared().current(); };
}

VelkaUpdater::VelkaUpdater(std::string appKey, std::string feedURL, std::optional<std::string> channel,
                           bool automaticallyChecks, VelkaUpdateLaunchCheckPolicy launchCheckPolicy,
                           TokenProvider tokenProvider, platform::MainActor& main)
    : main_(main),
      feedDelegate_(std::make_unique<UpdateFeedDelegate>(std::move(appKey), std::move(feedURL), std::move(channel),
                                                         std::move(tokenProvider))),
      launchCheckCoordinator_(launchCheckPolicy),
      updaterSession_(VelkaUpdaterSession::make(*feedDelegate_)),
      self_(std::make_shared<VelkaUpdater*>(this)) {
  // Callbacks hold only a weak pointer to self_, so one that arrives after destruction has begun
  // finds nothing and does nothing.
  std::weak_ptr<VelkaUpdater*> weak = self_;
  feedDelegate_->setStateHandler([weak](const VelkaUpdateCheckState& state) {
    if (const auto self = weak.lock()) (*self)->updateCheckState_.set(state);
  });
  updaterSession_.setAutomaticallyChecksForUpdates(automaticallyChecks);
  updaterSession_.setSendsSystemProfile(false);
  updaterSession_.observeCanCheckForUpdates([weak](bool value) {
    if (const auto self = weak.lock()) (*self)->canCheckForUpdates_.set(value);
  });
}

VelkaUpdater::~VelkaUpdater() {
  // Expires the weak pointers before any other member goes away.
  self_.reset();
  // The session may outlive this object in a copy; the delegate it was made for must not.
  updaterSession_ = VelkaUpdaterSession{};
}

platform::Subscription VelkaUpdater::observeCanCheckForUpdates(std::function<void(bool)> handler) {
  return canCheckForUpdates_.subscribe([handler = std::move(handler)](const bool& value) { handler(value); },
                                       platform::Published<bool>::Delivery::currentAndChanges);
}

platform::Subscription VelkaUpdater::observeUpdateCheckState(std::function<void(const VelkaUpdateCheckState&)> handler) {
  return updateCheckState_.subscribe(std::move(handler),
                                     platform::Published<VelkaUpdateCheckState>::Delivery::currentAndChanges);
}

void VelkaUpdater::checkForUpdates() {
  // Without headers no request is sent; observers learn that a sign-in is needed.
  if (feedDelegate_->authHeaders().empty()) {
    updateCheckState_.set(VelkaUpdateCheckStates::unauthenticated{});
    return;
  }
  // Published before the session starts, so that it cannot overwrite a state the delegate reports
  // during the check.
  updateCheckState_.set(VelkaUpdateCheckStates::checking{});
  updaterSession_.setHTTPHeaders(feedDelegate_->authHeaders());
  updaterSession_.checkForUpdates();
}

void VelkaUpdater::reportUnauthenticated() { updateCheckState_.set(VelkaUpdateCheckStates::unauthenticated{}); }

// Looks at once, then after each of at most kReadinessPolls pauses. A session already in progress
// yields false even if a check would be possible; so do cancellation and running out of polls.
platform::Task<bool> VelkaUpdater::waitUntilUpdaterReady() {
  if (updaterSession_.sessionInProgress()) co_return false;
  if (updaterSession_.canCheckForUpdates()) co_return true;
  for (int poll = 0; poll < kReadinessPolls; ++poll) {
    try {
      co_await platform::resumeAfter(main_, kReadinessPollInterval);
    } catch (const platform::CancellationError&) {
      co_return false;
    }
    if (updaterSession_.sessionInProgress()) co_return false;
    if (updaterSession_.canCheckForUpdates()) co_return true;
  }
  co_return false;
}

platform::Task<VelkaUpdateLaunchCheckOutcome> VelkaUpdater::checkForUpdatesAtLaunch(VelkaAuth& auth) {
  // Moves to the main actor before touching the session or building the callbacks.
  co_await ResumeOn{main_};
  // The callbacks keep their own copy of the session, but hold this object and auth by reference,
  // so both must live until the task ends.
  const auto session = updaterSession_;
  VelkaLaunchUpdateCheckCoordinator::Operations operations;
  operations.waitUntilUpdaterReady = [this] { return waitUntilUpdaterReady(); };
  operations.isUpdaterReadyForRequest = [session] {
    return session.canCheckForUpdates() && !session.sessionInProgress();
  };
  operations.authorization = [&auth] { return auth.authorizationForProtectedRequest(); };
  operations.authHeaders = [this] { return feedDelegate_->authHeaders(); };
  // Uses the headers the coordinator passes in rather than asking the delegate again.
  operations.startBackgroundCheck = [this, session](const VelkaHTTPHeaders& headers) {
    updateCheckState_.set(VelkaUpdateCheckStates::checking{});
    session.setHTTPHeaders(headers);
    session.checkForUpdatesInBackground();
  };
  co_return co_await launchCheckCoordinator_.perform(std::move(operations));
}

}  // namespace velka
