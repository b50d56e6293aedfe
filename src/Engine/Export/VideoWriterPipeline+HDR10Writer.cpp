// The writer side of the HDR10 PQ path: the lazy writer start, the two drains and the finish.
#include <thread>

#include "Engine/Export/HDR10Run.h"
#include "Engine/Export/VideoWriterPipelineInternal.h"
#include "Platform/Json/SaturatingCast.h"

namespace tamrin::VideoWriterPipeline::detail {

namespace {

using platform::AssetReaderStatus;
using platform::AssetWriterStatus;
using Case = ExportError::Case;

// Starts the asset writer once an encoded frame is queued, then feeds it from callbacks on two
// queues: video from the FIFO and, if there is any, audio from the reader output. The drains and
// the finishing coroutine share HDR10StreamState, whose counters and failure flags are used under
// its lock. Each drain adds one to _drainsExited as it ends, and finishStream polls until that
// count reaches _drainsExpected. It then looks for errors in a fixed order, tears the run down if
// it finds one, and otherwise closes the session and waits for the writer.
std::optional<std::string> description(const std::optional<platform::MediaError>& error) {
  if (!error) return std::nullopt;
  return error->description();
}

// Setting videoDone first makes a later callback return at once. The exit is counted last, so
// finishStream cannot go on to finishWriting while this input is still open.
void endVideoDrain(HDR10StreamState& s) {
  s.videoDone = true;
  s.videoIn->markAsFinished();
  s.locked([&] { ++s._drainsExited; });
}

void videoDrain(HDR10Run& run, HDR10StreamState& s) {
  if (!s.videoIn || !s.videoIn->isReadyForMoreMediaData()) return;
  for (;;) {
    if (s.videoDone) return;
    if (run.cancelled->isCancelled() || s.locked([&] { return s._aborted; })) return endVideoDrain(s);
    // The wait has a timeout: a result that is neither a sample nor the end of the stream falls
    // through to the loop, which then tests cancellation again.
    auto next = run.fifo->dequeue(run.environment.dequeueTimeout);
    if (next.kind == EncodedFrameFIFO::Dequeue::Kind::endOfStream) return endVideoDrain(s);
    if (next.kind == EncodedFrameFIFO::Dequeue::Kind::sample) {
      const auto append = [&s](const std::shared_ptr<platform::SampleBuffer>& sample) { return s.videoIn->append(sample); };
      const bool appended = run.environment.appendEncodedVideo
                                ? run.environment.appendEncodedVideo(next.sample, append)
                                : append(next.sample);
      // A queued frame still holds the permit it was encoded under. It goes back here even after a
      // refused append, otherwise the feeding side would run short of permits.
      run.inFlight->signal();
      s.locked([&] {
        if (appended) {
          ++s._videoFramesAppended;
        } else {
          // The audio drain reads this flag too and stops on its next pass.
          s._drainFailed = true;
        }
      });
      if (!appended) return endVideoDrain(s);
    }
    // Returning is how the drain waits: the input runs the callback again when it can take more
    // data.
    if (!s.videoIn->isReadyForMoreMediaData()) return;
  }
}

// The failure flag is stored before the exit is counted, so finishStream, which reads it after the
// count is complete, cannot miss it.
void endAudioDrain(HDR10StreamState& s, bool failed) {
  if (failed) s.locked([&] { s._audioDrainFailed = true; });
  s.audioDone = true;
  s.audioIn->markAsFinished();
  s.locked([&] { ++s._drainsExited; });
}

void audioDrain(HDR10Run& run, HDR10StreamState& s) {
  if (!s.audioIn || !s.audioOut || !s.audioIn->isReadyForMoreMediaData()) return;
  for (;;) {
    if (s.audioDone) return;
    if (run.cancelled->isCancelled() || s.locked([&] { return s._aborted || s._drainFailed; })) {
      // The audio stops here because of a cancel or a video failure, so it is not marked as failed
      // itself.
      if (s.audioReader) s.audioReader->cancelReading();
      return endAudioDrain(s, false);
    }
    auto sample = s.audioOut->copyNextSampleBuffer();
    // A null sample means either the end or a broken read; only the reader's status tells them
    // apart. Without a separate audio reader it counts as the end.
    if (!sample) return endAudioDrain(s, s.audioReader && s.audioReader->status() == AssetReaderStatus::failed);
    if (!detail::appendAudio(run.environment, *s.audioIn, sample)) {
      if (s.audioReader) s.audioReader->cancelReading();
      return endAudioDrain(s, true);
    }
    s.locked([&] { ++s._audioChunksAppended; });
    if (!s.audioIn->isReadyForMoreMediaData()) return;
  }
}

void teardown(HDR10Run& run) {
  teardownReaders(run);
  const auto& writer = run.state->writer;
  // The writer exists before it is started, hence the first test. The status test skips a writer
  // that has already failed or been cancelled, as when finishStream tears down a second time.
  if (run.state->writerStarted && writer->status() == AssetWriterStatus::writing) writer->cancelWriting();
}

// Blocks for at most the grace time while drains are still running.
void graceWait(HDR10Run& run) {
  auto& s = *run.state;
  const auto deadline = run.clock().now() + pipelineDuration(run.environment.graceTimeout);
  // Blocks the calling thread rather than suspending. Running out of time is not reported: the
  // callers tear down either way.
  while (s.locked([&] { return s._drainsExited < s._drainsExpected; }) && run.clock().now() < deadline) {
    std::this_thread::sleep_for(pipelineDuration(run.environment.gracePollInterval));
  }
}

// Both counts only grow, so a changed sum means a new append of either kind: 10 frames and 4
// chunks give 14, and one more chunk gives 15.
std::int64_t appendedSum(HDR10StreamState& s) {
  return s.locked([&] { return s._videoFramesAppended + s._audioChunksAppended; });
}

}  // namespace

long HDR10Run::stallSeconds() const { return platform::saturatingInt64(environment.stallTimeout); }

void startStreamingWriter(HDR10Run& run) {
  auto& s = *run.state;
  const auto& log = detail::log();
  // Peeking leaves the frame in the FIFO for the drain. Its format goes to the input as a hint,
  // and the input gets no output settings because the samples are already encoded.
  const auto hint = run.fifo->peekFormatDescription();
  if (!hint) {
    log.error("HDR export produced no encoded video frames");
    throw ExportError(Case::noVideoFrames);
  }
  auto videoIn = platform::AssetWriterInput::make(platform::kCMMediaType_Video, std::monostate{}, hint);
  if (!videoIn || !s.writer->canAddInput(*videoIn)) throw ExportError(Case::writerInitFailed);
  videoIn->expectsMediaDataInRealTime = false;
  s.writer->addInput(videoIn);
  s.videoIn = videoIn;
  if (s.audioOut) {
    auto audioIn = platform::AssetWriterInput::make(platform::kCMMediaType_Audio, ExportSettings::writerAudioSettings());
    // A composition with audio never becomes a movie without it.
    if (!detail::admits(run.environment.admitAudioInput, audioIn && s.writer->canAddInput(*audioIn)))
      throw ExportError(Case::writerInitFailed);
    audioIn->expectsMediaDataInRealTime = false;
    s.writer->addInput(audioIn);
    s.audioIn = audioIn;
  }
  if (!s.writer->startWriting()) {
    log.error("HDR writer start failed: {}", description(s.writer->error()).value_or("couldn't start writing"));
    throw ExportError(Case::writerStartFailed);
  }
  // Samples keep their source times, so a range of 10 s starting at 5 s needs a session from 5 s
  // to 15 s.
  s.writer->startSessionAtSourceTime(run.effectiveRange ? run.effectiveRange->start : platform::kCMTimeZero);
  // Our writer cuts audio as it encodes it: it needs the end before the first sample.
  if (run.effectiveRange) s.writer->endSessionAtSourceTime(platform::CMTimeRangeGetEnd(*run.effectiveRange));
  s.writerStarted = true;

  // The drains hold the run's shared pieces, the state only weakly: the writer's inputs keep them.
  const std::weak_ptr<HDR10StreamState> weak = run.state;
  auto shared = std::make_shared<HDR10Run>(run);  // the drains' own view of the run's objects
  // The writer's inputs own these callbacks and the state owns the inputs, so a strong reference
  // to the state here would form a cycle that is never freed.
  shared->state.reset();
  // Counted before the callback is registered, since the callback may run and exit at once on its
  // own queue.
  s.locked([&] { ++s._drainsExpected; });
  s.videoIn->requestMediaDataWhenReady(run.videoQueue, [shared, weak] {
    if (auto state = weak.lock()) videoDrain(*shared, *state);
  });
  if (s.audioIn) {
    s.locked([&] { ++s._drainsExpected; });
    s.audioIn->requestMediaDataWhenReady(run.audioQueue, [shared, weak] {
      if (auto state = weak.lock()) audioDrain(*shared, *state);
    });
  }
}

// Starts the writer at most once, and only when a frame is queued. Errors come back as a value, in
// the form awaitPermitAdvancingProgress expects from its progress step. ExportError is caught
// first so that its case is kept.
PermitProgress advanceStreamingWriter(HDR10Run& run) {
  if (run.state->writerStarted || run.fifo->count() < 1) return PermitProgress::idle();
  try {
    startStreamingWriter(run);
    return PermitProgress::advanced();
  } catch (const ExportError& error) {
    return PermitProgress::failed(error);
  } catch (const std::exception& error) {
    detail::log().error("HDR writer setup failed: {}", error.what());
    return PermitProgress::failed(ExportError::failed(error.what()));
  }
}

void teardownReaders(HDR10Run& run) {
  if (run.videoReader->status() == AssetReaderStatus::reading) run.videoReader->cancelReading();
  const auto& audioReader = run.state->audioReader;
  if (audioReader && audioReader->status() == AssetReaderStatus::reading) audioReader->cancelReading();
}

platform::Task<void> finishStream(std::shared_ptr<HDR10Run> run, FeedResult feed) {
  auto& s = *run->state;
  const auto& log = detail::log();
  // Evaluated anew at each call: a late writer start that fails sets feedError, and the second
  // call then sees it and aborts the drains.
  const auto clean = [&] {
    return !feed.cancelled && !run->cancelled->isCancelled() && !feed.feedError && !run->fifo->firstError() &&
           run->videoReader->status() != AssetReaderStatus::failed;
  };
  // Frames that all stayed inside the encoder until the final flush start the writer now.
  if (clean() && !s.writerStarted && run->fifo->count() >= 1) {
    auto progress = advanceStreamingWriter(*run);
    if (progress.kind == PermitProgress::Kind::failed) feed.feedError = progress.error;
  }
  // Lets the video drain reach the end of the stream once the queued frames are gone.
  run->fifo->finish();
  if (!clean()) s.locked([&] { s._aborted = true; });

  auto baseline = appendedSum(s);
  auto lastProgress = run->clock().now();
  const auto stall = pipelineDuration(run->environment.stallTimeout);
  for (;;) {
    // If the writer never started, both counts are 0 and the loop ends at once.
    if (s.locked([&] { return s._drainsExited >= s._drainsExpected; })) break;
    if (run->token.isCancelled()) {
      run->cancelled->cancel();
      s.locked([&] { s._aborted = true; });
      graceWait(*run);
      teardown(*run);
      // Carries the cancellation to the completion checks below the loop.
      feed.cancelled = true;
      break;
    }
    co_await sleepFor(pipelineDuration(run->environment.drainPollInterval));
    const auto sum = appendedSum(s);
    if (sum != baseline) {
      // Each append restarts the stall time: with a limit of 30 s and the last progress seen at
      // 100 s, the run fails at the first poll from 130 s on.
      baseline = sum;
      lastProgress = run->clock().now();
    } else if (run->clock().now() >= lastProgress + stall) {
      s.locked([&] { s._aborted = true; });
      graceWait(*run);
      teardown(*run);
      log.error("HDR10 export stalled: writer made no progress for {}s", run->stallSeconds());
      throw ExportError(Case::pipelineStalled);
    }
  }

  const bool cancelled = feed.cancelled || run->cancelled->isCancelled() || run->token.isCancelled();
  const auto readerError = description(run->videoReader->error());
  const auto writerError = description(s.writer->error());
  if (!cancelled && run->videoReader->status() == AssetReaderStatus::failed) {
    // A file failure is thrown as it is, before the general checks can turn it into an export
    // error.
    if (auto file = fileFailure(run->videoReader->error())) {
      log.error("HDR reader failed during export: {}", readerError.value_or("reader failed"));
      teardown(*run);
      std::rethrow_exception(file);
    }
  }
  if (auto error = streamCompletionError(cancelled, run->videoReader->status() == AssetReaderStatus::failed,
                                         readerError, run->fifo->firstError(), feed.feedError,
                                         s.writer->status() == AssetWriterStatus::failed, writerError, feed.framesFed,
                                         s.locked([&] { return s._videoFramesAppended; }))) {
    teardown(*run);
    throw *error;
  }
  // The audio is checked whenever the run has some: a movie never ends with its audio cut short.
  if (run->trimToPresentationEnd || s.audioOut) {
    const auto status = s.audioReader ? std::optional(s.audioReader->status()) : std::nullopt;
    const auto [drainFailed, chunks] = s.locked([&] { return std::pair(s._audioDrainFailed, s._audioChunksAppended); });
    if (auto error = postrollAudioCompletionError(true, status, s.audioIn != nullptr, drainFailed, chunks)) {
      // The reader may have no error of its own, for example when the input refused a sample, so a
      // fixed text stands in.
      const auto message = (s.audioReader ? description(s.audioReader->error()) : std::nullopt)
                               .value_or("HDR postroll audio did not drain completely");
      log.error("HDR postroll audio failed during export: {}", message);
      teardown(*run);
      throw *error;
    }
  }
  if (run->effectiveRange) s.writer->endSessionAtSourceTime(platform::CMTimeRangeGetEnd(*run->effectiveRange));
  auto shot = std::make_shared<OneShot>();
  s.writer->finishWriting([shot] { shot->resume(nullptr); });
  co_await *shot;
  // The completion handler resumes without an error however the finish went, so the status
  // decides.
  if (s.writer->status() != AssetWriterStatus::completed) {
    log.error("HDR writer finish failed: {}", description(s.writer->error())
                                                  .value_or("writer status " +
                                                            std::to_string(static_cast<int>(s.writer->status()))));
    throw ExportError(Case::writerFailed);
  }
}

}  // namespace tamrin::VideoWriterPipeline::detail
