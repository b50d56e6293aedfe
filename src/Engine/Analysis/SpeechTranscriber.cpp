/*
 * Turns a file into timed words with the platform's speech recogniser, run on the device. A run
 * first goes through preparation, which settles authorization and probes the recogniser, then
 * starts one recognition whose events are fed to a run guard. The guard's result is handed to the
 * suspended coroutine through a one-shot slot, which continues it on the main actor or the worker
 * pool. Cancellation takes the same road: the task's token fires a latch, and the latch asks the
 * guard to cancel. Errors that the guard reports reach the caller as TranscribeError, except for
 * cancellation, which passes unchanged.
 */
#include "Engine/Analysis/SpeechTranscriber.h"

#include <algorithm>
#include <coroutine>
#include <mutex>
#include <utility>

#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/System/Log.h"
#include "Platform/System/UnicodeText.h"

namespace tamrin {

namespace {

// Built on the first call, which C++ makes thread-safe, so callbacks on different threads can log
// without any set-up.
const platform::Log& log() {
  static const platform::Log instance("SpeechTranscriber");
  return instance;
}

const char* describe(SpeechTranscriber::AuthorizationStatus status) {
  using Status = SpeechTranscriber::AuthorizationStatus;
  switch (status) {
    case Status::notDetermined: return "notDetermined";
    case Status::denied: return "denied";
    case Status::restricted: return "restricted";
    case Status::authorized: return "authorized";
  }
  // Reached only by a value outside the four names, since each case returns.
  return "unknown";
}

// Where a suspended flow continues: on the main actor when it was running there, else on the
// worker pool; never on the thread that delivers, which may be a timer or the recogniser's queue.
platform::Executor& homeExecutor() {
  // The answer depends on the calling thread, so it has to be asked before the flow suspends.
  // hasShared() comes first so that shared() is not called while there is no main actor.
  if (platform::MainActor::hasShared() && platform::MainActor::shared().isCurrent()) {
    return platform::MainActor::shared();
  }
  return platform::WorkerPool::shared();
}

// One outcome handed from any thread to one suspended coroutine; only the first counts.
template <class T>
class OneShot {
  // Shared by the copies of a OneShot and by its awaiter, so a late callback still finds valid
  // memory after the coroutine has ended. The mutex guards both fields. There is room for one
  // waiter, so only one coroutine may await it.
  struct State {
    std::mutex mutex;
    std::optional<platform::Outcome<T>> outcome;
    std::coroutine_handle<> waiter;
  };

 public:
  explicit OneShot(platform::Executor& home) : home_(&home), state_(std::make_shared<State>()) {}

  void resume(platform::Outcome<T> outcome) const {
    std::coroutine_handle<> waiter;
    {
      std::lock_guard hold(state_->mutex);
      if (state_->outcome) return;
      state_->outcome.emplace(std::move(outcome));
      waiter = std::exchange(state_->waiter, {});
    }
    // Posted after the lock is released, because await_resume takes the same mutex. With no waiter
    // yet, storing the outcome is enough: await_ready or await_suspend will find it.
    if (waiter) home_->post([waiter] { waiter.resume(); });
  }

  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const {
      std::lock_guard hold(state->mutex);
      return state->outcome.has_value();
    }
    bool await_suspend(std::coroutine_handle<> waiter) {
      std::lock_guard hold(state->mutex);
      // The outcome may arrive between await_ready and this call. Returning false then continues
      // the coroutine at once; storing the waiter instead would leave it suspended for good, as
      // resume() ignores later outcomes.
      if (state->outcome) return false;
      state->waiter = waiter;
      return true;
    }
    T await_resume() {
      std::lock_guard hold(state->mutex);
      // The outcome is moved out, so a OneShot is good for a single co_await.
      return std::move(*state->outcome).value();
    }
  };
  Awaiter operator co_await() const { return Awaiter{state_}; }

 private:
  // Not owned: the executor must outlive every copy, including those captured in timers and
  // callbacks.
  platform::Executor* home_;
  std::shared_ptr<State> state_;
};

// Lets exactly one of the authorization answer and its timer through.
class Once {
 public:
  bool claim() {
    std::lock_guard hold(lock_);
    // The first caller swaps false for true and gets true back; later callers get false.
    return !std::exchange(finished_, true);
  }

