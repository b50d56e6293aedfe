/*
 * Exercises the keyframes section as a user would, by pressing, moving and releasing the mouse on
 * its lanes, and checks the selection, the project and the drag state afterwards. The fixture
 * builds an animated clip, shows the section for it and offers helpers that aim at a diamond by
 * index. Its gate can hold back a speed change, so that the busy state can be looked at. The final
 * test needs no section: it paints a lane alone and compares it, pixel by pixel, with a reference
 * that draws one path per diamond.
 */
#include "UI/Inspector/InspectorSectionFixture.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "Editor/ProjectLookup.h"
#include "UI/Inspector/KeyframeLaneView.h"
#include "UI/Inspector/KeyframesSectionView.h"

namespace tamrin::test {
namespace {

using platform::CMTimeMake;
using Channel = KeyframeChannel;

class KeyframeLanes : public InspectorSectionFixture {
 protected:
  // Installed before a test body runs, so a speed change started there already goes through the
  // gate.
  KeyframeLanes() { gate->install(*state); }
  // A test that stops at a failed assertion while the gate is closed never reaches its own
  // release, so the gate is opened here.
  ~KeyframeLanes() override { gate->release(); }
  void hold() { gate->close(); }
  void release() { gate->release(); }

  // A 4 s clip at 1 s with a speed ramp (0, 2, 4 s), two motion keys and a volume key at the end
  // and one after it.
  VideoClip animatedClip() {
    auto clip = clipOn(madeClip("1920x1080", 6), CMTimeMake(1, 1), CMTimeMake(4, 1));
    clip.speed = SpeedSpec(1, KeyframeTrack<double>({Keyframe<double>(CMTimeMake(0, 1), 1.0, KeyframeEasing::linear),
                                                     Keyframe<double>(CMTimeMake(2, 1), 1.0, KeyframeEasing::linear),
                                                     Keyframe<double>(CMTimeMake(4, 1), 1.0, KeyframeEasing::linear)}));
    clip.sourceDurationOverride = CodableCMTime(4, 1);
    // Both keys hold the clip's own transform, so they give the lane diamonds without changing the
    // picture.
    clip.transformKeyframes() = KeyframeTrack<ClipTransform>(
        {Keyframe<ClipTransform>(CMTimeMake(0, 1), clip.transform(), KeyframeEasing::linear),
         Keyframe<ClipTransform>(CMTimeMake(1, 1), clip.transform(), KeyframeEasing::easeIn)});
    clip.volumeKeyframes() = KeyframeTrack<double>({Keyframe<double>(CMTimeMake(4, 1), 0.5, KeyframeEasing::linear),
                                                    Keyframe<double>(CMTimeMake(5, 1), 0.2, KeyframeEasing::linear)});
    return clip;
  }
  // The shown clip comes first on the track. The project is opened before the clip is selected,
  // and the section is created last, so it starts with the selection in place.
  KeyframesSectionView& showAnimated(VideoClip clip, std::vector<VideoClip> others = {}) {
    others.insert(others.begin(), clip);
    open(projectWith({trackOf(VideoTrack::Kind::video, others)}));
    state->setSelectedClipID(clip.id);
    return host<KeyframesSectionView>();
  }
  // Dereferences the lookup without a check, so the id must belong to a clip in the project.
  const VideoClip& clipOf(const platform::UUID& id) { return *ProjectLookup::clip(state->project(), id); }
  // The index counts drawn diamonds, not stored keys, so a key beyond the clip's end cannot be
  // reached. A bad index throws from at().
  QPoint diamondPoint(KeyframeLaneView& lane, std::size_t index) {
    return lane.diamondCentre(lane.content().diamonds.at(index)).toPoint();
  }
  void pressDiamond(KeyframeLaneView& lane, std::size_t index) {
    advance(1);
    QTest::mousePress(&lane, Qt::LeftButton, {}, diamondPoint(lane, index));
    settle();
  }
  void moveBy(KeyframeLaneView& lane, std::size_t index, double dx) {
    // The distance counts from where the diamond is drawn at this moment, which includes any shift
    // from a drag in progress.
    const QPoint from = diamondPoint(lane, index);
    // Built by hand because dx may be a fraction such as 4.5, which the whole-pixel points of
    // QTest::mouseMove cannot carry. A move has no button of its own but reports the left one as
    // held.
    QMouseEvent move(QEvent::MouseMove, QPointF(from.x() + dx, from.y()), lane.mapToGlobal(QPointF(from.x() + dx, from.y())),
                     Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&lane, &move);
  }
  // Takes the press position from the caller, since the diamond may have followed the drag and no
  // longer marks where it began.
  void releaseAt(KeyframeLaneView& lane, const QPoint& from, double dx) {
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(from.x() + dx, from.y()),
                   lane.mapToGlobal(QPointF(from.x() + dx, from.y())), Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(&lane, &up);
    settle();
  }
  void drag(KeyframeLaneView& lane, std::size_t index, double dx) {
    // Read before the press, so the move and the release are measured from the same spot.
    const QPoint from = diamondPoint(lane, index);
    pressDiamond(lane, index);
    moveBy(lane, index, dx);
    releaseAt(lane, from, dx);
  }

