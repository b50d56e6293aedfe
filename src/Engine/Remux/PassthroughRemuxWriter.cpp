/*
 * Builds the movie in one pass on the calling thread: packets are demuxed, timed on a
 * constant-rate grid and wrapped as samples before the first one is appended. feedWriter then runs
 * a pump for each input that has samples, on that input's own queue, while the caller waits under
 * a watchdog. Pumps and waiter meet only in RemuxFeedState, whose mutex guards the failure, the
 * abort flag, the progress stamp and the count of running feeds. The order matters: inputs are
 * added before writing starts, both feeds end before the finish is requested, and the rename comes
 * last.
 */
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>

#include "Engine/Remux/CFRConform.h"
#include "Engine/Remux/MatroskaDemuxer.h"
#include "Engine/Remux/PassthroughRemuxer.h"
#include "Engine/Remux/TimestampReconstruction.h"
#include "Platform/Concurrency/DispatchQueue.h"
#include "Platform/Media/AssetWriterSettings.h"
#include "Platform/System/UUID.h"

namespace tamrin::PassthroughRemuxer {
namespace {

using Samples = std::vector<std::shared_ptr<platform::SampleBuffer>>;

std::string writerError(const platform::AssetWriter& writer) {
  const auto error = writer.error();
  return error ? error->errorDescription() : std::string("nil");
}

// What the two feeds and the waiting thread share.
// The sample lists are held by value (shared buffers), so a feed abandoned after a stall never
// reads freed memory.
struct RemuxFeedState {
  RemuxFeedState(std::shared_ptr<platform::AssetWriterInput> v, Samples vs, std::shared_ptr<platform::AssetWriterInput> a,
                 Samples as, std::shared_ptr<platform::AssetWriter> w)
      : vInput(std::move(v)), videoSamples(std::move(vs)), aInput(std::move(a)), audioSamples(std::move(as)), writer(std::move(w)) {}
  const std::shared_ptr<platform::AssetWriterInput> vInput;
  const Samples videoSamples;
  const std::shared_ptr<platform::AssetWriterInput> aInput;
  const Samples audioSamples;
  const std::shared_ptr<platform::AssetWriter> writer;
  // The done flags and next indices each belong to one feed's pump, which is why they are used
  // without the lock.
  bool videoDone = false;
  std::size_t nextVideoIndex = 0;
  bool audioDone = false;
  std::size_t nextAudioIndex = 0;

  // Guards failure, progressStamp, aborted and feedsRunning as soon as a pump can be running.
  std::mutex lock;
  std::condition_variable changed;
  std::optional<RemuxError> failure;
  // Counts accepted appends on both inputs together, so progress on either one keeps the whole
  // copy alive. The waiter only compares it for change.
  std::uint64_t progressStamp = 0;
  bool aborted = false;
  int feedsRunning = 0;

