/*
 * Checks the geometry section: reframing sliders, motion presets, the keyframe list, crop shapes
 * and crop handles. Each test puts clips with a known or deliberately unknown source size into a
 * project, hosts the section over the editor state, and compares the controls with the stored
 * transforms. The playhead matters as much as the selection, since keyed sliders read and write at
 * its position and the handles depend on what is on screen there. Measuring a source runs in the
 * background, so those tests drive the actor before they look.
 */
#include "UI/Inspector/InspectorSectionFixture.h"

#include <QGraphicsOpacityEffect>
#include <QPushButton>

#include <sys/stat.h>

#include "Editor/ProjectLookup.h"
#include "UI/Inspector/InspectorGeometrySection.h"
#include "UI/Inspector/InspectorWindowedRows.h"

namespace tamrin::test {
namespace {

using platform::CMTimeMake;
using Field = ClipTransform::ReframeField;
using Edge = ClipTransform::CropEdge;

class GeometrySection : public InspectorSectionFixture {
 protected:
  // Hosts the section with a fit mode that it reads and writes through two callbacks. With no clip
  // selected the reader answers none, which is what the neutral state relies on.
  InspectorGeometrySection& show() {
    return host<InspectorGeometrySection>(InspectorGeometrySection::FitModeBinding{
        [this] {
          const auto clip = state->selectedClip();
          return clip ? clip->transform().fitMode : ClipTransform::FitMode::none;
        },
        [this](ClipTransform::FitMode mode) { state->setInspectorClipFitMode(mode); }});
  }
  // The lookup is dereferenced unchecked, so the id has to be that of a clip in the open project.
  const VideoClip& clipOf(const platform::UUID& id) { return *ProjectLookup::clip(state->project(), id); }
  // Builds a zoom from the clip's own transform to twice its scale. Key times count from the start
  // of the clip and not of the timeline: a clip placed at 2 s still has its first key at 0.
  static KeyframeTrack<ClipTransform> twoKeys(const VideoClip& clip) {
    auto end = clip.transform();
    end.scale = 2;
    return KeyframeTrack<ClipTransform>({Keyframe<ClipTransform>(CMTimeMake(0, 1), clip.transform(), KeyframeEasing::linear),
                                         Keyframe<ClipTransform>(clip.duration.cmTime(), end, KeyframeEasing::easeIn)});
  }
};

TEST_F(GeometrySection, NothingSelectedShowsNeutralLockedControls) {
  auto& section = show();
  // Indexed by the numeric value of the field, so this list must keep the enum's order: scale, the
  // two offsets, then rotation.
  const double expected[] = {1, 0, 0, 0};
  for (auto field : {Field::scale, Field::offsetX, Field::offsetY, Field::rotationDegrees}) {
    EXPECT_EQ(section.geometrySlider(field).value(), expected[static_cast<int>(field)]);
    EXPECT_FALSE(section.geometrySlider(field).isEnabledTo(window.get()));
  }
  // The dimming sits on the widget that holds the slider, not on the slider. The cast gives null
  // if that widget carries no effect or one of another type.
  auto* dim = qobject_cast<QGraphicsOpacityEffect*>(section.geometrySlider(Field::scale).parentWidget()->graphicsEffect());
  ASSERT_NE(dim, nullptr);
  EXPECT_DOUBLE_EQ(dim->opacity(), 0.4);
  EXPECT_EQ(text(section.framingExplanation()),
            "Original = native size. Pick Fit or Fill to reposition/zoom into the project frame.");
  EXPECT_EQ(section.motionPicker().currentText(), "None");
  // Without a clip the button keeps its place and is merely disabled.
  EXPECT_TRUE(shown(section.convertButton()));
  EXPECT_FALSE(section.convertButton().isEnabled());
  EXPECT_EQ(section.shapePicker().currentText(), "Free");
  EXPECT_FALSE(section.handleButton().isEnabled());
  EXPECT_EQ(text(section.cropHintLabel()),
            "Crop removes source edges before Fit / Fill place what is left. Pick a shape to lock the ratio.");
}

TEST_F(GeometrySection, PanOnAKeyframedClipKeysThePlayheadAndSparesOtherKeyedClips) {
  const auto file = madeClip("1920x1080");
  auto a = measured(clipOn(file, CMTimeMake(0, 1), CMTimeMake(2, 1)), 1920, 1080);
  auto b = measured(clipOn(file, CMTimeMake(2, 1), CMTimeMake(2, 1)), 1920, 1080);
  auto c = measured(clipOn(file, CMTimeMake(4, 1), CMTimeMake(2, 1)), 1920, 1080);
  // The sliders apply to Fit and Fill, so the clips leave Original first. Clips a and b then get
  // keys, while c stays without.
  for (auto* clip : {&a, &b, &c}) clip->transform().fitMode = ClipTransform::FitMode::fill;
  a.transformKeyframes() = twoKeys(a);
  b.transformKeyframes() = twoKeys(b);
  open(projectWith({trackOf(VideoTrack::Kind::video, {a, b, c})}));
  state->selectClipBatch({a.id, b.id, c.id}, a.id);
  auto& section = show();
  playheadAt(CMTimeMake(1, 2));

  auto& panX = section.geometrySlider(Field::offsetX);
  EXPECT_TRUE(panX.isEnabledTo(window.get()));
  // Dropped three quarters of the way along, which comes to an offset of about 0.25. The tolerance
  // below allows for the handle landing on whole pixels.
  dragSlider(panX.slider(), 0.75);
  const auto& keyed = clipOf(a.id);
  ASSERT_EQ(keyed.transformKeyframes()->count(), 3u);
  // Keys are held in order of time, so the one added at 1/2 s comes between those at 0 and 2 s.
  const auto& added = keyed.transformKeyframes()->keyframes()[1];
  EXPECT_EQ(added.time, CodableCMTime(1, 2));
  EXPECT_NEAR(added.value.offsetX, 0.25, 0.05);
  // On a keyed clip the pan goes into the track and leaves the base transform as it was.
  EXPECT_EQ(keyed.transform().offsetX, 0);
  // Compares the whole clip: b is keyed but not primary, so the pan must not change anything in
  // it. Clip c has no keys and takes the offset in its base transform.
  EXPECT_EQ(clipOf(b.id), b);
  EXPECT_EQ(clipOf(c.id).transform().offsetX, added.value.offsetX);
  // The slider reads the keys at the playhead (a project change without a built preview puts
  // the player's time back to zero here).
  playheadAt(CMTimeMake(1, 2));
  EXPECT_EQ(panX.value(), added.value.offsetX);
  playheadAt(CMTimeMake(0, 1));
  // The first key still holds offset 0, which shows that the slider follows the playhead and not
  // the last value written.
  EXPECT_EQ(panX.value(), 0);
  // The drag and its effect on two clips make up a single undo step.
  EXPECT_EQ(state->undoDepth(), 1u);
  EXPECT_EQ(section.keyframeRows().count(), 3u);
}

TEST_F(GeometrySection, ConvertMotionGivesTwoLinearRows) {
  auto clip = measured(clipOn(madeClip("1920x1080"), CMTimeMake(0, 1), CMTimeMake(3, 1)), 1920, 1080);
  open(projectWith({trackOf(VideoTrack::Kind::video, {clip})}));
  state->setSelectedClipID(clip.id);
  auto& section = show();
  choose(section.motionPicker(), 1);  // Zoom In: also leaves Original for Fill
  EXPECT_EQ(section.fitPicker().currentText(), "Fill");
  EXPECT_TRUE(section.convertButton().isEnabled());
  click(section.convertButton());
  ASSERT_EQ(section.keyframeRows().count(), 2u);
  // The two keys stand at the start and the end of the 3 s clip.
  const char* times[] = {"0.00s", "3.00s"};
  for (std::size_t i = 0; i < 2; ++i) {
    auto* row = section.keyframeRows().rowFor(i);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<QLabel*>("time")->text().toStdString(), times[i]);
    EXPECT_EQ(row->findChild<QComboBox*>("easing")->currentText(), "Linear");
  }
  // Conversion replaces the preset by the keys, so the motion must not remain set beside them.
  EXPECT_EQ(section.motionPicker().currentText(), "None");
  EXPECT_TRUE(shown(section.clearKeyframesButton()));
  // Rows edit by track index.
  auto* easing = section.keyframeRows().rowFor(1)->findChild<QComboBox*>("easing");
  // Edits the second row and then checks both keys, so an edit landing on the wrong index would be
  // noticed.
  choose(*easing, 2);
  EXPECT_EQ(clipOf(clip.id).transformKeyframes()->keyframes()[1].easing, KeyframeEasing::easeOut);
  EXPECT_EQ(clipOf(clip.id).transformKeyframes()->keyframes()[0].easing, KeyframeEasing::linear);
}

TEST_F(GeometrySection, TenThousandKeysMakeOnlyTheRowsInView) {
  auto clip = measured(clipOn(madeClip("1920x1080"), CMTimeMake(0, 1), CMTimeMake(100, 1)), 1920, 1080);
  std::vector<Keyframe<ClipTransform>> keys;
  // Keys lie 1/100 s apart, so the last, number 9999, is at 99.99 s and still inside the 100 s
  // clip.
  for (int i = 0; i < 10000; ++i) keys.emplace_back(CMTimeMake(i, 100), clip.transform(), KeyframeEasing::linear);
  clip.transformKeyframes() = KeyframeTrack<ClipTransform>(keys);
  open(projectWith({trackOf(VideoTrack::Kind::video, {clip})}), false);
  state->setSelectedClipID(clip.id);
  auto& section = show();
  EXPECT_EQ(section.keyframeRows().count(), 10000u);
  // The count covers all keys, while widgets exist for no more than 8 of them. A widget per key
  // would make a long track slow to show.
  EXPECT_LE(section.keyframeRows().rows().size(), 8u);
  // The last row has to be brought into view before it can be expected to have a widget.
  section.keyframeRows().scrollTo(9999);
  auto* last = section.keyframeRows().rowFor(9999);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->findChild<QLabel*>("time")->text().toStdString(), "99.99s");
}

