#include <cmath>

#include "EditorFixture.h"
#include "Engine/Tracking/MovingSquareClip.h"

namespace tamrin::test {
namespace {

using platform::CMTimeMake;

// A textured square moving on a known path under a title: choosing the target decodes the real
// anchor frame, a drag around the square becomes its region, and the real tracker writes a pin
// that follows the square.
TEST_F(EditorFixture, APinChosenOnTheRealAnchorFollowsTheSquare) {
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
  const platform::UUID titleID = platform::UUID::random();
  project.titles.emplace_back(titleID, "Follow", CMTimeMake(1, 2), sec(1));
  state->setProject(project);

  state->pinTarget.chooseTarget(titleID);
  ASSERT_TRUE(actor.runUntil([&] {
    const auto& s = state->pinTarget.session.value();
    return !s || s->phase == TitlePinTargetController::Phase::roiSelection;
  }));
  ASSERT_TRUE(state->pinTarget.session.value()) << (state->lastError() ? state->lastError()->message : "");
  const auto& session = *state->pinTarget.session.value();
  ASSERT_TRUE(session.anchor);
  const double anchor = session.anchor->sourcePTS.seconds();
  EXPECT_NEAR(anchor, 0.5, 1.0 / 30);
  EXPECT_EQ(session.anchor->rawWidth, 640);
  ASSERT_TRUE(session.displayImage);
  EXPECT_EQ(session.displayImage->width(), 640);
  EXPECT_EQ(session.expectedPausedTime, session.anchor->sourcePTS);

  // The square on the canvas at the anchor (the canvas, like the frame, has y up), with a margin.
  const auto box = square.box(anchor);
  const double x = box.x * 640, w = box.width * 640, h = box.height * 360;
  const double y = box.y * 360;
  state->pinTarget.commitDrag(platform::CGRectMake(x - 2, y - 2, w + 4, h + 4));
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

}  // namespace
}  // namespace tamrin::test
