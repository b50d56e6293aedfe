/*
 * Checks the editing timeline and its readers: how inserts and scaling lay out segments, how times
 * map back to source media, how volume ramps and tempo changes turn out, and what frames and
 * samples a reader delivers. The reader tests share one path: build a composition, wrap it in an
 * AssetReader with an output, start reading, then pull samples until a null one and look at the
 * reader's status. Small compositors stand in for real drawing, reporting through counters or
 * flags that the test owns and that must outlive the reader. Outputs, time ranges and clocks are
 * set before startReading.
 */
#include "Platform/Media/MutableComposition.h"

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "Platform/Media/Asset.h"
#include "Platform/Media/AudioMix.h"
#include "Platform/Media/AudioTimeStretch.h"
#include "Platform/Media/MediaError.h"
#include "Support/BGRAPixels.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace platform {
namespace {

using tamrin::test::MediaFixture;
using tamrin::test::mediaFixture;

// Tracks point weakly at their asset: keep the assets open for the whole test.
std::shared_ptr<AssetTrack> videoTrackOf(MediaFixture fixture) {
  // Grows by one asset a call and is kept until the process ends, so a returned track outlives the
  // test that asked for it. Two calls for the same fixture open it twice. A fixture without a
  // video track makes at(0) throw.
  static std::vector<std::shared_ptr<Asset>> assets;
  assets.push_back(Asset::make(mediaFixture(fixture)));
  return assets.back()->loadTracks(kCMMediaType_Video).at(0);
}

// With the default scale of 25 the numbers are frame counts of the 25 fps fixture: range(8, 6)
// starts at frame 8 and stops short of frame 14.
CMTimeRange range(std::int64_t start, std::int64_t duration, std::int32_t scale = 25) {
  return CMTimeRangeMake(CMTimeMake(start, scale), CMTimeMake(duration, scale));
}

// A segment reduced to what the tests compare. An absent source stands for an empty segment, so
// whatever source range such a segment holds does not affect equality.
struct SegmentView {
  CMTimeRange target;
  std::optional<CMTimeRange> source;
  bool operator==(const SegmentView&) const = default;
};

std::vector<SegmentView> view(const MutableCompositionTrack& track) {
  std::vector<SegmentView> out;
  for (const auto& s : track.segments())
    out.push_back({s.target, s.isEmpty() ? std::nullopt : std::optional<CMTimeRange>(s.source)});
  return out;
}

TEST(MutableComposition, TrackIdsFollowThePlatformRules) {
  auto composition = MutableComposition::make();
  // The invalid ID asks the composition to choose, as the literal 0 does in the tests below. A
  // free ID is taken as asked, and a clash gives an unused ID instead of an error: here 2, not 6.
  EXPECT_EQ(composition->addMutableTrack(kCMMediaType_Video, kCMPersistentTrackID_Invalid)->trackID(), 1);
  EXPECT_EQ(composition->addMutableTrack(kCMMediaType_Audio, 5)->trackID(), 5);
  EXPECT_EQ(composition->addMutableTrack(kCMMediaType_Audio, 5)->trackID(), 2);  // taken: a fresh one
  // A media type the composition does not take yields null, not an exception, so callers have to
  // check the pointer.
  EXPECT_EQ(composition->addMutableTrack(makeFourCharCode("text"), 0), nullptr);
  EXPECT_EQ(composition->tracks(kCMMediaType_Audio).size(), 2u);
}

TEST(MutableComposition, InsertMovesLaterMediaAndFillsGapsScaleShiftsWhatFollows) {
  auto source = videoTrackOf(MediaFixture::h264BFrames);  // 2 s at 25 fps
  auto composition = MutableComposition::make();
  auto track = composition->addMutableTrack(kCMMediaType_Video, 0);
  track->insertTimeRange(range(0, 10), source, CMTimeMake(0, 25));
  track->insertTimeRange(range(20, 5), source, CMTimeMake(20, 25));  // past the end: a gap first
  // The split at frame 4 leaves source frames 4…10 to resume at frame 8, and everything later
  // moves by the 4 inserted frames: the gap goes from 10 to 14 and the last clip from 20 to 24.
  track->insertTimeRange(range(40, 4), source, CMTimeMake(4, 25));   // inside the first: splits it
  EXPECT_EQ(view(*track), (std::vector<SegmentView>{
                              {range(0, 4), range(0, 4)},
                              {range(4, 4), range(40, 4)},
                              {range(8, 6), range(4, 6)},
                              {range(14, 10), std::nullopt},
                              {range(24, 5), range(20, 5)},
                          }));
  // Twice as slow over frames 8…14 of the timeline: the segment doubles, the rest moves 6 later.
  track->scaleTimeRange(range(8, 6), CMTimeMake(12, 25));
  EXPECT_EQ(view(*track)[2], (SegmentView{range(8, 12), range(4, 6)}));
  EXPECT_EQ(view(*track)[3], (SegmentView{range(20, 10), std::nullopt}));
  // The last clip ended at 24 + 5 = 29 before scaling, and the 6 added frames bring the end to 35.
  EXPECT_EQ(composition->duration(), CMTimeMake(35, 25));

  // Frames 40…60 are asked of a clip that has 50. The insert is refused as a whole, not shortened
  // to the 10 frames that exist.
  EXPECT_THROW(track->insertTimeRange(range(40, 20), source, kCMTimeZero), MediaError);  // outside the source
}

TEST(MutableComposition, SourceTimesMapExactlyAndRoundDown) {
  // The source range starts at 10 s although the fixture lasts 2 s: sourceTime is pure arithmetic
  // on the two ranges and needs no media at that place.
  CompositionTrackSegment segment;
  segment.target = CMTimeRangeMake(CMTimeMake(1, 1), CMTimeMake(3, 1));
  segment.source = CMTimeRangeMake(CMTimeMake(10, 1), CMTimeMake(1, 1));  // three times as slow
  segment.sourceTrack = videoTrackOf(MediaFixture::h264BFrames);
  struct Case {
    CMTime t;
    CMTime expected;
  } cases[] = {
      {CMTimeMake(1, 1), CMTimeMake(10 * 12800, 12800)},
      {CMTimeMake(2, 1), CMTimeMake(10 * 12800 + 4266, 12800)},  // 1/3 s rounded down
      {CMTimeMake(7, 2), CMTimeMake(10 * 12800 + 10666, 12800)},
  };
  // Worked through for 2 s: that is 1 s into the target, so 1/3 s into the source, or 4266.67
  // ticks of 1/12800 s, and 4266 after rounding down. For 3.5 s it is 2.5 / 3 s, 10666.67 ticks,
  // giving 10666. Rounding up could name the frame after the one on show.
  for (const auto& c : cases) EXPECT_EQ(segment.sourceTime(c.t, 12800), c.expected) << CMTimeDescription(c.t);
  // Unscaled: exact offset, and the same frame as for the exact time.
  segment.source.duration = segment.target.duration;
  // 1.5 s lies 0.5 s into the target, so the source time is 10.5 s. That is 262.5 frames at 25
  // fps, rounded down to 262.
  EXPECT_EQ(segment.sourceTime(CMTimeMake(3, 2), 25), CMTimeMake(10 * 25 + 12, 25));
}

TEST(AudioMix, RampsAreLinearHeldAfterLaterStartsWinAndGainsClamp) {
  AudioMixInputParameters parameters(1);
  parameters.setVolumeRamp(0, 1, CMTimeRangeMake(CMTimeMake(1, 1), CMTimeMake(2, 1)));
  parameters.setVolumeRamp(1.5, 1.5, CMTimeRangeMake(CMTimeMake(4, 1), CMTimeMake(1, 1)));
  parameters.setVolume(0.25, CMTimeMake(6, 1));
  // Set last but starting before two others, so the order of starts decides and not the order of
  // calls. If the last call won, 4.5 s would give the held 0 of this ramp instead of 1.
  parameters.setVolumeRamp(1, 0, CMTimeRangeMake(CMTimeMake(2, 1), CMTimeMake(1, 1)));  // overlaps the first
  struct Case {
    double t;
    float gain;
  } cases[] = {{0.5, 1.0f}, {1.5, 0.25f}, {2.5, 0.5f}, {3.5, 0.0f}, {4.5, 1.0f}, {5.5, 1.0f}, {7.0, 0.25f}};
  // Before the first start the gain is 1. At 1.5 s the first ramp is a quarter through; at 2.5 s
  // the ramp from 2 s gives 0.5 where the first would give 0.75, and its end value 0 holds at 3.5
  // s. The 1.5 asked for from 4 s comes out as 1.
  for (const auto& c : cases) EXPECT_NEAR(parameters.volumeAt(CMTimeMakeWithSeconds(c.t, 600)), c.gain, 1e-6) << c.t;
}

TEST(AudioTimeStretch, ChainsTempoBelowTheFilterFloorAndKeepsDuration) {
  // FFmpeg's atempo filter takes no factor below 0.5, so slower tempos become a product: 0.5 × 0.5
  // × 0.8 = 0.2. Dividing by 0.5 is exact in binary, which is why plain equality of doubles holds
  // here.
  EXPECT_EQ(AudioTimeStretch::atempoChain(0.2), (std::vector<double>{0.5, 0.5, 0.8}));
  EXPECT_EQ(AudioTimeStretch::atempoChain(2), (std::vector<double>{2}));
  for (const char* algorithm : {AVAudioTimePitchAlgorithmSpectral, AVAudioTimePitchAlgorithmVarispeed}) {
    for (double tempo : {0.25, 2.0}) {
      AudioTimeStretch stretch(tempo, 48000, 2, algorithm);
      // One second of interleaved stereo: 48000 frames, 96000 floats. process takes the frame
      // count, not the float count.
      std::vector<float> input(48000 * 2);
      for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(std::sin(i * 0.01));
      std::vector<float> out;
      stretch.process(input.data(), 48000, out);
      // Must follow the last process call: it brings out what the stretch still holds, which would
      // otherwise be missing from the length checked next.
      stretch.drain(out);
      // Halving the vector size gives frames. Tempo 0.25 should yield 192000 within 3840, and
      // tempo 2 should yield 24000 within 480.
      EXPECT_NEAR(out.size() / 2.0, 48000 / tempo, 48000 / tempo * 0.02) << algorithm << " " << tempo;
    }
  }
}

// Qt sets the C library's locale from the desktop's: under a German one the tempo must still be
// 1.5, not a text FFmpeg cannot read ("1.5" is not a number there).
TEST(AudioTimeStretch, KeepsItsTempoUnderAGermanLocale) {
  // A null result means the locale was not changed, so skipping here leaves nothing to undo. The
  // change has to come before the stretch is built, so that its tempo is handled under the comma
  // locale.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale on this machine";
  // The numeric locale belongs to the whole process. The destructor puts "C" back however the test
  // body ends, so later tests do not parse numbers with a decimal comma.
  struct Restore {
    ~Restore() { std::setlocale(LC_NUMERIC, "C"); }
  } restore;
  AudioTimeStretch stretch(1.5, 48000, 2, AVAudioTimePitchAlgorithmSpectral);
  std::vector<float> input(48000 * 2);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(std::sin(i * 0.01));
  std::vector<float> out;
  stretch.process(input.data(), 48000, out);
  stretch.drain(out);
  // 48000 / 1.5 = 32000 frames, within 640. A tempo lost to the locale, leaving the speed at 1,
  // would give about 48000 and miss by far.
  EXPECT_NEAR(out.size() / 2.0, 32000, 32000 * 0.02);
}

}  // namespace
}  // namespace platform

