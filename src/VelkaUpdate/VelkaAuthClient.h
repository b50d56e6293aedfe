#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Concurrency/SharedTask.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Net/URLSession.h"
#include "VelkaUpdate/VelkaAuthErrors.h"
#include "VelkaUpdate/VelkaAuthTypes.h"
#include "VelkaUpdate/VelkaDate.h"
#include "VelkaUpdate/VelkaSocialAuth.h"

// The HTTP client of the account service (a GoTrue-style interface under "/auth/v1"). A small
// immutable value: copies share the URL session. Every call sends "Content-Type:
// application/json" and "apikey", has a 60 s time-out (5 s for a revocation) and is never
// retried. Its tasks continue on a network thread; callers hop back where they need to be.

namespace velka {

// A revocation in flight: may be awaited or dropped; it cannot fail.
using VelkaRevocationTask = platform::SharedTask<void>;

class VelkaAuthClient {
 public:
  struct Response {
    std::string body;
    long status = -1;
  };

  static constexpr double kRequestTimeoutSeconds = 60;
  static constexpr double kRevocationTimeoutSeconds = 5;

  VelkaAuthClient(VelkaSupabaseConfig config, std::shared_ptr<const platform::URLSession> urlSession);

  const VelkaSupabaseConfig& config() const { return config_; }
  const std::shared_ptr<const platform::URLSession>& urlSession() const { return urlSession_; }

  // POST "/auth/v1/verify" {"type": "email", "email", "token"}.
  platform::Task<VelkaAuthTokenResponse> verifyCode(std::string email, std::string code) const;
  // POST "/auth/v1/token?grant_type=refresh_token" {"refresh_token"}; every failure status is
  // VelkaAuthError::server with that status.
  platform::Task<VelkaAuthTokenResponse> refresh(std::string refreshToken) const;
  // JSON POST; a status outside 200…299 throws the mapped VelkaAuthError.
  platform::Task<std::string> post(std::string path, nlohmann::json body, GoTrueCall call) const;
  // Any method; never judges the status.
  platform::Task<Response> request(std::string path, std::string method = "GET",
                                   std::optional<nlohmann::json> body = std::nullopt,
                                   std::optional<std::string> accessToken = std::nullopt,
                                   double timeoutSeconds = kRequestTimeoutSeconds) const;

  // Social sign-in.
  platform::Task<std::vector<VelkaSocialProvider>> availableSocialProviders() const;
  platform::Task<VelkaSocialTokenExchange> exchangeSocialCode(std::string code, std::string verifier) const;
  platform::Task<VelkaSocialUser> socialUser(VelkaAuthTokenResponse token) const;
  platform::Task<void> writeSocialTerms(VelkaAuthTokenResponse token, Date acceptedAt) const;
  // Asks the service to revoke the session of `token` (POST "/auth/v1/logout?scope=local" with
  // its access token, 5 s time-out), on a thread of its own, ignoring the outcome.
  VelkaRevocationTask revocationTask(const VelkaAuthTokenResponse& token) const;
  VelkaRevocationTask revocationTask(const std::string& accessToken) const;
  platform::Task<void> revokeSocialSession(VelkaAuthTokenResponse token) const;

  // The request the client sends, for a path (base URL text followed by the path, unchanged);
  // VelkaAuthError::badURL when that text is not a URL.
  platform::URLRequest makeRequest(const std::string& path, const std::string& method,
                                   const std::optional<nlohmann::json>& body,
                                   const std::optional<std::string>& accessToken, double timeoutSeconds) const;

 private:
  platform::Task<std::string> socialRequest(std::string path, std::string method,
                                            std::optional<nlohmann::json> body,
                                            std::optional<std::string> accessToken) const;

  VelkaSupabaseConfig config_;
  std::shared_ptr<const platform::URLSession> urlSession_;
};

}  // namespace velka
