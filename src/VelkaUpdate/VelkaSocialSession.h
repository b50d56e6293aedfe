#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/System/UUID.h"
#include "VelkaUpdate/VelkaAuthClient.h"

// One social sign-in, from the provider list to a finished account session: PKCE request,
// the provider's page (a function passed in), the code exchange and the account record; when
// the account has not accepted the current licence agreement, the tokens are held back until
// the user accepts. It owns the tokens between exchange and hand-over, and every sign-in that
// ends without a hand-over asks the service to revoke them. Bound to the main thread.

namespace velka {

struct VelkaSocialAuthentication {
  VelkaAuthTokenResponse token;
  std::string email;
};

struct VelkaSocialSessionStep {
  enum class Kind { completed, needsTerms };
  Kind kind = Kind::completed;
  VelkaSocialAuthentication authentication;  // completed
  platform::UUID id;                         // needsTerms
};

class VelkaSocialSession {
 public:
  // Shows the authorize URL and returns the callback URL the provider's redirect produced.
  using Authenticate = std::function<platform::Task<std::string>(std::string authorizeURL, std::string callbackScheme)>;

  VelkaSocialSession(VelkaAuthClient client, platform::MainActor& main);
  VelkaSocialSession(const VelkaSocialSession&) = delete;
  VelkaSocialSession& operator=(const VelkaSocialSession&) = delete;

  platform::Task<VelkaSocialSessionStep> begin(VelkaSocialProvider provider, Authenticate authenticate);
  platform::Task<VelkaSocialAuthentication> acceptTerms(platform::UUID id, Date at);
  // Abandons the pending sign-in (any, without an id); the revocation of its tokens, when it
  // held any.
  std::optional<VelkaRevocationTask> discard(std::optional<platform::UUID> id);
  // Throws CancellationError when `cancel` is cancelled or the pending sign-in is not `id`.
  void requireCurrent(const platform::UUID& id, const platform::CancellationToken& cancel) const;

  // Whether a sign-in is pending, for the owner and tests.
  bool isPending() const { return phase_.has_value(); }

 private:
  struct PendingTerms {
    platform::UUID id;
    VelkaSocialProvider provider;
    VelkaSocialTokenExchange exchange;
    std::string email;
  };
  struct Phase {
    enum class Kind { authorizing, validating, awaitingTerms, completingTerms };
    Kind kind;
    platform::UUID id;
    std::optional<VelkaSocialTokenExchange> exchange;  // validating
    std::optional<PendingTerms> pending;               // awaitingTerms, completingTerms
  };

  platform::Task<VelkaSocialSessionStep> beginSteps(VelkaSocialProvider provider, Authenticate authenticate,
                                                    platform::UUID id);
  platform::Task<VelkaSocialAuthentication> acceptSteps(PendingTerms pending, Date at);

  VelkaAuthClient client_;
  platform::MainActor& main_;
  std::optional<Phase> phase_;
};

}  // namespace velka
