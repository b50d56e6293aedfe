#pragma once

// The export's own movie writer. `run` reads the composed frames and mixed audio of a built
// composition and writes one movie: through the asset writer's encoder for SDR and HLG, or, for
// HDR10 PQ, through an HEVC Main10 compression session of its own whose samples the writer takes
// as they are. Every wait is bounded; every failure, stall and cancellation ends as ExportError.
// Only the file that `prepareWriterURL` (else `to`) names is written; nothing is removed or
// published here.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Engine/Export/CancelFlag.h"
#include "Engine/Export/EncodedFrameFIFO.h"
#include "Engine/Export/EncoderSessionLifetime.h"
#include "Engine/Export/ExportError.h"
#include "Engine/Export/ExportSettings.h"
#include "Engine/Export/InFlightPool.h"
#include "Platform/Concurrency/Clock.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AudioMix.h"
#include "Platform/Media/MutableComposition.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/SampleBuffer.h"
#include "Platform/Media/VideoComposition.h"

namespace platform {
class CompressionSession;
}

namespace tamrin::VideoWriterPipeline {

inline constexpr int maxInFlightFrames = 24;
inline constexpr double pipelineStallTimeout = 30.0;

// ---- Completion rules: pure decisions both paths share ----

bool requiresSpectralPitch(const platform::AudioMix* audioMix);
// The latest instruction end, or `fallback` when that is not after zero.
platform::CMTime presentationEnd(const platform::VideoComposition& videoComposition, const platform::CMTime& fallback);
bool needsPresentationTrim(const platform::MutableComposition& composition, const platform::AudioMix* audioMix,
                           const platform::CMTime& presentationEnd);
std::optional<ExportError> videoDrainCompletionError(bool videoDrainFailed, std::int64_t videoFrames);
std::optional<ExportError> postrollAudioCompletionError(bool trimToPresentationEnd,
                                                        std::optional<platform::AssetReaderStatus> readerStatus,
                                                        bool hasAudioInput, bool audioDrainFailed,
                                                        std::int64_t audioChunksAppended);
// For a path whose video goes through a separate encoder: the first of cancellation, reader,
// encoder, feed and writer failures, then no frames or frames lost, decides; each but a
// cancellation or a feed error is logged here.
std::optional<ExportError> streamCompletionError(bool cancelled, bool readerFailed,
                                                 const std::optional<std::string>& readerError,
                                                 std::optional<platform::OSStatus> encodeError,
                                                 const std::optional<ExportError>& feedError, bool writerFailed,
                                                 const std::optional<std::string>& writerError,
                                                 std::int64_t framesFed, std::int64_t framesAppended);

// ---- Bounded waits ----

enum class PermitWait { acquired, aborted, stalled };

// The answer of one progress step.
struct PermitProgress {
  enum class Kind { failed, idle, advanced };
  Kind kind = Kind::idle;
  std::optional<ExportError> error;  // for `failed`
  static PermitProgress idle() { return {Kind::idle, std::nullopt}; }
  static PermitProgress advanced() { return {Kind::advanced, std::nullopt}; }
  static PermitProgress failed(ExportError error) { return {Kind::failed, std::move(error)}; }
  bool operator==(const PermitProgress&) const = default;
};

struct ProgressPermitWait {
  enum class Kind { progressFailed, acquired, aborted, stalled };
  Kind kind = Kind::stalled;
  std::optional<ExportError> error;  // for `progressFailed`
  static ProgressPermitWait of(Kind kind) { return {kind, std::nullopt}; }
  static ProgressPermitWait progressFailed(ExportError error) { return {Kind::progressFailed, std::move(error)}; }
  bool operator==(const ProgressPermitWait&) const = default;
};

struct EncoderFlushOutcome {
  enum class Kind { completed, cancelled, stalled };
  Kind kind = Kind::stalled;
  platform::OSStatus status = 0;  // for `completed`
  static EncoderFlushOutcome completed(platform::OSStatus status) { return {Kind::completed, status}; }
  static EncoderFlushOutcome of(Kind kind) { return {kind, 0}; }
  bool operator==(const EncoderFlushOutcome&) const = default;
};

// Deadlines are read on `clock`; the poll waits are real waits of at most one interval.
PermitWait awaitPermit(InFlightPool& pool, double stallTimeout, double pollInterval,
                       const std::function<bool()>& shouldAbort,
                       const platform::Clock& clock = platform::Clock::system());
// A wait that keeps the writer side moving: each `advanced` step grants the full stall timeout
// again. `waitForPermit`, when given, replaces the wait on the pool (it gets the poll interval).
ProgressPermitWait awaitPermitAdvancingProgress(InFlightPool& pool, double stallTimeout, double pollInterval,
                                                const std::function<bool(double)>& waitForPermit,
                                                const std::function<bool()>& shouldAbort,
                                                const std::function<PermitProgress()>& advanceProgress,
                                                const platform::Clock& clock = platform::Clock::system());
// Runs `flush` on a worker and polls for its status; a flush that outlives the stall timeout or a
// cancellation is left running and the duty to invalidate goes to its worker.
platform::Task<EncoderFlushOutcome> runBoundedEncoderFlush(std::shared_ptr<EncoderSessionLifetime> lifetime,
                                                           double stallTimeout, double pollInterval,
                                                           std::function<bool()> isCancelled,
                                                           std::function<platform::OSStatus()> flush,
                                                           const platform::Clock& clock = platform::Clock::system());
// One frame back from the encoder: a sample goes into the FIFO (its permit comes back once the
// writer took it); a failure or a dropped frame gives the permit back at once.
void handleEncodedFrame(platform::OSStatus status, std::shared_ptr<platform::SampleBuffer> sample,
                        EncodedFrameFIFO& into, InFlightPool& inFlight);

// ---- The run ----

// The HEVC session of the HDR10 path as the pipeline drives it (the platform's by default).
class EncoderSession {
 public:
  using OutputHandler = std::function<void(platform::OSStatus, std::shared_ptr<platform::SampleBuffer>)>;
  virtual ~EncoderSession() = default;
  virtual platform::OSStatus setProperty(const std::string& key, const platform::AttachmentValue& value) = 0;
  virtual platform::OSStatus prepareToEncodeFrames() = 0;
  virtual platform::OSStatus encodeFrame(std::shared_ptr<platform::PixelBuffer> image, const platform::CMTime& pts,
                                         const platform::CMTime& duration, OutputHandler handler) = 0;
  virtual platform::OSStatus completeFrames() = 0;
  virtual void invalidate() = 0;
};

// Where the run's time comes from, its stall times (the defaults are the product's), and seams
// that wrap the real encoder session and the writer's encoded-video appends.
struct Environment {
  const platform::Clock* clock = &platform::Clock::system();
  double stallTimeout = pipelineStallTimeout;
  double permitPollInterval = 0.1;
  double flushPollInterval = 0.2;
  double drainPollInterval = 0.2;
  double graceTimeout = 5;
  double gracePollInterval = 0.1;
  double dequeueTimeout = 0.1;
  std::function<std::shared_ptr<EncoderSession>(std::shared_ptr<EncoderSession>)> wrapEncoder;
  using Append = std::function<bool(const std::shared_ptr<platform::SampleBuffer>&)>;
  std::function<bool(const std::shared_ptr<platform::SampleBuffer>&, const Append& writerAppend)> appendEncodedVideo;
  // Seams on the audio side: whether the reader takes the audio output and the writer the audio
  // input (each given the real answer), and the writer's audio appends.
  std::function<bool(bool readerTakesIt)> admitAudioOutput;
  std::function<bool(bool writerTakesIt)> admitAudioInput;
  std::function<bool(const std::shared_ptr<platform::SampleBuffer>&, const Append& writerAppend)> appendAudio;
};

using Progress = std::function<void(double)>;
using PrepareWriterURL = std::function<std::filesystem::path()>;

// Throws ExportError, and unchanged the errors of `prepareWriterURL`, of the encoder check and
// the calling task's CancellationError when it was cancelled before the start.
platform::Task<void> run(std::shared_ptr<platform::MutableComposition> composition,
                         std::shared_ptr<const platform::VideoComposition> videoComposition,
                         std::shared_ptr<const platform::AudioMix> audioMix, ExportSettings settings,
                         platform::CGSize size, std::filesystem::path to, std::shared_ptr<CancelFlag> cancelled,
                         Progress progress, PrepareWriterURL prepareWriterURL,
                         std::optional<platform::CMTimeRange> range, Environment environment = {});

// The HDR10 PQ path; `run` hands `hdrPQ` exports here before any reader exists.
platform::Task<void> runHDR10PQ(std::shared_ptr<platform::MutableComposition> composition,
                                std::shared_ptr<const platform::VideoComposition> videoComposition,
                                std::shared_ptr<const platform::AudioMix> audioMix, platform::CMTime presentationEnd,
                                ExportSettings settings, platform::CGSize size, bool trimToPresentationEnd,
                                std::filesystem::path to, std::shared_ptr<CancelFlag> cancelled, Progress progress,
                                PrepareWriterURL prepareWriterURL, std::optional<platform::CMTimeRange> range,
                                Environment environment = {});

}  // namespace tamrin::VideoWriterPipeline