TEST_F(GeometrySection, UnmeasuredSourceAsksForAMeasurementThatUnlocksTheShapes) {
  const auto file = madeClip("1000x20");
  auto clip = clipOn(file, CMTimeMake(0, 1), CMTimeMake(2, 1));
  open(projectWith({trackOf(VideoTrack::Kind::video, {clip})}));
  state->setSelectedClipID(clip.id);
  state->setClipTab(ClipTab::frame);
  auto& section = show();
  EXPECT_TRUE(shown(section.measureAgainButton()));
  EXPECT_EQ(text(section.cropHintLabel()), "A clip's source size is not known — the crop shapes need it.");
  // Entry 0, Free, locks no ratio and therefore needs no source size. The other four do.
  EXPECT_TRUE(entryEnabled(section.shapePicker(), 0));
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(entryEnabled(section.shapePicker(), i)) << i;

  click(section.measureAgainButton());
  // The measurement ends on a background task, so the actor runs until the size has reached the
  // clip.
  ASSERT_TRUE(actor.runUntil([&] { return clipOf(clip.id).displaySize().has_value(); }));
  settle();
  EXPECT_FALSE(shown(section.measureAgainButton()));
  // 2 % of 1000 px is 20 px: 9:16 (11.25 px) and 4:5 (16 px) cannot hold it, 1:1 and 16:9 can.
  const bool enabled[] = {true, false, true, false, true};
  // At a height of 20 px the widths are 11.25 for 9:16, 20 for 1:1, 16 for 4:5 and about 35.6 for
  // 16:9. The square meets the 20 px minimum exactly and is allowed, so the limit is inclusive.
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(entryEnabled(section.shapePicker(), i), enabled[i]) << i;
  choose(section.shapePicker(), 2);
  EXPECT_EQ(clipOf(clip.id).transform().cropAspect, ClipTransform::CropAspect::square1x1);
  EXPECT_TRUE(section.cropSlider(Edge::left).isEnabledTo(window.get()));
}

