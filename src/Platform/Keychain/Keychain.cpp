/*
 * Carries out keychain calls on generic passwords as libsecret operations against the Secret
 * Service. Each of the four operations takes the mutex and gets a live connection from openService
 * before it touches an item. Caller dictionaries become string attributes in searchAttributes,
 * which both finds items and describes new ones. update, add and copyMatching look items up
 * through search, while remove clears by attributes directly. Failures come back as status codes,
 * with GLib errors translated by statusFor, and small holder structs release GLib memory on every
 * early return.
 */
#include "Platform/Keychain/Keychain.h"

#include <libsecret/secret.h>

namespace platform {
namespace {

// These strings are stored with the items and matched on lookup, so changing one would make
// existing items unfindable.
constexpr const char* kDomainAttribute = "domain";
constexpr const char* kDomainDataProtection = "data-protection";
constexpr const char* kDomainLegacy = "legacy";

// Every attribute is declared as a string, so booleans are stored as "true" or "false". The null
// name ends the list. With SECRET_SCHEMA_NONE libsecret matches the schema name as well, so items
// stored under another name are not found.
const SecretSchema& itemSchema() {
  static const SecretSchema schema = {
      "com.velka.Keychain.GenericPassword",
      SECRET_SCHEMA_NONE,
      {
          {kDomainAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"access-group", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"synchronizable", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"accessible", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return schema;
}

// Returns null both when the key is absent and when its value has another type, so a flag given as
// a string counts as not given. The pointer refers into the dictionary and lasts only as long as
// that entry.
template <class T>
const T* lookup(const KeychainDictionary& dictionary, std::string_view key) {
  const auto it = dictionary.find(key);
  if (it == dictionary.end()) return nullptr;
  return std::get_if<T>(&it->second);
}

// The table frees its keys and values with g_free, which is why insert duplicates both. Pass this
// struct by reference, since a copy would release the same table twice.
struct HashTable {
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  ~HashTable() { g_hash_table_unref(table); }
  void insert(const char* key, const std::string& value) {
    g_hash_table_insert(table, g_strdup(key), g_strdup(value.c_str()));
  }
};

// The attributes that find an item. Only keys the dictionary names take part, so a query
// without an access group matches items of any group of its domain.
bool searchAttributes(const KeychainDictionary& query, HashTable& out) {
  const auto* klass = lookup<std::string>(query, kSecClass);
  if (!klass || *klass != kSecClassGenericPassword) return false;
  // A missing flag means the legacy domain. The domain is written in either case, so no search
  // spans both.
  const auto* dataProtection = lookup<bool>(query, kSecUseDataProtectionKeychain);
  out.insert(kDomainAttribute, dataProtection && *dataProtection ? kDomainDataProtection : kDomainLegacy);
  if (const auto* service = lookup<std::string>(query, kSecAttrService)) out.insert("service", *service);
  if (const auto* account = lookup<std::string>(query, kSecAttrAccount)) out.insert("account", *account);
  if (const auto* group = lookup<std::string>(query, kSecAttrAccessGroup)) out.insert("access-group", *group);
  if (const auto* sync = lookup<bool>(query, kSecAttrSynchronizable)) out.insert("synchronizable", *sync ? "true" : "false");
  return true;
}

// Error codes have meaning only within their GLib domain, so the domain is compared first. A null
// error, meaning a failure without details, becomes errSecIO, and bus or I/O trouble counts as the
// service being unavailable.
KeychainStatus statusFor(const GError* error) {
  if (!error) return errSecIO;
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) return errSecInteractionNotAllowed;
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT) return errSecItemNotFound;
  if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) return errSecNotAvailable;
  return errSecIO;
}

// GLib calls expect the error pointer to be null on entry, so call reset before using one holder
// for a second call.
struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error) g_error_free(error);
  }
  void reset() {
    if (error) g_error_free(error);
    error = nullptr;
  }
};

// Owns the list and one reference to each item; an item used after the list goes out of scope
// needs a reference of its own.
struct ItemList {
  GList* items = nullptr;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

}  // namespace

struct SecretServiceKeychain::Connection {
  SecretService* service = nullptr;
  ~Connection() {
    if (service) g_object_unref(service);
  }
};

// The constructor and destructor are defined here because unique_ptr needs the complete Connection
// type, which the header only declares.
SecretServiceKeychain::SecretServiceKeychain() = default;
SecretServiceKeychain::~SecretServiceKeychain() = default;

// Opens the service on first use, and again after it could not be reached, so a daemon that
// starts later is found. Called with the mutex held.
SecretService* SecretServiceKeychain::openService(KeychainStatus& status) {
  if (!connection_) connection_ = std::make_unique<Connection>();
  if (connection_->service) {
    // The proxy object outlives the daemon it talks to, so its existence proves nothing; a null
    // name owner shows that nobody answers any more.
    gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(connection_->service));
    if (owner) {
      g_free(owner);
      return connection_->service;
    }
    g_object_unref(connection_->service);  // the daemon went away; look for a new one
    connection_->service = nullptr;
  }
  ErrorHolder error;
  connection_->service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                                  SECRET_SERVICE_OPEN_SESSION, nullptr, &error.error);
  // status is written only on failure. Callers test the returned pointer, which stays owned by the
  // connection and must not be released by them.
  if (!connection_->service) status = errSecNotAvailable;
  return connection_->service;
}

