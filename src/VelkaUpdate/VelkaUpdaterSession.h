#pragma once

#include <functional>
#include <memory>

#include "Platform/Update/UpdateTypes.h"
#include "VelkaUpdate/VelkaLaunchUpdateCheck.h"

// The module's only contact with the software-update component: nine main-thread operations.
// `make` builds the live one around the standard updater, unless a host or a test installed a
// factory of its own. Copies share the live objects; the last copy releases them.

namespace velka {

struct VelkaUpdaterSession {
  std::function<void(bool)> setAutomaticallyChecksForUpdates;
  std::function<void(bool)> setSendsSystemProfile;
  std::function<void(const VelkaHTTPHeaders&)> setHTTPHeaders;
  std::function<VelkaHTTPHeaders()> httpHeaders;
  std::function<bool()> canCheckForUpdates;
  std::function<bool()> sessionInProgress;
  std::function<void()> checkForUpdates;
  std::function<void()> checkForUpdatesInBackground;
  // The handler gets the current flag at once, then every change.
  std::function<void(std::function<void(bool)>)> observeCanCheckForUpdates;

  using Factory = std::function<VelkaUpdaterSession(platform::UpdaterDelegate&)>;

  static VelkaUpdaterSession make(platform::UpdaterDelegate& delegate);
  static VelkaUpdaterSession standard(platform::UpdaterDelegate& delegate);
  // Safe from any thread; a session already made keeps working after either.
  static void install(Factory factory);
  static void reset();
};

}  // namespace velka