 private:
  std::mutex lock_;
  bool finished_ = false;
};

// Times are stored in ticks of 1/600 second, so 0.05 s becomes 30 ticks.
CodableCMTime storedSeconds(double seconds) { return CodableCMTime(platform::CMTimeMakeWithSeconds(seconds, 600)); }

// Takes the transcriber by value: the coroutine frame keeps its own copy, so the task from
// prepare() may outlive the object it was called on. transcribeWith does the same.
platform::Task<void> prepareWith(SpeechTranscriber self) {
  if (self.prepareOverride) {
    co_await (*self.prepareOverride)();
    co_return;
  }
  const auto status = co_await SpeechTranscriber::resolveAuthorization(
      self.authorizationTransport.value_or(SpeechTranscriber::AuthorizationTransport::liveAuthorization()),
      self.authorizationLimit, self.schedule);
  bool available = false;
  bool onDevice = false;
  // Given probes stand in for the real recogniser. If no recogniser can be made, both flags stay
  // false, and an authorized caller gets unavailable.
  if (self.preflightProbes) {
    available = self.preflightProbes->isAvailable();
    onDevice = self.preflightProbes->supportsOnDevice();
  } else if (const auto recognizer = platform::SpeechRecognizer::make()) {
    available = recognizer->isAvailable();
    onDevice = recognizer->supportsOnDeviceRecognition();
  }
  try {
    SpeechTranscriber::evaluatePreflight(status, available, onDevice);
  } catch (const TranscribeError& error) {
    // The default branch stands for unauthorized, the one other kind evaluatePreflight throws. An
    // unanswered prompt does not come here: it is thrown by resolveAuthorization above, outside
    // this try.
    switch (error.kind()) {
      case TranscribeError::Case::onDeviceUnsupported:
        log().error("on-device speech recognition unsupported for current system/locale");
        break;
      case TranscribeError::Case::unavailable:
        log().error("speech recognizer unavailable");
        break;
      default:
        log().error("speech recognition unauthorized (status={})", describe(status));
        break;
    }
    throw;
  }
}

platform::Task<std::vector<CaptionWord>> transcribeWith(SpeechTranscriber self, std::filesystem::path url) {
  // Cancellation is checked on both sides of preparation, since an authorization prompt can hold
  // it up for as long as authorizationLimit. The second check also supplies the token used below.
  co_await platform::checkCancellation();
  co_await prepareWith(self);
  const platform::CancellationToken token = co_await platform::checkCancellation();

  const auto holder = std::make_shared<RecognitionTaskHolder>();
  const auto latch = std::make_shared<LatchedCancel>();
  const OneShot<std::vector<CaptionWord>> outcome(homeExecutor());
  // Runs at once when the task is already cancelled; the latch keeps that until there is a run.
  platform::CancellationRegistration registration = token.onCancel([latch] { latch->fire(); });

  const double idle = self.idleLimit;
  const double max = self.maxLimit;
  const auto guard = TranscriptionRunGuard::make(
      idle, max, self.schedule, [holder] { holder->cancel(); }, self.onWatchdogArmed,
      [holder, outcome, idle, max](TranscriptionRunGuard::Result result) {
        holder->release();
        if (result.hasValue()) return outcome.resume(std::move(result));
        // Logged before the conversion below, so the log keeps the text of an error that the
        // caller sees only as recognitionFailed.
        SpeechTranscriber::logTerminal(result.error(), idle, max);
        if (result.isCancelled()) return outcome.resume(std::move(result));
        // Rethrowing is how the stored error's type is found. A TranscribeError such as
        // idleTimeout goes on as it is; any other type is replaced, so callers need to handle just
        // that type and cancellation.
        try {
          std::rethrow_exception(result.error());
        } catch (const TranscribeError&) {
          outcome.resume(std::move(result));
        } catch (...) {
          outcome.resume(TranscriptionRunGuard::Result(
              std::make_exception_ptr(TranscribeError(TranscribeError::Case::recognitionFailed))));
        }
      });
  latch->set([guard] { guard->requestCancel(); });
  // A task that is already cancelled starts no recognition. The latch has its action by now, so
  // firing it reaches the guard, through which the await below ends.
  if (token.isCancelled()) {
    latch->fire();
  } else {
    // The handler lives as long as the recognition; it holds the guard, which decides the run.
    auto handle = self.startRecognition(url, [guard](SpeechRecognitionEvent event) {
      switch (event.kind) {
        case SpeechRecognitionEvent::Kind::finalWords:
          // words() drops blank segments, so a final result holding nothing but whitespace arrives
          // here as an empty list and counts as noResult, not as a successful empty transcript.
          if (event.words.empty()) {
            guard->finish(TranscriptionRunGuard::Result(
                std::make_exception_ptr(TranscribeError(TranscribeError::Case::noResult))));
          } else {
            guard->finish(TranscriptionRunGuard::Result(std::move(event.words)));
          }
          break;
        case SpeechRecognitionEvent::Kind::failure:
          guard->finish(TranscriptionRunGuard::Result(event.error));
          break;
        case SpeechRecognitionEvent::Kind::partial:
          // Partials carry no words; they only show the guard that the recogniser is still
          // working.
          guard->noteProgress();
          break;
      }
    });
    // A starter that refuses calls the handler before it returns, so the guard may already have
    // been finished when these two calls run.
    holder->setTask(std::move(handle));
    guard->start();
  }
  auto words = co_await outcome;
  co_return words;
}

}  // namespace

