// The entry point and the reader-to-writer path (SDR and HLG): the composition is read through
// the custom compositor and the audio mix, and the asset writer encodes.
#include "Engine/Export/VideoWriterPipeline.h"

#include <cmath>
#include <string_view>

#include "Engine/Color/Rec709LimitedRangeHandoff.h"
#include "Engine/Export/ExportRangeClamp.h"
#include "Engine/Export/HardwareEncodeContract.h"
#include "Engine/Export/VideoWriterPipelineInternal.h"
#include "Platform/Json/SaturatingCast.h"
#include "Platform/Media/AssetReaderAudioMixOutput.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/AssetWriter.h"
#include "Platform/Media/ColorTags.h"

namespace tamrin::VideoWriterPipeline {

namespace {

using platform::AssetReaderStatus;
using platform::AssetWriterStatus;
using Case = ExportError::Case;

// Builds the readers, then the writer, starts them and lets two callbacks move samples across on
// separate queues. All of them share one ExportState, which run keeps alive while the callbacks
// hold it weakly. Each drain leaves a small group as it ends; the last one out posts finalize,
// which picks the error to report or finishes the writer and resumes a one-shot. Meanwhile run
// polls that one-shot and ends open drains if the writer stops early. HDR PQ exports branch off to
// runHDR10PQ before any of this is set up.
std::string describe(const std::optional<platform::MediaError>& error, const char* fallback) {
  return error ? error->description() : std::string(fallback);
}

// The 8-bit hand-off takes video-range BT.709 4:2:0 as it stands. The composition output draws
// that itself, over the whole worker pool, where its 4:2:0 matrix is BT.709 (pictures of 720
// lines and more): asking it for those frames spares the drain's one thread a conversion of
// every BGRA frame. Smaller pictures draw BT.601 4:2:0, so they still come as BGRA.
platform::PixelBufferAttributes readbackSettings(const ExportCodec& codec, const platform::CGSize& renderSize) {
  auto settings = ExportSettings::readerVideoSettings(codec);
  // Rounded just as run rounds the size for the hand-off, so both agree on the picture: 719.6
  // becomes 720 and takes the BT.709 path.
  const long height = platform::saturatingInt32(std::round(renderSize.height));
  if (codec.usesRec709LimitedRangeWriterHandoff() &&
      std::string_view(platform::defaultYCbCrMatrix(height)) == platform::kCVImageBufferYCbCrMatrix_ITU_R_709_2)
    settings.pixelFormatType = platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
  return settings;
}

// One run's shared state. Each drain writes only its own fields, on its own queue; the finaliser
// reads them after both drains left the group, whose lock orders those writes before it.
struct ExportState {
  std::shared_ptr<platform::AssetReader> reader;
  // Set only when trim is true; otherwise the audio output hangs on the main reader and this stays
  // null.
  std::shared_ptr<platform::AssetReader> audioReader;  // the postroll audio reader
  std::shared_ptr<platform::AssetWriter> writer;
  std::shared_ptr<platform::AssetWriterInput> videoIn;
  std::shared_ptr<platform::AssetReaderVideoCompositionOutput> videoOut;
  std::shared_ptr<platform::AssetWriterInputPixelBufferAdaptor> adaptor;
  std::shared_ptr<platform::AssetWriterInput> audioIn;
  std::shared_ptr<platform::AssetReaderAudioMixOutput> audioOut;
  // Used only on the video queue, so it needs no lock; audioDone is the same for the audio queue.
  bool videoDone = false;
  bool audioDone = false;
  std::int64_t videoFrames = 0;
  std::int64_t audioChunks = 0;
  bool audioDrainFailed = false;
  bool videoDrainFailed = false;

  std::shared_ptr<CancelFlag> cancelled;
  Progress progress;
  std::optional<Rec709LimitedRangeHandoff> handoff;
  // Empty means no limit: the session then starts at zero and no end is set.
  std::optional<platform::CMTimeRange> readRange;
  double startSeconds = 0;
  double totalSeconds = 0.001;
  bool trim = false;
  Environment environment;