#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderAudioMixOutput.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"

namespace platform {
namespace {

// Copies the first offered frame; fails the request at `failAt` frames; counts requests at once.
class CountingCompositor : public CustomVideoCompositor {
 public:
  // The counters belong to the test and are shared by every instance the factory makes, so they
  // must outlive the reader. A negative failAt means that no request fails.
  CountingCompositor(std::atomic<int>* active, std::atomic<int>* peak, int failAt)
      : active_(active), peak_(peak), failAt_(failAt) {}
  PixelBufferAttributes sourcePixelBufferAttributes() const override { return {kCVPixelFormatType_32BGRA, {}, {}, {}}; }
  PixelBufferAttributes requiredPixelBufferAttributesForRenderContext() const override {
    // Differs on purpose from the BGRA the outputs are asked for, so each frame has to be
    // converted on its way out.
    return {kCVPixelFormatType_64RGBALE, {}, {}, {}};
  }
  void startRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override {
    const int now = ++*active_;
    int seen = peak_->load();
    // Raises the peak to `now` without a lock. A failed exchange reloads `seen`, so if another
    // thread has meanwhile stored a value at least as high, the loop ends and leaves it.
    while (now > seen && !peak_->compare_exchange_weak(seen, now)) {}
    // CMTimeCompare compares the instants and not the fields, so frame 7 matches whatever
    // timescale the request's time uses.
    const bool fail = failAt_ >= 0 && CMTimeCompare(request->compositionTime(), CMTimeMake(failAt_, 25)) == 0;
    // Lowered before the request is finished, so a request that starts because this one finished
    // is not counted together with it.
    --*active_;
    if (fail) return request->finishWithError(std::make_exception_ptr(std::runtime_error("boom")));
    // The buffer goes back as the render context made it, with nothing drawn here, so tests with
    // this class look at times, formats and statuses and not at pixels.
    request->finishWithComposedVideoFrame(request->renderContext().newPixelBuffer());
  }