// The only decision ever returned is true. Refusal travels as an exception, which the gated
// starter turns into a failure event.
OnDeviceSpeechStartDecision OnDeviceSpeechPolicy::decide(bool supportsOnDeviceRecognition) {
  if (!supportsOnDeviceRecognition) throw TranscribeError(TranscribeError::Case::onDeviceUnsupported);
  return {true};
}

SpeechTranscriber::AuthorizationTransport SpeechTranscriber::AuthorizationTransport::liveAuthorization() {
  return {[] { return platform::SpeechRecognizer::authorizationStatus(); },
          [](std::function<void(AuthorizationStatus)> completion) {
            platform::SpeechRecognizer::requestAuthorization(completion);
          }};
}

// The limits come from the member defaults, and the three optionals stay empty, which is what
// sends preparation to live authorization and the real recogniser.
SpeechTranscriber::SpeechTranscriber()
    : schedule(TranscriptionRunGuard::defaultSchedule), startRecognition(makeSFSpeechStarter()), onWatchdogArmed([] {}) {}

// Several parameters share their names with members; inside the parentheses of the initialiser
// list the name means the parameter.
SpeechTranscriber::SpeechTranscriber(double idleTimeout, double maxTimeout, Schedule schedule,
                                     StartRecognition startRecognition, std::function<void()> onWatchdogArmed,
                                     std::optional<Prepare> prepare, std::optional<PreflightProbes> preflight,
                                     double authorizationTimeout,
                                     std::optional<AuthorizationTransport> authorizationTransport)
    : idleLimit(idleTimeout),
      maxLimit(maxTimeout),
      authorizationLimit(authorizationTimeout),
      schedule(std::move(schedule)),
      startRecognition(std::move(startRecognition)),
      onWatchdogArmed(std::move(onWatchdogArmed)),
      prepareOverride(std::move(prepare)),
      preflightProbes(std::move(preflight)),
      authorizationTransport(std::move(authorizationTransport)) {}

platform::Task<void> SpeechTranscriber::noPreparation() { co_return; }

platform::Task<void> SpeechTranscriber::prepare() { return prepareWith(*this); }

platform::Task<std::vector<CaptionWord>> SpeechTranscriber::transcribe(std::filesystem::path url) {
  return transcribeWith(*this, std::move(url));
}