  bool isAborted() {
    std::lock_guard guard(lock);
    return aborted;
  }
  // No notify here: the waiter wakes every 100 ms anyway and picks up the new stamp then.
  void progressed() {
    std::lock_guard guard(lock);
    ++progressStamp;
  }
  // The first error wins. Setting aborted also makes the other pump end its feed at its next check
  // instead of appending its remaining samples.
  void fail(RemuxError error) {
    std::lock_guard guard(lock);
    if (!failure) failure = std::move(error);
    aborted = true;
  }
  void feedEnded() {
    {
      std::lock_guard guard(lock);
      --feedsRunning;
    }
    changed.notify_all();
  }
};

// One pump per input: appends while the input is ready, ends the feed once, records a refusal.
void pump(RemuxFeedState& state, platform::AssetWriterInput& input, const Samples& samples, std::size_t& next, bool& done,
          const char* kind) {
  if (!input.isReadyForMoreMediaData()) return;
  for (;;) {
    // A callback that arrives after the feed has ended must not finish the input or lower
    // feedsRunning a second time.
    if (done) return;
    // Running out of samples and being aborted leave the loop the same way, so the input is marked
    // finished and the feed counted as ended in both cases.
    if (state.isAborted() || next >= samples.size()) break;
    if (!input.append(samples[next])) {
      state.fail(RemuxError::finishFailed(std::string(kind) + " append failed at frame " + std::to_string(next) + ": " +
                                          writerError(*state.writer)));
      break;
    }
    // Advances only after an accepted append, so a failure message names the refused sample and a
    // later callback resumes at the right place. If the input stops being ready after sample 41,
    // next is 42 and the following callback starts there. After the last sample, that following
    // callback ends the feed.
    ++next;
    state.progressed();
    if (!input.isReadyForMoreMediaData()) return;
  }
  done = true;
  // Must come before feedEnded, which can release the waiting thread to go on to finishWriting.
  input.markAsFinished();
  state.feedEnded();
}

// Waits for `until` with a deadline that moves on whenever progress is seen; false on a stall.
bool waitWithWatchdog(RemuxFeedState& state, const platform::Clock& clock, const std::function<bool()>& until) {
  // The lock is held except while wait_for sleeps, so `until` may read the guarded fields but must
  // not lock them itself. Time comes from the given clock, re-read after each wait of at most
  // about 100 ms. With a 30 s timeout, an append noticed at 29 s moves the deadline to 59 s.
  std::unique_lock guard(state.lock);
  std::uint64_t stamp = state.progressStamp;
  auto deadline = clock.now() + feedStallTimeout;
  for (;;) {
    if (until()) return true;
    state.changed.wait_for(guard, std::chrono::milliseconds(100));
    // Checked again after the sleep so that feeds which ended meanwhile are not reported as
    // stalled, even when the deadline has passed.
    if (until()) return true;
    if (state.progressStamp != stamp) {
      stamp = state.progressStamp;
      deadline = clock.now() + feedStallTimeout;
    } else if (clock.now() >= deadline) {
      return false;
    }
  }
}

std::string stallText() {
  return "passthrough mux stalled — no append progress on either input for " + std::to_string(feedStallTimeout.count()) + "s";
}

// The staged movie beside the destination, removed unless it was moved into place.
struct Staging {
  std::filesystem::path path;
  bool keep = false;
  ~Staging() {
    if (!keep) {
      // The error_code overload keeps a failed removal from throwing out of a destructor, which
      // may be running while another exception unwinds.
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  }
};

}  // namespace

void feedWriter(const std::shared_ptr<platform::AssetWriterInput>& vInput, const Samples& videoSamples,
                const std::shared_ptr<platform::AssetWriterInput>& aInput, const Samples& audioSamples,
                const std::shared_ptr<platform::AssetWriter>& writer, const platform::Clock& clock) {
  auto state = std::make_shared<RemuxFeedState>(vInput, videoSamples, aInput, audioSamples, writer);
  auto videoQueue = std::make_shared<platform::DispatchQueue>("tamrin.remux.video");
  std::shared_ptr<platform::DispatchQueue> audioQueue;
  // Set before any callback is registered, because a pump may run at once on its queue and lower
  // the count.
  state->feedsRunning = 1;
  if (aInput && !audioSamples.empty()) {
    state->feedsRunning = 2;
    audioQueue = std::make_shared<platform::DispatchQueue>("tamrin.remux.audio");
  }
  vInput->requestMediaDataWhenReady(videoQueue, [state] {
    pump(*state, *state->vInput, state->videoSamples, state->nextVideoIndex, state->videoDone, "video");
  });
  if (audioQueue) {
    aInput->requestMediaDataWhenReady(audioQueue, [state] {
      pump(*state, *state->aInput, state->audioSamples, state->nextAudioIndex, state->audioDone, "audio");
    });
  } else if (aInput) {
    // An input without samples gets no pump, so it is finished here. It was not counted in
    // feedsRunning, and the wait ends with the video feed alone.
    aInput->markAsFinished();
  }

  // Reads feedsRunning without locking; both places that call it already hold state->lock.
  const auto finished = [&] { return state->feedsRunning == 0; };
  if (!waitWithWatchdog(*state, clock, finished)) {
    {
      std::unique_lock guard(state->lock);
      // Set directly rather than through fail, so that a stall does not occupy the failure slot.
      // The pumps then get up to five seconds to notice the flag and leave before the writer is
      // cancelled.
      state->aborted = true;
      const auto grace = clock.now() + std::chrono::seconds(5);
      while (!finished() && clock.now() < grace) state->changed.wait_for(guard, std::chrono::milliseconds(100));
    }
    // Called with the lock released, so a pump still inside an append can record its result.
    writer->cancelWriting();
    std::lock_guard guard(state->lock);
    if (state->failure) throw *state->failure;
    throw RemuxError::finishFailed(stallText());
  }
  std::lock_guard guard(state->lock);
  // Both feeds having ended does not mean success, since a refused append ends them too.
  if (state->failure) throw *state->failure;
}

RemuxResult remux(std::span<const std::uint8_t> matroska, const std::filesystem::path& destination, bool includeAudio,
                  const platform::Clock& clock) {
  // Must stay alive and unchanged to the end of the function: the track and packet pointers below
  // point into it.
  const auto demuxed = MatroskaDemuxer::demuxAll(matroska);
  const MatroskaTrack* video = demuxed.file.firstVideoTrack();
  if (!video) throw RemuxError(RemuxError::Case::noVideoTrack);
  if (!video->codecPrivate || video->codecPrivate->empty()) throw RemuxError(RemuxError::Case::missingCodecPrivate);
  const VideoFormat format = makeVideoFormat(video->codecID, *video->codecPrivate);

  std::vector<const MatroskaPacket*> videoPackets;
  std::vector<std::int64_t> timecodes;
  for (const auto& packet : demuxed.packets) {
    if (packet.trackNumber != video->number) continue;
    videoPackets.push_back(&packet);
    // Timecodes and videoPackets are filled in step, so index i later picks the matching dts and
    // pts for packet i.
    timecodes.push_back(packet.timecode);
  }
  if (videoPackets.empty()) throw RemuxError(RemuxError::Case::noVideoTrack);

  // Timing: the track's own tick clock unless a standard rate fits better.
  const std::uint64_t scaleNs = demuxed.file.timecodeScaleNs;
  // Ticks per second of the file's timecodes: a scale of 1,000,000 ns gives 1000. Zero is tested
  // first because it cannot be a divisor, and the largest result, 1,000,000,000, still fits in 32
  // bits.
  const std::int32_t native =
      scaleNs > 0 && 1'000'000'000ull % scaleNs == 0 ? static_cast<std::int32_t>(1'000'000'000ull / scaleNs) : 1'000'000'000;
  std::optional<std::int64_t> defaultTicks;
  if (video->defaultDurationNs) {
    const std::uint64_t scale = scaleNs < 1 ? 1 : scaleNs;
    // Whole ticks, rounded down: 41,708,333 ns at a scale of 1,000,000 becomes 41. The value is
    // capped before the cast because the unsigned source can exceed the signed range.
    defaultTicks = static_cast<std::int64_t>(std::min<std::uint64_t>(*video->defaultDurationNs / scale,
                                                                     std::numeric_limits<std::int64_t>::max()));
  }
  const auto analyzed = TimestampReconstruction::analyzeRate(timecodes, defaultTicks, 0.34);
  const auto clockChoice = CFRConform::passthroughMuxClock(timecodes, video->defaultDurationNs, scaleNs, native, analyzed);
  const std::int32_t V = clockChoice.timescale;
  const std::int64_t D = clockChoice.frameDuration;
  // From here video times count in units of 1/V second with D units per frame. With V = 24000 and
  // D = 1001, for example, a frame lasts about 41.7 ms.
  const auto cfr = TimestampReconstruction::reconstructCFR(timecodes, D);

