#include <cmath>
#include <cstdint>
#include <vector>

#include "ComposedFrames.h"
#include "EditorFixture.h"
#include "Engine/Analysis/ShakyClip.h"
#include "Platform/Vision/TranslationalImageRegistration.h"

namespace tamrin::test {
namespace {

// How far the composed picture moves from each frame to the next, in analysed pixels, over
// `frames` frames from 0; the pair across `skip` (a cut) is left out.
double motionOfComposedFrames(const VideoProject& project, int frames, int skip) {
  const auto built = platform::syncWait(CompositionBuilder::build(project, false, std::nullopt));
  double motion = 0;
  std::optional<platform::RegistrationFrame> previous;
  const int read = forEachComposedFrame(
      built, platform::CMTimeRange{platform::kCMTimeZero, platform::CMTimeMake(frames, shakyFps)},
      [&](int k, const platform::PixelBuffer& picture) {
        auto frame = platform::RegistrationFrame::make(picture, 480);
        if (previous && k != skip) {
          const auto shift = platform::registerTranslation(*previous, frame);
          EXPECT_TRUE(shift) << k;
          if (shift) motion += std::hypot(shift->tx, shift->ty);
        }
        previous = std::move(frame);
      });
  EXPECT_EQ(read, frames);
  return motion;
}

// The controller stores a tripod result measured on the real shaky clip; frames the compositor
// draws with it hardly move, where the source's shake.
TEST_F(EditorFixture, ATripodResultHoldsTheComposedPictureStill) {
  const auto& file = shaky().clip;
  VideoClip clip(platform::UUID::random(), MediaReference::make(file), platform::kCMTimeZero,
                 platform::CMTimeMake(2 * shotFrames, shakyFps), platform::kCMTimeZero);
  clip.sourceNaturalSize = CodableCGSize(1280, 720);
  VideoProject project = projectWith({trackOf(VideoTrack::Kind::video, {clip})}, shakyFps);
  project.setRenderWidth(640);
  project.setRenderHeight(360);
  state->setProject(project);
  state->setSelectedClipID(clip.id);

  state->stabilization.setStabilizationTripod(true);
  EXPECT_FALSE(state->stabilization.isStabilizing.value()) << "without a result the choice alone changes";
  state->stabilization.analyzeStabilization();
  ASSERT_TRUE(actor.runUntil([&] { return !state->stabilization.isStabilizing.value(); }, std::chrono::minutes(3)));
  ASSERT_FALSE(state->lastError()) << state->lastError()->message;
  const auto stored = state->project().tracks[0].clips.begin()->stabilization();
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->tripod);
  EXPECT_TRUE(stored->enabled);

  const int frames = 2 * shotFrames;
  const double steadied = motionOfComposedFrames(state->project(), frames, shotFrames);
  const double source = motionOfComposedFrames(project, frames, shotFrames);
  RecordProperty("motionRatio", std::to_string(steadied / source));
  ASSERT_GT(source, 100) << "the source must shake";
  EXPECT_LE(steadied, 0.2 * source) << steadied << " of " << source;
}

// Every composed frame of a project over `frames` frames from 0, row by row as BGRA bytes.
std::vector<std::vector<std::uint8_t>> composedFrames(const VideoProject& project, int frames) {
  const auto built = platform::syncWait(CompositionBuilder::build(project, false, std::nullopt));
  std::vector<std::vector<std::uint8_t>> pictures;
  const auto range = platform::CMTimeRange{platform::kCMTimeZero, platform::CMTimeMake(frames, shakyFps)};
  forEachComposedFrame(built, range, [&](int, const platform::PixelBuffer& picture) {
    auto& bytes = pictures.emplace_back();
    const std::size_t row = static_cast<std::size_t>(picture.width()) * 4;
    for (int y = 0; y < picture.height(); ++y) {
      const auto* line = picture.baseAddress() + static_cast<std::size_t>(y) * picture.bytesPerRow();
      bytes.insert(bytes.end(), line, line + row);
    }
  });
  return pictures;
}

// The real shaky clip analysed and cut on beats: each piece keeps only the keys it reads, and the
// reel composes, frame for frame, what it composed when each piece held the whole analysis.
TEST_F(EditorFixture, BeatCutsOfAnAnalysedClipComposeTheFramesTheWholeAnalysisDid) {
  const int frames = 2 * shotFrames;
  VideoClip clip(platform::UUID::random(), MediaReference::make(shaky().clip), platform::kCMTimeZero,
                 platform::CMTimeMake(frames, shakyFps), platform::kCMTimeZero);
  clip.sourceNaturalSize = CodableCGSize(1280, 720);
  VideoProject project = projectWith({trackOf(VideoTrack::Kind::video, {clip})}, shakyFps);
  project.setRenderWidth(640);
  project.setRenderHeight(360);
  project.beatGrid = BeatGrid(100, platform::kCMTimeZero, 4);
  state->setProject(project);
  state->setSelectedClipID(clip.id);
  state->stabilization.analyzeStabilization();
  ASSERT_TRUE(actor.runUntil([&] { return !state->stabilization.isStabilizing.value(); }, std::chrono::minutes(3)));
  ASSERT_FALSE(state->lastError()) << state->lastError()->message;
  const ClipStabilization whole = *state->project().tracks[0].clips.begin()->stabilization();

  state->cutOnBeats(false);
  const VideoProject cut = state->project();
  ASSERT_EQ(cut.tracks[0].clips.size(), 7u);
  VideoProject wholeInEach = cut;
  std::size_t kept = 0;
  for (auto& piece : wholeInEach.tracks[0].clips) {
    kept += piece.stabilization()->correction.count();
    piece.stabilization() = whole;
  }
  // Each of the six cuts leaves at most three keys on both pieces: the one at the cut and those
  // either side of it.
  EXPECT_LE(kept, whole.correction.count() + 6 * 3);
  const auto pictures = composedFrames(cut, frames);
  ASSERT_EQ(pictures.size(), static_cast<std::size_t>(frames));
  EXPECT_TRUE(pictures == composedFrames(wholeInEach, frames));
  VideoProject unstabilized = cut;
  for (auto& piece : unstabilized.tracks[0].clips) piece.stabilization().reset();
  EXPECT_FALSE(pictures == composedFrames(unstabilized, frames)) << "the comparison must see the correction";
}

}  // namespace
}  // namespace tamrin::test
