/*
 * Turns the callback-based web sign-in session into a coroutine that returns the callback URL or
 * throws. authenticate records an attempt under a fresh id and suspends; the suspension makes and
 * starts the system session. Completion, cancellation and failure to start all end in finish,
 * which takes the attempt away and posts the caller's resumption to the main actor. Each of these
 * paths compares ids first, so an answer meant for an older attempt cannot end a newer one.
 */
#include "VelkaUpdate/VelkaWebAuthenticationSession.h"

#include <mutex>

#include "VelkaUpdate/VelkaAsync.h"

namespace velka {

namespace {

// The error code that complete reports as a cancellation; an error with another code becomes
// Failure.
constexpr long kUserCancelledCode = 1;

std::mutex& windowLock() {
  static std::mutex lock;
  return lock;
}
VelkaWebAuthenticationSession::PresentingWindow& windowSlot() {
  static VelkaWebAuthenticationSession::PresentingWindow window;
  return window;
}

}  // namespace

std::optional<std::string> VelkaWebAuthenticationSession::Failure::errorDescription() const {
  return VelkaUpdateL10n::tr(VelkaUpdateL10n::Key::socialSignInFailed);
}

void VelkaWebAuthenticationSession::setApplicationWindow(PresentingWindow window) {
  std::lock_guard lock(windowLock());
  windowSlot() = std::move(window);
}

// The returned function reads the slot on each call, so a window function installed after this
// object was built is still found. It runs outside the lock, and an empty slot yields no window,
// which authenticate turns into Failure.
VelkaWebAuthenticationSession::PresentingWindow VelkaWebAuthenticationSession::applicationWindow() {
  return []() -> std::optional<VelkaPresentationWindow> {
    PresentingWindow installed;
    {
      std::lock_guard lock(windowLock());
      installed = windowSlot();
    }
    return installed ? installed() : std::nullopt;
  };
}

VelkaWebAuthenticationSession::MakeSession VelkaWebAuthenticationSession::defaultMakeSession() {
  return [](std::string url, std::string callbackScheme, Completion handler) {
    return std::make_shared<SystemSession>(std::move(url), std::move(callbackScheme), std::move(handler));
  };
}

VelkaWebAuthenticationSession::StartSession VelkaWebAuthenticationSession::defaultStartSession() {
  return [](SystemSession& session) { return session.start(); };
}

VelkaWebAuthenticationSession::VelkaWebAuthenticationSession(PresentingWindow presentingWindow, MakeSession makeSession,
                                                             StartSession startSession, platform::MainActor& main)
    : presentingWindow_(std::move(presentingWindow)),
      makeSession_(std::move(makeSession)),
      startSession_(std::move(startSession)),
      main_(main),
      self_(std::make_shared<VelkaWebAuthenticationSession*>(this)) {}

VelkaWebAuthenticationSession::~VelkaWebAuthenticationSession() {
  // Expired first, so a callback that is already posted, or that the cancel below sets off, finds
  // no object to call.
  self_.reset();
  if (attempt_) {
    if (attempt_->session) attempt_->session->cancel();
    // A waiting caller still gets its answer.
    if (const auto waiter = attempt_->continuation) {
      waiter->error = std::make_exception_ptr(platform::CancellationError());
      // The resumption needs only the handle: the answer sits in the waiter, which the suspended
      // coroutine owns too, so it can be read after this object is gone.
      main_.post([handle = waiter->handle] { handle.resume(); });
    }
  }
}

// The caller's wait for an attempt's answer, made as it suspends, on the main thread: the caller
// becomes the attempt's waiter, then the browser session is made and started; a session that
// cannot be made or started ends the attempt as failed.
struct VelkaWebAuthenticationSession::Suspension {
  VelkaWebAuthenticationSession& owner;
  platform::UUID id;
  std::string url;
  std::string callbackScheme;
  platform::CancellationToken token;
  std::shared_ptr<Waiter> waiter = std::make_shared<Waiter>();

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> handle) {
    // The attempt ended before the caller could wait. Returning false resumes the caller at once,
    // and await_resume throws the cancellation.
    if (!owner.attempt_ || owner.attempt_->id != id) {
      waiter->error = std::make_exception_ptr(platform::CancellationError());
      return false;
    }
    waiter->handle = handle;
    // Linked before the session is made, because finish can wake only a waiter it finds in the
    // attempt; a failed start would otherwise leave the caller suspended for good.
    owner.attempt_->continuation = waiter;
    // Covers a token cancelled since authenticate tested it. cancel has already posted the
    // resumption, so the coroutine stays suspended until that runs.
    if (token.isCancelled()) {
      owner.cancel(id);
      return true;
    }
    std::weak_ptr<VelkaWebAuthenticationSession*> weak = owner.self_;
    platform::MainActor& main = owner.main_;
    const auto attemptID = id;
    // The completion may outlive this object, so it carries a weak reference and the attempt's id,
    // and does its work in a later turn of the main actor.
    auto handler = [weak, &main, attemptID](std::optional<std::string> callbackURL,
                                            std::optional<platform::WebAuthenticationSession::Error> error) {
      main.post([weak, attemptID, callbackURL = std::move(callbackURL), error] {
        if (const auto self = weak.lock()) (*self)->complete(attemptID, callbackURL, error);
      });
    };
    auto session = owner.makeSession_(url, callbackScheme, std::move(handler));
    // Making the session may have ended the attempt. Its resumption is then already posted, and
    // the new session is neither stored nor started.
    if (!owner.attempt_ || owner.attempt_->id != id) return true;
    owner.attempt_->session = session;
    if (!session || !owner.startSession_(*session)) {
      owner.finish(id, std::nullopt, std::make_exception_ptr(Failure()));
    }
    return true;
  }
  std::string await_resume() const {
    if (waiter->error) std::rethrow_exception(waiter->error);
    return waiter->url.value_or(std::string());
  }
};