 private:
  std::atomic<int>* active_;
  std::atomic<int>* peak_;
  int failAt_;
};

TEST(AssetReaderVideoCompositionOutput, FramesFollowTheGridUntilTheEndAndFailuresFailTheReader) {
  auto source = videoTrackOf(MediaFixture::h264BFrames);
  auto composition = MutableComposition::make();
  composition->addMutableTrack(kCMMediaType_Video, 0)->insertTimeRange(range(0, 50), source, kCMTimeZero);
  // The single instruction covers 0…1.5 s, which is 37.5 frames, so frames 0…37 can be composed.
  // Without a time range reading ends quietly there, after 38 frames. A range of 25…50 asks for
  // more than is covered: 13 frames come, then the reader fails. A failure at frame 7 still lets
  // frames 0…6 out.
  struct Case {
    std::optional<CMTimeRange> range;
    int failAt;
    std::size_t frames;
    CMTime first;
    AssetReaderStatus status;
  } cases[] = {
      {range(13, 5), -1, 5, CMTimeMake(13, 25), AssetReaderStatus::completed},
      {std::nullopt, -1, 38, kCMTimeZero, AssetReaderStatus::completed},  // the instructions end at 1.5 s
      {range(25, 25), -1, 13, CMTimeMake(25, 25), AssetReaderStatus::failed},  // no instruction after 1.5 s
      {std::nullopt, 7, 7, kCMTimeZero, AssetReaderStatus::failed},
  };
  for (const auto& c : cases) {
    // Declared first in the loop body so that they are destroyed last, after the reader whose
    // compositors point at them.
    std::atomic<int> active{0}, peak{0};
    auto video = std::make_shared<VideoComposition>();
    video->customVideoCompositorClass = CustomVideoCompositorClass{
        "counting", [&, c] { return std::make_shared<CountingCompositor>(&active, &peak, c.failAt); }};
    video->frameDuration = CMTimeMake(1, 25);
    video->renderSize = CGSize{64, 48};
    auto instruction = std::make_shared<VideoCompositionInstruction>();
    instruction->timeRange = CMTimeRangeMake(kCMTimeZero, CMTimeMake(3, 2));
    video->instructions.push_back(instruction);
    auto reader = AssetReader::make(std::const_pointer_cast<const MutableComposition>(composition));
    if (c.range) reader->setTimeRange(*c.range);
    auto output = AssetReaderVideoCompositionOutput::make(composition->tracks(kCMMediaType_Video),
                                                          {kCVPixelFormatType_32BGRA, {}, {}, {}});
    output->videoComposition = video;
    output->maximumFramesInFlight = 3;
    reader->addOutput(output);
    ASSERT_TRUE(reader->startReading());
    std::vector<CMTime> times;
    while (auto sample = output->copyNextSampleBuffer()) {
      times.push_back(sample->presentationTimeStamp());
      EXPECT_EQ(sample->imageBuffer()->pixelFormatType(), kCVPixelFormatType_32BGRA);  // converted from 'l64r'
    }
    // A null sample ends the loop both after completion and after failure; the status tells the
    // two apart.
    EXPECT_EQ(reader->status(), c.status);
    ASSERT_EQ(times.size(), c.frames);
    // Each time must be the first plus i frames, which rules out skipped, repeated and reordered
    // frames as well as a wrong start.
    for (std::size_t i = 0; i < times.size(); ++i)
      EXPECT_EQ(times[i], CMTimeAdd(c.first, CMTimeMake(static_cast<std::int64_t>(i), 25)));
    // An upper bound and not an equality: the compositor's work is so short that requests may well
    // not overlap at all.
    EXPECT_LE(peak.load(), 3);
  }
}

// A 64×48 composition at 25 fps drawn by `compositor`, one instruction over `instructions`,
// and a reader of it in BGRA.
struct CompositionReader {
  // The tests unpack this with structured bindings, so the order of the two members matters.
  std::shared_ptr<AssetReader> reader;
  std::shared_ptr<AssetReaderVideoCompositionOutput> output;
};
// Leaves the reader unstarted, so a caller can still change the output first, as the consumer
// clock test does with the video composition and the clock.
CompositionReader compositionReader(const std::shared_ptr<MutableComposition>& composition,
                                    CustomVideoCompositorClass compositor, const CMTimeRange& instructions) {
  auto video = std::make_shared<VideoComposition>();
  video->customVideoCompositorClass = std::move(compositor);
  video->frameDuration = CMTimeMake(1, 25);
  video->renderSize = CGSize{64, 48};
  auto instruction = std::make_shared<VideoCompositionInstruction>();
  instruction->timeRange = instructions;
  video->instructions.push_back(instruction);
  CompositionReader made{AssetReader::make(std::const_pointer_cast<const MutableComposition>(composition)),
                         AssetReaderVideoCompositionOutput::make(composition->tracks(kCMMediaType_Video),
                                                                 {kCVPixelFormatType_32BGRA, {}, {}, {}})};
  made.output->videoComposition = video;
  made.reader->addOutput(made.output);
  return made;
}

// Holds its first request until let go, and notes whether the reader was gone by then.
class HeldCompositor : public CustomVideoCompositor {
 public:
  // The mutex guards every flag. One condition variable serves all changes, so each waiter checks
  // its own flag and each change wakes all of them.
  struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, released = false, readerGone = false, goneWhileComposing = false, composed = false;
  };
  explicit HeldCompositor(Hold* hold) : hold_(hold) {}
  PixelBufferAttributes sourcePixelBufferAttributes() const override { return {kCVPixelFormatType_32BGRA, {}, {}, {}}; }
  PixelBufferAttributes requiredPixelBufferAttributesForRenderContext() const override {
    return {kCVPixelFormatType_32BGRA, {}, {}, {}};
  }
  void startRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override {
    {
      std::unique_lock lock(hold_->mutex);
      // Later requests find `entered` set and go straight through. They can take the mutex while
      // the first is held, because waiting gives it up.
      if (!hold_->entered) {
        hold_->entered = true;
        hold_->changed.notify_all();
        hold_->changed.wait(lock, [&] { return hold_->released; });
        // Copied under the same lock and before `composed` is reported, so the reader going away
        // afterwards cannot alter the answer.
        hold_->goneWhileComposing = hold_->readerGone;
        hold_->composed = true;
        hold_->changed.notify_all();
      }
    }
    // Finished after the lock is dropped, so the reader's handling of the frame does not run with
    // the mutex that the test threads also need.
    request->finishWithComposedVideoFrame(request->renderContext().newPixelBuffer());
  }

