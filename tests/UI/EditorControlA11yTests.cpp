/*
 * Pins the strings and lane numbers that the editor's controls offer to assistive technology.
 * Actions convert to and from their exact English labels, two-state helpers pick the label or
 * action from the current state, and a lane identity is turned into a heading that laneLabel
 * appends to the action's text. The optional last argument selects the language.
 */
#include <gtest/gtest.h>

#include "UI/EditorControlA11y.h"

using namespace tamrin;
using namespace tamrin::EditorControlA11y;

namespace {

TEST(EditorControlA11y, ActionsRoundTripTheirExactLabels) {
  for (const auto action : allActions) EXPECT_EQ(actionFromRawValue(rawValue(action)), action);
  // Matching is case-sensitive: "play" finds no action, while "Play" does.
  EXPECT_EQ(actionFromRawValue("play"), std::nullopt);
  EXPECT_EQ(actionFromRawValue("Play"), Action::play);
  EXPECT_EQ(rawValue(Action::muteVideoLaneAudio), "Mute this video lane's audio");
  EXPECT_EQ(allActions.back(), Action::addAudioLane);
}

TEST(EditorControlA11y, TwoStateButtonsNameWhatAPressDoes) {
  EXPECT_EQ(playbackLabel(true), "Pause");
  EXPECT_EQ(playbackLabel(false), "Play");
  EXPECT_EQ(safeZonesLabel(false), "Show Safe Zones");
  EXPECT_EQ(safeZonesLabel(true), "Hide Safe Zones");
  // The argument is the state now, the result is what a press would do: a muted lane offers
  // unmuting.
  EXPECT_EQ(videoLaneMuteAction(true), Action::unmuteVideoLaneAudio);
  EXPECT_EQ(videoLaneVisibilityAction(true), Action::showVideoLane);
  EXPECT_EQ(audioLaneMuteAction(false), Action::muteAudioLane);
  EXPECT_EQ(audioLaneSoloAction(true), Action::turnOffAudioLaneSolo);
}

TEST(EditorControlA11y, LaneIdentitiesAndHeadings) {
  // With no track given the result is lane 1 with its flag set, and that flag drops the number
  // from the heading.
  EXPECT_EQ(videoLaneIdentity(std::nullopt, {0, 2}, 0), LaneIdentity(VideoLane{1, true}));
  EXPECT_EQ(laneIdentityLabel(videoLaneIdentity(std::nullopt, {}, std::nullopt)), "VIDEO");
  // A track missing from the list is lane 1, not 0.
  EXPECT_EQ(videoLaneIdentity(7, {0, 2, 5}, 0), LaneIdentity(VideoLane{1, false}));
  EXPECT_EQ(laneIdentityLabel(videoLaneIdentity(7, {0, 2, 5}, 0)), "VIDEO 1");
  // The lane number is the one-based position in the list, not the track's own index: 5 stands
  // third in {0, 2, 5}, hence lane 3.
  EXPECT_EQ(videoLaneIdentity(5, {0, 2, 5}, 0), LaneIdentity(VideoLane{3, false}));
  EXPECT_EQ(laneIdentityLabel(videoLaneIdentity(5, {0, 2, 5}, 0)), "VIDEO 3");
  EXPECT_EQ(laneIdentityLabel(videoLaneIdentity(0, {0, 2, 5}, 0)), "VIDEO");
  EXPECT_EQ(laneIdentityLabel(AudioLane{1}), "AUDIO");
  EXPECT_EQ(laneIdentityLabel(AudioLane{0}), "AUDIO");
  EXPECT_EQ(laneIdentityLabel(AudioLane{2}), "AUDIO 2");
  EXPECT_EQ(laneIdentityLabel(AudioLane{1234}), "AUDIO 1234");  // no grouping
}

TEST(EditorControlA11y, LaneLabelsJoinWithAnEmDash) {
  EXPECT_EQ(laneLabel(Action::muteAudioLane, AudioLane{2}), "Mute this audio lane \u2014 AUDIO 2");
  EXPECT_EQ(laneLabel(Action::removeEmptyVideoLane, VideoLane{2, false}), "Remove this empty video lane — VIDEO 2");
  // Only the action is translated; the lane heading stays "AUDIO 2" in German.
  EXPECT_EQ(laneLabel(Action::muteAudioLane, AudioLane{2}, "de"), "Diese Audiospur stummschalten — AUDIO 2");
  EXPECT_EQ(label(Action::play, "de"), "Wiedergabe");
  // An identifier without a language folder gives the current language's texts.
  EXPECT_EQ(label(Action::play, "zz"), "Play");
  EXPECT_EQ(laneLabel(Action::soloAudioLane, AudioLane{3}, "zz"), "Solo this audio lane — AUDIO 3");
}

}  // namespace