// Refuses rather than queues: a second call while an attempt is open throws Failure and leaves the
// first one running. A task that is already cancelled throws before anything is recorded.
platform::Task<std::string> VelkaWebAuthenticationSession::authenticate(std::string url, std::string callbackScheme) {
  const auto token = co_await platform::currentCancellation();
  if (token.isCancelled()) throw platform::CancellationError();
  if (attempt_) throw Failure();
  auto window = presentingWindow_ ? presentingWindow_() : std::nullopt;
  if (!window) throw Failure();

  const auto id = platform::UUID::random();
  // Recorded before the cancellation handler is registered, so the cancel which that handler posts
  // can find this id.
  attempt_ = Attempt{id, std::move(*window), nullptr, nullptr};
  std::weak_ptr<VelkaWebAuthenticationSession*> weak = self_;
  platform::MainActor& main = main_;
  auto registration = token.onCancel([weak, &main, id] {
    main.post([weak, id] {
      if (const auto self = weak.lock()) (*self)->cancel(id);
    });
  });
  Suspension suspension{*this, id, std::move(url), std::move(callbackScheme), token};
  auto result = co_await suspension;
  registration.reset();
  co_return result;
}

void VelkaWebAuthenticationSession::cancel() {
  if (attempt_) cancel(attempt_->id);
}

void VelkaWebAuthenticationSession::cancel(const platform::UUID& attemptID) {
  if (!attempt_ || attempt_->id != attemptID) return;
  if (attempt_->session) attempt_->session->cancel();
  // The caller is answered here without waiting for the system session to report back; a report
  // that comes later no longer matches an attempt.
  finish(attemptID, std::nullopt, std::make_exception_ptr(platform::CancellationError()));
}

void VelkaWebAuthenticationSession::complete(const platform::UUID& attemptID, std::optional<std::string> callbackURL,
                                             std::optional<platform::WebAuthenticationSession::Error> error) {
  if (!attempt_ || attempt_->id != attemptID) return;  // a late callback of an earlier attempt
  // A URL wins even if an error comes with it. With no URL, code 1 gives a cancellation, while
  // code 2 or no error at all gives Failure.
  if (callbackURL) {
    finish(attemptID, std::move(callbackURL), nullptr);
  } else if (error && error->code == kUserCancelledCode) {
    finish(attemptID, std::nullopt, std::make_exception_ptr(platform::CancellationError()));
  } else {
    finish(attemptID, std::nullopt, std::make_exception_ptr(Failure()));
  }
}

void VelkaWebAuthenticationSession::finish(const platform::UUID& attemptID, std::optional<std::string> url,
                                           std::exception_ptr error) {
  if (!attempt_ || attempt_->id != attemptID) return;
  // Cleared before the caller resumes, so a second finish for this id finds nothing.
  auto removed = std::move(*attempt_);
  attempt_.reset();
  if (!removed.continuation) return;
  removed.continuation->url = std::move(url);
  removed.continuation->error = std::move(error);
  // Posted rather than resumed in place: finish can run inside await_suspend, and a caller resumed
  // there could destroy the suspension object that is still executing.
  main_.post([handle = removed.continuation->handle] { handle.resume(); });
}

}  // namespace velka