 private:
  Hold* hold_;
};

// A reader let go of while a frame is being composed goes only once that frame is done: no
// compositor works on past its reader (at exit, past the tables it draws with).
TEST(AssetReaderVideoCompositionOutput, LettingGoOfTheReaderWaitsForTheFrameBeingComposed) {
  auto source = videoTrackOf(MediaFixture::h264BFrames);
  auto composition = MutableComposition::make();
  composition->addMutableTrack(kCMMediaType_Video, 0)->insertTimeRange(range(0, 50), source, kCMTimeZero);
  HeldCompositor::Hold hold;
  auto [reader, output] = compositionReader(
      composition, CustomVideoCompositorClass{"held", [&] { return std::make_shared<HeldCompositor>(&hold); }},
      range(0, 50));
  ASSERT_TRUE(reader->startReading());
  {
    std::unique_lock lock(hold.mutex);
    // Letting go has to start while a frame is really being composed, so the test first waits for
    // the compositor to arrive. The limit turns a missing request into a failure instead of a
    // hang.
    ASSERT_TRUE(hold.changed.wait_for(lock, std::chrono::seconds(30), [&] { return hold.entered; }));
  }
  // Moving both pointers into the closure leaves the test body without a reference, so the resets
  // inside give up the last ones the test holds. `readerGone` is set once they have returned.
  std::thread lettingGo([&, reader = std::move(reader), output = std::move(output)]() mutable {
    reader->cancelReading();
    output.reset();
    reader.reset();
    std::lock_guard lock(hold.mutex);
    hold.readerGone = true;
    hold.changed.notify_all();
  });
  {
    // Time enough for a reader that does not wait to be gone.
    std::unique_lock lock(hold.mutex);
    // Running out of time is the expected outcome, so the result is not checked. The frame must be
    // released afterwards in either case, or a reader that waits for it would never return.
    hold.changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return hold.readerGone; });
    hold.released = true;
    hold.changed.notify_all();
  }
  {
    std::unique_lock lock(hold.mutex);
    ASSERT_TRUE(hold.changed.wait_for(lock, std::chrono::seconds(30), [&] { return hold.composed; }));
  }
  lettingGo.join();
  // Needs no lock: the other thread has been joined, and this flag was written before `composed`,
  // which was seen under the mutex.
  EXPECT_FALSE(hold.goneWhileComposing);
}

