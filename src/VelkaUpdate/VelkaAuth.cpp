/*
 * Keeps one account session in memory, mirrors its access token into VelkaTokenStore and its state
 * into published values, and writes it to storage. Code and social sign-in note sessionGeneration_
 * before they wait on the network, then meet in acceptFreshAuthentication, which raises the
 * generation and calls persist. Renewal also ends in persist but keeps the generation, since the
 * session is the same one with new tokens. signOut raises it as well, so a result still under way
 * finds a different number and is dropped. Concurrent callers that need a renewal share one
 * through refreshTask_.
 */
#include "VelkaUpdate/VelkaAuth.h"

#include "VelkaUpdate/VelkaAsync.h"
#include "VelkaUpdate/VelkaKeychainSessionStorage.h"
#include "VelkaUpdate/VelkaText.h"

namespace velka {

using platform::CancellationError;
using platform::Task;
using Authorization = VelkaProtectedRequestAuthorization;

namespace {

// renewal signs the user out on these statuses, so adding one here makes it end sessions. With 401
// the session goes; with 429 or 503 it stays and a later call tries again.
bool isRefreshRejection(int status) { return status == 400 || status == 401 || status == 403; }

// Cancellation arrives in two forms, as the task's own CancellationError or as a network error
// with the cancelled code, and both count. The type can be read only by rethrowing, so the pointer
// must not be null; renewal checks that before it calls.
bool isCancellation(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const CancellationError&) {
    return true;
  } catch (const platform::NetError& net) {
    return net.code() == platform::NetError::Code::cancelled;
  } catch (...) {
    return false;
  }
}

}  // namespace

Date VelkaAuth::systemNow() { return platform::Clock::system().wallNow(); }

// socialSession_ is built from client_, so client_ has to stay declared before it in the class.
// The restored session is published without raising the generation, which starts at 0.
VelkaAuth::VelkaAuth(VelkaSupabaseConfig config, std::string keychainService,
                     std::shared_ptr<const platform::URLSession> urlSession,
                     std::shared_ptr<VelkaSessionStorage> sessionStorage, Clock now, platform::MainActor& main)
    : main_(main),
      client_(std::move(config), std::move(urlSession)),
      keychainService_(std::move(keychainService)),
      sessionStorage_(std::move(sessionStorage)),
      now_(std::move(now)),
      socialSession_(client_, main) {
  auto loaded = loadSession(keychainService_, *sessionStorage_);
  session_ = loaded;
  isSignedIn_.set(loaded.has_value());
  email_.set(loaded ? loaded->email : std::nullopt);
  VelkaTokenStore::shared().set(loaded ? std::optional(loaded->accessToken) : std::nullopt);
}

VelkaAuth::VelkaAuth(std::string keychainService)
    : VelkaAuth(VelkaSupabaseConfig::velka(), std::move(keychainService), platform::URLSession::shared(),
                std::make_shared<KeychainSessionStorage>()) {}

// Empty both when nothing is stored and when the stored bytes don't decode; in either case the
// process starts signed out.
std::optional<StoredSession> VelkaAuth::loadSession(const std::string& service, VelkaSessionStorage& storage) {
  const auto bytes = storage.load(service);
  if (!bytes) return std::nullopt;
  return StoredSession::decode(*bytes);  // an undecodable item stays where it is
}

// The token store is filled before the session is moved from. Callers publish isSignedIn_ after
// this, so a handler that runs on that change already finds the matching token.
void VelkaAuth::setSession(std::optional<StoredSession> session) {
  VelkaTokenStore::shared().set(session ? std::optional(session->accessToken) : std::nullopt);
  session_ = std::move(session);
}

platform::Subscription VelkaAuth::observeSignedIn(std::function<void(bool)> handler) {
  return isSignedIn_.subscribe([handler = std::move(handler)](const bool& value) { handler(value); },
                               platform::Published<bool>::Delivery::currentAndChanges);
}

platform::Subscription VelkaAuth::observePresentingLogin(std::function<void(bool)> handler) {
  return isPresentingLogin_.subscribe([handler = std::move(handler)](const bool& value) { handler(value); },
                                      platform::Published<bool>::Delivery::currentAndChanges);
}

void VelkaAuth::setPresentingLogin(bool presenting) {
  isPresentingLogin_.set(presenting);
  if (!presenting) pendingLoginMode_.set(VelkaAuthFlow::signIn);
}

