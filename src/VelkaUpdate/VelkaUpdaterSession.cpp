/*
 * Builds the set of callbacks through which the module drives the software updater. make picks an
 * installed factory if there is one and otherwise wraps a live updater. In the live case every
 * callback captures the same shared host, so the host lives until the last copied callback is
 * gone. The factory slot is process-wide state guarded by one mutex.
 */
#include "VelkaUpdate/VelkaUpdaterSession.h"

#include <mutex>
#include <vector>

#include "Platform/Update/SoftwareUpdater.h"

namespace velka {

namespace {

std::mutex& lock() {
  static std::mutex instance;
  return instance;
}
VelkaUpdaterSession::Factory& overrideSlot() {
  static VelkaUpdaterSession::Factory factory;
  return factory;
}

// Keeps the live updater and its observations for as long as any copy of the session exists.
struct LiveUpdaterHost {
  explicit LiveUpdaterHost(platform::UpdaterDelegate& delegate)
      : controller(delegate, platform::SoftwareUpdater::standardConfiguration()) {}
  platform::SoftwareUpdater controller;
  // Declared after the controller and so destroyed before it: the observations end while the
  // updater they watch still exists.
  std::vector<platform::Subscription> cancellables;
};

}  // namespace

VelkaUpdaterSession VelkaUpdaterSession::make(platform::UpdaterDelegate& delegate) {
  Factory factory;
  {
    // The factory is copied under the lock and called after it is released. The mutex is not
    // recursive, so a factory that itself called install or reset would otherwise deadlock.
    std::lock_guard guard(lock());
    factory = overrideSlot();
  }
  if (factory) return factory(delegate);
  return standard(delegate);
}

VelkaUpdaterSession VelkaUpdaterSession::standard(platform::UpdaterDelegate& delegate) {
  auto host = std::make_shared<LiveUpdaterHost>(delegate);
  VelkaUpdaterSession session;
  session.setAutomaticallyChecksForUpdates = [host](bool value) { host->controller.setAutomaticallyChecksForUpdates(value); };
  session.setSendsSystemProfile = [host](bool value) { host->controller.setSendsSystemProfile(value); };
  session.setHTTPHeaders = [host](const VelkaHTTPHeaders& headers) { host->controller.setHTTPHeaders(headers); };
  session.httpHeaders = [host] { return host->controller.httpHeaders(); };
  session.canCheckForUpdates = [host] { return host->controller.canCheckForUpdates(); };
  session.sessionInProgress = [host] { return host->controller.sessionInProgress(); };
  session.checkForUpdates = [host] { host->controller.checkForUpdates(); };
  session.checkForUpdatesInBackground = [host] { host->controller.checkForUpdatesInBackground(); };
  session.observeCanCheckForUpdates = [host](std::function<void(bool)> handler) {
    // The subscription is kept in the host, because the caller gets no handle with which to hold
    // the observation.
    host->cancellables.push_back(host->controller.observeCanCheckForUpdates(std::move(handler)));
  };
  return session;
}

void VelkaUpdaterSession::install(Factory factory) {
  std::lock_guard guard(lock());
  overrideSlot() = std::move(factory);
}

void VelkaUpdaterSession::reset() {
  std::lock_guard guard(lock());
  overrideSlot() = nullptr;
}

}  // namespace velka
