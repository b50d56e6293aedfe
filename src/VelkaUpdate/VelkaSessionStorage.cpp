/*
 * Turns a session into its JSON record and back, and keeps such records in memory by service name.
 * Encoding reports failure by exception, while decoding answers nullopt, so a damaged record
 * yields no session. The in-memory store treats records as plain bytes and holds its mutex
 * throughout each call.
 */
#include "VelkaUpdate/VelkaSessionStorage.h"

#include <nlohmann/json.hpp>

namespace velka {

SessionBytes StoredSession::encode() const {
  nlohmann::json object{
      {"accessToken", accessToken},
      {"refreshToken", refreshToken},
      {"expiresAt", secondsSinceReferenceDate(expiresAt)},
  };
  if (email) object["email"] = *email;
  std::string text;
  // By default `dump` throws on invalid UTF-8; the rethrow keeps the JSON library's exception
  // types from callers.
  try {
    text = object.dump();
  } catch (const nlohmann::json::exception&) {
    throw std::runtime_error("the session holds text that is not UTF-8");
  }
  return SessionBytes(text.begin(), text.end());
}

std::optional<StoredSession> StoredSession::decode(std::string_view bytes) {
  // With exceptions off, malformed text gives a discarded value, which the object test rejects.
  const auto object = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return std::nullopt;
  const auto access = object.find("accessToken");
  const auto refresh = object.find("refreshToken");
  const auto expires = object.find("expiresAt");
  if (access == object.end() || !access->is_string() || refresh == object.end() || !refresh->is_string() ||
      expires == object.end() || !expires->is_number()) {
    return std::nullopt;
  }
  const auto expiresAt = dateFromReferenceSeconds(expires->get<double>());
  // A number that gives no date makes the whole record unusable.
  if (!expiresAt) return std::nullopt;
  StoredSession session{access->get<std::string>(), refresh->get<std::string>(), *expiresAt, std::nullopt};
  // A missing or null e-mail is accepted; one of another type, such as 5, rejects the record.
  if (const auto email = object.find("email"); email != object.end() && !email->is_null()) {
    if (!email->is_string()) return std::nullopt;
    session.email = email->get<std::string>();
  }
  return session;
}

std::optional<StoredSession> StoredSession::decode(const SessionBytes& bytes) {
  return decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<SessionBytes> InMemorySessionStorage::load(const std::string& service) {
  std::lock_guard lock(mutex_);
  const auto it = items_.find(service);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

// The intent makes no difference here: an existing record is replaced either way.
bool InMemorySessionStorage::save(const SessionBytes& bytes, const std::string& service, SessionSaveIntent) {
  std::lock_guard lock(mutex_);
  items_[service] = bytes;
  return true;
}

void InMemorySessionStorage::remove(const std::string& service) {
  std::lock_guard lock(mutex_);
  items_.erase(service);
}

}  // namespace velka
