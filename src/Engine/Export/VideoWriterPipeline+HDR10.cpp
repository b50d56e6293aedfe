// The HDR10 PQ path: frames encoded by an HEVC Main10 session of the run's own and handed to the
// writer as they are. Set-up, the feed with its frontier flushes, and the final flush; the writer
// side is in VideoWriterPipeline+HDR10Writer.cpp.
#include "Engine/Export/HDR10Metadata.h"
#include "Engine/Export/HDR10Run.h"
#include "Engine/Export/HardwareEncodeContract.h"
#include "Engine/Export/ExportRangeClamp.h"
#include "Engine/Export/VideoWriterPipelineInternal.h"
#include "Platform/Codec/CompressionSession.h"
#include "Platform/Json/SaturatingCast.h"
#include "Platform/Media/ColorTags.h"

namespace tamrin::VideoWriterPipeline {

namespace {

using detail::FeedResult;
using detail::HDR10Run;
using platform::AssetReaderStatus;
using Case = ExportError::Case;

// Adapts the platform's compression session to the EncoderSession interface that the feed uses, so
// that the environment can wrap or replace it.
class PlatformEncoderSession final : public EncoderSession {
 public:
  explicit PlatformEncoderSession(std::unique_ptr<platform::CompressionSession> session) : session_(std::move(session)) {}
  platform::OSStatus setProperty(const std::string& key, const platform::AttachmentValue& value) override {
    return session_->setProperty(key, value);
  }
  platform::OSStatus prepareToEncodeFrames() override { return session_->prepareToEncodeFrames(); }
  platform::OSStatus encodeFrame(std::shared_ptr<platform::PixelBuffer> image, const platform::CMTime& pts,
                                 const platform::CMTime& duration, OutputHandler handler) override {
    // The lambda owns the handler, which therefore stays valid however late the session calls
    // back. The callback's middle argument is dropped, as EncoderSession's handler has no place
    // for it.
    return session_->encodeFrame(std::move(image), pts, duration,
                                 [handler = std::move(handler)](platform::OSStatus status, std::uint32_t,
                                                                std::shared_ptr<platform::SampleBuffer> sample) {
                                   handler(status, std::move(sample));
                                 });
  }
  platform::OSStatus completeFrames() override { return session_->completeFrames(); }
  void invalidate() override { session_->invalidate(); }