  std::shared_ptr<BoundsGate> gate = std::make_shared<BoundsGate>();
};

TEST_F(KeyframeLanes, LanesInOrderAndDiamondsWithinTheClip) {
  auto& section = showAnimated(animatedClip());
  const auto channels = section.activeChannels();
  ASSERT_EQ(channels.size(), 3u);
  EXPECT_EQ(channels[0], Channel::speed());
  EXPECT_EQ(channels[1], Channel::motion());
  EXPECT_EQ(channels[2], Channel::volume());
  auto* volume = section.lane(Channel::volume());
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->content().label, "Volume");
  ASSERT_EQ(volume->content().diamonds.size(), 1u);  // at the duration; the one after it is not drawn
  auto* diamond = QAccessible::queryAccessibleInterface(volume)->child(0);
  ASSERT_NE(diamond, nullptr);
  // The identifier ends in the time's value and timescale as stored, so 4/1 gives 4.1.
  EXPECT_EQ(diamond->text(QAccessible::UserText), "keyframes.volume.4.1");
  EXPECT_EQ(diamond->text(QAccessible::Name), "Volume keyframe at 4 seconds");
  EXPECT_EQ(diamond->role(), QAccessible::Button);
}

TEST_F(KeyframeLanes, ATapSelectsAndSeeksAMoveBeyondFourPointsMoves) {
  const auto clip = animatedClip();
  auto& section = showAnimated(clip);
  playheadAt(CMTimeMake(0, 1));
  auto& motion = *section.lane(Channel::motion());
  // The second motion key is pressed and moved by exactly 4 pixels, the limit at which a press
  // still counts as a tap.
  drag(motion, 1, 4);  // a tap
  ASSERT_TRUE(section.selection);
  EXPECT_EQ(*section.selection, (KFSel{Channel::motion(), CodableCMTime(1, 1)}));
  // The key is at 1 s in the clip and the clip starts at 1 s, so the playhead goes to 2 s on the
  // timeline. The seek takes time, hence the wait.
  ASSERT_TRUE(actor.runUntil([&] { return state->playback().currentTime.value() == CMTimeMake(2, 1); }));
  EXPECT_EQ(clipOf(clip.id).transformKeyframes()->keyframes()[1].time, CodableCMTime(1, 1));
  EXPECT_TRUE(shown(section.generalRow()));
  EXPECT_EQ(text(section.generalLabel()), "Motion keyframe");
  EXPECT_TRUE(shown(section.generalEasing()));

  // The selected diamond is yellow, the others white.
  const QImage picture = motion.grab().toImage();
  const auto colourAt = [&](std::size_t i) { return picture.pixelColor(diamondPoint(motion, i)); };
  // Yellow and white are both strong in red and green, so the blue channel is what tells the two
  // diamonds apart.
  EXPECT_GT(colourAt(1).red(), 200);
  EXPECT_GT(colourAt(1).green(), 170);
  EXPECT_LT(colourAt(1).blue(), 80);
  EXPECT_GT(colourAt(0).blue(), 150);

  // Read before the drag, to turn pixels into time. The whole track width stands for the clip's 4
  // s.
  const double w = motion.trackWidth();
  drag(motion, 1, 4.5);
  const auto moved = clipOf(clip.id).transformKeyframes()->keyframes()[1].time.cmTime().seconds();
  // 4.5 pixels are 4.5 / w × 4 s; on a track 450 pixels wide that would be 0.04 s. The tolerance
  // is one tick of 600.
  EXPECT_NEAR(moved, 1 + 4.5 / w * 4, 1.0 / 600);
  // A real move clears the selection that the earlier tap had made.
  EXPECT_FALSE(section.selection);
}

TEST_F(KeyframeLanes, PointControlsOfASpeedPointAndOfAVolumeKey) {
  auto& section = showAnimated(animatedClip());
  auto& speed = *section.lane(Channel::speed());
  // A press and release without movement, which selects the point and opens its controls.
  drag(speed, 1, 0);
  ASSERT_TRUE(shown(section.speedPanel()));
  EXPECT_EQ(text(section.speedReadout()), "1.00×");
  EXPECT_TRUE(section.speedRemove().isEnabled());  // three points
  EXPECT_EQ(section.speedRemove().accessibleDescription(), "");

  auto& volume = *section.lane(Channel::volume());
  drag(volume, 0, 0);
  ASSERT_TRUE(shown(section.generalRow()));
  // A volume key shares the row with the motion key but is offered no easing, while the motion key
  // was.
  EXPECT_FALSE(shown(section.generalEasing()));
  EXPECT_EQ(text(section.generalLabel()), "Volume keyframe");
  click(section.generalRemove());
  EXPECT_FALSE(section.selection);
  // The clip had two volume keys, at 4 s and at 5 s. Removing the drawn one leaves the other,
  // although no diamond shows it.
  EXPECT_EQ(clipOf(section.keyframeTopology().clipID.value()).volumeKeyframes()->count(), 1u);
}

TEST_F(KeyframeLanes, TwoSpeedPointsCannotLoseOne) {
  auto clip = animatedClip();
  setRamp(clip, 1, 2);
  auto& section = showAnimated(clip);
  drag(*section.lane(Channel::speed()), 0, 0);
  ASSERT_TRUE(shown(section.speedPanel()));
  // Removing one of the two points would leave too few for a ramp, so the button is disabled and
  // gives the reason in its accessible description.
  EXPECT_FALSE(section.speedRemove().isEnabled());
  EXPECT_EQ(section.speedRemove().accessibleDescription(), "A speed ramp needs at least two points");
}

TEST_F(KeyframeLanes, BusySpeedDiamondsAreDimmedAndNoButtons) {
  auto& section = showAnimated(animatedClip());
  // Closed before the change is requested, so that the change stays pending while the lanes are
  // examined.
  hold();
  state->setInspectorSpeedPointRate(CMTimeMake(2, 1), 1.5);
  settle();
  ASSERT_TRUE(state->isChangingInspectorSpeed());
  auto& speed = *section.lane(Channel::speed());
  EXPECT_FALSE(speed.content().enabled);
  auto* lane = QAccessible::queryAccessibleInterface(&speed);
  ASSERT_NE(lane, nullptr);
  ASSERT_EQ(lane->childCount(), 3);
  // A busy diamond is no longer announced as a button, so assistive tools do not offer to press
  // it, and its description says what is being waited for.
  EXPECT_NE(lane->child(1)->role(), QAccessible::Button);
  EXPECT_EQ(lane->child(1)->text(QAccessible::Description), "Checking source bounds…");
  auto* motion = QAccessible::queryAccessibleInterface(section.lane(Channel::motion()));
  // The motion lane keeps its buttons, because just the speed is being changed.
  EXPECT_EQ(motion->child(0)->role(), QAccessible::Button);
  // Over black: an enabled diamond is white at 0.85, a disabled one at 0.85 × 0.55.
  const auto overBlack = [](QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    // Leaves out the window background, so the lane blends with the black fill and its opacity can
    // be read from the pixel values.
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
  };
  // Two pixels above the centre, clear of the line that runs through the middle of the lane but
  // still inside the diamond.
  const QPoint aboveTheLine(0, -2);
  const int dimmed = overBlack(speed).pixelColor(diamondPoint(speed, 1) + aboveTheLine).red();
  auto& motionLane = *section.lane(Channel::motion());
  const int lit = overBlack(motionLane).pixelColor(diamondPoint(motionLane, 1) + aboveTheLine).red();
  // 0.85 × 255 is about 217, and the further factor of 0.55 below brings it to about 119. The
  // margin of 4 allows for rounding.
  EXPECT_NEAR(lit, 0.85 * 255, 4);
  EXPECT_NEAR(dimmed, 0.85 * 0.55 * 255, 4);
  release();
}

TEST_F(KeyframeLanes, ASelectionChangeMidDragVoidsTheSpeedDrag) {
  const auto clip = animatedClip();
  auto other = clipOn(madeClip("1920x1080", 6), CMTimeMake(5, 1), CMTimeMake(1, 1));
  auto& section = showAnimated(clip, {other});
  auto& speed = *section.lane(Channel::speed());
  // Saved while the diamond is at rest, because the release below is measured from the original
  // press point.
  const QPoint from = diamondPoint(speed, 1);
  pressDiamond(speed, 1);
  moveBy(speed, 1, 30);
  ASSERT_TRUE(section.dragState);
  EXPECT_EQ(section.dragState->dx, 30);
  // The clip under the drag stays selected and primary, but the selection now has a second clip,
  // and that is enough to void the drag.
  state->selectClipBatch({clip.id, other.id}, clip.id);
  settle();
  EXPECT_FALSE(section.dragState);  // the diamond jumps back
  // The button is still held as far as the lane knows. A late move must not bring the drag back.
  moveBy(speed, 1, 40);
  EXPECT_FALSE(section.dragState);
  state->setSelectedClipID(clip.id);  // back to a selection where the drag would be allowed
  settle();
  // The selection is again the one the drag started with, so a fresh comparison would let it
  // through. It is still refused, because the drag was voided in between.
  releaseAt(speed, from, 40);
  EXPECT_FALSE(state->isChangingInspectorSpeed());
  EXPECT_EQ(clipOf(clip.id).speed, clip.speed);
  // The release is what ends the voided drag, so the next press starts from a clear session.
  EXPECT_TRUE(section.speedDiamondGestureSession.isIdle());
}

TEST_F(KeyframeLanes, TheSelectedPointsRateCommitsOnceOnAnUnchangedRelease) {
  const auto clip = animatedClip();
  auto other = clipOn(madeClip("1920x1080", 6), CMTimeMake(5, 1), CMTimeMake(1, 1));
  auto& section = showAnimated(clip, {other});
  drag(*section.lane(Channel::speed()), 1, 0);
  ASSERT_TRUE(shown(section.speedPanel()));
  auto& slider = section.speedRate().slider();

  // Held while the clip selection changes: the release commits nothing and shows the stored rate.
  advance(1);
  QTest::mousePress(&slider, Qt::LeftButton, {}, handleCentre(slider));
  QTest::mouseMove(&slider, QPoint(slider.width() - 4, slider.height() / 2));
  // Marks the edit as running while the handle is held, before anything has been sent to the
  // project.
  EXPECT_TRUE(section.isEditingSelectedSpeedRate);
  state->selectClipBatch({clip.id, other.id}, clip.id);
  settle();
  // The edit ends as soon as the selection changes, without waiting for the release.
  EXPECT_FALSE(section.isEditingSelectedSpeedRate);
  state->setSelectedClipID(clip.id);
  settle();
  QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(slider.width() - 4, slider.height() / 2));
  settle();
  EXPECT_FALSE(state->isChangingInspectorSpeed());
  // The draft left by the handle near the right end is dropped in favour of the stored rate.
  EXPECT_EQ(section.selectedSpeedRateDraft, 1.0);

