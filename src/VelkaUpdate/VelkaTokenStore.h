#pragma once

#include <mutex>
#include <optional>
#include <string>

// The process-wide copy of the current access token, for code that may not touch the session
// owner (the updater's token provider). Safe from any thread; the session owner is its only
// writer in the program. It knows nothing of expiry.

namespace velka {

class VelkaTokenStore {
 public:
  VelkaTokenStore() = default;
  static VelkaTokenStore& shared();

  std::optional<std::string> current() const;
  void set(std::optional<std::string> token);

 private:
  mutable std::mutex lock_;
  std::optional<std::string> token_;
};

// The outcome of asking whether a protected request may go out now with a valid access token.
enum class VelkaProtectedRequestAuthorization { authorized, refreshed, unauthenticated, failed };

}  // namespace velka
