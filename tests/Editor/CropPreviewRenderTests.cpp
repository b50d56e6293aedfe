/*
 * Renders single frames of a one-clip project to check that suspending a clip's crop shows its
 * cut-away border and that ending the suspension hides it again. The fixture's editor state
 * supplies the project and the suspension, the builder turns both into a composition, and an asset
 * reader draws it into pixels to sample. The composition is built once, while the suspension is
 * on, and drawn twice.
 */
#include "Editor/GeometryFixture.h"
#include "Engine/Composition/CompositionBuilder.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/SampleBuffer.h"
#include "Support/BGRAPixels.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin::test {
namespace {

using CropPreviewRenderTest = GeometryFixture;

// One composed frame of a build at `t`, as BGRA.
std::shared_ptr<platform::PixelBuffer> frameAt(const BuiltComposition& built, const platform::CMTime& t) {
  auto reader = platform::AssetReader::make(std::const_pointer_cast<const platform::MutableComposition>(built.composition()));
  auto output = platform::AssetReaderVideoCompositionOutput::make(
      built.composition()->tracks(platform::kCMMediaType_Video), {platform::kCVPixelFormatType_32BGRA, {}, {}, {}});
  output->videoComposition = built.videoComposition();
  reader->addOutput(output);
  // A tenth of a second is one frame at the clip's 10 fps, so a single copy from the output is
  // enough.
  reader->setTimeRange(platform::CMTimeRange{t, platform::CMTimeMake(1, 10)});
  EXPECT_TRUE(reader->startReading());
  const auto sample = output->copyNextSampleBuffer();
  // A failed read is recorded here without stopping, and the caller gets null, which it must check
  // before reading pixels.
  EXPECT_TRUE(sample) << (reader->error() ? reader->error()->what() : "");
  return sample ? sample->imageBuffer() : nullptr;
}

// The wide thresholds leave room for colour shifts from lossy encoding, yet no pixel can pass both
// tests.
bool reddish(const BGRAPixels::Pixel& p) { return p.r > 150 && p.b < 100; }
bool bluish(const BGRAPixels::Pixel& p) { return p.b > 150 && p.r < 100; }

TEST_F(CropPreviewRenderTest, TheSuspendedClipIsDrawnWithTheBorderItsCropCutsAway) {
  // A red frame a tenth of the picture wide around a blue middle.
  TempDir dir;
  const auto file = dir.path() / "framed.mp4";
  runCommand(
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=red:size=320x180:rate=10 -t 1 "
      "-vf drawbox=x=32:y=18:w=256:h=144:color=blue:t=fill -c:v libx264 -preset ultrafast -pix_fmt yuv420p '" +
      file.string() + "'");
  auto clip = clipAt(sec(0), sec(1));
  clip.source = MediaReference(std::nullopt, file.string());
  clip.sourceNaturalSize = CodableCGSize(320, 180);
  clip.transform().fitMode = ClipTransform::FitMode::stretch;
  for (auto edge : {ClipTransform::CropEdge::left, ClipTransform::CropEdge::right, ClipTransform::CropEdge::top,
                    ClipTransform::CropEdge::bottom}) {
    // The border is 32 by 18 pixels; cropping 0.15 removes 48 and 27, so only blue remains and,
    // stretched, reaches the corner.
    ClipTransform::field(clip.transform(), edge) = 0.15;
  }
  state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {clip})}));
  state->setSelectedClipID(clip.id);
  state->setClipTab(ClipTab::frame);
  playheadAt(platform::CMTimeMake(1, 2));
  ASSERT_TRUE(state->setCropPreviewSuspension(clip.id));

  const auto suspension = state->playback().cropSuspension();
  const auto built = platform::syncWait(CompositionBuilder::build(state->project(), false, std::nullopt, suspension));
  const auto shown = frameAt(built, platform::CMTimeMake(1, 2));
  ASSERT_TRUE(shown);
  const BGRAPixels uncropped(shown);
  EXPECT_TRUE(reddish(uncropped.at(2, 2)));
  EXPECT_TRUE(bluish(uncropped.at(uncropped.width() / 2, uncropped.height() / 2)));

  // The same composition once the preview ends: the crop is back.
  ASSERT_TRUE(state->setCropPreviewSuspension(std::nullopt));
  // Nothing is rebuilt here, so the corner turns blue only if drawing consults the suspension's
  // current state, not its value at build time.
  const auto cropped = frameAt(built, platform::CMTimeMake(1, 2));
  ASSERT_TRUE(cropped);
  EXPECT_TRUE(bluish(BGRAPixels(cropped).at(2, 2)));
}

}  // namespace
}  // namespace tamrin::test
