/*
 * Builds the account and update menu entries from the state at the moment of the call; title and
 * enabled flag are snapshots, so a later change shows once the entry is built again. The actions
 * hold references, so the updater and the account object must outlive the entries.
 */
#include "VelkaUpdate/Views/VelkaAccountMenuButtons.h"

#include "Platform/Concurrency/Task.h"
#include "VelkaUpdate/VelkaAuth.h"
#include "VelkaUpdate/VelkaUpdater.h"

namespace velka {

namespace {

// Runs detached from the menu action. Only the unauthenticated result stops the check: it is
// recorded as the check state before the login sheet is requested.
platform::Task<void> checkOnRequest(VelkaUpdater& updater, VelkaAuth& auth) {
  const auto authorization = co_await auth.authorizationForProtectedRequest();
  if (authorization == VelkaProtectedRequestAuthorization::unauthenticated) {
    updater.setUpdateCheckState(VelkaUpdateCheckStates::unauthenticated{});
    auth.setPresentingLogin(true);
    co_return;
  }
  // A failed renewal may still leave a token; the feed's answer decides.
  updater.checkForUpdates();
}

}  // namespace

tamrin::MenuEntry VelkaSignInButton::entry(VelkaAuth& auth) {
  if (auth.isSignedIn().value()) {
    return tamrin::MenuEntry::command(VelkaUpdateL10n::tr(VelkaUpdateL10n::Key::signOut), {},
                                      [&auth] { (void)auth.signOut(); });
  }
  return tamrin::MenuEntry::command(VelkaUpdateL10n::tr(VelkaUpdateL10n::Key::signInMenu), {},
                                    [&auth] { auth.setPresentingLogin(true); });
}

std::string VelkaCheckForUpdatesButton::defaultTitle() {
  return VelkaUpdateL10n::tr(VelkaUpdateL10n::Key::checkForUpdates);
}

tamrin::MenuEntry VelkaCheckForUpdatesButton::entry(VelkaUpdater& updater, VelkaAuth& auth, std::string title) {
  return tamrin::MenuEntry::command(
      std::move(title), {}, [&updater, &auth] { platform::detach(checkOnRequest(updater, auth)); },
      updater.canCheckForUpdates().value());
}

}  // namespace velka