platform::Task<SpeechTranscriber::AuthorizationStatus> SpeechTranscriber::resolveAuthorization(
    AuthorizationTransport transport, double timeout, Schedule schedule) {
  const auto status = transport.currentStatus();
  if (status != AuthorizationStatus::notDetermined) co_return status;
  const auto once = std::make_shared<Once>();
  const OneShot<AuthorizationStatus> answer(homeExecutor());
  // Calling an empty std::function throws, so an empty schedule is replaced by the guard's default
  // one.
  const Schedule arm = schedule ? schedule : Schedule(TranscriptionRunGuard::defaultSchedule);
  // Timer and answer race for one claim. With a limit of 120, silence for 120 seconds lets the
  // timer claim and fail the wait, and a later answer is then ignored. The timer is armed before
  // the request so that the answer's callback can capture cancelTimer, even if the transport
  // answers at once.
  const auto cancelTimer = arm(timeout, [once, answer, timeout] {
    if (!once->claim()) return;
    log().error("speech recognition authorization was not answered within {}s", timeout);
    answer.resume(platform::Outcome<AuthorizationStatus>(
        std::make_exception_ptr(TranscribeError(TranscribeError::Case::authorizationUnanswered))));
  });
  transport.request([once, answer, cancelTimer](AuthorizationStatus received) {
    if (!once->claim()) return;
    if (cancelTimer) cancelTimer();
    answer.resume(platform::Outcome<AuthorizationStatus>(received));
  });
  co_return co_await answer;
}

void SpeechTranscriber::evaluatePreflight(AuthorizationStatus authorization, bool isAvailable,
                                          bool supportsOnDevice) {
  if (authorization != AuthorizationStatus::authorized) throw TranscribeError(TranscribeError::Case::unauthorized);
  // Tested before on-device support, so a missing recogniser, which sets both flags to false, is
  // reported as unavailable and not as unsupported.
  if (!isAvailable) throw TranscribeError(TranscribeError::Case::unavailable);
  if (!supportsOnDevice) throw TranscribeError(TranscribeError::Case::onDeviceUnsupported);
}

void SpeechTranscriber::configureOnDeviceURLRequest(platform::SpeechURLRecognitionRequest& request) {
  // Partial results are what feed the guard's noteProgress(). Without them a long recognition
  // would look idle until its final result.
  request.shouldReportPartialResults = true;
  request.requiresOnDeviceRecognition = true;
}

std::vector<CaptionWord> SpeechTranscriber::words(const platform::SpeechRecognitionResult& result) {
  std::vector<CaptionWord> words;
  for (const auto& segment : result.segments) {
    const auto text = platform::trimmingWhitespace(segment.substring);
    if (text.empty()) continue;
    words.push_back(CaptionWord(std::string(text), platform::kCMTimeZero, platform::kCMTimeZero));
    // A timestamp of -0.2 is stored as 0, and a duration of 0 as 0.05 s, so a word neither starts
    // before the file nor has zero length.
    words.back().start = storedSeconds(std::max(segment.timestamp, 0.0));
    words.back().duration = storedSeconds(std::max(segment.duration, 0.05));
  }
  return words;
}

SpeechTranscriber::StartRecognition SpeechTranscriber::makePolicyGatedStarter(
    std::function<bool()> supportsOnDeviceRecognition, std::function<bool()> isAvailable, CreateTask createTask) {
  // A caller that passes no availability check is treated as always available.
  if (!isAvailable) isAvailable = [] { return true; };
  return [supportsOnDeviceRecognition = std::move(supportsOnDeviceRecognition), isAvailable = std::move(isAvailable),
          createTask = std::move(createTask)](const std::filesystem::path& url,
                                              EventHandler handler) -> std::shared_ptr<SpeechRecognitionTaskHandle> {
    // A refusal reports through the handler and still returns a handle, so the caller can store
    // and cancel it like that of a real run.
    const auto refuse = [&](TranscribeError::Case kind) {
      handler(SpeechRecognitionEvent::makeFailure(std::make_exception_ptr(TranscribeError(kind))));
      return std::make_shared<EmptyHandle>();
    };
    if (!isAvailable()) return refuse(TranscribeError::Case::unavailable);
    OnDeviceSpeechStartDecision decision;
    try {
      decision = OnDeviceSpeechPolicy::decide(supportsOnDeviceRecognition());
    } catch (const TranscribeError& error) {
      return refuse(error.kind());
    }
    // The handler is moved only here, after the last point at which refuse could still need it.
    return createTask(url, decision.requiresOnDeviceRecognition, std::move(handler));
  };
}

