/*
 * Loads, saves and deletes one session item per service, choosing on first use between two
 * keychain domains and keeping that choice in a locked cache. A load reads the stored barrier
 * before it touches any item: without a barrier the mode picks the read, signedOut leads to
 * deletion and an empty result, and legacyQuarantined shuts out the legacy item. A save writes the
 * item first and changes the barrier afterwards, while a sign-out stores the barrier first and
 * deletes afterwards, so an interruption between the steps leaves the stricter state behind. Every
 * delete is followed by a probe, whose answer decides what happens to a quarantine.
 */
#include "VelkaUpdate/VelkaKeychainSessionStorage.h"

#include "VelkaUpdate/VelkaAuthErrors.h"

namespace velka {
namespace {

using namespace platform;  // keychain keys and status codes

// Both query builders use this account name, so items differ only by domain, service and access
// group. Changing it would orphan the sessions already stored.
constexpr std::string_view kAccount = "session";

// The two degraded modes count as prod. A sign-out recorded while the keychain was unreachable
// therefore still blocks the load of a later run that does reach the data-protection domain.
KeychainBarrierNamespace namespaceOf(const KeychainMode& mode) {
  return mode.kind == KeychainMode::Kind::dev ? KeychainBarrierNamespace::dev : KeychainBarrierNamespace::prod;
}

KeychainDictionary dataReadForm(KeychainDictionary query) {
  query[std::string(kSecReturnData)] = true;
  query[std::string(kSecMatchLimit)] = std::string(kSecMatchLimitOne);
  return query;
}

KeychainDictionary verifyReadForm(KeychainDictionary query) {
  query[std::string(kSecReturnData)] = true;
  query[std::string(kSecReturnAttributes)] = true;
  query[std::string(kSecMatchLimit)] = std::string(kSecMatchLimitOne);
  return query;
}

// Asks for presence alone: with both return flags gone there is nothing to hand back, which is why
// callers pass a null result pointer. The query is taken by value, so the caller's copy keeps its
// flags.
KeychainDictionary statusOnlyForm(KeychainDictionary query) {
  query.erase(std::string(kSecReturnData));
  query.erase(std::string(kSecReturnAttributes));
  query[std::string(kSecMatchLimit)] = std::string(kSecMatchLimitOne);
  return query;
}

// Null when the result holds something other than bytes. The pointer refers into the result and is
// valid only as long as that object lives unchanged.
const KeychainBytes* dataOf(const KeychainResult& result) { return std::get_if<KeychainBytes>(&result); }

// Only tests that the bytes decode; the decoded session is dropped, since callers of load receive
// the raw bytes.
bool decodesAsSession(const KeychainBytes& data) { return StoredSession::decode(data).has_value(); }

std::string describe(const std::optional<KeychainSignOutBarrier>& barrier) {
  return barrier ? std::string(velka::describe(*barrier)) : std::string("nil");
}

// A missing key and a value of another type both count as unequal, so an incomplete attribute
// dictionary can never pass the migration check.
template <class T>
bool holdsEqual(const KeychainDictionary& attributes, std::string_view key, const T& expected) {
  const auto it = attributes.find(key);
  if (it == attributes.end()) return false;
  const auto* value = std::get_if<T>(&it->second);
  return value && *value == expected;
}

}  // namespace

KeychainSessionStorage::KeychainSessionStorage()
    : KeychainSessionStorage(KeychainOperations(), EntitlementReader(), KeychainBarrierStore::live()) {}

// Nothing is probed here; the mode is resolved by the first load, save or remove. The cache sits
// behind a shared pointer, so copies of this object would share one decision and one mutex.
KeychainSessionStorage::KeychainSessionStorage(KeychainOperations operations, EntitlementReader entitlementReader,
                                               KeychainBarrierStore barrierStore)
    : operations_(std::move(operations)),
      entitlementReader_(std::move(entitlementReader)),
      barrierStore_(std::move(barrierStore)),
      modeCache_(std::make_shared<KeychainModeCache>()) {}

// Reads, writes and deletes all start from this query and so address the same item. The access
// group is part of the match, which is why the modes that carry no group cannot reach this slot.
KeychainDictionary KeychainSessionStorage::dpQuery(const std::string& service, const std::string& group) {
  return {
      {std::string(kSecClass), std::string(kSecClassGenericPassword)},
      {std::string(kSecUseDataProtectionKeychain), true},
      {std::string(kSecAttrAccessGroup), group},
      {std::string(kSecAttrService), service},
      {std::string(kSecAttrAccount), std::string(kAccount)},
      {std::string(kSecAttrSynchronizable), false},
  };
}

// The data-protection flag is set to false rather than left out, because this query is also used
// for deletes: it keeps them inside the legacy domain, away from the item that dpQuery names.
KeychainDictionary KeychainSessionStorage::legacyQuery(const std::string& service) {
  return {
      {std::string(kSecClass), std::string(kSecClassGenericPassword)},
      {std::string(kSecUseDataProtectionKeychain), false},
      {std::string(kSecAttrService), service},
      {std::string(kSecAttrAccount), std::string(kAccount)},
  };
}

// Mode selection.

KeychainMode KeychainSessionStorage::mode(const std::string& service) {
  // The lock is held across the probe, so concurrent first calls run it once and agree on the
  // answer. The cache has a single slot: the first service asked for decides the mode for later
  // calls, and a transientUnavailable result is kept too, so this object does not probe again.
  std::lock_guard guard(modeCache_->lock);
  if (!modeCache_->cached) modeCache_->cached = resolveMode(service);
  return *modeCache_->cached;
}

KeychainMode KeychainSessionStorage::resolveMode(const std::string& service) {
  // Drops the eight characters of ".account" before matching: "com.example.account" is looked up
  // as "com.example", while a service without that ending is used whole.
  const std::string suffix = service.ends_with(".account") ? service.substr(0, service.size() - 8) : service;
  const auto match = entitlementReader_.signedAccessGroupMatch(suffix);
  switch (match.kind) {
    case SignedAccessGroupMatch::Kind::matched: {
      // A presence probe shows whether the signed group is really usable. "Not found" is as good
      // an answer as success, since the keychain accepted the group and merely has no item yet.
      const KeychainStatus status = operations_.copyMatching(statusOnlyForm(dpQuery(service, match.group)), nullptr);
      if (status == errSecSuccess || status == errSecItemNotFound) {
        keychainLog().info("keychain-mode-resolved service={} mode=dataProtection group={}", service, match.group);
        return KeychainMode::dataProtection(match.group);
      }
      // A missing entitlement will not go away by itself, so it is kept apart from other errors,
      // such as a keychain that is unavailable for the moment. Neither mode reads or writes a
      // session, but they are logged at different levels.
      if (status == errSecMissingEntitlement) return KeychainMode::failClosed();
      return KeychainMode::transientUnavailable();
    }
    case SignedAccessGroupMatch::Kind::noGroups:
      keychainLog().info("keychain-mode-resolved service={} mode=dev", service);
      return KeychainMode::dev();
    // Groups are declared but none fits. Treating this like a build without groups would select
    // the dev item and split the session between two places, so it is refused instead.
    case SignedAccessGroupMatch::Kind::declaredButUnexpected: {
      std::string declared;
      // Joins the groups for the log, with a comma before each one but the first: "A" and "B"
      // become "A,B".
      for (const auto& group : match.declared) declared += (declared.empty() ? "" : ",") + group;
      keychainLog().fault(
          "keychain-access-group-mismatch service={} declared={}: signature declares keychain-access-groups but none "
          "matches the expected suffix — packaging/profile typo; failing closed.",
          service, declared);
      return KeychainMode::failClosed();
    }
  }
  return KeychainMode::failClosed();
}

// Load.

std::optional<SessionBytes> KeychainSessionStorage::load(const std::string& service) {
  // The mode has to come first because it selects the barrier namespace, and the barrier has to be
  // read before any item so that a signed-out credential is never returned.
  const KeychainMode current = mode(service);
  const auto ns = namespaceOf(current);
  const auto barrier = barrierStore_.load(service, ns);
  if (barrier == KeychainSignOutBarrier::legacyQuarantined) return loadWhileLegacyQuarantined(service, current, ns);
  if (barrier == KeychainSignOutBarrier::signedOut) {
    keychainLog().info("keychain-load-blocked-by-signout service={} namespace={} mode={}", service, rawValue(ns),
                       current.description());
    // Deletion is repeated on each load for as long as the barrier stands, which catches items
    // that survived the sign-out or were written after it. The signedOut barrier itself stays; a
    // save with fresh authentication is what replaces or removes it.
    cleanupSignedOut(service, current);
    return std::nullopt;
  }
  switch (current.kind) {
    case KeychainMode::Kind::dev:
      // The dev item has its own service name, "com.example.account.dev" for
      // "com.example.account", so a dev build never reads or overwrites the production legacy
      // item. The barrier is still looked up under the plain service name.
      return loadRaw(legacyQuery(service + ".dev"));
    case KeychainMode::Kind::failClosed:
      keychainLog().fault(
          "keychain-load-fail-closed service={}: signed entitlements declare the access group but the DP keychain "
          "rejected it with errSecMissingEntitlement (packaging defect — missing/expired provisioning profile or a "
          "signing/entitlements mismatch). Refusing to read the legacy account to avoid forking the refresh-token "
          "chain; user must re-authenticate once this build is fixed.",
          service);
      return std::nullopt;
    case KeychainMode::Kind::transientUnavailable:
      keychainLog().error(
          "keychain-load-transient service={}: DP probe failed for a non-entitlement reason; no migration attempted "
          "this run, retried on next launch.",
          service);
      return std::nullopt;
    case KeychainMode::Kind::dataProtection:
      return loadWithMigration(service, current.group);
  }
  return std::nullopt;
}

// Every failure, an absent item included, becomes an empty result without a log entry.
std::optional<SessionBytes> KeychainSessionStorage::loadRaw(const KeychainDictionary& query) {
  KeychainResult result;
  if (operations_.copyMatching(dataReadForm(query), &result) != errSecSuccess) return std::nullopt;
  if (const auto* data = dataOf(result)) return *data;
  return std::nullopt;
}

std::optional<SessionBytes> KeychainSessionStorage::loadWithMigration(const std::string& service, const std::string& group) {
  KeychainResult result;
  const KeychainStatus status = operations_.copyMatching(dataReadForm(dpQuery(service, group)), &result);
  // Only a definite "not found" opens the way to the legacy item. After any other error a newer
  // session may still be in the data-protection slot, and migrating could overwrite it with older
  // legacy bytes.
  if (status == errSecItemNotFound) return loadFromLegacyAndMigrate(service, group);
  if (status != errSecSuccess) {
    keychainLog().error(
        "keychain-dp-fetch-unexpected-status service={} group={} status={}: mode probe said DP was available; the "
        "real fetch disagreed. Not migrating this run.",
        service, group, status);
    return std::nullopt;
  }
  // The payload must decode before the legacy copy is deleted. With the order reversed, a damaged
  // data-protection item would cost the user the last readable session.
  if (const auto* data = dataOf(result); data && decodesAsSession(*data)) {
    deleteThenObserve(legacyQuery(service), "dp-hit-orphan-cleanup", service);
    // Has to follow the legacy delete directly, since its purpose is to notice whether that delete
    // also took the data-protection item.
    tripwireDPStillPresent("dp-hit-orphan-cleanup", service, group);
    keychainLog().info("keychain-dp-hit service={}: session loaded from the Data-Protection keychain.", service);
    return *data;
  }
  keychainLog().error(
      "keychain-dp-payload-corrupt service={} group={}: DP item present but did not decode as a valid session; "
      "falling through to the read-only legacy source.",
      service, group);
  // If a legacy item is found, the update in writeItem replaces the undecodable bytes in place, so
  // the damaged item needs no delete beforehand.
  return loadFromLegacyAndMigrate(service, group);
}

std::optional<SessionBytes> KeychainSessionStorage::loadFromLegacyAndMigrate(const std::string& service,
                                                                            const std::string& group) {
  // load has already seen no barrier on this path. Reading it again just before the legacy item is
  // used catches a sign-out or quarantine stored in the meantime, which would otherwise be undone
  // by the migration.
  const auto barrier = barrierStore_.load(service, KeychainBarrierNamespace::prod);
  if (barrier) {
    keychainLog().info("keychain-legacy-migration-suppressed service={} reason={}", service, velka::describe(*barrier));
    if (*barrier == KeychainSignOutBarrier::legacyQuarantined) {
      // The quarantine exists because of the legacy item, so it may go only once the probe reports
      // that item absent. A result of present or inconclusive leaves the barrier for a later
      // attempt.
      if (deleteThenObserve(legacyQuery(service), "defensive-quarantine-legacy", service) ==
          KeychainCleanupObservation::absent()) {
        confirmRemoveBarrier(service, KeychainBarrierNamespace::prod, "quarantine-cleanup-confirmed-absent");
      }
    } else {
      deleteThenObserve(dpQuery(service, group), "signedout-dp", service);
      deleteThenObserve(legacyQuery(service), "signedout-legacy", service);
    }
    return std::nullopt;
  }
  KeychainResult result;
  const KeychainStatus status = operations_.copyMatching(dataReadForm(legacyQuery(service)), &result);
  if (status == errSecItemNotFound) return std::nullopt;
  const auto* data = dataOf(result);
  // Success without bytes is treated like a failed read, so nothing but real item data reaches the
  // migration.
  if (status != errSecSuccess || !data) {
    keychainLog().error("keychain-legacy-read-unexpected-status service={} status={}", service, status);
    return std::nullopt;
  }
  const SessionBytes legacy = *data;
  // The legacy item is deleted only after the new copy has been read back and compared. If writing
  // or verifying fails, it stays where it is and the session is still returned, so the user
  // remains signed in for this run.
  if (writeAndVerifyDP(legacy, service, group)) {
    const auto observation = deleteThenObserve(legacyQuery(service), "post-migration-legacy-cleanup", service);
    tripwireDPStillPresent("post-migration-legacy-cleanup", service, group);
    keychainLog().info(
        "keychain-migration-complete service={} group={}: legacy session migrated into the Data-Protection keychain "
        "(observation={}).",
        service, group, observation.description());
  }
  return legacy;
}

// A successful write status is not taken as proof. The item is fetched again with its attributes,
// because an update changes only the data and an item that already existed may carry another
// accessibility.
bool KeychainSessionStorage::writeAndVerifyDP(const SessionBytes& data, const std::string& service, const std::string& group) {
  if (!writeItem(data, dpQuery(service, group))) return false;
  KeychainResult result;
  const KeychainStatus status = operations_.copyMatching(verifyReadForm(dpQuery(service, group)), &result);
  const auto* attributes = std::get_if<KeychainDictionary>(&result);
  if (status != errSecSuccess || !attributes) {
    keychainLog().error("keychain-migration-verify-read-failed service={} group={} status={}", service, group, status);
    return false;
  }
  const auto sync = attributes->find(kSecAttrSynchronizable);
  // A missing synchronizable attribute counts as false; only an explicit true makes the check
  // fail.
  const bool synchronizable = sync != attributes->end() && std::holds_alternative<bool>(sync->second) && std::get<bool>(sync->second);
  const bool matches = holdsEqual<KeychainBytes>(*attributes, kSecValueData, data) &&
                       holdsEqual<std::string>(*attributes, kSecAttrAccessGroup, group) &&
                       holdsEqual<std::string>(*attributes, kSecAttrService, service) &&
                       holdsEqual<std::string>(*attributes, kSecAttrAccount, std::string(kAccount)) &&
                       holdsEqual<std::string>(*attributes, kSecAttrAccessible, std::string(kSecAttrAccessibleAfterFirstUnlock)) &&
                       !synchronizable;
  if (matches) return true;
  keychainLog().error(
      "keychain-migration-verify-mismatch service={} group={}: the written item does not match the expected "
      "bytes/group/service/account/accessibility/sync policy.",
      service, group);
  return false;
}

// Tries update, then add, then update once more. If the first update finds no item and another
// writer creates one before the add, the add reports a duplicate and the last update stores the
// bytes. No step deletes, so a failure at any point leaves an existing item as it was.
bool KeychainSessionStorage::writeItem(const SessionBytes& data, const KeychainDictionary& baseQuery) {
  const KeychainDictionary update{{std::string(kSecValueData), data}};
  const KeychainStatus first = operations_.update(baseQuery, update);
  if (first == errSecSuccess) return true;
  // The new item starts from the lookup query, so the same query finds it later. The
  // synchronizable flag is set explicitly because legacyQuery does not contain it.
  KeychainDictionary attributes = baseQuery;
  attributes[std::string(kSecValueData)] = data;
  attributes[std::string(kSecAttrAccessible)] = std::string(kSecAttrAccessibleAfterFirstUnlock);
  attributes[std::string(kSecAttrSynchronizable)] = false;
  const KeychainStatus second = operations_.add(attributes, nullptr);
  if (second == errSecSuccess) return true;
  if (second == errSecDuplicateItem) {
    const KeychainStatus third = operations_.update(baseQuery, update);
    if (third == errSecSuccess) return true;
    keychainLog().error(
        "keychain-session-save-failed update={} add={} duplicateRaceUpdate={}: no destructive delete attempted; any "
        "pre-existing item is left intact for the next attempt.",
        first, second, third);
    return false;
  }
  keychainLog().error(
      "keychain-session-save-failed update={} add={}: no destructive delete attempted; any pre-existing item is left "
      "intact for the next attempt.",
      first, second);
  return false;
}

// Save.

bool KeychainSessionStorage::save(const SessionBytes& bytes, const std::string& service, SessionSaveIntent intent) {
  const KeychainMode current = mode(service);
  switch (current.kind) {
    case KeychainMode::Kind::transientUnavailable:
      keychainLog().error(
          "keychain-save-transient service={}: DP probe unavailable for a non-entitlement reason; write skipped, "
          "token lives only in memory for this run.",
          service);
      return false;
    case KeychainMode::Kind::failClosed:
      keychainLog().fault(
          "keychain-save-fail-closed service={}: see keychain-load-fail-closed for the root cause; the rotated token "
          "now lives only in memory for this run.",
          service);
      return false;
    case KeychainMode::Kind::dev:
      if (!writeItem(bytes, legacyQuery(service + ".dev"))) return false;
      // Only a fresh sign-in may lift the barrier. If a token refresh finishes after remove, its
      // save leaves signedOut in place, and the next load deletes the item it wrote.
      if (intent == SessionSaveIntent::freshAuthentication) {
        confirmRemoveBarrier(service, KeychainBarrierNamespace::dev, "fresh-auth-dev");
      }
      return true;
    case KeychainMode::Kind::dataProtection:
      if (!writeItem(bytes, dpQuery(service, current.group))) return false;
      if (intent == SessionSaveIntent::freshAuthentication) transitionBarrierAfterFreshAuthDPSave(service);
      return true;
  }
  return false;
}

// Call this only after the data-protection item has been written, because it ends the signedOut
// state. If the legacy item is gone the barrier is removed. Otherwise it becomes
// legacyQuarantined, which lets the new session load while the old credential stays blocked;
// keeping signedOut would block and delete the new session as well.
void KeychainSessionStorage::transitionBarrierAfterFreshAuthDPSave(const std::string& service) {
  const auto observation = deleteThenObserve(legacyQuery(service), "fresh-auth-legacy", service);
  switch (observation.kind) {
    case KeychainCleanupObservation::Kind::absent:
      confirmRemoveBarrier(service, KeychainBarrierNamespace::prod, "fresh-auth-legacy-confirmed-absent");
      break;
    case KeychainCleanupObservation::Kind::present:
      keychainLog().info("keychain-legacy-quarantined service={} observation=present reason=fresh-auth-cleanup", service);
      confirmStoreBarrier(KeychainSignOutBarrier::legacyQuarantined, service, KeychainBarrierNamespace::prod);
      break;
    // An unreadable keychain is handled like a surviving item, since the old credential may still
    // be there.
    case KeychainCleanupObservation::Kind::inconclusive:
      keychainLog().info("keychain-legacy-quarantined service={} observation=inconclusive reason=fresh-auth-cleanup", service);
      confirmStoreBarrier(KeychainSignOutBarrier::legacyQuarantined, service, KeychainBarrierNamespace::prod);
      break;
  }
}

// Delete.

void KeychainSessionStorage::remove(const std::string& service) {
  const KeychainMode current = mode(service);
  const auto ns = namespaceOf(current);
  // Stored before the deletes, so that a crash or a failed delete still leaves the next load
  // blocked. If the barrier does not persist, the deletes below run all the same and become the
  // only protection.
  const auto readBack = barrierStore_.storeAndReadBack(KeychainSignOutBarrier::signedOut, service, ns);
  if (readBack == KeychainSignOutBarrier::signedOut) {
    keychainLog().info("keychain-signout-barrier-set service={} namespace={} state=signedOut", service, rawValue(ns));
  } else {
    keychainLog().fault("keychain-signout-barrier-persist-failed service={} namespace={} requested=signedOut observed={}",
                        service, rawValue(ns), describe(readBack));
  }
  switch (current.kind) {
    case KeychainMode::Kind::dev:
      deleteThenObserve(legacyQuery(service + ".dev"), "signout-dev", service);
      break;
    case KeychainMode::Kind::dataProtection:
      deleteThenObserve(dpQuery(service, current.group), "signout-dp", service);
      deleteThenObserve(legacyQuery(service), "signout-legacy", service);
      break;
    case KeychainMode::Kind::failClosed:
    // These modes carry no access group, so no data-protection query can be built. The prod
    // barrier stored above is what blocks that item if a later run can reach it.
    case KeychainMode::Kind::transientUnavailable: {
      const auto observation = deleteThenObserve(legacyQuery(service), "signout-legacy-degraded", service);
      keychainLog().error(
          "keychain-delete-degraded service={} mode={} observation={}: cleared the legacy prod item best-effort; the "
          "DP slot (if any) is unreachable this run.",
          service, current.description(), observation.description());
      break;
    }
  }
}

// Deletes the same items as remove does for each mode, but leaves the barrier alone.
void KeychainSessionStorage::cleanupSignedOut(const std::string& service, const KeychainMode& current) {
  switch (current.kind) {
    case KeychainMode::Kind::dataProtection:
      deleteThenObserve(dpQuery(service, current.group), "signedout-dp", service);
      deleteThenObserve(legacyQuery(service), "signedout-legacy", service);
      break;
    case KeychainMode::Kind::dev:
      deleteThenObserve(legacyQuery(service + ".dev"), "signedout-dev", service);
      break;
    case KeychainMode::Kind::failClosed:
    case KeychainMode::Kind::transientUnavailable:
      deleteThenObserve(legacyQuery(service), "signedout-legacy-degraded", service);
      break;
  }
}

std::optional<SessionBytes> KeychainSessionStorage::loadWhileLegacyQuarantined(const std::string& service,
                                                                              const KeychainMode& current,
                                                                              KeychainBarrierNamespace ns) {
  switch (current.kind) {
    case KeychainMode::Kind::dataProtection:
      return loadWithMigrationWhileQuarantined(service, current.group, ns);
    // Within this class legacyQuarantined is stored only in the prod namespace, so here it is
    // handled as the stricter signedOut, and the barrier stays.
    case KeychainMode::Kind::dev:
      keychainLog().fault(
          "keychain-legacy-quarantine-in-dev service={}: unexpected .legacyQuarantined in dev namespace; treating as "
          "signed-out.",
          service);
      cleanupSignedOut(service, current);
      return std::nullopt;
    case KeychainMode::Kind::failClosed:
    case KeychainMode::Kind::transientUnavailable:
      // No session can be returned without the data-protection domain, but the legacy domain may
      // still answer, so the pending clean-up is tried anyway.
      if (deleteThenObserve(legacyQuery(service), "quarantine-legacy-degraded", service) ==
          KeychainCleanupObservation::absent()) {
        confirmRemoveBarrier(service, KeychainBarrierNamespace::prod, "quarantine-cleanup-confirmed-absent");
      }
      return std::nullopt;
  }
  return std::nullopt;
}

// Despite the name nothing is migrated: the legacy item is deleted or left, never read. The
// session comes from the data-protection item or not at all, and once the quarantine is lifted the
// next load takes the ordinary path.
std::optional<SessionBytes> KeychainSessionStorage::loadWithMigrationWhileQuarantined(const std::string& service,
                                                                                     const std::string& group,
                                                                                     KeychainBarrierNamespace ns) {
  KeychainResult result;
  const KeychainStatus status = operations_.copyMatching(dataReadForm(dpQuery(service, group)), &result);
  // Each outcome that gives a clear view of the data-protection slot, whether a miss, a hit or a
  // corrupt item, uses this to retry the delete. The unexpected-status branch skips it and leaves
  // both the legacy item and the barrier as they are.
  const auto clearIfAbsent = [&](const std::string& label) {
    if (deleteThenObserve(legacyQuery(service), label, service) == KeychainCleanupObservation::absent()) {
      confirmRemoveBarrier(service, ns, "quarantine-cleanup-confirmed-absent");
    }
  };
  if (status == errSecItemNotFound) {
    clearIfAbsent("quarantine-legacy-dp-miss");
    return std::nullopt;
  }
  if (status != errSecSuccess) {
    keychainLog().error(
        "keychain-dp-fetch-unexpected-status service={} group={} status={}: mode probe said DP was available; the "
        "real fetch disagreed. Not migrating this run.",
        service, group, status);
    return std::nullopt;
  }
  if (const auto* data = dataOf(result); data && decodesAsSession(*data)) {
    const SessionBytes session = *data;
    keychainLog().info("keychain-dp-hit-with-legacy-quarantine service={}", service);
    clearIfAbsent("quarantine-legacy-dp-hit");
    tripwireDPStillPresent("quarantine-dp-hit-orphan-cleanup", service, group);
    keychainLog().info("keychain-dp-hit service={}: session loaded from the Data-Protection keychain.", service);
    return session;
  }
  keychainLog().error(
      "keychain-dp-payload-corrupt service={} group={}: DP item present but did not decode as a valid session; "
      "quarantine blocks legacy fallback.",
      service, group);
  clearIfAbsent("quarantine-legacy-corrupt-dp");
  return std::nullopt;
}

// Clean-up observations and barrier confirmations.

KeychainCleanupObservation KeychainSessionStorage::deleteThenObserve(const KeychainDictionary& query,
                                                                      const std::string& label,
                                                                      const std::string& service) {
  const KeychainStatus deleted = operations_.remove(query);
  if (deleted != errSecSuccess && deleted != errSecItemNotFound) {
    keychainLog().error(
        "keychain-delete-unexpected-status label={} service={} status={}: best-effort delete returned an unexpected "
        "status; item presence is determined by the following status-only read, and any surviving credential "
        "remains blocked by the persistent barrier where applicable.",
        label, service, deleted);
  }
  const KeychainStatus probe = operations_.copyMatching(statusOnlyForm(query), nullptr);
  const KeychainCleanupObservation observation = probe == errSecItemNotFound ? KeychainCleanupObservation::absent()
                                                 : probe == errSecSuccess    ? KeychainCleanupObservation::present()
                                                                             : KeychainCleanupObservation::inconclusive(probe);
  keychainLog().info("keychain-cleanup-observation service={} label={} observation={} status={}", service, label,
                     observation.description(), probe);
  return observation;
}

// Diagnostic only: it writes to the log and neither restores the item nor changes what load
// returns, since the caller already holds the session bytes.
void KeychainSessionStorage::tripwireDPStillPresent(const std::string& stage, const std::string& service,
                                                    const std::string& group) {
  const KeychainStatus probe = operations_.copyMatching(statusOnlyForm(dpQuery(service, group)), nullptr);
  if (probe == errSecItemNotFound) {
    keychainLog().fault(
        "keychain-cleanup-consumed-dp-item stage={} service={}: the DP item vanished across a file-scoped legacy "
        "cleanup — cross-domain delete regression (the beta.14 repeat-prompt bug). Legacy deletes must stay scoped "
        "with kSecUseDataProtectionKeychain=false.",
        stage, service);
  } else if (probe != errSecSuccess) {
    keychainLog().error(
        "keychain-cleanup-tripwire-inconclusive stage={} service={} status={}: keychain unavailable for the "
        "post-cleanup DP presence check; no verdict.",
        stage, service, probe);
  }
}

void KeychainSessionStorage::confirmStoreBarrier(KeychainSignOutBarrier barrier, const std::string& service,
                                                 KeychainBarrierNamespace ns) {
  const auto readBack = barrierStore_.storeAndReadBack(barrier, service, ns);
  // An empty read-back differs from every barrier value, so a barrier that was not stored at all
  // is reported here just like one with the wrong state.
  if (readBack != barrier) {
    keychainLog().fault("keychain-signout-barrier-persist-failed service={} namespace={} requested={} observed={}", service,
                        rawValue(ns), velka::describe(barrier), describe(readBack));
  } else if (barrier == KeychainSignOutBarrier::legacyQuarantined) {
    keychainLog().info("keychain-legacy-quarantined service={} reason=fresh-auth-cleanup", service);
  } else {
    keychainLog().info("keychain-signout-barrier-set service={} namespace={} state={}", service, rawValue(ns),
                       velka::describe(barrier));
  }
}

// Callers decide beforehand that the barrier may go; no condition is checked here. An empty
// read-back confirms the removal, while a remaining value is logged and keeps restricting later
// loads.
void KeychainSessionStorage::confirmRemoveBarrier(const std::string& service, KeychainBarrierNamespace ns,
                                                  const std::string& reason) {
  const auto readBack = barrierStore_.removeAndReadBack(service, ns);
  if (!readBack) {
    keychainLog().info("keychain-signout-barrier-cleared service={} namespace={} reason={}", service, rawValue(ns), reason);
  } else {
    keychainLog().fault("keychain-signout-barrier-remove-failed service={} namespace={} observed={}", service, rawValue(ns),
                        velka::describe(*readBack));
  }
}

}  // namespace velka