std::shared_ptr<SecretServiceKeychain> SecretServiceKeychain::shared() {
  // Initialisation of a function-local static is thread-safe, so concurrent first callers get the
  // same instance.
  static const auto keychain = std::make_shared<SecretServiceKeychain>();
  return keychain;
}

namespace {

// Every item of the query's identity, unlocked; secrets loaded when asked for.
KeychainStatus search(SecretService* service, const KeychainDictionary& query, bool loadSecrets, ItemList& found) {
  HashTable attributes;
  if (!searchAttributes(query, attributes)) return errSecParam;
  ErrorHolder error;
  // Without SECRET_SEARCH_ALL libsecret returns at most one match, and update has to reach all of
  // them. Unlocking may prompt the user, and an item can still be locked afterwards, so callers
  // check each item they use.
  int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
  if (loadSecrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
  found.items = secret_service_search_sync(service, &itemSchema(), attributes.table,
                                           static_cast<SecretSearchFlags>(flags), nullptr, &error.error);
  // The error is tested before the empty list, otherwise a failed search would pass for
  // errSecItemNotFound and add would go on to store an item.
  if (error.error) return statusFor(error.error);
  if (!found.items) return errSecItemNotFound;
  return errSecSuccess;
}

}  // namespace

KeychainStatus SecretServiceKeychain::update(const KeychainDictionary& query, const KeychainDictionary& attributes) {
  // Only the data is taken from the attributes; without it the call ends before any connection is
  // made.
  const auto* data = lookup<KeychainBytes>(attributes, kSecValueData);
  if (!data) return errSecParam;
  std::lock_guard lock(mutex_);
  KeychainStatus status = errSecSuccess;
  SecretService* service = openService(status);
  if (!service) return status;
  ItemList found;
  status = search(service, query, false, found);
  if (status != errSecSuccess) return status;
  // Items are written one after another and the first failure ends the loop, so items handled
  // before it keep the new data.
  for (GList* node = found.items; node; node = node->next) {
    auto* item = SECRET_ITEM(node->data);
    if (secret_item_get_locked(item)) return errSecInteractionNotAllowed;
    // The explicit length lets the data contain zero bytes, which a terminated string could not.
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(data->data()),
                                          static_cast<gssize>(data->size()), "application/octet-stream");
    ErrorHolder error;
    const gboolean written = secret_item_set_secret_sync(item, value, nullptr, &error.error);
    // Released before the result is checked, so the success and failure paths both drop the
    // reference.
    secret_value_unref(value);
    if (!written) return statusFor(error.error);
  }
  return errSecSuccess;
}

KeychainStatus SecretServiceKeychain::add(const KeychainDictionary& attributes) {
  const auto* data = lookup<KeychainBytes>(attributes, kSecValueData);
  const auto* serviceName = lookup<std::string>(attributes, kSecAttrService);
  if (!data || !serviceName) return errSecParam;
  std::lock_guard lock(mutex_);
  KeychainStatus status = errSecSuccess;
  SecretService* service = openService(status);
  if (!service) return status;

  // The identity of an item is its domain, service, account and group; another item with the
  // same identity makes this add a duplicate.
  KeychainDictionary identity;
  // The synchronizable and accessible attributes are left out, so an item that differs from an
  // existing one only in those is still a duplicate.
  for (const auto key : {kSecClass, kSecUseDataProtectionKeychain, kSecAttrService, kSecAttrAccount, kSecAttrAccessGroup}) {
    if (const auto it = attributes.find(key); it != attributes.end()) identity.emplace(it->first, it->second);
  }
  ItemList existing;
  status = search(service, identity, false, existing);
  // The sense is reversed here: a successful search means the item exists, and errSecItemNotFound
  // is the one status that lets the add continue.
  if (status == errSecSuccess) return errSecDuplicateItem;
  if (status != errSecItemNotFound) return status;

  // New items go to the default collection; a locked one is unlocked first (the service asks
  // the user when it needs a password).
  {
    ErrorHolder error;
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error.error);
    // A null collection without an error means that no default collection exists.
    if (!collection) return error.error ? statusFor(error.error) : errSecNotAvailable;
    if (secret_collection_get_locked(collection)) {
      GList* objects = g_list_append(nullptr, collection);
      GList* unlocked = nullptr;
      error.reset();
      secret_service_unlock_sync(service, objects, nullptr, &unlocked, &error.error);
      // Success is judged by the list of unlocked objects, so a prompt the user dismissed, which
      // leaves it empty, ends as errSecInteractionNotAllowed.
      const bool opened = unlocked != nullptr;
      g_list_free_full(unlocked, g_object_unref);
      // Frees only the list node; the collection's own reference is dropped separately on both
      // paths.
      g_list_free(objects);
      if (!opened) {
        g_object_unref(collection);
        return errSecInteractionNotAllowed;
      }
    }
    g_object_unref(collection);
  }

  HashTable stored;
  // Uses the same mapping as lookups, so a later query with these attributes finds the item. The
  // accessible value is merely stored alongside and plays no part in searches.
  if (!searchAttributes(attributes, stored)) return errSecParam;
  if (const auto* accessible = lookup<std::string>(attributes, kSecAttrAccessible)) stored.insert("accessible", *accessible);
  const std::string label = "Tamrin account (" + *serviceName + ")";
  SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(data->data()),
                                        static_cast<gssize>(data->size()), "application/octet-stream");
  ErrorHolder error;
  const gboolean written = secret_service_store_sync(service, &itemSchema(), stored.table, SECRET_COLLECTION_DEFAULT,
                                                     label.c_str(), value, nullptr, &error.error);
  secret_value_unref(value);
  return written ? errSecSuccess : statusFor(error.error);
}

