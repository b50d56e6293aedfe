// Reading a composition backwards as the player does: windows of ranges going down, each read
// forwards, over a source with a single key frame, so every frame shown comes from frames the
// backward caches decoded ahead. Frame n's luma names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/MutableComposition.h"
#include "Support/BGRAPixels.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace platform {
namespace {

constexpr int kFrames = 110;
constexpr int kWidth = 320, kHeight = 240;

std::int64_t gridIndexOf(const CMTime& time) {
  return CMTimeConvertScale(time, 30, CMTimeRoundingMethod::RoundHalfAwayFromZero).value;
}

int frameIndexOf(const tamrin::test::BGRAPixels::Pixel& pixel) {
  return static_cast<int>(std::lround((pixel.g - 16) / 2.0));
}

// Gives the first track's picture and notes, for each time, the frame every track showed.
class NamingCompositor : public CustomVideoCompositor {
 public:
  struct Seen {
    std::mutex mutex;
    std::map<std::int64_t, std::set<int>> framesAt;  // by grid index: the frames the tracks showed
  };
  explicit NamingCompositor(Seen* seen) : seen_(seen) {}
  PixelBufferAttributes sourcePixelBufferAttributes() const override { return {kCVPixelFormatType_32BGRA, {}, {}, {}}; }
  PixelBufferAttributes requiredPixelBufferAttributesForRenderContext() const override {
    return {kCVPixelFormatType_32BGRA, {}, {}, {}};
  }
  void startRequest(std::shared_ptr<AsynchronousVideoCompositionRequest> request) override {
    std::set<int> frames;
    for (const std::int32_t id : request->sourceTrackIDs())
      frames.insert(frameIndexOf(tamrin::test::BGRAPixels(request->sourceFrameByTrackID(id)).at(kWidth / 2, kHeight / 2)));
    {
      std::lock_guard lock(seen_->mutex);
      seen_->framesAt[gridIndexOf(request->compositionTime())].insert(frames.begin(), frames.end());
    }
    request->finishWithComposedVideoFrame(request->sourceFrameByTrackID(request->sourceTrackIDs().front()));
  }