// The crop block speaks for every selected video clip, not just the primary one.
TEST_F(GeometrySection, CropShapesAndSlidersFollowTheWholeSelection) {
  const auto file = madeClip("1920x1080");
  // What the second selected clip is like. The first is a measured 1920x1080 clip throughout.
  enum class Other { thinSource, unmeasured, unmeasuredLockedShape, unmeasuredOnAudioTrack };
  // Expected state of the crop block: whether measuring is offered, which shape entries can be
  // chosen, in picker order from Free to 16:9, and whether the edge sliders work.
  struct Case {
    Other other;
    bool retry;
    std::array<bool, 5> shapes;
    bool sliders;
  };
  // A shape is offered when every selected video clip can take it, so the thin source removes 9:16
  // and 4:5 for the wide one too. The sliders lock just for a fixed shape on an unmeasured clip,
  // where the ratio cannot be worked out.
  const Case cases[] = {
      {Other::thinSource, false, {true, false, true, false, true}, true},
      {Other::unmeasured, true, {true, false, false, false, false}, true},
      {Other::unmeasuredLockedShape, true, {true, false, false, false, false}, false},
      {Other::unmeasuredOnAudioTrack, false, {true, true, true, true, true}, true},
  };
  // Hosted once, before any project is open, so the same widgets go through all cases and must
  // drop what the previous one left behind.
  auto& section = show();
  for (const auto& c : cases) {
    const auto wide = measured(clipOn(file, CMTimeMake(0, 1), CMTimeMake(2, 1)), 1920, 1080);
    auto other = clipOn(file, CMTimeMake(2, 1), CMTimeMake(2, 1));
    if (c.other == Other::thinSource) other = measured(other, 1000, 20);
    if (c.other == Other::unmeasuredLockedShape) other.transform().cropAspect = ClipTransform::CropAspect::square1x1;
    // An unmeasured clip on an audio track has no picture to crop and must not hold the video clip
    // back.
    const bool onAudio = c.other == Other::unmeasuredOnAudioTrack;
    std::vector<VideoTrack> tracks{trackOf(VideoTrack::Kind::video, onAudio ? std::vector<VideoClip>{wide}
                                                                           : std::vector<VideoClip>{wide, other})};
    if (onAudio) tracks.push_back(trackOf(VideoTrack::Kind::audio, {other}));
    open(projectWith(std::move(tracks)), false);
    state->selectClipBatch({wide.id, other.id}, wide.id);
    settle();
    // The case number goes into the failure messages, as the loop would otherwise not tell which
    // case failed.
    const int row = static_cast<int>(c.other);
    EXPECT_EQ(shown(section.measureAgainButton()), c.retry) << row;
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(entryEnabled(section.shapePicker(), i), c.shapes[i]) << row << " " << i;
    EXPECT_EQ(section.cropSlider(Edge::left).isEnabledTo(window.get()), c.sliders) << row;
  }
}

