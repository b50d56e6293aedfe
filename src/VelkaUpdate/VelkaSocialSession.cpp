/*
 * Keeps one pending sign-in in an optional Phase, whose id ties each coroutine to the attempt it
 * began with. begin claims the phase and runs beginSteps, which ends with a finished
 * authentication or leaves the phase in awaitingTerms for acceptTerms to take up. When a step
 * function throws, its caller discards the phase and waits for the revocation, if there is one,
 * before rethrowing. Because discard can run while a step is suspended, the steps check the id
 * again after waiting.
 */
#include "VelkaUpdate/VelkaSocialSession.h"

#include <algorithm>

#include "VelkaUpdate/VelkaAsync.h"

namespace velka {

using platform::CancellationError;
using platform::Task;
using platform::UUID;

VelkaSocialSession::VelkaSocialSession(VelkaAuthClient client, platform::MainActor& main)
    : client_(std::move(client)), main_(main) {}

void VelkaSocialSession::requireCurrent(const UUID& id, const platform::CancellationToken& cancel) const {
  if (cancel.isCancelled()) throw CancellationError();
  if (!phase_ || phase_->id != id) throw CancellationError();
}

std::optional<VelkaRevocationTask> VelkaSocialSession::discard(std::optional<UUID> id) {
  if (!phase_) return std::nullopt;
  if (id && *id != phase_->id) return std::nullopt;
  // The phase is emptied before the revocation is built, so a second discard finds nothing and the
  // tokens get one revocation task.
  const Phase removed = std::move(*phase_);
  phase_.reset();
  switch (removed.kind) {
    case Phase::Kind::authorizing:
      return std::nullopt;  // no tokens were held
    case Phase::Kind::validating:
      return client_.revocationTask(removed.exchange->token);
    case Phase::Kind::awaitingTerms:
    case Phase::Kind::completingTerms:
      return client_.revocationTask(removed.pending->exchange.token);
  }
  return std::nullopt;
}

Task<VelkaSocialSessionStep> VelkaSocialSession::begin(VelkaSocialProvider provider, Authenticate authenticate) {
  const auto cancel = co_await platform::currentCancellation();
  if (cancel.isCancelled()) throw CancellationError();
  if (phase_) throw CancellationError();  // another sign-in is pending; it is not touched
  const UUID id = UUID::random();
  // Claimed before the first service call, so a second begin made meanwhile is refused above.
  phase_ = Phase{Phase::Kind::authorizing, id, std::nullopt, std::nullopt};
  std::exception_ptr failure;
  try {
    co_return co_await beginSteps(provider, std::move(authenticate), id);
  } catch (...) {
    // C++ allows no co_await inside a catch handler, so the exception is stored and the cleanup
    // follows after it.
    failure = std::current_exception();
  }
  // Gives nothing when the phase was still authorizing or another caller has already discarded
  // this id.
  if (auto revocation = discard(id)) co_await revocation->wait(main_);
  std::rethrow_exception(failure);
}

Task<VelkaSocialSessionStep> VelkaSocialSession::beginSteps(VelkaSocialProvider provider, Authenticate authenticate,
                                                            UUID id) {
  const auto cancel = co_await platform::currentCancellation();
  const auto providers = co_await returningTo(main_, client_.availableSocialProviders());
  if (std::find(providers.begin(), providers.end(), provider) == providers.end()) {
    throw VelkaSocialAuthError(VelkaSocialAuthError::Case::providerUnavailable);
  }
  requireCurrent(id, cancel);

  const VelkaSocialPKCE pkce;
  const std::string authorizeURL = pkce.authorizeURL(client_.config(), provider);
  const std::string callback =
      co_await returningTo(main_, authenticate(authorizeURL, std::string(VelkaSocialPKCE::callbackScheme)));
  requireCurrent(id, cancel);
  const std::string code = pkce.code(callback);

  const auto exchange = co_await returningTo(main_, client_.exchangeSocialCode(code, pkce.verifier()));
  // The phase is still authorizing here, for which discard returns no revocation, so the fresh
  // tokens are revoked on the spot.
  if (cancel.isCancelled() || !phase_ || phase_->id != id) {
    // The tokens belong to nobody now.
    co_await client_.revocationTask(exchange.token).wait(main_);
    throw CancellationError();
  }
  // From here the phase holds the tokens, and a throw below leaves their revocation to discard in
  // begin.
  phase_ = Phase{Phase::Kind::validating, id, exchange, std::nullopt};

  const auto user = co_await returningTo(main_, client_.socialUser(exchange.token));
  requireCurrent(id, cancel);
  if (user.id != exchange.userID) throw VelkaSocialAuthError(VelkaSocialAuthError::Case::invalidSession);
  const std::string email = user.verifiedEmail(provider);
  if (user.hasAcceptedTerms()) {
    // Clearing the phase passes the tokens to the caller: a later discard finds nothing to revoke.
    phase_.reset();
    VelkaSocialSessionStep step;
    step.kind = VelkaSocialSessionStep::Kind::completed;
    step.authentication = VelkaSocialAuthentication{exchange.token, email};
    co_return step;
  }
  phase_ = Phase{Phase::Kind::awaitingTerms, id, std::nullopt, PendingTerms{id, provider, exchange, email}};
  VelkaSocialSessionStep step;
  step.kind = VelkaSocialSessionStep::Kind::needsTerms;
  step.id = id;
  co_return step;
}

Task<VelkaSocialAuthentication> VelkaSocialSession::acceptTerms(UUID id, Date at) {
  if (!phase_ || phase_->kind != Phase::Kind::awaitingTerms || phase_->pending->id != id) throw CancellationError();
  // A copy, because the phase must keep its own tokens for discard while the steps are suspended.
  PendingTerms pending = *phase_->pending;
  // A second acceptTerms for the same id now fails the check above, which lies outside the try and
  // so leaves the running one untouched.
  phase_->kind = Phase::Kind::completingTerms;
  std::exception_ptr failure;
  try {
    co_return co_await acceptSteps(std::move(pending), at);
  } catch (...) {
    failure = std::current_exception();
  }
  if (auto revocation = discard(id)) co_await revocation->wait(main_);
  std::rethrow_exception(failure);
}

Task<VelkaSocialAuthentication> VelkaSocialSession::acceptSteps(PendingTerms pending, Date at) {
  const auto cancel = co_await platform::currentCancellation();
  requireCurrent(pending.id, cancel);
  co_await returningTo(main_, client_.writeSocialTerms(pending.exchange.token, at));
  requireCurrent(pending.id, cancel);
  // Read again after the write, so that the result rests on what the service recorded.
  const auto user = co_await returningTo(main_, client_.socialUser(pending.exchange.token));
  requireCurrent(pending.id, cancel);
  const VelkaSocialAuthError invalid(VelkaSocialAuthError::Case::invalidSession);
  if (user.id != pending.exchange.userID) throw invalid;
  if (user.verifiedEmail(pending.provider) != pending.email) throw invalid;
  if (!user.hasAcceptedTerms()) throw invalid;
  phase_.reset();
  co_return VelkaSocialAuthentication{pending.exchange.token, pending.email};
}

}  // namespace velka
