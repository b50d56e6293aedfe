#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/Observation/Published.h"
#include "Platform/System/UUID.h"
#include "VelkaUpdate/VelkaAuth.h"
#include "VelkaUpdate/VelkaWebAuthenticationSession.h"

// The state machine behind the sign-in sheet: what the user typed, the phase of the dialogue,
// the error line and the social providers on offer; every step runs against the session owner
// as a task on the main thread. It never closes the sheet: the steps that can finish take an
// `onSuccess` the sheet passes. Operations return at once and do nothing in a phase that does
// not allow them. Make it with `make`: its tasks keep it alive until they end.

namespace velka {

class VelkaLoginFlow : public std::enable_shared_from_this<VelkaLoginFlow> {
 public:
  struct EditingEmail { VelkaAuthFlow mode; bool operator==(const EditingEmail&) const = default; };
  struct Sending { VelkaAuthFlow mode; bool operator==(const Sending&) const = default; };
  struct EditingCode { VelkaAuthFlow mode; bool operator==(const EditingCode&) const = default; };
  struct Verifying { VelkaAuthFlow mode; bool operator==(const Verifying&) const = default; };
  struct SocialSignIn {
    VelkaAuthFlow returnMode;
    VelkaSocialProvider provider;
    bool operator==(const SocialSignIn&) const = default;
  };
  struct SocialTerms {
    VelkaAuthFlow returnMode;
    VelkaSocialProvider provider;
    platform::UUID pendingID;
    bool operator==(const SocialTerms&) const = default;
  };
  struct CompletingSocialTerms {
    VelkaAuthFlow returnMode;
    VelkaSocialProvider provider;
    platform::UUID pendingID;
    bool operator==(const CompletingSocialTerms&) const = default;
  };

  struct Phase {
    std::variant<EditingEmail, Sending, EditingCode, Verifying, SocialSignIn, SocialTerms, CompletingSocialTerms> value;

    VelkaAuthFlow mode() const;
    bool isBusy() const;
    bool codeSent() const;
    bool awaitsSocialTerms() const;
    std::optional<platform::UUID> pendingID() const;
    template <class Case>
    bool is() const { return std::holds_alternative<Case>(value); }
    bool operator==(const Phase&) const = default;
  };

  using OnSuccess = std::function<void()>;

  static std::shared_ptr<VelkaLoginFlow> make(VelkaAuth& auth, VelkaAuthFlow mode,
                                              std::shared_ptr<VelkaWebAuthenticationSession> webAuthentication);
  // A web session over `presentingWindow` with its own defaults for the rest.
  static std::shared_ptr<VelkaLoginFlow> make(
      VelkaAuth& auth, VelkaAuthFlow mode,
      VelkaWebAuthenticationSession::PresentingWindow presentingWindow = VelkaWebAuthenticationSession::applicationWindow());

  platform::Published<Phase> phase;
  platform::Published<std::string> email;
  platform::Published<std::string> code;
  platform::Published<bool> eulaAccepted{false};
  platform::Published<bool> socialTermsAccepted{false};
  platform::Published<std::optional<std::string>> errorText;
  platform::Published<std::vector<VelkaSocialProvider>> socialProviders;

  VelkaWebAuthenticationSession& webAuthentication() { return *webAuthentication_; }

  void loadSocialProviders();
  void setMode(VelkaAuthFlow mode);
  void send();
  void verify(OnSuccess onSuccess);
  void requestAnotherCode();
  void signIn(VelkaSocialProvider provider, OnSuccess onSuccess);
  void continueSocialTerms(OnSuccess onSuccess);
  void cancel();

  // Whether a load of the providers is in flight, for tests.
  bool isLoadingProviders() const { return providerTask_.has_value(); }

  VelkaLoginFlow(VelkaAuth& auth, VelkaAuthFlow mode, std::shared_ptr<VelkaWebAuthenticationSession> webAuthentication);

 private:
  // Starts `body` as the latest step task.
  void startStep(std::function<platform::Task<void>(platform::CancellationToken)> body);
  platform::Task<void> sendStep(std::string address, VelkaAuthFlow mode, bool consent, platform::CancellationToken token);
  platform::Task<void> verifyStep(std::string address, std::string typedCode, VelkaAuthFlow mode, OnSuccess onSuccess,
                                  platform::CancellationToken token);
  platform::Task<void> socialStep(VelkaSocialProvider provider, VelkaAuthFlow mode, OnSuccess onSuccess,
                                  platform::CancellationToken token);
  platform::Task<void> termsStep(platform::UUID pendingID, VelkaAuthFlow returnMode, OnSuccess onSuccess,
                                 platform::CancellationToken token);
  platform::Task<void> providerStep(platform::CancellationToken token);

  VelkaAuth& auth_;
  std::shared_ptr<VelkaWebAuthenticationSession> webAuthentication_;
  std::optional<platform::CancellationToken> providerTask_;
  std::optional<platform::CancellationToken> activeTask_;
};

}  // namespace velka