TEST_F(GeometrySection, AFifoAsTheSourceFailsTheMeasurementAtOnce) {
  const TempDir dir("tamrin-inspector-fifo");
  const auto fifo = dir / "clip.mp4";
  // Opening a fifo for reading normally blocks until something opens it for writing, and nothing
  // here does. A measurement that simply opened the path would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto clip = clipOn(fifo, CMTimeMake(0, 1), CMTimeMake(2, 1));
  open(projectWith({trackOf(VideoTrack::Kind::video, {clip})}), false);
  state->setSelectedClipID(clip.id);
  auto& section = show();
  click(section.measureAgainButton());
  // Waits for the background work to finish, so the checks below see the outcome of the
  // measurement and not the state before it.
  settleBackgroundWork(actor);
  settle();
  EXPECT_FALSE(clipOf(clip.id).displaySize());
  // The failure leaves the size unknown and the button in place, so the user can try again.
  EXPECT_TRUE(shown(section.measureAgainButton()));
}

TEST_F(GeometrySection, HandlesNeedTheClipAloneAndEndWhenAnotherClipIsSelected) {
  const auto file = madeClip("1920x1080");
  auto a = measured(clipOn(file, CMTimeMake(0, 1), CMTimeMake(2, 1)), 1920, 1080);
  auto b = measured(clipOn(file, CMTimeMake(2, 1), CMTimeMake(2, 1)), 1920, 1080);
  // A transition of 1 s into clip b. While it plays, both clips are on screen.
  a.transitionToNext = CodableCMTime(1, 1);
  open(projectWith({trackOf(VideoTrack::Kind::video, {a, b})}));
  state->setSelectedClipID(a.id);
  state->setClipTab(ClipTab::frame);
  auto& section = show();
  playheadAt(CMTimeMake(3, 2));  // inside the transition
  EXPECT_FALSE(section.handleButton().isEnabled());
  EXPECT_EQ(text(section.cropHintLabel()),
            "The handles need the clip alone on screen — move the playhead off the transition.");
  // At 0.25 s clip a is alone on screen, well before the transition.
  playheadAt(CMTimeMake(1, 4));
  ASSERT_TRUE(section.handleButton().isEnabled()) << text(section.cropHintLabel());
  click(section.handleButton());
  // While the handles are up, the player is told to suspend the crop of this one clip.
  EXPECT_EQ(state->playback().cropSuspendedClipID.value(), a.id);
  EXPECT_EQ(section.handleButton().text(), "Done");
  // Selecting another clip must end the adjustment by itself. Otherwise clip a would go on being
  // shown with its crop suspended.
  state->setSelectedClipID(b.id);
  settle();
  EXPECT_EQ(state->playback().cropSuspendedClipID.value(), std::nullopt);
  EXPECT_EQ(section.handleButton().text(), "Adjust crop");
}

}  // namespace
}  // namespace tamrin::test