  // Staged beside the destination; the destination itself is only ever replaced by a rename.
  Staging staging{destination.parent_path() / (".tamrin-remux-" + platform::UUID::random().uuidString() + ".mov")};
  std::shared_ptr<platform::AssetWriter> writer;
  try {
    writer = platform::AssetWriter::make(staging.path, platform::AVFileTypeQuickTimeMovie);
  } catch (const std::exception&) {
    throw RemuxError(RemuxError::Case::writerInitFailed);
  }
  if (!writer) throw RemuxError(RemuxError::Case::writerInitFailed);

  auto vInput = platform::AssetWriterInput::make(platform::kCMMediaType_Video, std::monostate{}, format.format);
  vInput->expectsMediaDataInRealTime = false;
  vInput->mediaTimeScale = V;  // the samples' own clock, not one the muxer raises
  // The rotation is stored as a track transform, leaving the coded frames untouched. Degrees
  // become radians: 90 gives about 1.571.
  if (video->video && video->video->rotationDegrees && *video->video->rotationDegrees != 0)
    vInput->transform = platform::CGAffineTransformMakeRotation(*video->video->rotationDegrees * std::numbers::pi / 180.0);
  if (!writer->canAddInput(*vInput)) throw RemuxError(RemuxError::Case::cannotAddInput);
  writer->addInput(vInput);

