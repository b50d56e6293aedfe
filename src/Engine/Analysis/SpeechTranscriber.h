#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Analysis/SpeechTranscribing.h"
#include "Engine/Analysis/TranscribeError.h"
#include "Engine/Analysis/TranscriptionRunGuard.h"
#include "Platform/Speech/SpeechRecognizer.h"

namespace tamrin {

// What a recognition reports: its final words, a failure, or that it is still making progress.
struct SpeechRecognitionEvent {
  enum class Kind { finalWords, failure, partial };
  Kind kind = Kind::partial;
  std::vector<CaptionWord> words;
  std::exception_ptr error;

  static SpeechRecognitionEvent makeFinalWords(std::vector<CaptionWord> words) {
    return {Kind::finalWords, std::move(words), nullptr};
  }
  static SpeechRecognitionEvent makeFailure(std::exception_ptr error) { return {Kind::failure, {}, std::move(error)}; }
  static SpeechRecognitionEvent makePartial() { return {Kind::partial, {}, nullptr}; }
};

// The platform recognition task behind a handle; none when the starter could not make one.
class SFHandle final : public SpeechRecognitionTaskHandle {
 public:
  explicit SFHandle(std::shared_ptr<platform::SpeechRecognitionTask> task) : task_(std::move(task)) {}
  void cancel() override {
    if (task_) task_->cancel();
  }
  const std::shared_ptr<platform::SpeechRecognitionTask>& task() const { return task_; }

 private:
  std::shared_ptr<platform::SpeechRecognitionTask> task_;
};

struct OnDeviceSpeechStartDecision {
  bool requiresOnDeviceRecognition = true;
};

// Never decides that recognition may leave the device: without on-device support it refuses.
namespace OnDeviceSpeechPolicy {
// Throws TranscribeError(onDeviceUnsupported) when the recogniser cannot run on the device.
OnDeviceSpeechStartDecision decide(bool supportsOnDeviceRecognition);
}  // namespace OnDeviceSpeechPolicy

// On-device transcription of a whole file. A plain value of limits and replaceable functions;
// every transcribe() builds its own guard, holder and latch, so calls may run side by side.
// Audio never leaves the machine: there is no server recognition to fall back to.
struct SpeechTranscriber final : SpeechTranscribing {
  using Schedule = TranscriptionRunGuard::Schedule;
  using EventHandler = std::function<void(SpeechRecognitionEvent)>;
  using StartRecognition =
      std::function<std::shared_ptr<SpeechRecognitionTaskHandle>(const std::filesystem::path&, EventHandler)>;
  using AuthorizationStatus = platform::SpeechRecognizer::AuthorizationStatus;
  using Prepare = std::function<platform::Task<void>()>;
  using CreateTask = std::function<std::shared_ptr<SpeechRecognitionTaskHandle>(
      const std::filesystem::path&, bool requiresOnDeviceRecognition, EventHandler)>;

  struct PreflightProbes {
    std::function<bool()> isAvailable;
    std::function<bool()> supportsOnDevice;
  };
  struct AuthorizationTransport {
    std::function<AuthorizationStatus()> currentStatus;
    std::function<void(std::function<void(AuthorizationStatus)>)> request;
    // The platform's: this desktop asks nobody, so it is always authorised.
    static AuthorizationTransport liveAuthorization();
  };

  static constexpr double idleTimeout = 30;
  static constexpr double maxTimeout = 300;
  static constexpr double authorizationTimeout = 120;

  double idleLimit = idleTimeout;
  double maxLimit = maxTimeout;
  double authorizationLimit = authorizationTimeout;
  Schedule schedule;
  StartRecognition startRecognition;
  std::function<void()> onWatchdogArmed;
  std::optional<Prepare> prepareOverride;
  std::optional<PreflightProbes> preflightProbes;
  std::optional<AuthorizationTransport> authorizationTransport;

  // The standard configuration: the platform recogniser, real timers, live authorization.
  SpeechTranscriber();
  // Every seam set; without its own `prepare` such a transcriber skips authorization and probes.
  SpeechTranscriber(double idleTimeout, double maxTimeout, Schedule schedule, StartRecognition startRecognition,
                    std::function<void()> onWatchdogArmed = [] {},
                    std::optional<Prepare> prepare = Prepare(&SpeechTranscriber::noPreparation),
                    std::optional<PreflightProbes> preflight = std::nullopt,
                    double authorizationTimeout = SpeechTranscriber::authorizationTimeout,
                    std::optional<AuthorizationTransport> authorizationTransport = std::nullopt);

  // Authorization, then the probes. Throws TranscribeError.
  platform::Task<void> prepare() override;
  // Prepares, then one guarded recognition of the file. Throws TranscribeError or
  // platform::CancellationError. Continues on the main actor when called there.
  platform::Task<std::vector<CaptionWord>> transcribe(std::filesystem::path url) override;

  // The status, prompting (at most `timeout` seconds) only while it is not determined.
  static platform::Task<AuthorizationStatus> resolveAuthorization(AuthorizationTransport transport, double timeout,
                                                                  Schedule schedule);
  // Throws unauthorized, unavailable or onDeviceUnsupported, tested in that order.
  static void evaluatePreflight(AuthorizationStatus authorization, bool isAvailable, bool supportsOnDevice);
  static void configureOnDeviceURLRequest(platform::SpeechURLRecognitionRequest& request);
  static std::vector<CaptionWord> words(const platform::SpeechRecognitionResult& result);
  static StartRecognition makePolicyGatedStarter(std::function<bool()> supportsOnDeviceRecognition,
                                                 std::function<bool()> isAvailable, CreateTask createTask);
  static StartRecognition makeSFSpeechStarter();
  static void logTerminal(const std::exception_ptr& error, double idle, double max);
  // The preparation that does nothing.
  static platform::Task<void> noPreparation();
};

}  // namespace tamrin
