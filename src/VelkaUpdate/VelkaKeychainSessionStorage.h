#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "VelkaUpdate/VelkaKeychain.h"
#include "VelkaUpdate/VelkaSessionStorage.h"

// Keeps the account session in the keychain. Once per run it decides where the session lives
// (the data-protection domain in the program's access group, the legacy domain for a build
// without one, or nowhere when the keychain cannot be reached); it moves a legacy item into the
// data-protection domain and verifies the copy; and it enforces the persistent sign-out
// barrier: after a sign-out no stored credential is loaded again, and leftovers are deleted
// wherever they are met. A write never deletes first. Without a reachable keychain the session
// lives in memory only — nothing is ever written to a plain file.
//
// Calls are synchronous and report only through their results; failures go to the log
// (category "keychain"), which never sees session data.

namespace velka {

class KeychainSessionStorage final : public VelkaSessionStorage {
 public:
  KeychainSessionStorage();
  KeychainSessionStorage(KeychainOperations operations, EntitlementReader entitlementReader,
                         KeychainBarrierStore barrierStore);

  std::optional<SessionBytes> load(const std::string& service) override;
  bool save(const SessionBytes& bytes, const std::string& service, SessionSaveIntent intent) override;
  void remove(const std::string& service) override;

  static KeychainDictionary dpQuery(const std::string& service, const std::string& group);
  static KeychainDictionary legacyQuery(const std::string& service);

 private:
  struct KeychainModeCache {
    std::mutex lock;
    std::optional<KeychainMode> cached;
  };

  KeychainMode mode(const std::string& service);
  KeychainMode resolveMode(const std::string& service);
  std::optional<SessionBytes> loadRaw(const KeychainDictionary& query);
  std::optional<SessionBytes> loadWithMigration(const std::string& service, const std::string& group);
  std::optional<SessionBytes> loadFromLegacyAndMigrate(const std::string& service, const std::string& group);
  std::optional<SessionBytes> loadWhileLegacyQuarantined(const std::string& service, const KeychainMode& mode,
                                                         KeychainBarrierNamespace ns);
  std::optional<SessionBytes> loadWithMigrationWhileQuarantined(const std::string& service, const std::string& group,
                                                                KeychainBarrierNamespace ns);
  void cleanupSignedOut(const std::string& service, const KeychainMode& mode);
  bool writeItem(const SessionBytes& data, const KeychainDictionary& baseQuery);
  bool writeAndVerifyDP(const SessionBytes& data, const std::string& service, const std::string& group);
  void transitionBarrierAfterFreshAuthDPSave(const std::string& service);
  KeychainCleanupObservation deleteThenObserve(const KeychainDictionary& query, const std::string& label,
                                               const std::string& service);
  void tripwireDPStillPresent(const std::string& stage, const std::string& service, const std::string& group);
  void confirmStoreBarrier(KeychainSignOutBarrier barrier, const std::string& service, KeychainBarrierNamespace ns);
  void confirmRemoveBarrier(const std::string& service, KeychainBarrierNamespace ns, const std::string& reason);

  KeychainOperations operations_;
  EntitlementReader entitlementReader_;
  KeychainBarrierStore barrierStore_;
  std::shared_ptr<KeychainModeCache> modeCache_;
};

}  // namespace velka
