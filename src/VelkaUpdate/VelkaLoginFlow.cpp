/*
 * Drives the sign-in dialogue as a chain of phases: an operation checks the current phase, moves
 * to a busy one and hands a coroutine to `startStep`. That coroutine calls the session owner, then
 * tests its own token before it touches published state, so a cancelled step leaves the dialogue
 * to whoever cancelled it. E-mail sign-in runs through EditingEmail, Sending, EditingCode and
 * Verifying; a social one runs through SocialSignIn and, when terms are due, SocialTerms and
 * CompletingSocialTerms. A failure returns to an editing phase with the chosen mode kept.
 */
#include "VelkaUpdate/VelkaLoginFlow.h"

#include <algorithm>

#include "Platform/Concurrency/Outcome.h"
#include "VelkaUpdate/VelkaText.h"

namespace velka {

namespace {

bool isCancellation(const std::exception_ptr& error) { return platform::Outcome<int>::isCancellation(error); }

// Keeps the flow alive for as long as its step runs.
platform::Task<void> keepingAlive(std::shared_ptr<VelkaLoginFlow> flow, platform::Task<void> step) {
  // `flow` is a parameter and so lives in the coroutine frame: the reference is held until the
  // step ends, while the steps themselves use a bare `this`.
  co_await std::move(step);
  (void)flow;
}

}  // namespace

VelkaAuthFlow VelkaLoginFlow::Phase::mode() const {
  return std::visit(
      [](const auto& phase) {
        // Chosen at compile time for each alternative: the e-mail phases carry `mode`, the social
        // ones `returnMode`, the mode to go back to if they fail.
        if constexpr (requires { phase.mode; }) {
          return phase.mode;
        } else {
          return phase.returnMode;
        }
      },
      value);
}

// SocialTerms is not busy: there the flow waits for the user, with no step running.
bool VelkaLoginFlow::Phase::isBusy() const {
  return is<Sending>() || is<Verifying>() || is<SocialSignIn>() || is<CompletingSocialTerms>();
}

// Still true during Verifying, which lets `requestAnotherCode` break off a verification.
bool VelkaLoginFlow::Phase::codeSent() const { return is<EditingCode>() || is<Verifying>(); }

bool VelkaLoginFlow::Phase::awaitsSocialTerms() const { return is<SocialTerms>() || is<CompletingSocialTerms>(); }

std::optional<platform::UUID> VelkaLoginFlow::Phase::pendingID() const {
  if (const auto* terms = std::get_if<SocialTerms>(&value)) return terms->pendingID;
  if (const auto* completing = std::get_if<CompletingSocialTerms>(&value)) return completing->pendingID;
  return std::nullopt;
}

std::shared_ptr<VelkaLoginFlow> VelkaLoginFlow::make(VelkaAuth& auth, VelkaAuthFlow mode,
                                                     std::shared_ptr<VelkaWebAuthenticationSession> webAuthentication) {
  // A shared_ptr must own the flow before a step starts: `shared_from_this` throws
  // std::bad_weak_ptr otherwise.
  return std::make_shared<VelkaLoginFlow>(auth, mode, std::move(webAuthentication));
}

std::shared_ptr<VelkaLoginFlow> VelkaLoginFlow::make(VelkaAuth& auth, VelkaAuthFlow mode,
                                                     VelkaWebAuthenticationSession::PresentingWindow presentingWindow) {
  return make(auth, mode, std::make_shared<VelkaWebAuthenticationSession>(std::move(presentingWindow)));
}

VelkaLoginFlow::VelkaLoginFlow(VelkaAuth& auth, VelkaAuthFlow mode,
                               std::shared_ptr<VelkaWebAuthenticationSession> webAuthentication)
    : phase(Phase{EditingEmail{mode}}), auth_(auth), webAuthentication_(std::move(webAuthentication)) {}

// Storing the new token does not cancel the step before it; `send` and `verify` do that themselves
// first.
void VelkaLoginFlow::startStep(std::function<platform::Task<void>(platform::CancellationToken)> body) {
  const platform::CancellationToken token;
  activeTask_ = token;
  platform::detach(keepingAlive(shared_from_this(), body(token)).withCancellation(token));
}

void VelkaLoginFlow::loadSocialProviders() {
  // The token doubles as the in-flight mark: a second call during a load is ignored, one after it
  // loads again.
  if (providerTask_) return;
  const platform::CancellationToken token;
  // Stored before the task is detached, because the step resets it at its end; the other order
  // could leave the mark set after a load that finished early.
  providerTask_ = token;
  platform::detach(keepingAlive(shared_from_this(), providerStep(token)).withCancellation(token));
}

platform::Task<void> VelkaLoginFlow::providerStep(platform::CancellationToken token) {
  std::optional<std::vector<VelkaSocialProvider>> offered;
  try {
    offered = co_await auth_.availableSocialProviders();
  } catch (...) {
    // A failed load counts as an empty offer: the list below is published empty and no error is
    // shown.
    offered.reset();
  }
  // A cancelled load leaves the published list as it was, but still clears the mark below.
  if (!token.isCancelled()) {
    std::vector<VelkaSocialProvider> shown;
    // The fixed order, each at most once, whatever the answer's order or repetitions.
    for (const auto provider : VelkaSocialProviders::allCases) {
      if (offered && std::find(offered->begin(), offered->end(), provider) != offered->end()) shown.push_back(provider);
    }
    socialProviders.set(std::move(shown));
  }
  providerTask_.reset();
}

void VelkaLoginFlow::setMode(VelkaAuthFlow mode) {
  if (!phase->is<EditingEmail>()) return;
  phase.set(Phase{EditingEmail{mode}});
  // Consent given in one mode does not carry over to the next, even when the same mode is set
  // again.
  eulaAccepted.set(false);
  errorText.set(std::nullopt);
}

void VelkaLoginFlow::send() {
  const auto* editing = std::get_if<EditingEmail>(&phase->value);
  if (!editing) return;
  // Copied out because `phase.set` below replaces the variant that `editing` points into.
  const auto mode = editing->mode;
  const bool consent = eulaAccepted.value();
  // Only registration insists on consent; otherwise the flag is passed on as it stands.
  if (mode == VelkaAuthFlow::register_ && !consent) {
    errorText.set(VelkaUpdateL10n::tr(VelkaUpdateL10n::Key::eulaAcceptanceRequired));
    return;
  }
  auto address = text::trimmingWhitespaceAndNewlines(email.value());
  errorText.set(std::nullopt);
  if (activeTask_) activeTask_->cancel();
  phase.set(Phase{Sending{mode}});
  // The lambda is no coroutine itself: it copies its captures into the frame of `sendStep`, so the
  // step does not need the lambda once it has been called.
  startStep([this, address = std::move(address), mode, consent](platform::CancellationToken token) {
    return sendStep(address, mode, consent, token);
  });
}

platform::Task<void> VelkaLoginFlow::sendStep(std::string address, VelkaAuthFlow mode, bool consent,
                                              platform::CancellationToken token) {
  std::exception_ptr failure;
  try {
    co_await auth_.sendCode(address, mode, consent);
  } catch (...) {
    failure = std::current_exception();
  }
  // Tested before the failure is looked at, so a cancelled step neither shows an error nor moves
  // the phase.
  if (token.isCancelled()) co_return;
  if (failure) {
    errorText.set(VelkaUpdateErrorPresentation::message(failure));
    phase.set(Phase{EditingEmail{mode}});
    co_return;
  }
  phase.set(Phase{EditingCode{mode}});
}

void VelkaLoginFlow::verify(OnSuccess onSuccess) {
  const auto* editing = std::get_if<EditingCode>(&phase->value);
  if (!editing) return;
  const auto mode = editing->mode;
  errorText.set(std::nullopt);
  if (activeTask_) activeTask_->cancel();
  phase.set(Phase{Verifying{mode}});
  auto address = text::trimmingWhitespaceAndNewlines(email.value());
  auto typed = text::trimmingWhitespaceAndNewlines(code.value());
  startStep([this, address = std::move(address), typed = std::move(typed), mode,
             onSuccess = std::move(onSuccess)](platform::CancellationToken token) {
    return verifyStep(address, typed, mode, onSuccess, token);
  });
}

platform::Task<void> VelkaLoginFlow::verifyStep(std::string address, std::string typedCode, VelkaAuthFlow mode,
                                                OnSuccess onSuccess, platform::CancellationToken token) {
  std::exception_ptr failure;
  try {
    co_await auth_.verifyCode(address, typedCode);
  } catch (...) {
    failure = std::current_exception();
  }
  if (token.isCancelled()) co_return;
  if (failure) {
    errorText.set(VelkaUpdateErrorPresentation::message(failure));
    // The typed code is left in place, so the user can correct it and verify again.
    phase.set(Phase{EditingCode{mode}});
    co_return;
  }
  // The phase stays Verifying after success, so the flow remains busy and refuses further input
  // while the caller finishes.
  if (onSuccess) onSuccess();
}

// Goes back to the e-mail form and sends nothing itself; the address stays filled in for the next
// `send`.
void VelkaLoginFlow::requestAnotherCode() {
  if (!phase->codeSent()) return;
  const auto mode = phase->mode();
  if (activeTask_) activeTask_->cancel();
  activeTask_.reset();
  code.set(std::string());
  errorText.set(std::nullopt);
  phase.set(Phase{EditingEmail{mode}});
}

void VelkaLoginFlow::signIn(VelkaSocialProvider provider, OnSuccess onSuccess) {
  const auto* editing = std::get_if<EditingEmail>(&phase->value);
  if (!editing) return;
  const auto& offered = socialProviders.value();
  // Only a provider that has been published can be used, so nothing can start before a load has
  // succeeded.
  if (std::find(offered.begin(), offered.end(), provider) == offered.end()) return;
  const auto mode = editing->mode;
  errorText.set(std::nullopt);
  eulaAccepted.set(false);
  // Keeps a load still under way from changing the list during the sign-in.
  if (providerTask_) providerTask_->cancel();
  socialTermsAccepted.set(false);
  phase.set(Phase{SocialSignIn{mode, provider}});
  startStep([this, provider, mode, onSuccess = std::move(onSuccess)](platform::CancellationToken token) {
    return socialStep(provider, mode, onSuccess, token);
  });
}

platform::Task<void> VelkaLoginFlow::socialStep(VelkaSocialProvider provider, VelkaAuthFlow mode, OnSuccess onSuccess,
                                                platform::CancellationToken token) {
  // The callback shares ownership of the web session alone and does not refer to the flow.
  auto web = webAuthentication_;
  VelkaSocialSession::Authenticate authenticate = [web](std::string url, std::string callbackScheme) {
    return web->authenticate(std::move(url), std::move(callbackScheme));
  };
  std::optional<VelkaSocialSignInStep> step;
  std::exception_ptr failure;
  try {
    step = co_await auth_.signIn(provider, std::move(authenticate));
  } catch (...) {
    failure = std::current_exception();
  }
  if (token.isCancelled()) {
    // A sign-in that got as far as the terms after it was cancelled is dropped at once.
    if (step && step->kind == VelkaSocialSignInStep::Kind::needsTerms) (void)auth_.discardSocialSignIn(step->id);
    co_return;
  }
  if (failure) {
    // A cancellation that did not come through this token returns to the form without an error
    // line.
    if (!isCancellation(failure)) errorText.set(VelkaUpdateErrorPresentation::message(failure));
    phase.set(Phase{EditingEmail{mode}});
    co_return;
  }
  if (step->kind == VelkaSocialSignInStep::Kind::completed) {
    if (onSuccess) onSuccess();
    co_return;
  }
  // The box starts unticked each time the terms appear.
  socialTermsAccepted.set(false);
  phase.set(Phase{SocialTerms{mode, provider, step->id}});
}

void VelkaLoginFlow::continueSocialTerms(OnSuccess onSuccess) {
  const auto* terms = std::get_if<SocialTerms>(&phase->value);
  if (!terms || !socialTermsAccepted.value()) return;
  // A full copy, since the next `phase.set` destroys the record `terms` points to.
  const auto pending = *terms;
  // The pending ID moves along, so `cancel` can still discard the sign-in while it is being
  // completed.
  phase.set(Phase{CompletingSocialTerms{pending.returnMode, pending.provider, pending.pendingID}});
  startStep([this, pending, onSuccess = std::move(onSuccess)](platform::CancellationToken token) {
    return termsStep(pending.pendingID, pending.returnMode, onSuccess, token);
  });
}

platform::Task<void> VelkaLoginFlow::termsStep(platform::UUID pendingID, VelkaAuthFlow returnMode, OnSuccess onSuccess,
                                               platform::CancellationToken token) {
  std::exception_ptr failure;
  try {
    co_await auth_.completeSocialSignIn(pendingID);
  } catch (...) {
    failure = std::current_exception();
  }
  if (token.isCancelled()) co_return;
  socialTermsAccepted.set(false);
  if (!failure) {
    if (onSuccess) onSuccess();
    co_return;
  }
  if (!isCancellation(failure)) errorText.set(VelkaUpdateErrorPresentation::message(failure));
  // The terms phase is not restored: after a failure here the social sign-in has to start again
  // from the form.
  phase.set(Phase{EditingEmail{returnMode}});
}

void VelkaLoginFlow::cancel() {
  // Only the two terms phases have an ID to discard. During SocialSignIn there is none yet, and
  // `socialStep` drops a late result itself once it sees its token cancelled. The phase is left
  // unchanged.
  const auto pending = phase->pendingID();
  eulaAccepted.set(false);
  socialTermsAccepted.set(false);
  if (activeTask_) activeTask_->cancel();
  if (providerTask_) providerTask_->cancel();
  webAuthentication_->cancel();
  if (pending) (void)auth_.discardSocialSignIn(*pending);
}

}  // namespace velka
