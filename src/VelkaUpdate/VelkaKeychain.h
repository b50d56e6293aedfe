/*
 * Declares replaceable function bundles and the small tagged values they exchange. Each bundle's
 * std::function members are called directly, so a caller can pass live functions or substitutes
 * with the same signatures. The tagged values pair a kind with the data belonging to it and are
 * meant to be built through their named factories, which leave the unused fields empty. Barrier
 * changes return the state read afterwards, so that a caller can compare it with what was asked.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Keychain/Keychain.h"

// The small values the keychain session storage stands on. Every contact with the platform
// goes through one of them, so the storage logic runs without the platform: the four keychain
// item calls, the program's declared keychain access groups, and the persistent sign-out
// barrier. None of them logs.

namespace platform {
// A forward declaration is enough because the class is only named by reference here.
class UserDefaults;
}

namespace velka {

using platform::KeychainDictionary;
using platform::KeychainResult;
using platform::KeychainStatus;

// The four item calls as values. Each member must hold a function before it is called, since an
// empty std::function throws std::bad_function_call.
struct KeychainOperations {
  using Update = std::function<KeychainStatus(const KeychainDictionary& query, const KeychainDictionary& attributes)>;
  using Add = std::function<KeychainStatus(const KeychainDictionary& attributes, KeychainResult* result)>;
  using Delete = std::function<KeychainStatus(const KeychainDictionary& query)>;
  using CopyMatching = std::function<KeychainStatus(const KeychainDictionary& query, KeychainResult* result)>;

  // The live forms, over the session's Secret Service.
  KeychainOperations();
  // The arguments follow the order of the members: update, add, remove, copy.
  KeychainOperations(Update update, Add add, Delete remove, CopyMatching copyMatching);
  // The live forms over one Secret Service connection.
  static KeychainOperations over(std::shared_ptr<platform::SecretServiceKeychain> keychain);

  Update update;
  // Callers should not count on `result` being filled: the live form ignores it.
  Add add;
  // Called remove because delete is a C++ keyword.
  Delete remove;
  CopyMatching copyMatching;
};

// The outcome of looking for an access group. `declared` is filled only for declaredButUnexpected
// and `group` only for matched; equality compares all the fields, so a stray value in an unused
// one would make equal outcomes differ.
struct SignedAccessGroupMatch {
  enum class Kind { declaredButUnexpected, matched, noGroups };
  Kind kind = Kind::noGroups;
  std::vector<std::string> declared;  // declaredButUnexpected
  std::string group;                  // matched

  static SignedAccessGroupMatch declaredButUnexpected(std::vector<std::string> declared) {
    return {Kind::declaredButUnexpected, std::move(declared), {}};
  }
  static SignedAccessGroupMatch matched(std::string group) { return {Kind::matched, {}, std::move(group)}; }
  static SignedAccessGroupMatch noGroups() { return {}; }
  bool operator==(const SignedAccessGroupMatch&) const = default;
};

// The program's declared keychain access groups. There is no code signature here: the
// entitlements are the "Entitlements.json" resource the build ships beside the program.
struct EntitlementReader {
  using Match = std::function<SignedAccessGroupMatch(const std::string& suffix)>;

  // With the default argument nothing is read at construction; the resource is opened when the
  // member is called.
  explicit EntitlementReader(Match signedAccessGroupMatch = readOwnSignedAccessGroupMatch);
  Match signedAccessGroupMatch;

  static SignedAccessGroupMatch readOwnSignedAccessGroupMatch(const std::string& suffix);
  // The matching rule apart from the file access, so it can be applied to entitlements from
  // elsewhere; nullopt stands for none and gives noGroups.
  static SignedAccessGroupMatch match(const std::optional<nlohmann::json>& entitlements, const std::string& suffix);
};

// A default-constructed mode is transientUnavailable, so one that was never decided does not pass
// for a usable one. Equality includes the group: dataProtection("a") differs from
// dataProtection("b").
struct KeychainMode {
  enum class Kind { dataProtection, dev, failClosed, transientUnavailable };
  Kind kind = Kind::transientUnavailable;
  std::string group;  // dataProtection

  static KeychainMode dataProtection(std::string group) { return {Kind::dataProtection, std::move(group)}; }
  static KeychainMode dev() { return {Kind::dev, {}}; }
  static KeychainMode failClosed() { return {Kind::failClosed, {}}; }
  static KeychainMode transientUnavailable() { return {Kind::transientUnavailable, {}}; }
  // "dataProtection(group)", "dev", …
  std::string description() const;
  bool operator==(const KeychainMode&) const = default;
};

// The numbers are what the live store persists, so they must not be reassigned. Zero belongs to no
// barrier and reads back as nullopt.
enum class KeychainSignOutBarrier { signedOut = 1, legacyQuarantined = 2 };
std::optional<KeychainSignOutBarrier> keychainSignOutBarrier(std::int64_t rawValue);
std::string_view describe(KeychainSignOutBarrier barrier);

// Only the text from rawValue is stored, so the order of the enumerators is free to change.
enum class KeychainBarrierNamespace { prod, dev };
std::string_view rawValue(KeychainBarrierNamespace ns);
// Accepts exactly "prod" or "dev", letter case included; other text gives nullopt.
std::optional<KeychainBarrierNamespace> keychainBarrierNamespace(std::string_view raw);

struct KeychainCleanupObservation {
  enum class Kind { inconclusive, absent, present };
  Kind kind = Kind::absent;
  KeychainStatus status = 0;  // inconclusive

  static KeychainCleanupObservation inconclusive(KeychainStatus status) { return {Kind::inconclusive, status}; }
  static KeychainCleanupObservation absent() { return {Kind::absent, 0}; }
  static KeychainCleanupObservation present() { return {Kind::present, 0}; }
  // "absent", "present", "inconclusive(-25308)".
  std::string description() const;
  // The status counts only for inconclusive: inconclusive(-1) and inconclusive(-2) differ, while
  // two absent values are equal whatever status they hold.
  bool operator==(const KeychainCleanupObservation& other) const {
    return kind == other.kind && (kind != Kind::inconclusive || status == other.status);
  }
};

// Named ahead of its definition because inMemory takes a shared_ptr to it.
class InMemoryKeychainBarrierBox;

struct KeychainBarrierStore {
  using Load = std::function<std::optional<KeychainSignOutBarrier>(const std::string& service, KeychainBarrierNamespace ns)>;
  using StoreAndReadBack = std::function<std::optional<KeychainSignOutBarrier>(KeychainSignOutBarrier barrier,
                                                                               const std::string& service,
                                                                               KeychainBarrierNamespace ns)>;
  using RemoveAndReadBack = std::function<std::optional<KeychainSignOutBarrier>(const std::string& service,
                                                                                KeychainBarrierNamespace ns)>;

  KeychainBarrierStore(Load load, StoreAndReadBack storeAndReadBack, RemoveAndReadBack removeAndReadBack);

  Load load;
  // The write took effect if the result equals the barrier passed in; nullopt or another value
  // means it did not hold.
  StoreAndReadBack storeAndReadBack;
  // Here nullopt is the success answer, the opposite of storeAndReadBack.
  RemoveAndReadBack removeAndReadBack;

  static std::string barrierKey(const std::string& service, KeychainBarrierNamespace ns);
  static KeychainBarrierStore live(platform::UserDefaults& defaults);
  static KeychainBarrierStore live();
  static KeychainBarrierStore inMemory(std::shared_ptr<InMemoryKeychainBarrierBox> box = nullptr);
};

// Holds barriers for the life of the process only. Create it with std::make_shared, as makeStore
// needs an owning shared_ptr.
class InMemoryKeychainBarrierBox : public std::enable_shared_from_this<InMemoryKeychainBarrierBox> {
 public:
  KeychainBarrierStore makeStore();
  std::optional<KeychainSignOutBarrier> load(const std::string& service, KeychainBarrierNamespace ns);

 private:
  // Guards values_ in load() and in the functions makeStore() hands out.
  std::mutex lock_;
  // Keyed by the full barrierKey text, so one service can hold separate prod and dev entries.
  std::map<std::string, KeychainSignOutBarrier> values_;
};

}  // namespace velka