  std::shared_ptr<platform::AssetWriterInput> aInput;
  std::shared_ptr<const platform::FormatDescription> audioFormat;
  const MatroskaTrack* audio = includeAudio ? demuxed.file.firstAudioTrack() : nullptr;
  // Matches by prefix, so an identifier such as "A_AAC/MPEG4/LC" qualifies. When a condition
  // fails, aInput stays null and the movie has video only.
  if (audio && audio->codecID.rfind("A_AAC", 0) == 0 && audio->codecPrivate && !audio->codecPrivate->empty() &&
      audio->audio) {
    try {
      audioFormat = makeAACFormat(*audio->codecPrivate, audio->audio->samplingFrequency,
                                  static_cast<int>(std::clamp<std::int64_t>(audio->audio->channels, 0, 64)));
      auto input = platform::AssetWriterInput::make(platform::kCMMediaType_Audio, std::monostate{}, audioFormat);
      input->expectsMediaDataInRealTime = false;
      if (writer->canAddInput(*input)) {
        writer->addInput(input);
        // Assigned only once the writer has taken the input. A non-null aInput therefore means the
        // movie has an audio track, which the sample loop and audioIncluded rely on.
        aInput = std::move(input);
      }
    } catch (const RemuxError&) {
    }
  }

  // Both inputs have to be in place by now, as a writer takes no new ones once writing has
  // started.
  if (!writer->startWriting()) throw RemuxError::finishFailed("startWriting: " + writerError(*writer));
  writer->startSessionAtSourceTime(platform::kCMTimeZero);

  std::int64_t endTicks = 0;
  // Packets are in decode order, so the last one need not be shown last. For pts 0, 3D, D, 2D the
  // maximum is 3D and the end becomes 4D.
  for (const std::int64_t pts : cfr.pts) endTicks = std::max(endTicks, pts);
  endTicks += D;