// Passes the picture through.
class PassingCompositor : public CustomVideoCompositor {
 public:
  PixelBufferAttributes sourcePixelBufferAttributes() const override { return {kCVPixelFormatType_32BGRA, {}, {}, {}}; }
  PixelBufferAttributes requiredPixelBufferAttributesForRenderContext() const override {
    return {kCVPixelFormatType_32BGRA, {}, {}, {}};
  }
  void startRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override {
    // Source and render formats are both BGRA, so the source buffer itself can be the result. It
    // needs at least one source track, as front() on an empty list is undefined.
    request->finishWithComposedVideoFrame(request->sourceFrameByTrackID(request->sourceTrackIDs().front()));
  }
};

// Read well behind its consumer's clock, the source goes on from the key frame on the way to just
// past the clock, the frames before it passed over; with no key frame on the way every frame
// comes. The frames that do come are those their times name.
TEST(AssetReaderVideoCompositionOutput, WellBehindItsConsumersClockItGoesOnFromAKeyFrameOnTheWay) {
  constexpr int kFrames = 60;
  struct Case {
    const char* name;
    const char* encoding;
    // 51 sixtieths is 0.85 s, or frame 25.5, and 21 sixtieths is 0.35 s, or frame 10.5.
    std::int64_t clock;  // in sixtieths of a second: half a frame past a frame of the 30 fps grid
    // Frame 0 comes in every case. With {0, 30} the full list is 0, 30, 31 … 59, and with {0} it
    // is all 60 frames.
    std::vector<int> first;  // the frames that come before the run of every one
  } cases[] = {
      {"one key frame", "-c:v libx264 -qp 0 -g 1000", 51, {0}},
      // 0.2 s past the clock's frame 25 is frame 31, decoded from the key frame 30: the frames go
      // on from there.
      {"key frames 10 apart", "-c:v libx264 -qp 0 -g 10 -keyint_min 10 -sc_threshold 0", 51, {0, 30}},
      {"less than half a second behind", "-c:v libx264 -qp 0 -g 10 -keyint_min 10 -sc_threshold 0", 21, {0}},
      {"open GOPs 10 apart", "-c:v libx265 -crf 4 -x265-params keyint=10:min-keyint=10:scenecut=0:log-level=error", 51,
       {0, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto asset = Asset::make(tamrin::test::countingClip("64:64", kFrames, c.encoding));
    auto composition = MutableComposition::make();
    composition->addMutableTrack(kCMMediaType_Video, 0)
        ->insertTimeRange(CMTimeRangeMake(kCMTimeZero, CMTimeMake(kFrames, 30)),
                          asset->loadTracks(kCMMediaType_Video).at(0), kCMTimeZero);
    auto [reader, output] =
        compositionReader(composition, CustomVideoCompositorClass{"passing", [] { return std::make_shared<PassingCompositor>(); }},
                          CMTimeRangeMake(kCMTimeZero, CMTimeMake(kFrames, 30)));
    // The helper fixes 25 fps, but the clip runs at 30. Changing a copy keeps its compositor, size
    // and instruction, and puts output frames exactly on source frames.
    auto video = std::make_shared<VideoComposition>(*output->videoComposition);
    video->frameDuration = CMTimeMake(1, 30);
    output->videoComposition = video;
    const CMTime clock = CMTimeMake(c.clock, 60);
    // A clock that stands still: how far the source is behind depends on the case's number and not
    // on how fast the machine decodes.
    output->consumerClock = [clock] { return AssetReaderVideoCompositionOutput::ConsumerClock{clock, 1}; };
    ASSERT_TRUE(reader->startReading());
    std::vector<int> expected = c.first;
    for (int frame = expected.back() + 1; frame < kFrames; ++frame) expected.push_back(frame);
    std::vector<int> times, pictures;
    while (auto sample = output->copyNextSampleBuffer()) {
      const CMTime t = sample->presentationTimeStamp();
      times.push_back(static_cast<int>(t.value * 30 / t.timescale));
      // Time and picture are collected apart, so a frame that carries the right time but shows
      // another frame's content is caught.
      pictures.push_back(tamrin::test::countedFrameOf(tamrin::test::BGRAPixels(sample->imageBuffer())));
    }
    EXPECT_EQ(reader->status(), AssetReaderStatus::completed);
    EXPECT_EQ(times, expected);
    EXPECT_EQ(pictures, expected);
  }
}

TEST(AssetReaderAudioMixOutput, ScaledSegmentsKeepExactLengthAndGainsApply) {
  auto asset = Asset::make(mediaFixture(MediaFixture::wavStereo));  // 0.5 s of a full-scale-ish sine
  auto source = asset->loadTracks(kCMMediaType_Audio).at(0);
  struct Case {
    const char* algorithm;
    float gain;
  } cases[] = {{AVAudioTimePitchAlgorithmSpectral, 1}, {AVAudioTimePitchAlgorithmVarispeed, 1}, {AVAudioTimePitchAlgorithmSpectral, 0}};
  for (const auto& c : cases) {
    auto composition = MutableComposition::make();
    auto track = composition->addMutableTrack(kCMMediaType_Audio, 0);
    track->insertTimeRange({kCMTimeZero, CMTimeMake(1, 2)}, source, CMTimeMake(1, 4));  // a quarter second of silence first
    // The half second at 0.25…0.75 s is stretched to 0.25…1.25 s. The whole is then 1.25 s, or
    // 60000 frames at 48 kHz.
    track->scaleTimeRange({CMTimeMake(1, 4), CMTimeMake(1, 2)}, CMTimeMake(1, 1));      // twice as slow
    auto mix = std::make_shared<AudioMix>();
    auto parameters = std::make_shared<AudioMixInputParameters>(track->trackID());
    parameters->setVolume(c.gain, kCMTimeZero);
    mix->inputParameters.push_back(parameters);
    auto reader = AssetReader::make(std::const_pointer_cast<const MutableComposition>(composition));
    auto output = AssetReaderAudioMixOutput::make(composition->tracks(kCMMediaType_Audio), {});
    output->audioMix = mix;
    output->audioTimePitchAlgorithm = c.algorithm;
    reader->addOutput(output);
    ASSERT_TRUE(reader->startReading());
    std::vector<float> pcm;
    CMTime next = kCMTimeZero;
    while (auto sample = output->copyNextSampleBuffer()) {
      // Each buffer must begin exactly where the one before ended, counted in samples, so gaps and
      // overlaps fail even if the total is right.
      EXPECT_EQ(sample->presentationTimeStamp(), next);
      next = CMTimeAdd(next, CMTimeMake(sample->numSamples(), 48000));
      const auto* f = reinterpret_cast<const float*>(sample->dataBuffer().data());
      pcm.insert(pcm.end(), f, f + sample->numSamples() * 2);
    }
    EXPECT_EQ(reader->status(), AssetReaderStatus::completed);
    ASSERT_EQ(pcm.size(), 2u * 60000);  // 1.25 s at 48 kHz, exactly
    // Takes seconds. The cast to whole frames comes before the doubling for stereo, so a window
    // starts on a left sample: 0.24 s is frame 11520, index 23040. The windows used stay clear of
    // the joint at 0.25 s and of the end, where the stretch may not be settled.
    auto rms = [&](double from, double to) {
      double sum = 0;
      const auto a = static_cast<std::size_t>(from * 48000) * 2, b = static_cast<std::size_t>(to * 48000) * 2;
      for (std::size_t i = a; i < b; ++i) sum += double(pcm[i]) * pcm[i];
      return std::sqrt(sum / double(b - a));
    };
    EXPECT_LT(rms(0, 0.24), 1e-6) << c.algorithm;  // the empty segment is silent
    if (c.gain == 0) {
      EXPECT_LT(rms(0.3, 1.2), 1e-6);
    } else {
      EXPECT_GT(rms(0.3, 1.2), 0.05) << c.algorithm;  // the stretched sine fills the second
    }
  }
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// What ffmpeg decodes from a file's first audio stream, as interleaved float at 48 kHz stereo.
std::vector<float> ffmpegDecodedAudio(const std::filesystem::path& file) {
  // The options fix the raw layout the mix is compared in: little-endian 32-bit floats, two
  // interleaved channels. The bytes are read straight into floats, which relies on a little-endian
  // machine.
  const std::string command = "ffmpeg -v error -i '" + file.string() + "' -map 0:a:0 -f f32le -ac 2 -ar 48000 -";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<float> samples;
  float buffer[4096];
  // fread counts whole floats and gives 0 at the end of the stream. If ffmpeg yields nothing the
  // vector stays empty, which the caller's size check turns into a failure.
  for (std::size_t n; (n = std::fread(buffer, sizeof(float), 4096, pipe.get())) > 0;) samples.insert(samples.end(), buffer, buffer + n);
  return samples;
}

TEST(AssetReaderAudioMixOutput, TheMixFromTheStartIsTheSourcesDecodeSampleForSample) {
  const auto& file = mediaFixture(MediaFixture::h264BFrames);  // AAC with its priming edited out
  auto asset = Asset::make(file);
  auto source = asset->loadTracks(kCMMediaType_Audio).at(0);
  auto composition = MutableComposition::make();
  auto track = composition->addMutableTrack(kCMMediaType_Audio, 0);
  track->insertTimeRange({kCMTimeZero, CMTimeMake(1, 1)}, source, kCMTimeZero);
  auto reader = AssetReader::make(std::const_pointer_cast<const MutableComposition>(composition));
  auto output = AssetReaderAudioMixOutput::make(composition->tracks(kCMMediaType_Audio), {});
  reader->addOutput(output);
  ASSERT_TRUE(reader->startReading());
  std::vector<float> mixed;
  while (auto sample = output->copyNextSampleBuffer()) {
    const auto* f = reinterpret_cast<const float*>(sample->dataBuffer().data());
    mixed.insert(mixed.end(), f, f + sample->numSamples() * 2);
  }
  ASSERT_EQ(mixed.size(), 2u * 48000);
  const auto expected = ffmpegDecodedAudio(file);
  // The decode covers the whole 2 s clip and the mix its first second, so it may be longer but not
  // shorter. Both are compared from index 0, so a shift by a single sample shows up.
  ASSERT_GE(expected.size(), mixed.size());
  int differing = 0;
  for (std::size_t i = 0; i < mixed.size(); ++i) {
    // The counter rises for each sample beyond the tolerance, but just the first five are reported
    // in detail, so a shifted mix does not print tens of thousands of lines.
    if (std::abs(mixed[i] - expected[i]) > 1e-6f && differing++ < 5)
      ADD_FAILURE() << "sample " << i / 2 << " channel " << i % 2 << ": " << mixed[i] << ", decoded " << expected[i];
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// The second clip's file is damaged after the composition is made: reading fails with the
// source's own error once its segment starts, after every frame before it.
TEST(AssetReaderVideoCompositionOutput, AnUnreadableSourceFailsWithItsErrorAfterTheFramesBeforeIt) {
  tamrin::test::TempDir dir("composition-damaged-source");
  const auto first = dir / "first.mp4", second = dir / "second.mp4";
  // Two copies, so that damaging the second touches neither the first clip nor the fixture other
  // tests use.
  std::filesystem::copy_file(mediaFixture(MediaFixture::h264BFrames), first);
  std::filesystem::copy_file(mediaFixture(MediaFixture::h264BFrames), second);
  auto assetA = Asset::make(first), assetB = Asset::make(second);
  auto composition = MutableComposition::make();
  auto track = composition->addMutableTrack(kCMMediaType_Video, 0);
  track->insertTimeRange(range(0, 10), assetA->loadTracks(kCMMediaType_Video).at(0), kCMTimeZero);
  track->insertTimeRange(range(0, 10), assetB->loadTracks(kCMMediaType_Video).at(0), CMTimeMake(10, 25));
  // The temporary stream closes at the end of the statement, so the new content is on disk before
  // reading starts. Doing this any earlier would make loading the track fail instead of reading
  // it.
  std::ofstream(second, std::ios::trunc) << "not a movie any more";

  std::atomic<int> active{0}, peak{0};
  const auto [reader, output] = compositionReader(
      composition,
      CustomVideoCompositorClass{"counting", [&] { return std::make_shared<CountingCompositor>(&active, &peak, -1); }},
      range(0, 20));
  ASSERT_TRUE(reader->startReading());
  std::vector<CMTime> times;
  while (auto sample = output->copyNextSampleBuffer()) times.push_back(sample->presentationTimeStamp());
  EXPECT_EQ(reader->status(), AssetReaderStatus::failed);
  ASSERT_TRUE(reader->error());
  // The kind must not be the general decoding one, which would hide what went wrong with the file.
  EXPECT_NE(reader->error()->kind(), MediaError::Kind::decodeFailed) << reader->error()->what();
  ASSERT_EQ(times.size(), 10u);
  for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], CMTimeMake(std::int64_t(i), 25));
}

}  // namespace
}  // namespace platform
