#include <cmath>
#include <functional>

#include "ComposedFrames.h"
#include "EditorFixture.h"
#include "Engine/Compositor/ViziVideoCompositor.h"
#include "Engine/Tracking/MovingSquareClip.h"
#include "Platform/Media/Asset.h"
// The title is drawn for the composition: text needs the GUI application.
#include "Support/GuiApplication.h"

namespace tamrin::test {
namespace {

using platform::CMTimeMake;

// A title over the clip from 0.5 s for 1 s, and its target chosen on the real anchor frame.
class PinOnRealMedia : public EditorFixture {
 protected:
  // True once the anchor is decoded and shown.
  bool chooseOnRealAnchor(VideoProject project) {
    titleID = platform::UUID::random();
    project.titles.emplace_back(titleID, "Follow", CMTimeMake(1, 2), sec(1));
    state->setProject(project);
    state->pinTarget.chooseTarget(titleID);
    const bool settled = actor.runUntil([&] {
      const auto& s = state->pinTarget.session.value();
      return !s || s->phase == TitlePinTargetController::Phase::roiSelection;
    });
    return settled && state->pinTarget.session.value();
  }
  platform::UUID titleID;
};

// A textured square moving on a known path under a title: choosing the target decodes the real
// anchor frame, a drag around the square becomes its region, and the real tracker writes a pin
// that follows the square.
TEST_F(PinOnRealMedia, APinChosenOnTheRealAnchorFollowsTheSquare) {
  MovingSquareClip square;
  square.width = 640;
  square.height = 360;
  square.side = 64;
  square.x0 = 80;
  square.vx = 160;
  square.y0 = 140;
  square.ay = 80;
  const auto& file = square.file();

  VideoClip clip(platform::UUID::random(), MediaReference::make(file), platform::kCMTimeZero, sec(2), sec(0));
  VideoProject project = projectWith({trackOf(VideoTrack::Kind::video, {clip})});
  project.setRenderWidth(640);
  project.setRenderHeight(360);
  ASSERT_TRUE(chooseOnRealAnchor(project)) << (state->lastError() ? state->lastError()->message : "");
  const auto& session = *state->pinTarget.session.value();
  ASSERT_TRUE(session.anchor);
  const double anchor = session.anchor->sourcePTS.seconds();
  EXPECT_NEAR(anchor, 0.5, 1.0 / 30);
  EXPECT_EQ(session.anchor->rawWidth, 640);
  ASSERT_TRUE(session.displayImage);
  EXPECT_EQ(session.displayImage->width(), 640);
  EXPECT_EQ(session.expectedPausedTime, session.anchor->sourcePTS);

  // The square on the canvas at the anchor (the canvas, like the frame, has y up), dragged as a
  // person would, with a rim of the colour bars behind it.
  const auto box = square.box(anchor);
  const double x = box.x * 640, w = box.width * 640, h = box.height * 360;
  const double y = box.y * 360;
  state->pinTarget.commitDrag(platform::CGRectMake(x - 6, y - 6, w + 12, h + 12));
  ASSERT_TRUE(state->pinTarget.effectiveROI.value());
  const auto roi = state->pinTarget.effectiveROI.value()->roi;
  EXPECT_NEAR(roi.x + roi.width / 2, box.x + box.width / 2, 0.01);
  EXPECT_NEAR(roi.y + roi.height / 2, box.y + box.height / 2, 0.01);

  state->pinTarget.analyze();
  ASSERT_TRUE(state->tracking.isTracking.value());
  ASSERT_TRUE(actor.runUntil([&] { return !state->tracking.isTracking.value(); }));
  ASSERT_FALSE(state->lastError()) << state->lastError()->message;
  const auto pin = state->title(titleID)->pin;
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->clipID(), clip.id);
  EXPECT_EQ(pin->fingerprint().sourceIdentity, *DefaultTrackingSourceIdentityProvider().identity(file));

  // The tracked offset follows the square's own movement, in the frame's unit square.
  double error = 0;
  int samples = 0;
  for (double t = anchor + 0.1; t < 1.9; t += 0.1) {
    const auto offset = pin->path().offsets().sample(CMTimeMake(static_cast<std::int64_t>(std::lround(t * 600)), 600));
    ASSERT_TRUE(offset);
    const auto now = square.box(t);
    error += std::hypot(offset->dx - (now.x - box.x), offset->dy - (now.y - box.y));
    ++samples;
  }
  EXPECT_LT(error / samples, 0.006) << "mean distance in frame widths";
}

// The mean difference of two BGRA pictures of one size over their colour channels, 0…1.
double meanDifference(const platform::PixelBuffer& a, const platform::PixelBuffer& b) {
  EXPECT_EQ(a.width(), b.width());
  EXPECT_EQ(a.height(), b.height());
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const std::uint8_t* p = a.baseAddress() + y * a.bytesPerRow();
    const std::uint8_t* q = b.baseAddress() + y * b.bytesPerRow();
    for (int x = 0; x < a.width() * 4; ++x) {
      if (x % 4 != 3) sum += std::abs(int(p[x]) - int(q[x]));
    }
  }
  return sum / (3.0 * a.width() * a.height() * 255);
}

// The mean of a BGRA picture's colour channels, 0…1.
double brightness(const platform::PixelBuffer& picture) {
  double sum = 0;
  for (int y = 0; y < picture.height(); ++y) {
    const std::uint8_t* p = picture.baseAddress() + y * picture.bytesPerRow();
    for (int x = 0; x < picture.width() * 4; ++x) {
      if (x % 4 != 3) sum += p[x];
    }
  }
  return sum / (3.0 * picture.width() * picture.height() * 255);
}

