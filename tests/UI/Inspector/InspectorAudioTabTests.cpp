/*
 * Drives the inspector's audio section through its widgets and checks the outcome both on screen
 * and in the project held by the state. A test builds clips, opens a project, selects, and only
 * then hosts the section. Speed changes finish later than the click that starts them, because the
 * source bounds are checked first. Closing the shared gate holds a change at that check, so the
 * busy state can be read before finishSpeedChange lets it land.
 */
#include "UI/Inspector/InspectorSectionFixture.h"

#include <QAccessibleValueInterface>
#include <QCheckBox>
#include <QPushButton>

#include "Editor/ProjectLookup.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Inspector/InspectorAudioSection.h"
#include "UI/Inspector/InspectorSpeedPointRow.h"
#include "UI/Inspector/InspectorSpeedSection.h"
#include "UI/Inspector/InspectorWindowedRows.h"

namespace tamrin::test {
namespace {

using platform::CMTimeMake;

class AudioTab : public InspectorSectionFixture {
 protected:
  // The base class is constructed before this body runs, and the gate by its member initializer,
  // so both exist when they are joined.
  AudioTab() { gate->install(*state); }
  // Runs before the base class is torn down, so a test that stopped early with the gate closed
  // does not leave a check waiting behind it.
  ~AudioTab() override { gate->release(); }

  // Looks the clip up in the current project on each call, so an edit that has just landed is
  // seen. The result is dereferenced directly, so the id must belong to a clip in the project.
  const VideoClip& clipOf(const platform::UUID& id) { return *ProjectLookup::clip(state->project(), id); }
  InspectorSpeedSection& speed(InspectorAudioSection& audio) { return audio.speedSection(); }
  // Opens the gate, runs the actor until the state reports that no speed change is left, then lets
  // the widgets catch up. A failed ASSERT returns only from this helper, so after a timeout the
  // calling test goes on without the settle.
  void finishSpeedChange() {
    gate->release();
    ASSERT_TRUE(actor.runUntil([&] { return !state->isChangingInspectorSpeed(); }, std::chrono::seconds(60)));
    settle();
  }
  // Reads the mark of the current mode from accessibility. It is independent of being enabled: the
  // button of the mode in use is checked and disabled at once.
  static bool selectedTrait(QWidget& widget) {
    return QAccessible::queryAccessibleInterface(&widget)->state().checked;
  }
  // Hands over an exact number, which a mouse drag could not do because it moves in whole pixels.
  static void setByAccessibility(QSlider& slider, double value) {
    QAccessible::queryAccessibleInterface(&slider)->valueInterface()->setCurrentValue(value);
  }