 private:
  Seen* seen_;
};

// One key frame and B-frames after it, 320×240; frame n a grey of 16 + 2·(n mod 120).
std::filesystem::path singleKeyFrameClipAt(int rate, int seconds) {
  static const tamrin::test::TempDir dir("tamrin-reverse-reading");
  const auto path = dir / ("clip-" + std::to_string(rate) + ".mp4");
  if (!std::filesystem::exists(path))
    tamrin::test::runCommand("ffmpeg -v error -y -f lavfi -i \"nullsrc=s=" + std::to_string(kWidth) + "x" +
                             std::to_string(kHeight) + ":r=" + std::to_string(rate) + ":d=" + std::to_string(seconds) +
                             ",format=gray,geq=lum='16+2*mod(N\\,120)'\" -c:v libx264 -qp 0 "
                             "-g 1000 -x264-params bframes=3:b-adapt=0:scenecut=0 -pix_fmt yuv420p '" + path.string() + "'");
  return path;
}

// 4 s at 30 fps.
const std::filesystem::path& singleKeyFrameClip() {
  static const std::filesystem::path file = singleKeyFrameClipAt(30, 4);
  return file;
}

// A reader of `tracks` composition tracks each showing the whole source, on a 30 fps grid read
// backwards through zero, composed by a NamingCompositor noting into `seen`.
struct BackwardReader {
  std::shared_ptr<AssetReader> reader;
  std::shared_ptr<AssetReaderVideoCompositionOutput> output;
};
BackwardReader backwardReader(const std::shared_ptr<AssetTrack>& source, int tracks, int frames, std::size_t budget,
                              NamingCompositor::Seen& seen) {
  auto composition = MutableComposition::make();
  for (int n = 0; n < tracks; ++n)
    composition->addMutableTrack(kCMMediaType_Video, 0)
        ->insertTimeRange(CMTimeRangeMake(kCMTimeZero, CMTimeMake(frames, 30)), source, kCMTimeZero);
  auto video = std::make_shared<VideoComposition>();
  video->customVideoCompositorClass =
      CustomVideoCompositorClass{"naming", [&seen] { return std::make_shared<NamingCompositor>(&seen); }};
  video->frameDuration = CMTimeMake(1, 30);
  video->renderSize = CGSize{kWidth, kHeight};
  auto instruction = std::make_shared<VideoCompositionInstruction>();
  instruction->timeRange = CMTimeRangeMake(kCMTimeZero, CMTimeMake(frames, 30));
  video->instructions.push_back(instruction);
  BackwardReader made{AssetReader::make(std::const_pointer_cast<const MutableComposition>(composition)),
                      AssetReaderVideoCompositionOutput::make(composition->tracks(kCMMediaType_Video),
                                                              {kCVPixelFormatType_32BGRA, {}, {}, {}})};
  made.output->videoComposition = video;
  made.output->supportsRandomAccess = true;
  made.output->readsBackwardsThrough = kCMTimeZero;
  made.output->reverseSourceBudgetBytes = budget;
  made.reader->addOutput(made.output);
  return made;
}

// Starts `made` at the last of `frames` frames.
void startAtTheLast(const BackwardReader& made, std::int64_t frames) {
  made.reader->setTimeRange({CMTimeMake(frames - 1, 30), CMTimeMake(1, 30)});
  ASSERT_TRUE(made.reader->startReading());
}

// Reads on to the end of the ranges `made` reads now, adding each frame's grid index to `read`.
void readOn(const BackwardReader& made, std::vector<std::int64_t>& read) {
  while (auto sample = made.output->copyNextSampleBuffer()) read.push_back(gridIndexOf(sample->presentationTimeStamp()));
}

// Backwards from the last frame in windows of at most `window` frames (fewer where the budget
// asks), each set of ranges `skip` frames below the last as a reader behind its clock jumps;
// every track shows the same source. The frames shown, window by window.
struct Case {
  int tracks;
  double budgetFrames;  // the budget, in frames of the source as decoded
  int window, skip;
};

TEST(ReverseReading, EveryFrameShownIsItsOwnDecodedOnceAheadWithinOneBudgetForAllTracks) {
  const auto asset = Asset::make(singleKeyFrameClip());
  const auto source = asset->loadTracks(kCMMediaType_Video).at(0);
  const CMTime frame = CMTimeMake(1, 30);
  for (const Case c : {Case{1, 40, 6, 0}, Case{1, 8, 6, 3}, Case{4, 24, 6, 2}, Case{3, 2, 4, 5}}) {
    SCOPED_TRACE(testing::Message() << c.tracks << " tracks, budget " << c.budgetFrames << ", skip " << c.skip);
    NamingCompositor::Seen seen;
    // 4:2:0 as decoded, with the decoder's padding.
    const BackwardReader made = backwardReader(
        source, c.tracks, kFrames, static_cast<std::size_t>(c.budgetFrames * kWidth * kHeight * 1.5 * 1.1), seen);
    const auto reader = made.reader;
    const auto output = made.output;
    reader->setTimeRange({CMTimeMake(kFrames - 1, 30), frame});
    ASSERT_TRUE(reader->startReading());

    std::vector<std::int64_t> read, expected;
    const auto readAll = [&] {
      while (auto sample = output->copyNextSampleBuffer())
        read.push_back(gridIndexOf(sample->presentationTimeStamp()));
    };
    readAll();
    expected.push_back(kFrames - 1);
    for (std::int64_t next = kFrames - 2 - c.skip; next >= 0; ) {
      const std::int64_t fits = output->reverseFramesPerRead();
      const std::int64_t span = fits > 0 ? std::min<std::int64_t>(c.window, fits) : c.window;
      const std::int64_t bottom = std::max<std::int64_t>(next - span + 1, 0);
      output->resetForReadingTimeRanges({{CMTimeMake(bottom, 30), CMTimeMake(next - bottom + 1, 30)}});
      readAll();
      ASSERT_NE(reader->status(), AssetReaderStatus::failed) << reader->error()->what();
      for (std::int64_t k = bottom; k <= next; ++k) expected.push_back(k);
      next = bottom - 1 - c.skip;
    }
    EXPECT_EQ(read, expected);
    std::lock_guard lock(seen.mutex);
    for (const std::int64_t k : expected) EXPECT_EQ(seen.framesAt[k], std::set<int>{static_cast<int>(k)}) << k;
    // Every frame came from the caches, each decoded ahead once, all within the one budget.
    EXPECT_EQ(output->sourceSeeks(), 0);
    const auto accounting = output->reverseSourceAccounting();
    EXPECT_EQ(accounting.framesDecodedTwice, 0);
    EXPECT_GT(accounting.mostHeldBytes, 0u);
    // A budget smaller than a frame a track still lets each track hold one (with the decoder's
    // padding, under half as much again).
    const auto oneEach = static_cast<std::size_t>(c.tracks * kWidth * kHeight * 1.5 * 1.5);
    EXPECT_LE(accounting.mostHeldBytes, std::max(accounting.budgetBytes, oneEach));
  }
}

// A run that starts where a clock stopped, between two grid times: its first frame is the one
// shown there, from the caches where the grid time below shows it too (a 30 fps source), read
// the ordinary way where a frame lies between the two (60 fps); the grid below as ever.
TEST(ReverseReading, AStartBetweenGridTimesShowsItsOwnFrameDecodedOnceWhereTheGridTimeBelowShowsIt) {
  struct StartCase {
    int rate;
    std::int64_t seeks;
  };
  for (const StartCase c : {StartCase{30, 0}, StartCase{60, 1}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " fps");
    const auto asset = Asset::make(singleKeyFrameClipAt(c.rate, 4));
    const auto source = asset->loadTracks(kCMMediaType_Video).at(0);
    const auto named = [&](double step) { return static_cast<int>(static_cast<std::int64_t>(step * c.rate / 30) % 120); };
    NamingCompositor::Seen seen;
    const BackwardReader made = backwardReader(source, 1, 100, std::size_t(32) << 20, seen);
    const auto reader = made.reader;
    const auto output = made.output;
    // 98.6 grid steps, noted under grid index 99; the ranges below start at 97, as a backward
    // run reads on from the grid time below its first frame.
    reader->setTimeRange({CMTimeMake(493, 150), CMTimeMake(1, 30)});
    ASSERT_TRUE(reader->startReading());
    while (output->copyNextSampleBuffer()) {
    }
    for (std::int64_t next = 97; next >= 0; next -= 10) {
      const std::int64_t bottom = std::max<std::int64_t>(next - 9, 0);
      output->resetForReadingTimeRanges({{CMTimeMake(bottom, 30), CMTimeMake(next - bottom + 1, 30)}});
      while (output->copyNextSampleBuffer()) {
      }
      ASSERT_NE(reader->status(), AssetReaderStatus::failed) << reader->error()->what();
    }
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.framesAt[99], std::set<int>{named(98.6)});
    for (std::int64_t k = 0; k <= 97; ++k)
      EXPECT_EQ(seen.framesAt[k], std::set<int>{named(static_cast<double>(k))}) << k;
    EXPECT_EQ(output->sourceSeeks(), c.seeks);
  }
}

