#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/System/UUID.h"
#include "VelkaUpdate/VelkaAuthTypes.h"
#include "VelkaUpdate/VelkaUpdateL10n.h"

// The values of social sign-in: providers, PKCE, the callback test, the account record and the
// outcome of a sign-in for its caller.

namespace velka {

enum class VelkaSocialProvider { apple, google };

namespace VelkaSocialProviders {
inline constexpr std::array<VelkaSocialProvider, 2> allCases{VelkaSocialProvider::apple, VelkaSocialProvider::google};
std::string_view rawValue(VelkaSocialProvider provider);
std::optional<VelkaSocialProvider> fromRawValue(std::string_view raw);
}  // namespace VelkaSocialProviders

class VelkaSocialAuthError : public std::exception, public LocalizedError {
 public:
  enum class Case { invalidCallback, invalidSession, providerUnavailable, requestFailed };
  explicit VelkaSocialAuthError(Case c) : case_(c) {}
  Case errorCase() const { return case_; }
  std::optional<std::string> errorDescription() const override;
  const char* what() const noexcept override;
  bool operator==(const VelkaSocialAuthError& other) const { return case_ == other.case_; }

 private:
  Case case_;
};

// One sign-in attempt's PKCE pair: the code verifier and an independent state value, each 43
// characters of the URL-safe base64 alphabet.
class VelkaSocialPKCE {
 public:
  // The custom URL scheme of the provider's redirect, which the application registers.
  static constexpr std::string_view callbackScheme = "tamrin";

  // Random values; VelkaSocialAuthError(requestFailed) when the random source fails.
  VelkaSocialPKCE();
  VelkaSocialPKCE(std::string verifier, std::string state);

  const std::string& verifier() const { return verifier_; }
  const std::string& state() const { return state_; }
  // base64url(SHA-256(verifier)) without padding (RFC 7636, method S256).
  std::string challenge() const;

  // "<base>/auth/v1/authorize?provider=…&redirect_to=…&code_challenge=…&code_challenge_method=s256";
  // VelkaAuthError(badURL) unless the base is a bare https origin.
  std::string authorizeURL(const VelkaSupabaseConfig& config, VelkaSocialProvider provider) const;
  // The code of "<callbackScheme>://oauth/callback?state=…&code=…" (either order, nothing
  // else); VelkaSocialAuthError(invalidCallback) otherwise.
  std::string code(std::string_view callbackURL) const;

 private:
  static std::string randomValue();
  std::string verifier_;
  std::string state_;
};

struct VelkaSocialTokenExchange {
  VelkaAuthTokenResponse token;
  platform::UUID userID;
};

// The account record as the service returns it.
struct VelkaSocialUser {
  struct Identity {
    std::string provider;
  };
  struct Metadata {
    std::optional<std::string> eula_accepted_version;
    std::optional<std::string> eula_accepted_at;
  };

  platform::UUID id;
  std::optional<std::string> email;
  std::optional<std::string> email_confirmed_at;
  std::optional<std::vector<Identity>> identities;
  std::optional<Metadata> user_metadata;

  // Throws VelkaDecodingError.
  static VelkaSocialUser decode(std::string_view json);

  // The current licence agreement is recorded with a readable acceptance time.
  bool hasAcceptedTerms() const;
  // The address, when it is plausible, confirmed and the provider is one of the account's
  // identities; VelkaSocialAuthError(invalidSession) otherwise.
  std::string verifiedEmail(VelkaSocialProvider provider) const;
};

// What a social sign-in gives its caller.
struct VelkaSocialSignInStep {
  enum class Kind { needsTerms, completed };
  Kind kind = Kind::completed;
  platform::UUID id;  // the pending sign-in, for needsTerms

  static VelkaSocialSignInStep needsTerms(platform::UUID id) { return {Kind::needsTerms, id}; }
  static VelkaSocialSignInStep completed() { return {Kind::completed, {}}; }
  bool operator==(const VelkaSocialSignInStep& other) const {
    return kind == other.kind && (kind != Kind::needsTerms || id == other.id);
  }
};

}  // namespace velka