KeychainStatus SecretServiceKeychain::remove(const KeychainDictionary& query) {
  std::lock_guard lock(mutex_);
  KeychainStatus status = errSecSuccess;
  SecretService* service = openService(status);
  if (!service) return status;
  HashTable attributes;
  if (!searchAttributes(query, attributes)) return errSecParam;
  ErrorHolder error;
  const gboolean removed = secret_service_clear_sync(service, &itemSchema(), attributes.table, nullptr, &error.error);
  // A false return can mean either failure or no match, so the error decides first and only then
  // does false become errSecItemNotFound.
  if (error.error) return statusFor(error.error);
  return removed ? errSecSuccess : errSecItemNotFound;
}

// Answers with the first item found. Data alone comes back as bytes; once attributes are requested
// the result is a dictionary, which also holds the data if that was requested.
KeychainStatus SecretServiceKeychain::copyMatching(const KeychainDictionary& query, KeychainResult* result) {
  const auto* returnData = lookup<bool>(query, kSecReturnData);
  const auto* returnAttributes = lookup<bool>(query, kSecReturnAttributes);
  const bool wantData = returnData && *returnData;
  const bool wantAttributes = returnAttributes && *returnAttributes;
  // Cleared before anything can fail, so no error path leaves a previous result in place.
  if (result) *result = std::monostate{};
  std::lock_guard lock(mutex_);
  KeychainStatus status = errSecSuccess;
  SecretService* service = openService(status);
  if (!service) return status;
  ItemList found;
  status = search(service, query, wantData, found);
  if (status != errSecSuccess) return status;
  auto* item = SECRET_ITEM(found.items->data);
  if (secret_item_get_locked(item)) return errSecInteractionNotAllowed;
  // A status-only read ends here, after the lock check, so it succeeds only for an item that is
  // unlocked.
  if (!result || (!wantData && !wantAttributes)) return errSecSuccess;

  KeychainBytes bytes;
  if (wantData) {
    SecretValue* value = secret_item_get_secret(item);
    if (!value) return errSecInteractionNotAllowed;
    gsize length = 0;
    const gchar* raw = secret_value_get(value, &length);
    bytes.assign(reinterpret_cast<const std::uint8_t*>(raw), reinterpret_cast<const std::uint8_t*>(raw) + length);
    secret_value_unref(value);
  }
  if (!wantAttributes) {
    *result = std::move(bytes);
    return errSecSuccess;
  }
  KeychainDictionary dictionary;
  GHashTable* attributes = secret_item_get_attributes(item);
  GHashTableIter iterator;
  gpointer key = nullptr;
  gpointer value = nullptr;
  g_hash_table_iter_init(&iterator, attributes);
  // Translates stored strings back to keychain keys and types: domain "data-protection" becomes
  // true under kSecUseDataProtectionKeychain. Unlisted names, such as the schema name libsecret
  // adds, are skipped.
  while (g_hash_table_iter_next(&iterator, &key, &value)) {
    const std::string name = static_cast<const char*>(key);
    const std::string text = static_cast<const char*>(value);
    if (name == kDomainAttribute) {
      dictionary[std::string(kSecUseDataProtectionKeychain)] = text == kDomainDataProtection;
    } else if (name == "synchronizable") {
      dictionary[std::string(kSecAttrSynchronizable)] = text == "true";
    } else if (name == "service" || name == "account" || name == "access-group" || name == "accessible") {
      dictionary[name] = text;
    }
  }
  g_hash_table_unref(attributes);
  // The class is not stored as an attribute, so it is filled in here; searchAttributes accepts no
  // other class.
  dictionary[std::string(kSecClass)] = std::string(kSecClassGenericPassword);
  if (wantData) dictionary[std::string(kSecValueData)] = std::move(bytes);
  *result = std::move(dictionary);
  return errSecSuccess;
}

}  // namespace platform