// Key frames 100 apart, B-frames between, 320×240 at 30 fps: 360 frames.
const std::filesystem::path& keyFramesHundredApartClip() {
  return tamrin::test::testPatternClip(kWidth, kHeight, 12,
                                       "-c:v libx264 -g 100 -keyint_min 100 -sc_threshold 0 -x264-params bframes=3:b-adapt=0");
}

// Windows that end where the frames of their top are decoded from: once the decoding ahead has
// come to a window's top, what it names is that top's key frame, and windows cut there are each
// read from one pass, every frame decoded once.
TEST(ReverseReading, TheTimeAWindowsTopIsDecodedFromIsItsKeyFrame) {
  const auto asset = Asset::make(keyFramesHundredApartClip());
  const auto source = asset->loadTracks(kCMMediaType_Video).at(0);
  constexpr std::int64_t frames = 360, keyInterval = 100;
  NamingCompositor::Seen seen;
  const BackwardReader made = backwardReader(source, 1, frames, std::size_t(160) * kWidth * kHeight * 2, seen);
  const auto reader = made.reader;
  const auto output = made.output;
  ASSERT_NO_FATAL_FAILURE(startAtTheLast(made, frames));
  std::vector<std::int64_t> read;
  const auto readAll = [&] { readOn(made, read); };
  readAll();
  int named = 0;
  for (std::int64_t next = frames - 2; next >= 0;) {
    std::int64_t bottom = std::max<std::int64_t>(next - 5, 0);
    if (const auto from = output->reverseDecodedInOnePassFrom(CMTimeMake(next, 30))) {
      ++named;
      EXPECT_EQ(gridIndexOf(*from), next / keyInterval * keyInterval) << "below " << next;
      bottom = std::max(bottom, gridIndexOf(*from));
    }
    output->resetForReadingTimeRanges({{CMTimeMake(bottom, 30), CMTimeMake(next - bottom + 1, 30)}});
    readAll();
    ASSERT_NE(reader->status(), AssetReaderStatus::failed) << reader->error()->what();
    next = bottom - 1;
  }
  // The frame below the first is read from the pass that gave the first.
  EXPECT_GE(named, 1);
  std::vector<std::int64_t> expected;
  for (std::int64_t k = frames - 1; k >= 0; --k) expected.push_back(k);
  std::vector<std::int64_t> descending = read;
  std::sort(descending.rbegin(), descending.rend());
  EXPECT_EQ(descending, expected);
  EXPECT_EQ(output->sourceSeeks(), 0);
  EXPECT_EQ(output->reverseSourceAccounting().framesDecodedTwice, 0);
}