  // The dispatch group of the two drains.
  std::mutex groupLock;
  // Must hold the number of drains before their callbacks are registered. Each drain leaves
  // exactly once, guarded by its done flag.
  int groupCount = 0;
  std::function<void()> groupNotify;
  void leaveGroup() {
    std::function<void()> notify;
    {
      std::lock_guard guard(groupLock);
      // With two drains the count goes 2, 1, 0, and only the last one takes the callback. It is
      // moved out under the lock but called after it is released, so the callback never runs with
      // the lock held.
      if (--groupCount == 0) notify = std::move(groupNotify);
    }
    if (notify) notify();
  }

  void cancelReadingReaders() const {
    if (reader->status() == AssetReaderStatus::reading) reader->cancelReading();
    if (audioReader && audioReader->status() == AssetReaderStatus::reading) audioReader->cancelReading();
  }
};

// Leaving the group comes last because it may trigger finalize, which reads the failure flag and
// needs the input closed.
void endVideoDrain(ExportState& s, bool failed) {
  if (failed) s.videoDrainFailed = true;
  s.videoDone = true;
  s.videoIn->markAsFinished();
  s.leaveGroup();
}

void videoDrain(ExportState& s) {
  if (s.videoDone || !s.videoIn->isReadyForMoreMediaData()) return;
  while (s.videoIn->isReadyForMoreMediaData()) {
    if (s.videoDone) return;
    if (s.cancelled->isCancelled()) {
      // Stops both readers, so an audio drain that is waiting for a sample need not run to its
      // end.
      s.reader->cancelReading();
      if (s.audioReader) s.audioReader->cancelReading();
      return endVideoDrain(s, false);
    }
    auto sample = s.videoOut->copyNextSampleBuffer();
    // Null also comes when the reader failed. The drain ends normally here, and finalize checks
    // the reader's status.
    if (!sample) return endVideoDrain(s, false);
    const auto pts = sample->presentationTimeStamp();
    auto frame = sample->imageBuffer();
    // A sample without a picture is skipped and not counted as a frame.
    if (!frame) continue;
    if (s.handoff) {
      // From here on the frame is the converted buffer, while its time still comes from the
      // original sample. A null result fails the export instead of dropping the frame.
      frame = s.handoff->makeCanonicalWriterHandoff(frame);
      if (!frame) return endVideoDrain(s, true);
    }
    if (!s.adaptor->appendPixelBuffer(frame, pts)) return endVideoDrain(s, true);
    ++s.videoFrames;
    // Called on the video queue, once for each appended frame.
    if (s.progress) s.progress(detail::progressFraction(pts, s.startSeconds, s.totalSeconds));
  }
}

void endAudioDrain(ExportState& s) {
  s.audioDone = true;
  s.audioIn->markAsFinished();
  s.leaveGroup();
}

// Works like videoDrain, on the audio queue. A refused append is the only failure it records
// itself; a null sample ends it, and finalize finds a failed read from the reader's status.
void audioDrain(ExportState& s) {
  if (s.audioDone || !s.audioIn->isReadyForMoreMediaData()) return;
  while (s.audioIn->isReadyForMoreMediaData()) {
    if (s.audioDone) return;
    if (s.cancelled->isCancelled()) {
      if (s.audioReader) s.audioReader->cancelReading();
      return endAudioDrain(s);
    }
    auto sample = s.audioOut->copyNextSampleBuffer();
    if (!sample) return endAudioDrain(s);
    if (!detail::appendAudio(s.environment, *s.audioIn, sample)) {
      s.audioDrainFailed = true;
      // Only the separate audio reader is cancelled. The main reader is still feeding the video
      // drain.
      if (s.audioReader) s.audioReader->cancelReading();
      return endAudioDrain(s);
    }
    ++s.audioChunks;
  }
}

// Runs once both drains have left the group; resumes `shot` itself, or through the writer's finish.
void finalize(const std::shared_ptr<ExportState>& state, const std::shared_ptr<detail::OneShot>& shot) {
  auto& s = *state;
  const auto& log = detail::log();
  auto fail = [&](Case kind) { shot->resume(std::make_exception_ptr(ExportError(kind))); };
  // Cancellation is tested first, since it stops the readers and cuts the drains short, and the
  // checks below would then blame the wrong part.
  if (s.cancelled->isCancelled()) {
    s.cancelReadingReaders();
    s.writer->cancelWriting();
    return fail(Case::cancelled);
  }
  const bool mainFailed = s.reader->status() == AssetReaderStatus::failed;
  if (mainFailed || (s.audioReader && s.audioReader->status() == AssetReaderStatus::failed)) {
    s.writer->cancelWriting();
    // If both readers failed, the main reader's error is the one reported.
    const auto error = mainFailed ? s.reader->error() : s.audioReader->error();
    log.error("reader failed during export: {}", describe(error, "reader failed"));
    // A file failure keeps its own exception instead of becoming the general reader error.
    if (auto file = detail::fileFailure(error)) return shot->resume(file);
    return fail(Case::readerFailed);
  }
  if (s.writer->status() == AssetWriterStatus::failed) {
    log.error("writer failed during export: {}", describe(s.writer->error(), "writer failed"));
    // There is no cancelWriting on this path, as the writer has already failed.
    return fail(Case::writerFailed);
  }
  // Also catches a run that ended without a failure but appended nothing, which is why two
  // messages follow.
  if (auto error = videoDrainCompletionError(s.videoDrainFailed, s.videoFrames)) {
    s.writer->cancelWriting();
    if (s.videoDrainFailed) {
      log.error("video drain failed mid-export after {} frame(s)", s.videoFrames);
    } else {
      log.error("export produced no video frames");
    }
    return shot->resume(std::make_exception_ptr(*error));
  }
  const auto postrollStatus = s.audioReader ? std::optional(s.audioReader->status()) : std::nullopt;
  // Comes before the general audio check, so a trimmed export reports its more specific error.
  if (auto error = postrollAudioCompletionError(s.trim, postrollStatus, s.audioIn != nullptr, s.audioDrainFailed,
                                                s.audioChunks)) {
    const auto readerError = s.audioReader ? s.audioReader->error() : std::nullopt;
    log.error("postroll audio failed during export: {}",
              describe(readerError, "postroll audio did not drain completely"));
    if (s.audioReader && s.audioReader->status() == AssetReaderStatus::reading) s.audioReader->cancelReading();
    s.writer->cancelWriting();
    return shot->resume(std::make_exception_ptr(*error));
  }
  // Reached when the check above raised no error but the audio input refused a sample.
  if (s.audioDrainFailed) {
    // The movie would end with its audio cut short.
    log.error("audio drain failed during export after {} buffer(s)", s.audioChunks);
    s.writer->cancelWriting();
    return fail(Case::writerFailed);
  }
  if (s.readRange) s.writer->endSessionAtSourceTime(platform::CMTimeRangeGetEnd(*s.readRange));
  // The completion holds only the shot: the writer must not be released on its own thread.
  s.writer->finishWriting([shot] { shot->resume(nullptr); });
}

// Sets the state's readers and outputs up; throws ExportError.
void setUpReaders(ExportState& s, const std::shared_ptr<platform::MutableComposition>& composition,
                  const std::shared_ptr<const platform::VideoComposition>& videoComposition,
                  const std::shared_ptr<const platform::AudioMix>& audioMix, const ExportCodec& codec,
                  const platform::CMTime& end, const std::optional<platform::CMTimeRange>& range) {
  const auto& log = detail::log();
  const std::shared_ptr<const platform::MutableComposition> source = composition;
  try {
    s.reader = platform::AssetReader::make(source);
  } catch (const platform::MediaError& error) {
    log.error("creating export reader failed: {}", error.description());
    throw ExportError(Case::readerInitFailed);
  }
  s.readRange = ExportRangeClamp::readerTimeRange(range, end, s.trim);
  // Only the main reader gets the range. A separate audio reader is left without one, and the
  // session's end cuts its audio.
  if (s.readRange) s.reader->setTimeRange(*s.readRange);

  s.videoOut = platform::AssetReaderVideoCompositionOutput::make(composition->tracks(platform::kCMMediaType_Video),
                                                                 readbackSettings(codec, videoComposition->renderSize));
  if (!s.videoOut) throw ExportError(Case::readerInitFailed);
  s.videoOut->videoComposition = videoComposition;
  // Lets the output hand out its buffers without copying, so the drains must not write into them.
  s.videoOut->alwaysCopiesSampleData = false;
  if (!s.reader->canAddOutput(*s.videoOut)) throw ExportError(Case::readerInitFailed);
  s.reader->addOutput(s.videoOut);

  const auto audioTracks = composition->tracks(platform::kCMMediaType_Audio);
  if (audioTracks.empty()) {
    if (s.trim) throw ExportError(Case::readerInitFailed);  // audio runs past the picture, so it must be there
    // With audioOut left null, setUpWriter adds no audio input and run waits for one drain only.
    return;
  }
  auto audioOut = platform::AssetReaderAudioMixOutput::make(audioTracks, ExportSettings::readerAudioSettings());
  // The output may be null here; the admission tests below then get false, and the export fails
  // instead of going on without audio.
  if (audioOut) {
    audioOut->audioMix = audioMix;
    if (requiresSpectralPitch(audioMix.get())) audioOut->audioTimePitchAlgorithm = platform::AVAudioTimePitchAlgorithmSpectral;
    audioOut->alwaysCopiesSampleData = false;
  }
  // Audio that runs past the picture is read by a reader of its own, apart from the range set on
  // the main one.
  if (s.trim) {
    try {
      s.audioReader = platform::AssetReader::make(source);
    } catch (const platform::MediaError& error) {
      log.error("creating postroll audio reader failed: {}", error.description());
      throw ExportError(Case::readerInitFailed);
    }
    if (!detail::admits(s.environment.admitAudioOutput, audioOut && s.audioReader->canAddOutput(*audioOut)))
      throw ExportError(Case::readerInitFailed);
    s.audioReader->addOutput(audioOut);
    s.audioOut = audioOut;
  } else if (detail::admits(s.environment.admitAudioOutput, audioOut && s.reader->canAddOutput(*audioOut))) {
    s.reader->addOutput(audioOut);
    s.audioOut = audioOut;
  } else {
    // A composition with audio never silently loses it.
    log.error("export audio output refused");
    throw ExportError(Case::readerInitFailed);
  }
}

// Must run after setUpReaders, because audioOut decides whether the writer gets an audio input.
// Both inputs have to be added before start, as a running writer takes no new ones.
void setUpWriter(ExportState& s, const ExportSettings& settings, const platform::CGSize& size,
                 const std::filesystem::path& url) {
  const auto& log = detail::log();
  const ExportCodec codec = settings.effectiveCodec();
  try {
    s.writer = platform::AssetWriter::make(url, fileTypeIdentifier(settings.fileType));
  } catch (const platform::MediaError& error) {
    log.error("creating export writer failed for {}: {}", url.string(), error.description());
    throw ExportError(Case::writerInitFailed);
  }
  s.videoIn = platform::AssetWriterInput::make(platform::kCMMediaType_Video, settings.makeVideoOutputSettings(size));
  if (!s.videoIn || !s.writer->canAddInput(*s.videoIn)) throw ExportError(Case::writerInitFailed);
  // Nothing arrives live: the drains go by the input's readiness and can wait for the encoder.
  s.videoIn->expectsMediaDataInRealTime = false;
  s.adaptor = platform::AssetWriterInputPixelBufferAdaptor::make(
      s.videoIn, ExportSettings::sourcePixelBufferAttributes(size, codec));
  s.writer->addInput(s.videoIn);
  if (!s.audioOut) return;
  auto audioIn = platform::AssetWriterInput::make(platform::kCMMediaType_Audio, ExportSettings::writerAudioSettings());
  if (!detail::admits(s.environment.admitAudioInput, audioIn && s.writer->canAddInput(*audioIn))) {
    // A composition with audio never silently loses it.
    log.error("export audio input refused");
    throw ExportError(Case::writerInitFailed);
  }
  audioIn->expectsMediaDataInRealTime = false;
  s.writer->addInput(audioIn);
  s.audioIn = audioIn;
}

// Starts the readers before the writer. When a later step fails, the readers already running are
// cancelled before the error is thrown.
void start(ExportState& s) {
  const auto& log = detail::log();
  if (!s.reader->startReading()) {
    log.error("reader start failed: {}", describe(s.reader->error(), "couldn't start reading"));
    throw ExportError(Case::readerStartFailed);
  }
  if (s.audioReader && !s.audioReader->startReading()) {
    s.reader->cancelReading();
    log.error("postroll audio reader start failed: {}",
              describe(s.audioReader->error(), "couldn't start postroll audio reading"));
    throw ExportError(Case::readerStartFailed);
  }
  if (!s.writer->startWriting()) {
    s.cancelReadingReaders();
    log.error("writer start failed: {}", describe(s.writer->error(), "couldn't start writing"));
    throw ExportError(Case::writerStartFailed);
  }
  // Frames keep their composition times. For a range that starts at 5 s the session must start
  // there too, or the movie would not begin with its first frame.
  s.writer->startSessionAtSourceTime(s.readRange ? s.readRange->start : platform::kCMTimeZero);
  // Our writer cuts audio as it encodes it, so it must know the end before the first sample,
  // not only at finishing (where it is set again).
  if (s.readRange) s.writer->endSessionAtSourceTime(platform::CMTimeRangeGetEnd(*s.readRange));
}

}  // namespace

platform::Task<void> run(std::shared_ptr<platform::MutableComposition> composition,
                         std::shared_ptr<const platform::VideoComposition> videoComposition,
                         std::shared_ptr<const platform::AudioMix> audioMix, ExportSettings settings,
                         platform::CGSize size, std::filesystem::path to, std::shared_ptr<CancelFlag> cancelled,
                         Progress progress, PrepareWriterURL prepareWriterURL,
                         std::optional<platform::CMTimeRange> range, Environment environment) {
  // There are two sources of cancellation, the shared flag and the surrounding task; both are
  // tested before any work is done.
  if (cancelled->isCancelled()) throw ExportError(Case::cancelled);
  co_await platform::checkCancellation();

  const auto end = presentationEnd(*videoComposition, composition->duration());
  const bool trim = needsPresentationTrim(*composition, audioMix.get(), end);
  if (settings.deliveryTarget == DeliveryTarget::hdrPQ) {
    co_await runHDR10PQ(std::move(composition), std::move(videoComposition), std::move(audioMix), end,
                        std::move(settings), size, trim, std::move(to), std::move(cancelled), std::move(progress),
                        std::move(prepareWriterURL), range, std::move(environment));
    co_return;
  }

  const ExportCodec codec = settings.effectiveCodec();
  auto state = std::make_shared<ExportState>();
  state->cancelled = cancelled;
  state->progress = std::move(progress);
  state->trim = trim;
  state->environment = environment;
  setUpReaders(*state, composition, videoComposition, audioMix, codec, end, range);
  // Checked before prepareWriterURL is called and a writer is made, so an unsupported machine
  // fails without touching the destination.
  HardwareEncodeContract::requireMachineSupportOrThrow(codec.avCodecType(), codec.displayName());
  // The callback, if given, decides the destination and `to` is ignored.
  const auto url = prepareWriterURL ? prepareWriterURL() : to;
  setUpWriter(*state, settings, size, url);
  start(*state);

  state->startSeconds = state->readRange ? platform::CMTimeGetSeconds(state->readRange->start) : 0.0;
  // For a range from 5 s to 15 s the start is 5 and the total 10. The floor of 0.001 keeps the
  // total above zero when the duration is zero.
  state->totalSeconds = std::max(
      platform::CMTimeGetSeconds(state->readRange ? state->readRange->duration : end), 0.001);
  if (codec.usesRec709LimitedRangeWriterHandoff()) {
    // Must be in place before the video callback is registered, as the drain reads it for each
    // frame without a lock.
    state->handoff.emplace(platform::saturatingInt32(std::round(size.width)),
                           platform::saturatingInt32(std::round(size.height)));
  }

  auto shot = std::make_shared<detail::OneShot>();
  const bool withAudio = state->audioIn && state->audioOut;
  // Set before the callbacks are registered: a drain may end at once, and its leave has to find
  // the full count.
  state->groupCount = withAudio ? 2 : 1;
  auto finalizeQueue = detail::makeQueue("tamrin.export.finalize");
  // The closure is stored in the state itself, so it holds the state weakly to avoid a cycle.
  // Posting to a separate queue keeps finalize off the queue of the drain that left last.
  state->groupNotify = [weak = std::weak_ptr(state), shot, finalizeQueue] {
    finalizeQueue->post([weak, shot] {
      if (auto s = weak.lock()) finalize(s, shot);
    });
  };
  auto videoQueue = detail::makeQueue("tamrin.export.video");
  // Weak for the same reason: the state owns the input, which owns this block.
  state->videoIn->requestMediaDataWhenReady(videoQueue, [weak = std::weak_ptr(state)] {
    if (auto s = weak.lock()) videoDrain(*s);
  });
  std::shared_ptr<platform::DispatchQueue> audioQueue;
  if (withAudio) {
    audioQueue = detail::makeQueue("tamrin.export.audio");
    state->audioIn->requestMediaDataWhenReady(audioQueue, [weak = std::weak_ptr(state)] {
      if (auto s = weak.lock()) audioDrain(*s);
    });
  }

  // A writer that stops (an encoder failure) no longer asks its inputs for data: end the drains
  // still open on their own queues, so the run cannot wait for them forever.
  const auto poll = pipelineDuration(environment.drainPollInterval);
  bool drainsReleased = false;
  // This coroutine's own reference keeps the state alive for the weak callbacks until the one-shot
  // has been resumed.
  while (!shot->isDone()) {
    const auto status = state->writer->status();
    // A completed writer is left out because finalize got it there, with the drains already ended.
    // The flag makes sure the release is posted only once.
    if (!drainsReleased && status != AssetWriterStatus::writing && status != AssetWriterStatus::completed) {
      drainsReleased = true;
      videoQueue->post([weak = std::weak_ptr(state)] {
        // The done flag is tested on the drain's own queue, so a drain that has just ended does
        // not leave the group a second time.
        if (auto s = weak.lock(); s && !s->videoDone) endVideoDrain(*s, false);
      });
      if (audioQueue) {
        audioQueue->post([weak = std::weak_ptr(state)] {
          if (auto s = weak.lock(); s && !s->audioDone) endAudioDrain(*s);
        });
      }
    }
    co_await detail::sleepFor(poll);
  }
  // Already resumed at this point; the await passes on the error that finalize stored, if there
  // was one.
  co_await *shot;
  // finishWriting resumes the one-shot without an error even when the finish failed, so success is
  // read from the status.
  if (state->writer->status() != AssetWriterStatus::completed) {
    const auto error = state->writer->error();
    detail::log().error("writer finish failed: {}",
                        error ? error->description()
                              : "writer status " + std::to_string(static_cast<int>(state->writer->status())));
    throw ExportError(Case::writerFailed);
  }
}

}  // namespace tamrin::VideoWriterPipeline