void VelkaAuth::presentLogin(VelkaAuthFlow mode) {
  // The mode goes first, so an observer of the presenting flag reads the right one. Passing true
  // below leaves the mode alone; passing false would reset it to signIn.
  pendingLoginMode_.set(mode);
  setPresentingLogin(true);
}

void VelkaAuth::logStaleGeneration(std::uint64_t expected) const {
  authLog().info("auth-refresh-discarded-stale-generation service={} expectedGeneration={} currentGeneration={}",
                 keychainService_, expected, sessionGeneration_);
}

// Sign-in.

Task<void> VelkaAuth::verifyCode(std::string address, std::string code) {
  const auto cancel = co_await platform::currentCancellation();
  if (cancel.isCancelled()) throw CancellationError();
  (void)socialSession_.discard(std::nullopt);
  // Noted before the wait: a sign-out or another sign-in while the code is being checked changes
  // the number, and acceptFreshAuthentication then refuses the token.
  const std::uint64_t generation = sessionGeneration_;
  const auto token = co_await returningTo(main_, client_.verifyCode(address, code));
  acceptFreshAuthentication(token, address, generation, cancel);
}

// The common last step of code and social sign-in. It throws CancellationError before it touches
// the session if the task was cancelled or the generation moved on, so the caller still holds the
// tokens and the current session stays as it was. It has no suspension point, so nothing else on
// the main thread comes between the check and the change.
void VelkaAuth::acceptFreshAuthentication(const VelkaAuthTokenResponse& token, std::optional<std::string> address,
                                          std::uint64_t expectedGeneration, const platform::CancellationToken& cancel) {
  if (cancel.isCancelled()) throw CancellationError();
  if (sessionGeneration_ != expectedGeneration) throw CancellationError();
  (void)socialSession_.discard(std::nullopt);
  // A renewal begun under generation 5 finds 6 here and drops its result, even if the cancel below
  // comes too late to stop its request.
  ++sessionGeneration_;  // wraps past the largest value to 0
  if (refreshTask_) {
    refreshTask_->cancel();
    refreshTask_.reset();
  }
  persist(token, std::move(address), SessionSaveIntent::freshAuthentication, sessionGeneration_);
}

// Memory and published state change first and storage last, so a failed write leaves the user
// signed in for this run. Sign-in passes the generation it has just raised; refresh passes the one
// its renewal started with.
void VelkaAuth::persist(const VelkaAuthTokenResponse& token, std::optional<std::string> address, SessionSaveIntent intent,
                        std::uint64_t expectedGeneration) {
  if (sessionGeneration_ != expectedGeneration) {
    logStaleGeneration(expectedGeneration);
    return;
  }
  // The service sends a lifetime, not a date, so the expiry is counted from the moment the answer
  // is applied. With expires_in 3600 at 12:00:00 the session expires at 13:00:00 and is due for
  // renewal once 12:58:00 has passed.
  StoredSession fresh{token.access_token, token.refresh_token, addingSeconds(now_(), token.expires_in), address};
  setSession(fresh);
  isSignedIn_.set(true);
  email_.set(address);

  SessionBytes bytes;
  try {
    bytes = fresh.encode();
  } catch (const std::exception& error) {
    authLog().error("session-encode-failed service={} error={}", keychainService_, error.what());
    return;
  }
  // The published changes above can run handlers that call back into this class. Without this
  // second check, a sign-out made there would be followed by a write that puts the ended session
  // back into storage.
  if (sessionGeneration_ != expectedGeneration) {  // an observer signed out or in again
    logStaleGeneration(expectedGeneration);
    return;
  }
  if (!sessionStorage_->save(bytes, keychainService_, intent)) {
    authLog().error(
        "session-persist-failed service={}: storage rejected the write; rotated refresh token survives only in memory",
        keychainService_);
  }
}

Task<std::vector<VelkaSocialProvider>> VelkaAuth::availableSocialProviders() {
  co_return co_await returningTo(main_, client_.availableSocialProviders());
}

Task<VelkaSocialSignInStep> VelkaAuth::signIn(VelkaSocialProvider provider, VelkaSocialSession::Authenticate authenticate) {
  const std::uint64_t generation = sessionGeneration_;
  const auto step = co_await socialSession_.begin(provider, std::move(authenticate));
  const auto cancel = co_await platform::currentCancellation();
  // No session exists yet at this point. The caller gets the step's id and finishes with
  // completeSocialSignIn or drops it with discardSocialSignIn.
  if (step.kind == VelkaSocialSessionStep::Kind::needsTerms) {
    if (cancel.isCancelled() || sessionGeneration_ != generation) {
      (void)socialSession_.discard(step.id);
      throw CancellationError();
    }
    co_return VelkaSocialSignInStep::needsTerms(step.id);
  }
  // The service has already issued these tokens. If they are not accepted here nobody holds them
  // any more, so they are revoked before the error goes on to the caller.
  try {
    acceptFreshAuthentication(step.authentication.token, step.authentication.email, generation, cancel);
  } catch (...) {
    (void)client_.revocationTask(step.authentication.token);
    throw;
  }
  co_return VelkaSocialSignInStep::completed();
}