// Key frames a second apart. Where pictures are no larger than 1080p, decoding from the key
// frame again for each window costs little, and the track is read the ordinary way. Larger ones
// (a phone's 4K in a project of its size) are decoded once ahead and kept, although drawn at
// their own size, and so are those of a source at a high frame rate (a phone's slow motion),
// whose second between key frames holds many times the frames.
TEST(ReverseReading, NearKeyFramesAreReadAgainUpTo1080pAndKeptForLargerPicturesOrHighFrameRates) {
  struct Row {
    int width, height, rate;
    bool kept;
  };
  static const tamrin::test::TempDir dir("tamrin-reverse-reading-sizes");
  for (const Row row : {Row{kWidth, kHeight, 30, false}, Row{2048, 1088, 30, true}, Row{kWidth, kHeight, 240, true}}) {
    SCOPED_TRACE(testing::Message() << row.width << "x" << row.height << " at " << row.rate << " fps");
    const std::string rate = std::to_string(row.rate);
    const auto path = dir / ("clip-" + std::to_string(row.width) + "-" + rate + ".mp4");
    // Each frame of the 30 fps grid one grey (at a higher rate, the source frames within it
    // alike), made small and scaled up without blending.
    tamrin::test::runCommand("ffmpeg -v error -y -f lavfi -i \"nullsrc=s=64x48:r=" + rate + ":d=2,format=gray,"
                             "geq=lum='16+2*floor(N/" + std::to_string(row.rate / 30) + ")',scale=" +
                             std::to_string(row.width) + ":" + std::to_string(row.height) +
                             ":flags=neighbor\" -c:v libx264 -preset ultrafast -qp 0 -g " + rate + " -keyint_min " +
                             rate + " -sc_threshold 0 -pix_fmt yuv420p '" + path.string() + "'");
    const auto asset = Asset::make(path);
    const auto source = asset->loadTracks(kCMMediaType_Video).at(0);
    constexpr std::int64_t frames = 60;
    NamingCompositor::Seen seen;
    const auto budget = static_cast<std::size_t>(20 * row.width * row.height * 1.5 * 1.1);
    const BackwardReader made = backwardReader(source, 1, frames, budget, seen);
    const auto output = made.output;
    ASSERT_NO_FATAL_FAILURE(startAtTheLast(made, frames));
    std::vector<std::int64_t> read;
    readOn(made, read);
    for (std::int64_t next = frames - 2; next >= 0;) {
      const std::int64_t bottom = std::max<std::int64_t>(next - 5, 0);
      output->resetForReadingTimeRanges({{CMTimeMake(bottom, 30), CMTimeMake(next - bottom + 1, 30)}});
      readOn(made, read);
      ASSERT_NE(made.reader->status(), AssetReaderStatus::failed) << made.reader->error()->what();
      next = bottom - 1;
    }
    std::sort(read.rbegin(), read.rend());
    std::vector<std::int64_t> expected;
    for (std::int64_t k = frames - 1; k >= 0; --k) expected.push_back(k);
    EXPECT_EQ(read, expected);
    {
      std::lock_guard lock(seen.mutex);
      for (const std::int64_t k : expected) EXPECT_EQ(seen.framesAt[k], std::set<int>{static_cast<int>(k)}) << k;
    }
    EXPECT_EQ(output->sourceSeeks() == 0, row.kept) << output->sourceSeeks() << " seeks";
    EXPECT_EQ(output->reverseSourceAccounting().mostHeldBytes > 0, row.kept);
  }
}

}  // namespace
}  // namespace platform
