/*
 * Implements the live and in-memory forms of the keychain helpers as bundles of lambdas that own
 * or point to what they work on. Item calls are forwarded to one Secret Service connection.
 * Declared access groups are read from a bundled JSON resource and matched by suffix, and a
 * failure to read them counts as having none. Sign-out barriers are kept under a key made of
 * namespace and service, and each write or removal reads the entry again under the same lock and
 * returns what it found.
 */
#include "VelkaUpdate/VelkaKeychain.h"

#include "Platform/System/Bundle.h"
#include "Platform/System/SafeFile.h"
#include "Platform/System/UserDefaults.h"

namespace velka {
namespace {

// Fixed across releases: barriers written by one release are read by the next.
constexpr std::string_view kBarrierKeyPrefix = "com.velka.update.keychain-signout-barrier.v1.";
constexpr std::size_t kMaxEntitlementsBytes = 64 * 1024;

// Presence is asked first, so a missing key is not mistaken for a stored number. A number other
// than 1 or 2 also reads as no barrier.
std::optional<KeychainSignOutBarrier> readBack(platform::UserDefaults& defaults, const std::string& key) {
  if (!defaults.hasObject(key)) return std::nullopt;
  return keychainSignOutBarrier(defaults.integerForKey(key));
}

}  // namespace

KeychainOperations::KeychainOperations() : KeychainOperations(over(platform::SecretServiceKeychain::shared())) {}

KeychainOperations::KeychainOperations(Update u, Add a, Delete d, CopyMatching c)
    : update(std::move(u)), add(std::move(a)), remove(std::move(d)), copyMatching(std::move(c)) {}

// Each lambda holds its own shared_ptr, so the connection lives as long as a copy of the
// operations does; `keychain` must not be null. Adding ignores its result pointer, so whatever the
// caller put there stays unchanged.
KeychainOperations KeychainOperations::over(std::shared_ptr<platform::SecretServiceKeychain> keychain) {
  return KeychainOperations(
      [keychain](const KeychainDictionary& query, const KeychainDictionary& attributes) {
        return keychain->update(query, attributes);
      },
      [keychain](const KeychainDictionary& attributes, KeychainResult*) { return keychain->add(attributes); },
      [keychain](const KeychainDictionary& query) { return keychain->remove(query); },
      [keychain](const KeychainDictionary& query, KeychainResult* result) { return keychain->copyMatching(query, result); });
}

EntitlementReader::EntitlementReader(Match m) : signedAccessGroupMatch(std::move(m)) {}

// Reads the resource anew on each call. A missing file, a read or parse exception and a top level
// that is not an object all end as noGroups, so callers need not catch them.
SignedAccessGroupMatch EntitlementReader::readOwnSignedAccessGroupMatch(const std::string& suffix) {
  const auto file = platform::Bundle::main().pathForResource("Entitlements", "json");
  if (!file) return SignedAccessGroupMatch::noGroups();
  try {
    auto json = nlohmann::json::parse(platform::readFileText(*file, kMaxEntitlementsBytes));
    if (!json.is_object()) return match(std::nullopt, suffix);
    return match(json, suffix);
  } catch (const std::exception&) {
    return SignedAccessGroupMatch::noGroups();
  }
}

SignedAccessGroupMatch EntitlementReader::match(const std::optional<nlohmann::json>& entitlements, const std::string& suffix) {
  if (!entitlements || !entitlements->is_object() || entitlements->empty()) return SignedAccessGroupMatch::noGroups();
  const auto groups = entitlements->find("keychain-access-groups");
  if (groups == entitlements->end() || !groups->is_array() || groups->empty()) return SignedAccessGroupMatch::noGroups();
  std::vector<std::string> declared;
  for (const auto& group : *groups) {
    // One entry that is not a string voids the whole list, even when another entry would have
    // matched.
    if (!group.is_string()) return SignedAccessGroupMatch::noGroups();
    declared.push_back(group.get<std::string>());
  }
  // The leading dot makes the suffix match on a whole-component boundary, and the size test
  // demands something before it. For suffix "com.example.app", "AB12.com.example.app" matches,
  // while "com.example.app" and "AB12.xcom.example.app" do not.
  const std::string wanted = "." + suffix;
  for (const auto& group : declared) {
    // The first match in declaration order wins.
    if (group.size() > wanted.size() && group.ends_with(wanted)) return SignedAccessGroupMatch::matched(group);
  }
  return SignedAccessGroupMatch::declaredButUnexpected(std::move(declared));
}

std::string KeychainMode::description() const {
  switch (kind) {
    case Kind::dataProtection: return "dataProtection(" + group + ")";
    case Kind::dev: return "dev";
    case Kind::failClosed: return "failClosed";
    case Kind::transientUnavailable: return "transientUnavailable";
  }
  return {};
}

// Inverse of the cast to integer that live() stores, so the numbers here must agree with the enum.
std::optional<KeychainSignOutBarrier> keychainSignOutBarrier(std::int64_t value) {
  if (value == 1) return KeychainSignOutBarrier::signedOut;
  if (value == 2) return KeychainSignOutBarrier::legacyQuarantined;
  return std::nullopt;
}

std::string_view describe(KeychainSignOutBarrier barrier) {
  return barrier == KeychainSignOutBarrier::signedOut ? "signedOut" : "legacyQuarantined";
}

// These words become part of the stored barrier key; changing one would orphan the barriers
// already written under it.
std::string_view rawValue(KeychainBarrierNamespace ns) { return ns == KeychainBarrierNamespace::prod ? "prod" : "dev"; }

std::optional<KeychainBarrierNamespace> keychainBarrierNamespace(std::string_view raw) {
  if (raw == "prod") return KeychainBarrierNamespace::prod;
  if (raw == "dev") return KeychainBarrierNamespace::dev;
  return std::nullopt;
}

std::string KeychainCleanupObservation::description() const {
  switch (kind) {
    case Kind::absent: return "absent";
    case Kind::present: return "present";
    // Only this kind shows its status, since the other two carry a meaningless 0.
    case Kind::inconclusive: return "inconclusive(" + std::to_string(status) + ")";
  }
  return {};
}

KeychainBarrierStore::KeychainBarrierStore(Load l, StoreAndReadBack s, RemoveAndReadBack r)
    : load(std::move(l)), storeAndReadBack(std::move(s)), removeAndReadBack(std::move(r)) {}

// For prod and service "com.example.app" the key ends in "v1.prod.com.example.app", so the two
// namespaces of one service never share an entry.
std::string KeychainBarrierStore::barrierKey(const std::string& service, KeychainBarrierNamespace ns) {
  return std::string(kBarrierKeyPrefix) + std::string(rawValue(ns)) + "." + service;
}

// The defaults are kept as a plain pointer and must outlive the store and its copies. The lock is
// shared by the three functions and by copies of the store; another call of live() makes another
// lock.
KeychainBarrierStore KeychainBarrierStore::live(platform::UserDefaults& defaults) {
  auto lock = std::make_shared<std::mutex>();
  platform::UserDefaults* store = &defaults;
  return KeychainBarrierStore(
      [lock, store](const std::string& service, KeychainBarrierNamespace ns) {
        std::lock_guard guard(*lock);
        return readBack(*store, barrierKey(service, ns));
      },
      [lock, store](KeychainSignOutBarrier barrier, const std::string& service, KeychainBarrierNamespace ns) {
        std::lock_guard guard(*lock);
        const auto key = barrierKey(service, ns);
        store->setInteger(static_cast<std::int64_t>(barrier), key);
        // Reading under the lock still held means the answer reflects this write and not a later
        // one made through the same store.
        return readBack(*store, key);
      },
      [lock, store](const std::string& service, KeychainBarrierNamespace ns) {
        std::lock_guard guard(*lock);
        const auto key = barrierKey(service, ns);
        store->removeObject(key);
        // nullopt says that no barrier is left; a value says that the entry survived the removal.
        return readBack(*store, key);
      });
}

KeychainBarrierStore KeychainBarrierStore::live() { return live(platform::UserDefaults::standard()); }

// Passing a box lets several stores share values and lets the caller look at them through the box;
// without one the store gets a private, empty box.
KeychainBarrierStore KeychainBarrierStore::inMemory(std::shared_ptr<InMemoryKeychainBarrierBox> box) {
  if (!box) box = std::make_shared<InMemoryKeychainBarrierBox>();
  return box->makeStore();
}

KeychainBarrierStore InMemoryKeychainBarrierBox::makeStore() {
  // Throws std::bad_weak_ptr unless a shared_ptr already owns the box. The lambdas keep the box
  // alive, and since it holds no store there is no ownership cycle.
  auto self = shared_from_this();
  return KeychainBarrierStore(
      [self](const std::string& service, KeychainBarrierNamespace ns) { return self->load(service, ns); },
      [self](KeychainSignOutBarrier barrier, const std::string& service, KeychainBarrierNamespace ns) {
        // This lambda locks for itself, whereas the one above relies on load() to do so;
        // std::mutex is not recursive, so locking in both places would deadlock.
        std::lock_guard guard(self->lock_);
        const auto key = KeychainBarrierStore::barrierKey(service, ns);
        self->values_[key] = barrier;
        return std::optional(self->values_.at(key));
      },
      [self](const std::string& service, KeychainBarrierNamespace ns) -> std::optional<KeychainSignOutBarrier> {
        std::lock_guard guard(self->lock_);
        const auto key = KeychainBarrierStore::barrierKey(service, ns);
        self->values_.erase(key);
        const auto it = self->values_.find(key);
        if (it == self->values_.end()) return std::nullopt;
        return it->second;
      });
}

std::optional<KeychainSignOutBarrier> InMemoryKeychainBarrierBox::load(const std::string& service, KeychainBarrierNamespace ns) {
  std::lock_guard guard(lock_);
  const auto it = values_.find(KeychainBarrierStore::barrierKey(service, ns));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

}  // namespace velka