  Samples videoSamples;
  videoSamples.reserve(videoPackets.size());
  bool convertedAnnexB = false;
  // Never returns. The loops depend on that, for instance when they dereference `normalized` right
  // after the check.
  const auto cancelAndThrow = [&](const RemuxError& error) {
    writer->cancelWriting();
    throw error;
  };
  for (std::size_t i = 0; i < videoPackets.size(); ++i) {
    const MatroskaPacket& packet = *videoPackets[i];
    if (packet.data.empty()) cancelAndThrow(RemuxError::sampleBufferFailed(-1));
    auto normalized = normalizeNALFrame(packet.data, format.naluLengthSize);
    if (!normalized) cancelAndThrow(RemuxError(RemuxError::Case::invalidNALFraming));
    convertedAnnexB = convertedAnnexB || normalized->convertedAnnexB;
    try {
      videoSamples.push_back(makeSampleBuffer(normalized->data, format.format, platform::CMTimeMake(cfr.dts[i], V),
                                              platform::CMTimeMake(cfr.pts[i], V), platform::CMTimeMake(D, V),
                                              packet.isKeyframe));
    } catch (const RemuxError& error) {
      cancelAndThrow(error);
    }
  }
  Samples audioSamples;
  if (aInput) {
    for (const auto& packet : demuxed.packets) {
      if (packet.trackNumber != audio->number) continue;
      // Audio keeps its own timecodes in native ticks instead of moving to the video grid.
      // Negative ones are raised to 0, where the session starts.
      const std::int64_t at = packet.timecode < 0 ? 0 : packet.timecode;
      const platform::CMTime time = platform::CMTimeMake(at, native);
      const platform::CMTime duration = packet.durationTicks && *packet.durationTicks >= 1
                                            ? platform::CMTimeMake(static_cast<std::int64_t>(*packet.durationTicks), native)
                                            : platform::kCMTimeInvalid;
      try {
        // Audio is not reordered, so one time serves as both dts and pts. Unlike an unusable audio
        // track, an empty audio packet fails the whole remux here.
        auto sample = makeSampleBuffer(packet.data, audioFormat, time, time, duration, true);
        audioSamples.push_back(std::move(sample));
      } catch (const RemuxError& error) {
        cancelAndThrow(error);
      }
    }
  }

  feedWriter(vInput, videoSamples, aInput, audioSamples, writer, clock);

  // The finish is waited for no longer than a stalled feed would be.
  struct Finish {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
  };
  // Shared with the completion handler, which may still run after this function has given up and
  // thrown.
  auto finish = std::make_shared<Finish>();
  writer->finishWriting([finish] {
    {
      std::lock_guard guard(finish->lock);
      finish->finished = true;
    }
    finish->done.notify_all();
  });
  {
    std::unique_lock guard(finish->lock);
    const auto deadline = clock.now() + feedStallTimeout;
    while (!finish->finished && clock.now() < deadline) finish->done.wait_for(guard, std::chrono::milliseconds(100));
    if (!finish->finished) {
      // Released first so that a completion handler running during the cancellation can take the
      // lock.
      guard.unlock();
      writer->cancelWriting();
      throw RemuxError::finishFailed("finishWriting did not complete within " + std::to_string(feedStallTimeout.count()) + "s");
    }
  }
  // The handler firing only says that finishing is over; the status tells whether the movie was
  // completed.
  if (writer->status() != platform::AssetWriterStatus::completed)
    throw RemuxError::finishFailed("status " + std::to_string(static_cast<int>(writer->status())) + ": " + writerError(*writer));

  std::error_code renamed;
  std::filesystem::rename(staging.path, destination, renamed);
  if (renamed) throw RemuxError::finishFailed("cannot move the movie into place: " + renamed.message());
  // Set only after the rename succeeded; on a failed rename the destructor still removes the
  // staged movie.
  staging.keep = true;

  RemuxResult result;
  result.videoFrameCount = static_cast<std::int64_t>(videoPackets.size());
  result.audioIncluded = aInput != nullptr;
  // On the native clock the length comes from the exact scale: 5000 ticks of 1,000,000 ns are 5 s.
  // Otherwise ticks are divided by V: 120120 at 24000 is 5.005 s.
  result.durationSeconds = V == native ? static_cast<double>(scaleNs) * static_cast<double>(endTicks) / 1e9
                                       : static_cast<double>(endTicks) / (V < 1 ? 1 : V);
  result.convertedAnnexB = convertedAnnexB;
  result.reorderShiftTicks = cfr.reorderShift;
  return result;
}

}  // namespace tamrin::PassthroughRemuxer