// The same on a portrait project: a landscape clip fitted into a 1080 × 1920 picture, and a clip
// whose track matrix turns it upright to fill that picture (as ffmpeg's rotate option writes it, with
// no translation of its own). The anchor is shown as the compositor draws the clip, and the title,
// as the compositor moves it, follows the square on the canvas.
TEST_F(PinOnRealMedia, APinOnAPortraitProjectFollowsTheSquareInTheRenderedPicture) {
  constexpr double renderWidth = 1080, renderHeight = 1920;
  struct Case {
    const char* name;
    bool rotated;
    // A point of the stored frame (fractions, y up) on the canvas (pixels, y up).
    std::function<platform::CGPoint(double, double)> toCanvas;
  };
  const double shownHeight = 1080 * renderWidth / 1920, bottom = (renderHeight - shownHeight) / 2;
  const Case cases[] = {
      // The clip fills the width; its picture sits in the middle of the height.
      {"fitted landscape", false, [&](double x, double y) { return platform::CGPoint{x * renderWidth, bottom + y * shownHeight}; }},
      // A quarter turn anticlockwise: the stored top edge is the canvas's left edge.
      {"turned upright", true, [&](double x, double y) { return platform::CGPoint{(1 - y) * renderWidth, x * renderHeight}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MovingSquareClip square;  // 1920 × 1080, a 120 px square
    square.rotated = c.rotated;
    const auto& file = square.file();
    VideoClip clip(platform::UUID::random(), MediaReference::make(file), platform::kCMTimeZero, sec(2), sec(0));
    clip.sourceNaturalSize = CodableCGSize(1920, 1080);
    const auto preferred = platform::Asset::make(file)->loadTracks(platform::kCMMediaType_Video).at(0)->preferredTransform();
    if (!preferred.isIdentity()) clip.sourceTransform = CodableCGAffineTransform(preferred);
    const platform::CGSize upright = c.rotated ? platform::CGSize{1080, 1920} : platform::CGSize{1920, 1080};
    ASSERT_EQ(clip.displaySize(), upright);
    clip.transform().fitMode = ClipTransform::FitMode::fit;
    VideoProject project = projectWith({trackOf(VideoTrack::Kind::video, {clip})});
    project.setRenderWidth(1080);
    project.setRenderHeight(1920);
    const VideoProject ungraded = project;
    ASSERT_TRUE(chooseOnRealAnchor(project)) << (state->lastError() ? state->lastError()->message : "");
    const auto session = *state->pinTarget.session.value();
    ASSERT_TRUE(session.anchor && session.displayImage);
    const platform::CMTime anchorTime = session.anchor->sourcePTS;
    const double anchor = anchorTime.seconds();

    // The shown anchor is the compositor's picture of the clip at that moment.
    const auto built = platform::syncWait(CompositionBuilder::build(ungraded, false, std::nullopt));
    std::optional<double> difference;
    double shown = 0;
    const auto box = square.box(anchor);
    const auto low = c.toCanvas(box.x, box.y), high = c.toCanvas(box.x + box.width, box.y + box.height);
    forEachComposedFrame(built, platform::CMTimeRange{anchorTime, CMTimeMake(1, 60)},
                         [&](int k, const platform::PixelBuffer& frame) {
                           if (k != 0) return;
                           difference = meanDifference(*session.displayImage, frame);
                           shown = brightness(frame);
                         });
    ASSERT_TRUE(difference);
    RecordProperty(std::string("anchorDifference ") + c.name, std::to_string(*difference));
    EXPECT_LE(*difference, 0.02);
    EXPECT_GT(shown, 0.1) << "the picture is drawn at all";

    state->pinTarget.commitDrag(platform::CGRectMake(std::min(low.x, high.x), std::min(low.y, high.y),
                                                     std::abs(high.x - low.x), std::abs(high.y - low.y)));
    ASSERT_TRUE(state->pinTarget.effectiveROI.value()) << "the drag is refused";
    const auto roi = state->pinTarget.effectiveROI.value()->roi;
    EXPECT_NEAR(roi.x + roi.width / 2, box.x + box.width / 2, 0.01);
    EXPECT_NEAR(roi.y + roi.height / 2, box.y + box.height / 2, 0.01);
    state->pinTarget.analyze();
    ASSERT_TRUE(actor.runUntil([&] { return !state->tracking.isTracking.value(); }, std::chrono::minutes(3)));
    ASSERT_FALSE(state->lastError()) << state->lastError()->message;
    ASSERT_TRUE(state->title(titleID)->pin);

    // Where the compositor puts the title, against where the square went on the canvas.
    const auto pinned = platform::syncWait(CompositionBuilder::build(state->project(), false, std::nullopt));
    double error = 0;
    int samples = 0;
    for (double t = anchor + 0.1; t < 1.45; t += 0.1) {
      const auto at = CMTimeMake(static_cast<std::int64_t>(std::lround(t * 600)), 600);
      std::shared_ptr<const RenderedTitle> title;
      for (const auto& instruction : pinned.videoComposition()->instructions) {
        const auto wrapped = std::dynamic_pointer_cast<const ViziPlatformInstruction>(instruction);
        if (wrapped && wrapped->vizi->title() && wrapped->timeRange.containsTime(at)) title = wrapped->vizi->title();
      }
      ASSERT_TRUE(title && title->trackingContext) << t;
      const auto move = title->trackingContext->translation(at, title->timeRange,
                                                            platform::CGSize{renderWidth, renderHeight});
      const auto now = square.box(t);
      const auto there = c.toCanvas(now.x, now.y), here = c.toCanvas(box.x, box.y);
      error += std::hypot(move.tx - (there.x - here.x), move.ty - (there.y - here.y));
      ++samples;
    }
    EXPECT_LT(error / samples, 0.006 * renderWidth) << "mean distance in render pixels";
  }
}

}  // namespace
}  // namespace tamrin::test
