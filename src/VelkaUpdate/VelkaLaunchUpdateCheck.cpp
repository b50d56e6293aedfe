#include "VelkaUpdate/VelkaLaunchUpdateCheck.h"

#include "VelkaUpdate/VelkaAsync.h"

namespace velka {

using Outcome = VelkaUpdateLaunchCheckOutcome;

platform::Task<VelkaUpdateLaunchCheckOutcome> VelkaLaunchUpdateCheckCoordinator::perform(Operations operations) {
  if (policy_ != VelkaUpdateLaunchCheckPolicy::checkOnce) co_return Outcome::skippedDisabled;
  if (hasAttempted_) co_return Outcome::skippedAlreadyAttempted;
  // Before any wait: a call made meanwhile is refused at once, whatever this one ends with.
  hasAttempted_ = true;

  const bool ready = co_await operations.waitUntilUpdaterReady();
  const bool cancelledAfterWait = co_await isTaskCancelled();
  if (!ready) co_return cancelledAfterWait ? Outcome::skippedCancelled : Outcome::skippedUpdaterNotReady;
  if (cancelledAfterWait) co_return Outcome::skippedCancelled;

  // A renewal stopped by the cancellation ends the same way as a cancellation noticed after it.
  auto authorization = VelkaProtectedRequestAuthorization::failed;
  try {
    authorization = co_await operations.authorization();
  } catch (const platform::CancellationError&) {
    co_return Outcome::skippedCancelled;
  }
  if (co_await isTaskCancelled()) co_return Outcome::skippedCancelled;
  if (authorization == VelkaProtectedRequestAuthorization::unauthenticated) co_return Outcome::skippedUnauthenticated;
  if (authorization == VelkaProtectedRequestAuthorization::failed) co_return Outcome::skippedAuthorizationFailure;

  // Authorization may have taken a while: the updater may have become busy meanwhile.
  if (!operations.isUpdaterReadyForRequest()) co_return Outcome::skippedUpdaterNotReady;
  const auto headers = operations.authHeaders();
  if (!headers.contains("Authorization")) co_return Outcome::skippedMissingToken;
  operations.startBackgroundCheck(headers);
  co_return Outcome::started;
}

}  // namespace velka