 private:
  std::unique_ptr<platform::CompressionSession> session_;
};

// Holds the session for the lifetime's invalidation, which may run on the flush's worker.
struct CompressionSessionReference {
  std::shared_ptr<EncoderSession> session;
};

// Opens the composed video for reading and starts it. Once this returns the reader is running,
// which is why the later set-up steps cancel it before they throw.
void setUpVideoReader(HDR10Run& run, const std::shared_ptr<platform::MutableComposition>& composition,
                      const std::shared_ptr<const platform::VideoComposition>& videoComposition) {
  const auto& log = detail::log();
  try {
    run.videoReader = platform::AssetReader::make(std::shared_ptr<const platform::MutableComposition>(composition));
  } catch (const platform::MediaError& error) {
    log.error("creating HDR export reader failed: {}", error.description());
    throw ExportError(Case::readerInitFailed);
  }
  // Without a range the reader covers the whole composition. The range and the output are both set
  // before startReading, after which a reader no longer accepts such changes.
  if (run.effectiveRange) run.videoReader->setTimeRange(*run.effectiveRange);
  run.videoOut = platform::AssetReaderVideoCompositionOutput::make(
      composition->tracks(platform::kCMMediaType_Video),
      ExportSettings::readerVideoSettings(ExportCodec::of(ExportCodec::Kind::hevc10)));
  if (!run.videoOut) throw ExportError(Case::readerInitFailed);
  run.videoOut->videoComposition = videoComposition;
  // Lets the reader hand out its own buffers without copying, so the images must be treated as
  // read-only.
  run.videoOut->alwaysCopiesSampleData = false;
  if (!run.videoReader->canAddOutput(*run.videoOut)) throw ExportError(Case::readerInitFailed);
  run.videoReader->addOutput(run.videoOut);
  if (!run.videoReader->startReading()) {
    const auto error = run.videoReader->error();
    log.error("HDR reader start failed: {}", error ? error->description() : "couldn't start reading");
    throw ExportError(Case::readerStartFailed);
  }
}

// Creates the HEVC session and the lifetime object that later invalidates it. The size is rounded
// as the encoder contract rounds it, but saturates instead of being refused when it leaves the
// 32-bit range.
void createSession(HDR10Run& run, const platform::CGSize& size) {
  const auto width = platform::saturatingInt32(std::round(size.width));
  const auto height = platform::saturatingInt32(std::round(size.height));
  std::unique_ptr<platform::CompressionSession> made;
  const auto status = platform::CompressionSession::create(
      width, height, HardwareEncodeContract::kCodecHEVC,
      HardwareEncodeContract::encoderSpecification(HardwareEncodeContract::kCodecHEVC, size), &made);
  if (status != 0 || !made) {
    run.videoReader->cancelReading();
    detail::log().error("VTCompressionSessionCreate failed: {}", status);
    throw ExportError(Case::encoderInitFailed);
  }
  std::shared_ptr<EncoderSession> session = std::make_shared<PlatformEncoderSession>(std::move(made));
  // Wrapping happens before the session is stored or captured, so encoding, flushing and
  // invalidation all go through the same object.
  if (run.environment.wrapEncoder) session = run.environment.wrapEncoder(std::move(session));
  run.session = session;
  auto reference = std::make_shared<CompressionSessionReference>(CompressionSessionReference{session});
  // Captures the session and not the run. The run owns the lifetime, so capturing the run would
  // form a reference cycle and neither would be freed.
  run.lifetime = std::make_shared<EncoderSessionLifetime>([reference] { reference->session->invalidate(); });
}

// Every property is required: a movie without its HDR10 signalling is not an HDR10 movie.
void configureSession(HDR10Run& run) {
  const std::pair<const char*, platform::AttachmentValue> properties[] = {
      {platform::kVTCompressionPropertyKey_ProfileLevel, std::string(platform::kVTProfileLevel_HEVC_Main10_AutoLevel)},
      {platform::kVTCompressionPropertyKey_RealTime, false},
      {platform::kVTCompressionPropertyKey_ColorPrimaries, std::string(platform::kCVImageBufferColorPrimaries_ITU_R_2020)},
      {platform::kVTCompressionPropertyKey_TransferFunction,
       std::string(platform::kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ)},
      {platform::kVTCompressionPropertyKey_YCbCrMatrix, std::string(platform::kCVImageBufferYCbCrMatrix_ITU_R_2020)},
      {platform::kVTCompressionPropertyKey_MasteringDisplayColorVolume,
       HDR10Metadata::masteringDisplayColorVolume(1000, 0.0001)},
      {platform::kVTCompressionPropertyKey_ContentLightLevelInfo, HDR10Metadata::contentLightLevelInfo(1000, 400)},
  };
  // Stops at the first refused property. The properties have to be in place before
  // prepareToEncodeFrames, where the session allocates its resources from them.
  for (const auto& [key, value] : properties) {
    if (const auto status = run.session->setProperty(key, value); status != 0) {
      run.videoReader->cancelReading();
      detail::log().error("VTSessionSetProperty {} failed: {}", key, status);
      throw ExportError(Case::encoderInitFailed);
    }
  }
  if (const auto status = run.session->prepareToEncodeFrames(); status != 0) {
    run.videoReader->cancelReading();
    detail::log().error("VTCompressionSessionPrepareToEncodeFrames failed: {}", status);
    throw ExportError(Case::encoderInitFailed);
  }
}

// Sets up a second reader for the audio, separate from the video reader, so that each drain can
// pull at its own pace. The results go into the run's state, which must already exist.
void setUpAudio(HDR10Run& run, const std::shared_ptr<platform::MutableComposition>& composition,
                const std::shared_ptr<const platform::AudioMix>& audioMix) {
  const auto& log = detail::log();
  const auto tracks = composition->tracks(platform::kCMMediaType_Audio);
  if (tracks.empty()) {
    // A composition without audio is a valid silent export. A trimmed one is not, as
    // postrollAudioCompletionError later demands appended audio chunks.
    if (!run.trimToPresentationEnd) return;
    run.videoReader->cancelReading();
    log.error("HDR postroll export has no audio track");
    throw ExportError(Case::readerInitFailed);
  }
  // A composition with audio never becomes a movie without it, postroll or not.
  auto fail = [&](Case kind, const std::string& message) {
    // Ends in a throw on each call, and the code after its uses relies on that: reader and output
    // are taken as usable from there on.
    run.videoReader->cancelReading();
    log.error("HDR audio reader setup failed: {}", message);
    throw ExportError(kind);
  };
  std::shared_ptr<platform::AssetReader> reader;
  try {
    reader = platform::AssetReader::make(std::shared_ptr<const platform::MutableComposition>(composition));
  } catch (const platform::MediaError& error) {
    fail(Case::readerInitFailed, error.description());
  }
  auto output = platform::AssetReaderAudioMixOutput::make(tracks, ExportSettings::readerAudioSettings());
  // The reader is asked about the output only when one was made, so a null output counts as a
  // refusal by default.
  if (!detail::admits(run.environment.admitAudioOutput, output && reader->canAddOutput(*output)))
    fail(Case::readerInitFailed, "audio output refused");
  output->audioMix = audioMix;
  // The mix names the algorithm per track, but the output has a setting of its own, so one
  // spectral track switches the whole output.
  if (requiresSpectralPitch(audioMix.get())) output->audioTimePitchAlgorithm = platform::AVAudioTimePitchAlgorithmSpectral;
  output->alwaysCopiesSampleData = false;
  reader->addOutput(output);
  if (!reader->startReading()) {
    const auto error = reader->error();
    fail(Case::readerStartFailed, error ? error->description() : "couldn't start reading");
  }
  // Stored only after the reader has started, so the state never refers to an audio source that
  // failed to open.
  run.state->audioOut = output;
  run.state->audioReader = reader;
}

// Pushes out the frames the encoder still holds, giving up when no progress is made within the
// stall timeout. It serves both the frontier flush in takePermit and the final flush in feed.
platform::Task<EncoderFlushOutcome> completePendingEncoderFrames(const HDR10Run& run) {
  auto session = run.session;
  return runBoundedEncoderFlush(run.lifetime, run.environment.stallTimeout, run.environment.flushPollInterval,
                                [flag = run.cancelled] { return flag->isCancelled(); },
                                [session] { return session->completeFrames(); }, run.clock());
}

// Gathers the four reasons to stop feeding: the task's cancellation, the user's flag, an encoder
// error recorded in the FIFO and a failed drain. Only the last needs the state's lock.
bool abortTest(HDR10Run& run) {
  auto& s = *run.state;
  return run.token.isCancelled() || run.cancelled->isCancelled() || run.fifo->firstError() ||
         s.locked([&] { return s._drainFailed; });
}

// Turns what startStreamingWriter threw into a value the feed can return. An ExportError keeps its
// case, while any other standard exception is logged and wrapped with its message.
ExportError writerSetupError(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const ExportError& error) {
    return error;
  } catch (const std::exception& error) {
    detail::log().error("HDR writer setup failed: {}", error.what());
    return ExportError::failed(error.what());
  }
}

// How taking a permit ended, when it did not yield one.
struct PermitRefusal {
  // Absent when the wait was ended by cancellation or by a failure recorded elsewhere, in which
  // case the feed stops without adding an error of its own.
  std::optional<ExportError> feedError;
  // Tells the feed to skip its final flush, which would only wait on the same stuck pipeline
  // again.
  bool stalled = false;
};

// The in-flight permit a frame needs before it is fed: at once when one is free (starting the
// writer once an encoded frame waits for it), else a frontier flush when every permit is inside
// the encoder, then the polling wait that keeps the writer side moving. Absent: the permit is held.
platform::Task<std::optional<PermitRefusal>> takePermit(HDR10Run& run) {
  const auto& log = detail::log();
  // A zero timeout makes this a try: it takes a free permit or goes on at once.
  if (run.inFlight->wait(platform::Clock::Duration::zero())) {
    if (!run.state->writerStarted && run.fifo->count() >= 1) {
      try {
        detail::startStreamingWriter(run);
      } catch (...) {
        // The permit was taken but no frame will use it, so it goes back before the refusal.
        run.inFlight->signal();
        co_return PermitRefusal{writerSetupError(std::current_exception()), false};
      }
    }
    co_return std::nullopt;
  }
  // No permit is free and no encoded frame is waiting. An encoder may hold frames back for
  // reordering until it gets more input, and none can come without a permit, so only a flush
  // breaks the deadlock.
  if (run.fifo->count() == 0) {
    const auto outcome = co_await completePendingEncoderFrames(run);
    switch (outcome.kind) {
      case EncoderFlushOutcome::Kind::completed:
        if (outcome.status != 0) {
          log.error("HDR10 encoder frontier flush failed: {}", outcome.status);
          co_return PermitRefusal{ExportError(Case::encoderFailed), false};
        }
        // A successful flush yields encoded frames but not yet a permit, so control goes on to the
        // wait below while the writer side takes them.
        break;
      case EncoderFlushOutcome::Kind::stalled:
        log.error("HDR10 export stalled: encoder frontier flush made no progress for {}s", run.stallSeconds());
        co_return PermitRefusal{ExportError(Case::pipelineStalled), true};
      case EncoderFlushOutcome::Kind::cancelled: co_return PermitRefusal{};
    }
  }
  // Polls for a permit and between tries calls advanceStreamingWriter, because before the writer
  // is started nothing takes samples from the FIFO and no permit would return.
  const auto wait = awaitPermitAdvancingProgress(
      *run.inFlight, run.environment.stallTimeout, run.environment.permitPollInterval, {},
      [&run] { return abortTest(run); }, [&run] { return detail::advanceStreamingWriter(run); }, run.clock());
  switch (wait.kind) {
    case ProgressPermitWait::Kind::acquired: co_return std::nullopt;
    case ProgressPermitWait::Kind::aborted: co_return PermitRefusal{};
    case ProgressPermitWait::Kind::stalled:
      log.error("HDR10 export stalled: no encoded frame left the pipeline for {}s", run.stallSeconds());
      co_return PermitRefusal{ExportError(Case::pipelineStalled), true};
    case ProgressPermitWait::Kind::progressFailed: co_return PermitRefusal{wait.error, false};
  }
  co_return PermitRefusal{};
}

// Reads composed frames one by one and submits each under a permit, then flushes the encoder.
// Errors are returned in the result, not thrown, so that runHDR10PQ can still close the stream.
platform::Task<FeedResult> feed(std::shared_ptr<HDR10Run> run) {
  const auto& log = detail::log();
  FeedResult result;
  bool stalled = false;
  // Timestamps follow the composition's timeline, so progress in a partial export has to be
  // counted from the start of its range.
  const double startSeconds = run->effectiveRange ? platform::CMTimeGetSeconds(run->effectiveRange->start) : 0.0;
  auto fifo = run->fifo;
  auto inFlight = run->inFlight;
  // Captures the FIFO and the pool by value so that a late callback finds them alive. Capturing
  // the run would keep the run, and through it the session, alive from inside the session's own
  // callback.
  const EncoderSession::OutputHandler handler = [fifo, inFlight](platform::OSStatus status,
                                                                 std::shared_ptr<platform::SampleBuffer> sample) {
    handleEncodedFrame(status, std::move(sample), *fifo, *inFlight);
  };
  for (auto sample = run->videoOut->copyNextSampleBuffer(); sample; sample = run->videoOut->copyNextSampleBuffer()) {
    if (run->token.isCancelled()) {
      result.cancelled = true;
      break;
    }
    // The flag ends the loop without setting the result's cancelled field, which records the
    // task's cancellation only.
    if (run->cancelled->isCancelled()) break;
    const auto image = sample->imageBuffer();
    // A sample without an image takes no permit and is not counted, so it cannot upset the later
    // comparison of fed and appended frames.
    if (!image) continue;
    const auto pts = sample->presentationTimeStamp();
    const auto duration = sample->duration();
    // Checked before a permit is requested, so a run that has already failed does not start a
    // flush or a wait.
    if (run->fifo->firstError() || run->state->locked([&] { return run->state->_drainFailed; })) break;
    if (auto refusal = co_await takePermit(*run)) {
      result.feedError = refusal->feedError;
      stalled = refusal->stalled;
      break;
    }
    // Taking the permit may have suspended for a long time, so the stop conditions are tested
    // again. The unused permit is given back.
    if (abortTest(*run)) {
      run->inFlight->signal();
      break;
    }
    if (const auto status = run->session->encodeFrame(image, pts, duration, handler); status != 0) {
      log.error("VTCompressionSessionEncodeFrame failed: {}", status);
      result.feedError = ExportError(Case::encoderFailed);
      break;
    }
    // Counted only after the encoder accepted the frame, as this is the number the appended frames
    // must match.
    ++result.framesFed;
    // Gives the writer a chance to start after each frame, without waiting for the permits to run
    // out.
    if (auto progress = detail::advanceStreamingWriter(*run); progress.kind == PermitProgress::Kind::failed) {
      result.feedError = progress.error;
      break;
    }
    if (run->progress) run->progress(detail::progressFraction(pts, startSeconds, run->totalSeconds));
  }

  // A cancellation may come after the last check in the loop or have been there before the first
  // frame, so both are merged in here.
  result.cancelled = result.cancelled || run->cancelledAtStart || run->token.isCancelled();
  // No final flush when the output will not be kept or the encoder is stuck. A feed error alone
  // does not skip it.
  if (result.cancelled || run->cancelled->isCancelled() || stalled) co_return result;
  const auto outcome = co_await completePendingEncoderFrames(*run);
  switch (outcome.kind) {
    case EncoderFlushOutcome::Kind::completed:
      // An error from the loop is the earlier cause and is kept over one from the flush.
      if (outcome.status != 0 && !result.feedError) {
        log.error("HDR10 encoder final flush failed: {}", outcome.status);
        result.feedError = ExportError(Case::encoderFailed);
      }
      break;
    case EncoderFlushOutcome::Kind::stalled:
      if (!result.feedError) {
        log.error("HDR10 export stalled: encoder flush made no progress for {}s", run->stallSeconds());
        result.feedError = ExportError(Case::pipelineStalled);
      }
      break;
    // The flush stops on the user's flag, so the result counts as cancelled only if the task was
    // cancelled too.
    case EncoderFlushOutcome::Kind::cancelled: result.cancelled = run->token.isCancelled(); break;
  }
  co_return result;
}

}  // namespace