  // An unchanged release sends one validated request.
  drag(*section.lane(Channel::speed()), 1, 0);
  ASSERT_TRUE(shown(section.speedPanel()));
  dragSlider(slider, 0.4);
  // The request is checked against the source in the background, so the new rate is in the project
  // only after the state stops being busy.
  ASSERT_TRUE(actor.runUntil([&] { return !state->isChangingInspectorSpeed(); }, std::chrono::seconds(60)));
  settle();
  EXPECT_NE(clipOf(clip.id).speed.keyframes->keyframes()[1].value, 1.0);
}

TEST_F(KeyframeLanes, ALostGestureIsCleanedUpOnTheNextTurn) {
  auto& section = showAnimated(animatedClip());
  auto& speed = *section.lane(Channel::speed());
  pressDiamond(speed, 1);
  moveBy(speed, 1, 20);
  ASSERT_FALSE(section.speedDiamondGestureSession.isIdle());
  // Tells the lane that it has lost the mouse, so no release event will follow to end the drag.
  QEvent ungrab(QEvent::UngrabMouse);
  QCoreApplication::sendEvent(&speed, &ungrab);
  // The active flag falls at once, but the session and the drag state are cleared a turn later,
  // hence the settle before they are checked.
  EXPECT_FALSE(section.speedDiamondGestureIsActive);
  settle();
  EXPECT_TRUE(section.speedDiamondGestureSession.isIdle());
  EXPECT_FALSE(section.dragState);
}


