#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The keychain, backed by the Secret Service (libsecret): generic-password items found by their
// attributes, with the status codes the keychain speaks. Two domains are kept apart by an
// attribute of their own, so that a delete in one can never reach an item of the other: the
// "data protection" domain (items carry an access group) and the "legacy" domain.
//
// Queries and results are keychain dictionaries keyed by the constants below.

struct _SecretService;

namespace platform {

using SecretServiceHandle = ::_SecretService;
using KeychainBytes = std::vector<std::uint8_t>;
using KeychainValue = std::variant<bool, std::string, KeychainBytes>;
using KeychainDictionary = std::map<std::string, KeychainValue, std::less<>>;

// Dictionary keys and the values they take.
inline constexpr std::string_view kSecClass = "class";
inline constexpr std::string_view kSecClassGenericPassword = "genp";
inline constexpr std::string_view kSecUseDataProtectionKeychain = "use-data-protection";
inline constexpr std::string_view kSecAttrAccessGroup = "access-group";
inline constexpr std::string_view kSecAttrService = "service";
inline constexpr std::string_view kSecAttrAccount = "account";
inline constexpr std::string_view kSecAttrSynchronizable = "synchronizable";
inline constexpr std::string_view kSecAttrAccessible = "accessible";
inline constexpr std::string_view kSecAttrAccessibleAfterFirstUnlock = "after-first-unlock";
inline constexpr std::string_view kSecValueData = "value-data";
inline constexpr std::string_view kSecReturnData = "return-data";
inline constexpr std::string_view kSecReturnAttributes = "return-attributes";
inline constexpr std::string_view kSecMatchLimit = "match-limit";
inline constexpr std::string_view kSecMatchLimitOne = "one";

using KeychainStatus = std::int32_t;
inline constexpr KeychainStatus errSecSuccess = 0;
inline constexpr KeychainStatus errSecItemNotFound = -25300;
inline constexpr KeychainStatus errSecDuplicateItem = -25299;
inline constexpr KeychainStatus errSecMissingEntitlement = -34018;
// No Secret Service could be reached (no session bus, no daemon).
inline constexpr KeychainStatus errSecNotAvailable = -25291;
// The collection is locked and was not unlocked.
inline constexpr KeychainStatus errSecInteractionNotAllowed = -25308;
inline constexpr KeychainStatus errSecParam = -50;
inline constexpr KeychainStatus errSecIO = -36;

// What copyMatching hands back: nothing (status-only reads), the item's data, or its attributes
// (with kSecValueData when data was asked for too).
using KeychainResult = std::variant<std::monostate, KeychainBytes, KeychainDictionary>;

// One connection to the Secret Service of the session bus. Safe from any thread (calls are
// serialised); every call is synchronous and may block while the service answers or unlocks
// its collection. Without a session bus or a service on it, calls answer errSecNotAvailable.
class SecretServiceKeychain {
 public:
  SecretServiceKeychain();
  ~SecretServiceKeychain();
  SecretServiceKeychain(const SecretServiceKeychain&) = delete;
  SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

  // The process's connection to the session's Secret Service.
  static std::shared_ptr<SecretServiceKeychain> shared();

  // Sets the data of every item the query matches; errSecItemNotFound when none does.
  KeychainStatus update(const KeychainDictionary& query, const KeychainDictionary& attributes);
  // Adds an item; errSecDuplicateItem when one with the same identity already exists.
  KeychainStatus add(const KeychainDictionary& attributes);
  // Deletes every item the query matches; errSecItemNotFound when none does.
  KeychainStatus remove(const KeychainDictionary& query);
  KeychainStatus copyMatching(const KeychainDictionary& query, KeychainResult* result);

 private:
  struct Connection;
  SecretServiceHandle* openService(KeychainStatus& status);
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace platform