// Runs one HDR10 export from set-up to finished file. The reader starts first, then come the
// encoder checks, the session, the writer and the audio, and each step that fails cancels the
// video reader before it throws.
platform::Task<void> runHDR10PQ(std::shared_ptr<platform::MutableComposition> composition,
                                std::shared_ptr<const platform::VideoComposition> videoComposition,
                                std::shared_ptr<const platform::AudioMix> audioMix, platform::CMTime presentationEnd,
                                ExportSettings settings, platform::CGSize size, bool trimToPresentationEnd,
                                std::filesystem::path to, std::shared_ptr<CancelFlag> cancelled, Progress progress,
                                PrepareWriterURL prepareWriterURL, std::optional<platform::CMTimeRange> range,
                                Environment environment) {
  auto run = std::make_shared<HDR10Run>();
  run->cancelled = std::move(cancelled);
  run->progress = std::move(progress);
  run->environment = std::move(environment);
  run->trimToPresentationEnd = trimToPresentationEnd;
  run->token = co_await platform::currentCancellation();
  // Everything after this uses the effective range, in which the requested range, the presentation
  // end and the trim are already combined.
  run->effectiveRange = ExportRangeClamp::readerTimeRange(range, presentationEnd, trimToPresentationEnd);

  setUpVideoReader(*run, composition, videoComposition);
  try {
    // Checked before the session is made, so a missing encoder gives an error naming the codec
    // instead of a general initialisation failure.
    HardwareEncodeContract::requireMachineSupportOrThrow(HardwareEncodeContract::kCodecHEVC, "HEVC Main10");
  } catch (...) {
    run->videoReader->cancelReading();
    throw;
  }
  createSession(*run, size);
  // From here on every way out ends by invalidating the session (or leaving it to a flush's worker).
  const detail::InvalidateLast invalidateLast{run->lifetime};
  {
    configureSession(*run);
    // Asked for only once the encoder is configured, so a refused encoder leaves the destination
    // untouched. Without a callback the given path is used as it is.
    const auto url = prepareWriterURL ? prepareWriterURL() : to;
    std::shared_ptr<platform::AssetWriter> writer;
    try {
      writer = platform::AssetWriter::make(url, fileTypeIdentifier(settings.fileType));
    } catch (const platform::MediaError& error) {
      run->videoReader->cancelReading();
      detail::log().error("creating HDR export writer failed for {}: {}", url.string(), error.description());
      throw ExportError(Case::writerInitFailed);
    }
    // Must come before setUpAudio, which stores the audio output and reader in this state.
    run->state = std::make_shared<detail::HDR10StreamState>(writer);
    setUpAudio(*run, composition, audioMix);
  }
  run->fifo = std::make_shared<EncodedFrameFIFO>(run->clock());
  run->inFlight = std::make_shared<InFlightPool>(0);
  // Fills the pool before the feed begins. With no permits, the first frame would find none free
  // and flush an encoder that holds nothing.
  for (int i = 0; i < maxInFlightFrames; ++i) run->inFlight->signal();
  run->videoQueue = detail::makeQueue("tamrin.export.hdr10.video");
  run->audioQueue = detail::makeQueue("tamrin.export.hdr10.audio");
  // The base for progress: for a range from 5 s lasting 10 s this is 10, whatever the length of
  // the whole presentation.
  run->totalSeconds = platform::CMTimeGetSeconds(run->effectiveRange ? run->effectiveRange->duration : presentationEnd);
  run->cancelledAtStart = run->token.isCancelled();

  auto fed = co_await feed(run);
  // Reached after errors and cancellation too, since the feed returns them in its result. The
  // session is invalidated only after this completes, when invalidateLast goes out of scope.
  co_await detail::finishStream(run, std::move(fed));
}

}  // namespace tamrin::VideoWriterPipeline