// A lane drawn as it always was: every diamond as an antialiased path over the bare lane.
QImage paintedOnePathPerDiamond(KeyframeLaneView& lane, qreal dpr, const QRect& exposed) {
  // A copy, put back after the bare render, so the caller's lane ends up with the diamonds it had.
  const auto content = lane.content();
  auto bare = content;
  // The lane itself then paints the label, line and playhead, and the diamonds are added on top by
  // the code below.
  bare.diamonds.clear();
  lane.setContent(bare);
  QImage image(lane.size() * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::black);
  // The target offset equals the corner of the exposed region, so the pixels land where they would
  // in a full render.
  lane.render(&image, exposed.topLeft(), QRegion(exposed), QWidget::DrawChildren);
  lane.setContent(content);
  QPainter painter(&image);
  painter.setClipRect(exposed);
  painter.setRenderHint(QPainter::Antialiasing);
  // Applied to each diamond as it is drawn, so overlapping ones in a disabled lane build up in
  // brightness.
  painter.setOpacity(content.enabled ? 1.0 : 0.55);
  painter.setPen(Qt::NoPen);
  const double left = KeyframeLaneView::kLabelWidth + KeyframeLaneView::kLabelSpacing;
  for (const auto& d : content.diamonds) {
    const QPointF c = lane.diamondCentre(d);
    // Skips a diamond whose centre is more than one diamond width beyond the track's left end or
    // the lane's right edge.
    if (c.x() < left - KeyframeLaneView::kDiamondWidth || c.x() > lane.width() + KeyframeLaneView::kDiamondWidth) continue;
    QPainterPath shape;
    shape.moveTo(c.x(), c.y() - 4.5);
    shape.lineTo(c.x() + 4.5, c.y());
    shape.lineTo(c.x(), c.y() + 4.5);
    shape.lineTo(c.x() - 4.5, c.y());
    shape.closeSubpath();
    painter.setBrush(d.selected ? QColor(255, 214, 10) : QColor::fromRgbF(1, 1, 1, 0.85f));
    painter.drawPath(shape);
  }
  return image;
}

