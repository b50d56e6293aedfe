#pragma once

#include <string>

#include "UI/Menus/MenuEntry.h"

// The account and update commands of the menu bar, as rows the menu binder shows: the sign-in
// command signs in or out by the session's state; the update command is enabled while the
// updater can check, and asks for the sign-in sheet instead when nobody is signed in. Main thread.

namespace velka {

class VelkaAuth;
class VelkaUpdater;

namespace VelkaSignInButton {
// "Sign Out" calls signOut() at once; "Sign In…" raises the sheet in the pending mode.
tamrin::MenuEntry entry(VelkaAuth& auth);
}  // namespace VelkaSignInButton

namespace VelkaCheckForUpdatesButton {
std::string defaultTitle();
// Authorises first (renewing the token when needed); signed out, the sheet instead of a check.
tamrin::MenuEntry entry(VelkaUpdater& updater, VelkaAuth& auth, std::string title = defaultTitle());
}  // namespace VelkaCheckForUpdatesButton

}  // namespace velka