Task<void> VelkaAuth::completeSocialSignIn(platform::UUID id) {
  // Counted from this call, not from signIn: what matters is whether the session changes while the
  // acceptance is being sent.
  const std::uint64_t generation = sessionGeneration_;
  const Date at = now_();
  const auto authentication = co_await socialSession_.acceptTerms(id, at);
  const auto cancel = co_await platform::currentCancellation();
  try {
    acceptFreshAuthentication(authentication.token, authentication.email, generation, cancel);
  } catch (...) {
    (void)client_.revocationTask(authentication.token);
    throw;
  }
}

std::optional<VelkaRevocationTask> VelkaAuth::discardSocialSignIn(platform::UUID id) { return socialSession_.discard(id); }

// The generation is raised and the renewal cancelled before the state is cleared, so no late
// answer can bring the session back. It also works with no session held: the state is cleared
// again and the result is empty. renewal calls it from inside the task in refreshTask_, which is
// then cancelled and released while its last steps run.
std::optional<VelkaRevocationTask> VelkaAuth::signOut() {
  (void)socialSession_.discard(std::nullopt);
  ++sessionGeneration_;
  if (refreshTask_) {
    refreshTask_->cancel();
    refreshTask_.reset();
  }
  // The tokens are revoked at the service too, not only forgotten here: a copy that leaked
  // stops working. The request runs on its own; its outcome does not matter.
  std::optional<VelkaRevocationTask> revocation;
  // Has to come before setSession, which drops the access token that the revocation needs.
  if (session_) revocation = client_.revocationTask(session_->accessToken);
  setSession(std::nullopt);
  isSignedIn_.set(false);
  email_.set(std::nullopt);
  sessionStorage_->remove(keychainService_);
  return revocation;
}

// E-mail one-time code.

Task<void> VelkaAuth::sendCode(std::string address) { return requestCode(std::move(address), std::nullopt); }

Task<void> VelkaAuth::sendCode(std::string address, VelkaAuthFlow flow, bool eulaAccepted) {
  if (flow == VelkaAuthFlow::signIn) return requestCode(std::move(address), std::nullopt);
  // Checked before the address, so a registration with neither acceptance nor a plausible address
  // reports the missing acceptance.
  if (!eulaAccepted) {
    // A coroutine of its own, so the error reaches whoever awaits the task, as the errors of
    // requestCode do, and is not thrown by the call itself. The co_return is never reached but
    // makes the lambda a coroutine. It captures nothing, because the lambda object is gone before
    // the task ends.
    return []() -> Task<void> {
      throw VelkaAuthError::eulaAcceptanceRequired();
      co_return;
    }();
  }
  return requestCode(std::move(address), VelkaEULAAcceptance(now_()));
}

Task<void> VelkaAuth::sendCode(std::string address, VelkaEULAAcceptance accepting) {
  return requestCode(std::move(address), accepting);
}

// An acceptance is what turns a code request into a registration: with one, create_user is true
// and its metadata goes along under "data"; without one, create_user is false and "data" is left
// out.
Task<void> VelkaAuth::requestCode(std::string address, std::optional<VelkaEULAAcceptance> acceptance) {
  const std::string trimmed = text::trimmingWhitespaceAndNewlines(address);
  if (!VelkaAuthEmailAddress::isPlausible(trimmed)) throw VelkaAuthError::invalidEmail();
  nlohmann::json body{{"email", trimmed}, {"create_user", acceptance.has_value()}};
  if (acceptance) {
    nlohmann::json data = nlohmann::json::object();
    for (const auto& [key, value] : acceptance->metadata()) data[key] = value;
    body["data"] = std::move(data);
  }
  const auto call = GoTrueCall::sendCode(acceptance ? VelkaAuthFlow::register_ : VelkaAuthFlow::signIn);
  (void)co_await returningTo(main_, client_.post("/auth/v1/otp", std::move(body), call));
}

// Renewal.

VelkaProtectedRequestAuthorization VelkaAuth::heldSessionOutcome() const {
  return session_ ? Authorization::failed : Authorization::unauthenticated;
}