  std::shared_ptr<BoundsGate> gate = std::make_shared<BoundsGate>();
};

TEST_F(AudioTab, ConstantSpeedPresetsBusyRowAndSliderSessions) {
  const auto file = madeClip("1920x1080");
  auto clip = clipOn(file, CMTimeMake(0, 1), CMTimeMake(2, 1));
  auto other = clipOn(file, CMTimeMake(2, 1), CMTimeMake(2, 1));
  open(projectWith({trackOf(VideoTrack::Kind::video, {clip, other})}));
  state->setSelectedClipID(clip.id);
  auto& audio = host<InspectorAudioSection>();
  auto& section = speed(audio);
  EXPECT_FALSE(section.constantModeButton().isEnabled());
  EXPECT_TRUE(selectedTrait(section.constantModeButton()));
  EXPECT_TRUE(section.rampModeButton().isEnabled());
  // The index here is the index of presetButton, so the later click on button 1 asks for 0.5×.
  const char* labels[] = {"0.25×", "0.5×", "1×", "2×", "4×"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(section.presetButton(i).text().toStdString(), labels[i]);
  EXPECT_EQ(section.presetButton(0).accessibleName(), "Set clip speed to 0.25 times");

  // Released where it started: nothing is sent.
  auto& slider = section.constantSlider().slider();
  advance(1);
  // Pressing on the centre of the handle matters: a press elsewhere could move the value and turn
  // this into a real change.
  QTest::mousePress(&slider, Qt::LeftButton, {}, handleCentre(slider));
  QTest::mouseRelease(&slider, Qt::LeftButton, {}, handleCentre(slider));
  settle();
  EXPECT_FALSE(state->isChangingInspectorSpeed());
  EXPECT_EQ(state->undoDepth(), 0u);
  // A drag commits its value once, on release, after validation.
  gate->close();
  dragSlider(slider, 0.1);
  EXPECT_TRUE(state->isChangingInspectorSpeed());
  EXPECT_EQ(section.speedDraft, 1.0);  // the stored rate until the change lands
  finishSpeedChange();
  // The exact rate depends on the slider's width in pixels, so it is only bounded, and then
  // compared with what the slider shows.
  const double dragged = clipOf(clip.id).speed.rate;
  EXPECT_LT(dragged, 0.7);
  EXPECT_NEAR(section.constantSlider().value(), dragged, 1e-4);

  // With the gate closed the change stays at the bounds check, which keeps the progress text and
  // the cancel button in view for the checks below.
  gate->close();
  click(section.presetButton(1));
  ASSERT_TRUE(state->isChangingInspectorSpeed());
  EXPECT_TRUE(shown(section.progressText()));
  EXPECT_EQ(text(section.progressText()), "Checking source bounds…");
  EXPECT_EQ(section.cancelButton().accessibleName(), "Cancel speed change");
  // isEnabledTo also takes disabled parents below the window into account, so it holds whether the
  // button or a container around it was disabled.
  EXPECT_FALSE(section.presetButton(0).isEnabledTo(window.get()));
  finishSpeedChange();
  EXPECT_EQ(clipOf(clip.id).speed.rate, 0.5);
  EXPECT_EQ(section.speedDraft, 0.5);

  // A drag whose selection changes before the release commits nothing and snaps back.
  advance(1);
  QTest::mousePress(&slider, Qt::LeftButton, {}, handleCentre(slider));
  QTest::mouseMove(&slider, QPoint(slider.width() - 2, slider.height() / 2));
  // The selection changes while the mouse button is still down, and settle lets the section
  // refresh in the middle of the drag. The later release must then not write to either clip, so
  // the rate stays at the 0.5 set by the preset.
  state->selectClipBatch({clip.id, other.id}, clip.id);
  settle();
  QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(slider.width() - 2, slider.height() / 2));
  settle();
  EXPECT_FALSE(state->isChangingInspectorSpeed());
  EXPECT_EQ(clipOf(clip.id).speed.rate, 0.5);
  EXPECT_NEAR(section.constantSlider().value(), 0.5, 1e-4);
}

TEST_F(AudioTab, ARefusedReleaseShowsTheStoredRateAgain) {
  const auto file = madeClip("1920x1080");
  auto a = clipOn(file, CMTimeMake(0, 1), CMTimeMake(2, 1));
  auto b = clipOn(file, CMTimeMake(2, 1), CMTimeMake(2, 1));
  a.speed = SpeedSpec(2);  // retimed without its source duration: every plan refuses it at once
  open(projectWith({trackOf(VideoTrack::Kind::video, {a, b})}), false);
  state->selectClipBatch({a.id, b.id}, a.id);
  auto& section = speed(host<InspectorAudioSection>());
  EXPECT_TRUE(shown(section.unavailableText()));
  // The warning keeps its orange over the caption tone, whatever the contrast setting.
  const auto before = ChromeEnvironment::shared().settings();
  // Both settings are applied in turn, and settle lets the palette follow before the colour is
  // read.
  for (const bool contrast : {true, false}) {
    auto settings = before;
    settings.increasedContrast = contrast;
    ChromeEnvironment::shared().setSettings(settings);
    settle();
    EXPECT_EQ(section.unavailableText().palette().color(QPalette::Active, QPalette::WindowText),
              QColor(255, 165, 0, 217)) << contrast;
  }
  // The environment is shared by the whole process, so the earlier settings go back before
  // anything else is tested.
  ChromeEnvironment::shared().setSettings(before);
  EXPECT_FALSE(section.rampModeButton().isEnabled());
  // The slider stays usable although the ramp button is not, so the drag below does reach the
  // state and is refused there.
  EXPECT_TRUE(section.constantSlider().isEnabledTo(window.get()));
  EXPECT_EQ(section.speedDraft, 2.0);
  // The refusal is immediate: no busy state begins, a status message is set, and slider and draft
  // are both back at the stored 2.0 without waiting for the gate.
  dragSlider(section.constantSlider().slider(), 0.1);
  EXPECT_FALSE(state->isChangingInspectorSpeed());
  EXPECT_TRUE(state->statusMessage().has_value());
  EXPECT_EQ(section.constantSlider().value(), 2.0);
  EXPECT_EQ(section.speedDraft, 2.0);
}

TEST_F(AudioTab, RampPointDraftAddButtonAndPointRows) {
  const auto file = madeClip("1920x1080");
  auto clip = clipOn(file, CMTimeMake(1, 1), CMTimeMake(2, 1));
  setRamp(clip, 1, 1);
  open(projectWith({trackOf(VideoTrack::Kind::video, {clip})}));
  state->setSelectedClipID(clip.id);
  auto& section = speed(host<InspectorAudioSection>());
  // While a ramp exists, the constant button is also the way to remove it, so its text and spoken
  // name say so.
  EXPECT_EQ(section.constantModeButton().text(), "Constant\nClear Ramp");
  EXPECT_EQ(section.constantModeButton().accessibleName(), "Clear Ramp and use Constant speed");
  EXPECT_FALSE(section.rampModeButton().isEnabled());
  EXPECT_TRUE(selectedTrait(section.rampModeButton()));

  playheadAt(CMTimeMake(0, 1));  // before the clip
  EXPECT_FALSE(section.addUpdateButton().isEnabled());
  EXPECT_EQ(text(section.pointHint()), "Move the playhead over the selected clip");
  // The clip covers 1 s to 3 s, so 3/2 is inside it while the earlier 0 was not.
  playheadAt(CMTimeMake(3, 2));
  EXPECT_TRUE(section.addUpdateButton().isEnabled());
  // In ramp mode a preset only fills the draft for the next point. Nothing is sent, and the ramp
  // still has its two points until the add button is used.
  click(section.rampPresetButton(3));
  EXPECT_EQ(section.rampPointDraft, 2.0);
  EXPECT_EQ(text(section.pointDraftText()), "2.00×");
  EXPECT_FALSE(state->isChangingInspectorSpeed());
  EXPECT_EQ(clipOf(clip.id).speed.keyframes->count(), 2u);

  ASSERT_EQ(section.pointRows().count(), 2u);
  auto* row = static_cast<InspectorSpeedPointRow*>(section.pointRows().rowFor(0));
  EXPECT_FALSE(row->removeButton().isEnabled());
  EXPECT_EQ(row->removeButton().accessibleDescription(), "A speed ramp needs at least two points");
  // The row is named after the time of its point and not its position in the list.
  EXPECT_EQ(row->seekButton().objectName().toStdString(), "inspector.speed.point." +
                                                               InspectorSpeedPointRow::pointKey(clipOf(clip.id).speed.keyframes->keyframes()[0].time));
}

TEST_F(AudioTab, AFullRampOnlyUpdatesExistingPoints) {
  const auto file = madeClip("1920x1080", 10);
  auto clip = clipOn(file, CMTimeMake(0, 1), CMTimeMake(9, 1));
  std::vector<Keyframe<double>> keys;
  // The points lie 1/30 s apart, so the last one is at 255/30 = 8.5 s, inside the 9 s clip.
  for (int i = 0; i < 256; ++i) keys.emplace_back(CMTimeMake(i, 30), 1.0, KeyframeEasing::linear);
  clip.speed = SpeedSpec(1, KeyframeTrack<double>(keys));
  // The rate is 1 throughout, so 9 s on the timeline use 9 s of source.
  clip.sourceDurationOverride = CodableCMTime(9, 1);
  open(projectWith({trackOf(VideoTrack::Kind::video, {clip})}));
  state->setSelectedClipID(clip.id);
  auto& section = speed(host<InspectorAudioSection>());
  // 8.7 s is still over the clip, so the button is disabled by the limit on points and not by the
  // playhead having left the clip.
  playheadAt(CMTimeMake(87, 10));  // past the last point (8.5 s)
  EXPECT_FALSE(section.addUpdateButton().isEnabled());
  EXPECT_EQ(text(section.pointHint()),
            "A speed ramp supports up to 256 points. Move the playhead to an existing point to update it.");
  playheadAt(CMTimeMake(2, 1));  // on point 60
  EXPECT_TRUE(section.addUpdateButton().isEnabled());
  EXPECT_EQ(section.pointRows().count(), 256u);
  // The list counts 256 points but keeps at most six row widgets, so a long ramp does not create a
  // widget per point.
  EXPECT_LE(section.pointRows().rows().size(), 6u);
}

TEST_F(AudioTab, VolumeFadesAndDetachOnAVideoClip) {
  const auto file = madeClip("1920x1080", 5);
  auto clip = clipOn(file, CMTimeMake(0, 1), CMTimeMake(5, 1));
  auto sound = clipOn(file, CMTimeMake(0, 1), CMTimeMake(1, 1));
  open(projectWith({trackOf(VideoTrack::Kind::video, {clip}), trackOf(VideoTrack::Kind::audio, {sound})}));
  state->selectClipBatch({clip.id, sound.id}, clip.id);
  auto& section = host<InspectorAudioSection>();
  EXPECT_EQ(section.fadeInSlider().maximum(), 5);
  // 0.52 s is 15.6 frames at 30 per second and snaps to 16, so 16/30 s is stored.
  setByAccessibility(section.fadeInSlider().slider(), 0.52);
  settle();
  // Compares value and timescale, not just the moment: 8/15 would be the same time and still fail.
  EXPECT_TRUE(CMTimeIsIdentical(clipOf(clip.id).fadeIn().cmTime(), CMTimeMake(16, 30)))
      << platform::CMTimeDescription(clipOf(clip.id).fadeIn().cmTime());
  // The slider shows the snapped 0.533, not the 0.52 it was given, and the other selected clip
  // receives the same fade.
  EXPECT_NEAR(section.fadeInSlider().value(), 16.0 / 30, 1e-12);
  EXPECT_TRUE(clipOf(sound.id).fadeIn() == CodableCMTime(16, 30));
  click(section.muteToggle());
  EXPECT_TRUE(clipOf(clip.id).isMuted());
  EXPECT_TRUE(clipOf(sound.id).isMuted());
  EXPECT_EQ(text(section.envelopeLine()),
            "Set the volume + move the playhead, then add keyframes to automate the level over time.");

  EXPECT_TRUE(shown(section.videoTrackBlock()));
  EXPECT_FALSE(shown(section.audioTrackBlock()));
  EXPECT_EQ(section.detachButton().text(), "Detach Audio (Ctrl+Shift+D)");
  // Narrows the batch to the video clip alone before its audio is detached.
  state->setSelectedClipID(clip.id);
  state->setSelectedClipIDs({clip.id});
  settle();
  click(section.detachButton());
  // Detaching finishes later and ends with an audio clip selected, so the kind of the selected
  // track serves as the signal. On a timeout the status message is printed.
  ASSERT_TRUE(actor.runUntil([&] { return state->selectedClipTrackKind() == VideoTrack::Kind::audio; },
                             std::chrono::seconds(60)))
      << state->statusMessage().value_or("");
  settle();
  EXPECT_EQ(state->statusMessage().value_or(""), "Detached audio");
  EXPECT_TRUE(shown(section.audioTrackBlock())) << static_cast<int>(*state->selectedClipTrackKind());
  EXPECT_FALSE(shown(section.videoTrackBlock()));

  state->setSelectedClipID(sound.id);
  settle();
  // This clip lasts only 1 s, yet the slider reaches 2, whereas the 5 s clip had a maximum equal
  // to its length.
  EXPECT_EQ(section.fadeInSlider().maximum(), 2);
}

TEST_F(AudioTab, TrackSwitchesActOnTheClipsAudioTrackCountingVideoTracks) {
  const auto file = madeClip("1920x1080");
  auto sound = clipOn(file, CMTimeMake(0, 1), CMTimeMake(2, 1));
  open(projectWith({trackOf(VideoTrack::Kind::video, {}), trackOf(VideoTrack::Kind::video, {}),
                    trackOf(VideoTrack::Kind::audio, {}), trackOf(VideoTrack::Kind::audio, {sound})}));
  state->setSelectedClipID(sound.id);
  auto& section = host<InspectorAudioSection>();
  EXPECT_TRUE(shown(section.muteTrackToggle()));
  click(section.muteTrackToggle());
  // Index 3 counts the two empty video tracks as well. Counting audio tracks alone would give 1,
  // and the check on track 2 shows that the neighbouring audio track is left alone.
  EXPECT_TRUE(state->trackIsMuted(3));
  EXPECT_FALSE(state->trackIsMuted(2));
  click(section.soloTrackToggle());
  EXPECT_TRUE(state->trackIsSoloed(3));
  click(section.muteTrackToggle());
  EXPECT_FALSE(state->trackIsMuted(3));
}

}  // namespace
}  // namespace tamrin::test
