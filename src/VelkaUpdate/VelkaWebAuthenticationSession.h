#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/System/UUID.h"
#include "Platform/WebAuth/WebAuthenticationSession.h"
#include "VelkaUpdate/VelkaUpdateL10n.h"

// Shows a provider's sign-in page in the system's web-authentication session and hands back the
// callback URL it redirects to: one attempt at a time, tied to the calling task's cancellation,
// late callbacks of an attempt that is no longer current ignored, the caller resumed exactly
// once. Main thread.

namespace velka {

// The window of the sign-in sheet, held weakly by whoever knows it; here only its identity.
using VelkaPresentationWindow = std::string;

class VelkaWebAuthenticationSession {
 public:
  using PresentingWindow = std::function<std::optional<VelkaPresentationWindow>()>;
  using Completion = platform::WebAuthenticationSession::Completion;
  using SystemSession = platform::WebAuthenticationSession;
  using MakeSession =
      std::function<std::shared_ptr<SystemSession>(std::string url, std::string callbackScheme, Completion handler)>;
  using StartSession = std::function<bool(SystemSession&)>;

  class Failure : public std::exception, public LocalizedError {
   public:
    enum class Case { cannotStart };
    Failure() = default;
    Case errorCase() const { return Case::cannotStart; }
    std::optional<std::string> errorDescription() const override;
    const char* what() const noexcept override { return "VelkaWebAuthenticationSession.Failure.cannotStart"; }
    bool operator==(const Failure&) const { return true; }
  };

  // The application's window the default presenting-window function returns (its key window,
  // else its main window); the application installs it.
  static void setApplicationWindow(PresentingWindow window);
  static PresentingWindow applicationWindow();
  static MakeSession defaultMakeSession();
  static StartSession defaultStartSession();

  explicit VelkaWebAuthenticationSession(PresentingWindow presentingWindow = applicationWindow(),
                                         MakeSession makeSession = defaultMakeSession(),
                                         StartSession startSession = defaultStartSession(),
                                         platform::MainActor& main = platform::MainActor::shared());
  ~VelkaWebAuthenticationSession();
  VelkaWebAuthenticationSession(const VelkaWebAuthenticationSession&) = delete;
  VelkaWebAuthenticationSession& operator=(const VelkaWebAuthenticationSession&) = delete;

  // The callback URL, or Failure / CancellationError.
  platform::Task<std::string> authenticate(std::string url, std::string callbackScheme);
  void cancel();
  bool hasAttempt() const { return attempt_.has_value(); }

  void cancel(const platform::UUID& attemptID);
  void complete(const platform::UUID& attemptID, std::optional<std::string> callbackURL,
                std::optional<platform::WebAuthenticationSession::Error> error);
  void finish(const platform::UUID& attemptID, std::optional<std::string> url, std::exception_ptr error);

 private:
  struct Waiter {
    std::coroutine_handle<> handle;
    std::optional<std::string> url;
    std::exception_ptr error;
  };
  struct Attempt {
    platform::UUID id;
    VelkaPresentationWindow presentationContext;
    std::shared_ptr<SystemSession> session;
    std::shared_ptr<Waiter> continuation;
  };
  struct Suspension;

  PresentingWindow presentingWindow_;
  MakeSession makeSession_;
  StartSession startSession_;
  platform::MainActor& main_;
  std::optional<Attempt> attempt_;
  // What the handlers hold: once this object is gone they do nothing.
  std::shared_ptr<VelkaWebAuthenticationSession*> self_;
};

}  // namespace velka
