#pragma once

#include <functional>
#include <map>
#include <string>

#include "Platform/Concurrency/Task.h"
#include "VelkaUpdate/VelkaTokenStore.h"

// The one background update check at launch: decided step by step over operations it is handed,
// knowing nothing of the update framework or the account session. Main thread.

namespace velka {

enum class VelkaUpdateLaunchCheckPolicy { disabled, checkOnce };

enum class VelkaUpdateLaunchCheckOutcome {
  started,
  skippedDisabled,
  skippedAlreadyAttempted,
  skippedUpdaterNotReady,
  skippedCancelled,
  skippedUnauthenticated,
  skippedAuthorizationFailure,
  skippedMissingToken,
};

using VelkaHTTPHeaders = std::map<std::string, std::string>;

class VelkaLaunchUpdateCheckCoordinator {
 public:
  struct Operations {
    std::function<platform::Task<bool>()> waitUntilUpdaterReady;
    std::function<bool()> isUpdaterReadyForRequest;
    std::function<platform::Task<VelkaProtectedRequestAuthorization>()> authorization;
    std::function<VelkaHTTPHeaders()> authHeaders;
    std::function<void(const VelkaHTTPHeaders&)> startBackgroundCheck;
  };

  explicit VelkaLaunchUpdateCheckCoordinator(VelkaUpdateLaunchCheckPolicy policy) : policy_(policy) {}

  VelkaUpdateLaunchCheckPolicy policy() const { return policy_; }
  bool hasAttempted() const { return hasAttempted_; }

  // Each operation runs at most once, in the order above, and only while every earlier test let
  // the sequence go on. Cancellation of the calling task ends it as skippedCancelled.
  platform::Task<VelkaUpdateLaunchCheckOutcome> perform(Operations operations);

 private:
  VelkaUpdateLaunchCheckPolicy policy_;
  bool hasAttempted_ = false;
};

}  // namespace velka