SpeechTranscriber::StartRecognition SpeechTranscriber::makeSFSpeechStarter() {
  auto probe = [](bool (platform::SpeechRecognizer::*ask)() const) {
    // The recogniser is made anew for each question, so the answer is that of the moment
    // recognition starts, not of when the starter was built. No recogniser counts as a no.
    return [ask] {
      const auto recognizer = platform::SpeechRecognizer::make();
      return recognizer && ((*recognizer).*ask)();
    };
  };
  return makePolicyGatedStarter(
      probe(&platform::SpeechRecognizer::supportsOnDeviceRecognition), probe(&platform::SpeechRecognizer::isAvailable),
      [](const std::filesystem::path& url, bool requiresOnDevice,
         EventHandler handler) -> std::shared_ptr<SpeechRecognitionTaskHandle> {
        const auto recognizer = platform::SpeechRecognizer::make();
        // The gate asked through its own make() calls, so this recogniser has to be checked for
        // itself.
        if (!recognizer || !recognizer->isAvailable()) {
          handler(SpeechRecognitionEvent::makeFailure(
              std::make_exception_ptr(TranscribeError(TranscribeError::Case::unavailable))));
          return std::make_shared<SFHandle>(nullptr);
        }
        platform::SpeechURLRecognitionRequest request{url};
        configureOnDeviceURLRequest(request);
        // The flag affects nothing but this message: the request was already set to on-device by
        // configureOnDeviceURLRequest.
        if (!requiresOnDevice) log().error("on-device policy returned requiresOnDevice=false — request still forced on-device");
        auto task = recognizer->recognitionTask(
            request, [handler = std::move(handler)](const std::optional<platform::SpeechRecognitionResult>& result,
                                                    const std::optional<platform::SpeechRecognitionError>& error) {
              // An error outranks a result that comes with it. Its description is logged here
              // because the event carries only recognitionFailed.
              if (error) {
                log().error("SFSpeech recognition callback failed: {}", error->description);
                handler(SpeechRecognitionEvent::makeFailure(
                    std::make_exception_ptr(TranscribeError(TranscribeError::Case::recognitionFailed))));
                return;
              }
              if (!result) return;
              if (!result->isFinal) return handler(SpeechRecognitionEvent::makePartial());
              handler(SpeechRecognitionEvent::makeFinalWords(words(*result)));
            });
        return std::make_shared<SFHandle>(std::move(task));
      });
}

// Sorts the error by rethrowing it, so `error` must not be null. Cancellation is logged as
// information because it is a requested end. The two limits serve only the timeout messages.
void SpeechTranscriber::logTerminal(const std::exception_ptr& error, double idle, double max) {
  try {
    std::rethrow_exception(error);
  } catch (const platform::CancellationError&) {
    log().info("speech recognition cancelled");
  } catch (const TranscribeError& e) {
    switch (e.kind()) {
      case TranscribeError::Case::unauthorized: log().error("speech recognition unauthorized"); break;
      case TranscribeError::Case::unavailable: log().error("speech recognizer unavailable"); break;
      case TranscribeError::Case::noResult: log().error("speech recognition returned final empty transcript"); break;
      case TranscribeError::Case::onDeviceUnsupported: log().error("on-device speech recognition unsupported"); break;
      case TranscribeError::Case::recognitionFailed: log().error("speech recognition failed"); break;
      case TranscribeError::Case::idleTimeout:
        log().error("speech recognition idle timeout (no progress for {:f}s)", idle);
        break;
      case TranscribeError::Case::hardTimeout:
        log().error("speech recognition hard cap ({:f}s) reached while partials continued", max);
        break;
      case TranscribeError::Case::authorizationUnanswered:
        log().error("speech recognition failed: {}", e.userMessage());
        break;
    }
  } catch (const std::exception& e) {
    log().error("speech recognition failed: {}", e.what());
  } catch (...) {
    log().error("speech recognition failed: unknown error");
  }
}

}  // namespace tamrin