// Returns authorized without any network call while at least 120 seconds remain: 120 left passes,
// 119 renews. A caller that finds a renewal running waits for that one, since a second would send
// the same refresh token again.
Task<Authorization> VelkaAuth::authorizationForProtectedRequest() {
  if (!session_) co_return Authorization::unauthenticated;
  // A copy, because session_ can be replaced or cleared during the waits below; refresh later
  // compares it with what is held then.
  const StoredSession snapshot = *session_;
  if (timeBetween(now_(), snapshot.expiresAt) >= kRenewalThreshold) co_return Authorization::authorized;
  if (refreshTask_) {
    const auto joined = *refreshTask_;
    co_return co_await joined.wait(main_);
  }
  const std::uint64_t generation = sessionGeneration_;
  const auto task = platform::SharedTask<Authorization>::start(renewal(snapshot, generation));
  refreshTask_ = task;
  const Authorization outcome = co_await task.wait(main_);
  // During the wait a sign-out or sign-in may have emptied the slot, and a later call may have put
  // a newer renewal there. Only this call's own task is cleared.
  if (refreshTask_ && *refreshTask_ == task) refreshTask_.reset();
  co_return outcome;
}

// Turns every result of refresh into an outcome and lets no error out, since several callers may
// wait on the same task. The error is kept and examined after the catch block because co_await is
// not allowed in a handler and the steps read in order.
Task<Authorization> VelkaAuth::renewal(StoredSession snapshot, std::uint64_t generation) {
  std::exception_ptr failure;
  bool renewed = false;
  try {
    renewed = co_await refresh(snapshot, generation);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return renewed ? Authorization::refreshed : heldSessionOutcome();
  if (isCancellation(failure)) {
    authLog().info("auth-refresh-cancelled-by-signout service={}", keychainService_);
    co_return heldSessionOutcome();
  }
  // A server error with a rejecting status may end the session. Network failures, undecodable
  // answers and the rest fall through to heldSessionOutcome, which gives failed while a session is
  // held.
  try {
    std::rethrow_exception(failure);
  } catch (const VelkaAuthError& error) {
    // Only an invalid grant ends the session; a throttled or timed-out renewal (429, 408) and
    // every other answer leave it for the next attempt.
    if (error.errorCase() == VelkaAuthError::Case::server && isRefreshRejection(error.code())) {
      // The rejection concerns the tokens in the snapshot. If others are held by now, signing out
      // would end a session that the service never refused.
      if (sessionGeneration_ == generation && session_ && session_->refreshToken == snapshot.refreshToken &&
          session_->accessToken == snapshot.accessToken) {
        (void)signOut();
        co_return Authorization::unauthenticated;
      }
      logStaleGeneration(generation);
    }
  } catch (...) {
  }
  co_return heldSessionOutcome();
}

Task<bool> VelkaAuth::refresh(StoredSession snapshot, std::uint64_t expectedGeneration) {
  const auto token = co_await returningTo(main_, client_.refresh(snapshot.refreshToken));
  // returningTo hands over the answer even when the task was cancelled, so cancellation has to be
  // asked for here, before anything is stored.
  if ((co_await platform::currentCancellation()).isCancelled()) {
    authLog().info("auth-refresh-cancelled-by-signout service={}", keychainService_);
    co_return false;
  }
  if (sessionGeneration_ != expectedGeneration || !session_ || session_->refreshToken != snapshot.refreshToken ||
      session_->accessToken != snapshot.accessToken) {
    logStaleGeneration(expectedGeneration);
    co_return false;
  }
  persist(token, snapshot.email, SessionSaveIntent::refresh, expectedGeneration);
  // persist may have stopped early, or a handler may have signed out during it, so success is read
  // from the session held now.
  co_return sessionGeneration_ == expectedGeneration && session_ && session_->accessToken == token.access_token;
}

// The token is read after the wait, so a renewed one is returned and not the old. A failed renewal
// gives nothing, even if the held token still has, say, 90 seconds left.
Task<std::optional<std::string>> VelkaAuth::validAccessToken() {
  const auto outcome = co_await authorizationForProtectedRequest();
  if (outcome == Authorization::authorized || outcome == Authorization::refreshed) {
    co_return session_ ? std::optional(session_->accessToken) : std::nullopt;
  }
  co_return std::nullopt;
}

Task<void> VelkaAuth::refreshIfNeeded() { (void)co_await authorizationForProtectedRequest(); }

}  // namespace velka
