#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/SharedTask.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Net/URLSession.h"
#include "Platform/Observation/Published.h"
#include "VelkaUpdate/VelkaAuthClient.h"
#include "VelkaUpdate/VelkaEULAAcceptance.h"
#include "VelkaUpdate/VelkaSessionStorage.h"
#include "VelkaUpdate/VelkaSocialSession.h"
#include "VelkaUpdate/VelkaTokenStore.h"

// The one owner of the user's account session for the life of the process. It restores the
// stored session at start-up, accepts sessions from e-mail code and social sign-in, stores every
// new or renewed session, renews the access token when less than two minutes remain, hands a
// valid token to protected requests, and signs out.
//
// Bound to the main thread. Network work runs away from it; each result is applied back on the
// main thread, and only while the session generation it started from is still current: a
// result that arrives after a sign-out or a newer sign-in is dropped.

namespace velka {

class VelkaAuth {
 public:
  using Clock = std::function<Date()>;

  static constexpr const char* eulaVersion = VelkaEULAAcceptance::currentVersion;
  // Less than this much lifetime left and the access token is renewed first.
  static constexpr std::chrono::seconds kRenewalThreshold{120};

  VelkaAuth(VelkaSupabaseConfig config, std::string keychainService,
            std::shared_ptr<const platform::URLSession> urlSession, std::shared_ptr<VelkaSessionStorage> sessionStorage,
            Clock now = systemNow, platform::MainActor& main = platform::MainActor::shared());
  // The built-in configuration, the shared URL session and the keychain storage.
  explicit VelkaAuth(std::string keychainService);
  VelkaAuth(const VelkaAuth&) = delete;
  VelkaAuth& operator=(const VelkaAuth&) = delete;

  static Date systemNow();

  // Published state; change only through the operations below.
  const platform::Published<bool>& isSignedIn() const { return isSignedIn_; }
  const platform::Published<std::optional<std::string>>& email() const { return email_; }
  const platform::Published<bool>& isPresentingLogin() const { return isPresentingLogin_; }
  const platform::Published<VelkaAuthFlow>& pendingLoginMode() const { return pendingLoginMode_; }
  // Views watch these: the current value at once, then every change.
  platform::Subscription observeSignedIn(std::function<void(bool)> handler);
  platform::Subscription observePresentingLogin(std::function<void(bool)> handler);
  // Setting false also resets the pending mode to signIn.
  void setPresentingLogin(bool presenting);

  const VelkaAuthClient& client() const { return client_; }
  const std::string& keychainService() const { return keychainService_; }
  Date now() const { return now_(); }

  void presentLogin(VelkaAuthFlow mode);

  // E-mail one-time code.
  platform::Task<void> sendCode(std::string address);
  platform::Task<void> sendCode(std::string address, VelkaAuthFlow flow, bool eulaAccepted = false);
  platform::Task<void> sendCode(std::string address, VelkaEULAAcceptance accepting);
  platform::Task<void> verifyCode(std::string address, std::string code);

  // Social sign-in.
  platform::Task<std::vector<VelkaSocialProvider>> availableSocialProviders();
  platform::Task<VelkaSocialSignInStep> signIn(VelkaSocialProvider provider, VelkaSocialSession::Authenticate authenticate);
  platform::Task<void> completeSocialSignIn(platform::UUID id);
  std::optional<VelkaRevocationTask> discardSocialSignIn(platform::UUID id);

  // Ends the session here and in storage, and asks the service to revoke it (best effort,
  // bounded by the revocation time-out); the revocation may be awaited or dropped.
  std::optional<VelkaRevocationTask> signOut();

  // Renewal and hand-out of the access token.
  platform::Task<VelkaProtectedRequestAuthorization> authorizationForProtectedRequest();
  platform::Task<std::optional<std::string>> validAccessToken();
  platform::Task<void> refreshIfNeeded();

 private:
  static std::optional<StoredSession> loadSession(const std::string& service, VelkaSessionStorage& storage);
  void setSession(std::optional<StoredSession> session);
  void acceptFreshAuthentication(const VelkaAuthTokenResponse& token, std::optional<std::string> email,
                                 std::uint64_t expectedGeneration, const platform::CancellationToken& cancel);
  void persist(const VelkaAuthTokenResponse& token, std::optional<std::string> email, SessionSaveIntent intent,
               std::uint64_t expectedGeneration);
  platform::Task<void> requestCode(std::string address, std::optional<VelkaEULAAcceptance> acceptance);
  platform::Task<VelkaProtectedRequestAuthorization> renewal(StoredSession snapshot, std::uint64_t generation);
  platform::Task<bool> refresh(StoredSession snapshot, std::uint64_t expectedGeneration);
  VelkaProtectedRequestAuthorization heldSessionOutcome() const;
  void logStaleGeneration(std::uint64_t expected) const;

  platform::MainActor& main_;
  VelkaAuthClient client_;
  std::string keychainService_;
  std::shared_ptr<VelkaSessionStorage> sessionStorage_;
  Clock now_;

  platform::Published<bool> isSignedIn_{false};
  platform::Published<std::optional<std::string>> email_{std::nullopt};
  platform::Published<bool> isPresentingLogin_{false};
  platform::Published<VelkaAuthFlow> pendingLoginMode_{VelkaAuthFlow::signIn};

  std::optional<StoredSession> session_;
  std::uint64_t sessionGeneration_ = 0;
  std::optional<platform::SharedTask<VelkaProtectedRequestAuthorization>> refreshTask_;
  VelkaSocialSession socialSession_;
};

}  // namespace velka