TEST(KeyframeLanePaint, DiamondsLookAsOnePathEachWhateverIsExposed) {
  // This test has no fixture, and widgets need the application object to exist first.
  inspectorApplication();
  struct Case {
    bool enabled;
    qreal dpr;
    QRect exposed;
  };
  const QRect whole(0, 0, 640, static_cast<int>(KeyframeLaneView::kLaneHeight));
  const QRect strip(330, 0, 90, whole.height());  // holds a diamond dragged in from far left
  // Covers the enabled and the disabled look, a full and a partial repaint, and a fractional scale
  // of 1.5, where diamond edges fall between device pixels.
  for (const auto& c : {Case{true, 1, whole}, Case{false, 1, whole}, Case{true, 2, whole}, Case{true, 1.5, strip},
                        Case{false, 1, strip}}) {
    SCOPED_TRACE(testing::Message() << c.enabled << " at " << c.dpr << " over x " << c.exposed.x());
    KeyframeLaneView lane;
    lane.resize(whole.size());
    KeyframeLaneView::Content content;
    content.label = "Motion";
    content.durationSeconds = 10;
    content.playheadRel = 3.3;
    content.enabled = c.enabled;
    for (int i = 0; i < 300; ++i) {  // overlapping, at every sub-pixel phase
      KeyframeLaneView::Diamond d;
      // The whole-number division gives times of 0, 33, 66 and so on up to 9966 thousandths. That
      // is about 2 pixels apart or less on a 640 pixel lane, far closer than a diamond is wide.
      d.time = CodableCMTime(i * 10'000 / 300, 1000);
      // Marks diamonds 3, 10, 17 and so on, so that yellow and white ones overlap in both orders.
      d.selected = i % 7 == 3;
      content.diamonds.push_back(d);
    }
    content.diamonds[299].dx = -250.3;  // drawn last, over the others
    content.diamonds[299].selected = true;
    lane.setContent(content);

    // Taken first; it changes the lane's content for a moment and restores it before the lane
    // paints itself.
    const QImage expected = paintedOnePathPerDiamond(lane, c.dpr, c.exposed);
    QImage actual(whole.size() * c.dpr, QImage::Format_ARGB32_Premultiplied);
    actual.setDevicePixelRatio(c.dpr);
    actual.fill(Qt::black);
    // The same region and flags as in the reference, so a difference can come from the diamonds
    // alone.
    lane.render(&actual, c.exposed.topLeft(), QRegion(c.exposed), QWidget::DrawChildren);

    // Keeps the largest difference found in red, green or blue and its position, so a failure
    // names one pixel to look at.
    int worst = 0;
    QPoint where;
    for (int y = 0; y < actual.height(); ++y)
      for (int x = 0; x < actual.width(); ++x) {
        const QColor a = actual.pixelColor(x, y), e = expected.pixelColor(x, y);
        const int diff = std::max({std::abs(a.red() - e.red()), std::abs(a.green() - e.green()),
                                   std::abs(a.blue() - e.blue())});
        if (diff > worst) worst = diff, where = {x, y};
      }
    // A difference of up to 6 in 255 is accepted, which leaves room for rounding at the smoothed
    // edges.
    EXPECT_LE(worst, 6) << "at " << where.x() << "," << where.y();
    // The dragged diamond is there, yellow.
    const QPoint dragged = (lane.diamondCentre(content.diamonds[299]) * c.dpr).toPoint();
    // Two images that both lacked the dragged diamond would agree as well, so its presence is
    // checked separately. The centre was scaled by the pixel ratio because pixelColor counts
    // device pixels.
    EXPECT_GT(actual.pixelColor(dragged).red(), 100);
    EXPECT_GT(actual.pixelColor(dragged).red() - actual.pixelColor(dragged).blue(), 60);
  }
}

}  // namespace
}  // namespace tamrin::test
