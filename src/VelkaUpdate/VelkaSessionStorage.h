#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VelkaUpdate/VelkaDate.h"

// The record an account session is kept in between runs, and the interface through which the
// session owner loads, saves and deletes it.

namespace velka {

using SessionBytes = std::vector<std::uint8_t>;

// The held and stored session. Stored form: one compact JSON object with "accessToken",
// "refreshToken", "expiresAt" (seconds since 2001-01-01T00:00:00Z, with fraction) and, when
// present, "email".
struct StoredSession {
  std::string accessToken;
  std::string refreshToken;
  Date expiresAt;
  std::optional<std::string> email;

  // Throws std::runtime_error when the session cannot be written (text that is not UTF-8).
  SessionBytes encode() const;
  // nullopt when a required member is missing or of the wrong type.
  static std::optional<StoredSession> decode(std::string_view bytes);
  static std::optional<StoredSession> decode(const SessionBytes& bytes);
};

enum class SessionSaveIntent { freshAuthentication, refresh };

class VelkaSessionStorage {
 public:
  virtual ~VelkaSessionStorage() = default;
  // The stored session bytes for that service, or none when nothing is stored or may be read.
  virtual std::optional<SessionBytes> load(const std::string& service) = 0;
  // True when the bytes were written for that service by this call.
  virtual bool save(const SessionBytes& bytes, const std::string& service, SessionSaveIntent intent) = 0;
  // Removes the stored session of that service and records the sign-out.
  virtual void remove(const std::string& service) = 0;
};

// Sessions held in memory for the life of the object: the storage of a run without a keychain,
// and of tests.
class InMemorySessionStorage final : public VelkaSessionStorage {
 public:
  std::optional<SessionBytes> load(const std::string& service) override;
  bool save(const SessionBytes& bytes, const std::string& service, SessionSaveIntent intent) override;
  void remove(const std::string& service) override;

 private:
  std::mutex mutex_;
  std::map<std::string, SessionBytes> items_;
};

}  // namespace velka
