/*
 * Drives the editor state through audio imports and through detaching a clip's sound, then checks
 * lanes, selection, undo depth and status line. An import finishes only after its files are
 * probed, so the tests call settle() before they look at the result. Changes made between the
 * import call and settle() play the part of edits that arrive during probing.
 */
#include <gtest/gtest.h>

#include "Editor/ImportFixture.h"

namespace tamrin::test {
namespace {

using platform::CMTime;
using platform::UUID;
namespace fs = std::filesystem;
using Kind = VideoTrack::Kind;

using AudioImportTest = ImportFixture;

// Without a lane argument the import makes the audio lane itself. It places the clips one after
// another from the given time and leaves out the file without samples.
TEST_F(AudioImportTest, FilesWithSoundBecomeClipsOnANewAudioLaneAndSilentOnesAreReported) {
  const auto& m = media;
  const auto base = clipAt(sec(0), sec(3));
  state->setProject(projectWith({trackOf(Kind::video, {base})}));
  advance(1);  // the import is an edit of its own, not joined to the one above
  const auto depth = state->undoDepth();
  state->addAudioClips({m.sound4, m.sound0, m.sound6}, std::optional<CMTime>(sec(10)));
  settle();

  EXPECT_EQ(status(), "Added 2 audio clips");
  ASSERT_EQ(state->project().tracks.size(), 2u);
  ASSERT_EQ(lane(1).kind, Kind::audio);
  ASSERT_EQ(lane(1).clips.size(), 2u);
  EXPECT_EQ(startSeconds(lane(1).clips[0]), 10.0);
  // The second clip starts where the first ends, 10 s plus about 4 s of sound; the tolerance
  // allows for the length that probing finds.
  EXPECT_NEAR(startSeconds(lane(1).clips[1]), 14.0, 0.05);
  EXPECT_EQ(lane(1).clips[0].source.lastKnownPath, m.sound4.string());
  EXPECT_TRUE(lane(1).clips[0].source.bookmark);
  EXPECT_EQ(state->selectedClipID(), lane(1).clips[0].id);
  EXPECT_EQ(state->selectedClipIDs().size(), 2u);
  EXPECT_EQ(state->clipTab(), ClipTab::audio);
  // The new lane and both clips make a single undo step.
  EXPECT_EQ(state->undoDepth(), depth + 1);

  // A file without samples is reported by name; a movie with sound becomes an audio clip of the movie; a silent movie is reported.
  state->addAudioClips({m.sound0}, std::optional<CMTime>());
  settle();
  EXPECT_EQ(status(), "No audio in b.wav");
  state->addAudioClips({m.small}, std::optional<CMTime>());
  settle();
  EXPECT_EQ(status(), "Added audio a.mp4");
  state->addAudioClips({m.silent}, std::optional<CMTime>());
  settle();
  EXPECT_EQ(status(), "No audio in silent.mp4");
  // Two clips came from the first import and one from the movie; the two refused files added
  // nothing.
  EXPECT_EQ(lane(1).clips.size(), 3u);
}

TEST_F(AudioImportTest, TheFirstClipLandsOnTheFrameGridOrAfterTheClipItWouldSplit) {
  struct Case {
    const char* name;
    CMTime drop;
    bool ntsc;
    bool straddled;  // the lane holds a clip from 2 s to 8 s
    CMTime expected;
  };
  const Case cases[] = {
      {"1.26 s at 30 fps", platform::CMTimeMake(126, 100), false, false, platform::CMTimeMake(38, 30)},
      {"1.26 s at 29.97", platform::CMTimeMake(126, 100), true, false, platform::CMTimeMake(38 * 1001, 30000)},
      {"before zero", sec(-2), false, false, platform::kCMTimeZero},
      {"inside a clip", sec(5), false, true, sec(8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto project = projectWith({trackOf(Kind::video, {}), trackOf(Kind::audio, {})});
    project.ntsc = c.ntsc;
    if (c.straddled) project.tracks[1].clips = {clipAt(sec(2), sec(6))};
    state->setProject(project);
    state->addAudioClips({media.sound4}, 1, c.drop);
    settle();
    const auto& clips = lane(1).clips;
    // Searched by path because in the last case the lane also holds the clip that was there
    // before.
    const auto added = std::find_if(clips.begin(), clips.end(), [&](const VideoClip& clip) {
      return clip.source.lastKnownPath == media.sound4.string();
    });
    ASSERT_NE(added, clips.end());
    // CMTimeCompare goes by value, so an equal time on another timescale passes.
    EXPECT_EQ(platform::CMTimeCompare(added->timelineStart.cmTime(), c.expected), 0)
        << added->timelineStart.cmTime().seconds();
  }
}

TEST_F(AudioImportTest, ALaneRemovedWhileProbingRejectsAPanelChoiceAndRedirectsADrop) {
  const auto withLane = projectWith({trackOf(Kind::video, {}), trackOf(Kind::audio, {})});
  const auto laneID = withLane.tracks[1].id;
  const auto removeLane = [&] { state->setProject(projectWith({trackOf(Kind::video, {})})); };

  // The panel's choice: the lane is gone once probing ends.
  state->setProject(withLane);
  // The choice is accepted because the lane still exists at this moment; its removal shows only in
  // the status once probing has ended.
  EXPECT_TRUE(state->completeAudioPickerSelection({media.sound4}, laneID));
  removeLane();
  settle();
  EXPECT_EQ(status(), "Couldn't add \u2014 the audio lane was removed");
  EXPECT_EQ(state->project().tracks.size(), 1u);
  // Here the lane is gone before the call, so the choice is refused at once. An empty choice is
  // refused as well.
  EXPECT_FALSE(state->completeAudioPickerSelection({media.sound4}, laneID));
  EXPECT_FALSE(state->completeAudioPickerSelection({}, std::nullopt));

  // A drop on the lane: the files go to the first audio lane (made anew) at the drop time.
  state->setProject(withLane);
  // A drop names its lane by index and carries a time, and both were given before the lane went
  // away.
  state->addAudioClips({media.sound4}, 1, sec(3));
  removeLane();
  settle();
  ASSERT_EQ(state->project().tracks.size(), 2u);
  EXPECT_NE(lane(1).id, laneID);
  EXPECT_EQ(startSeconds(lane(1).clips.at(0)), 3.0);

  // A drop on a video lane goes to the first audio lane too; a replaced document adds nothing.
  state->setProject(withLane);
  state->addAudioClips({media.sound4}, 0, sec(1));
  // The replacement has the same lanes with the same ids, so the lane left empty shows that
  // replacing the document is enough to drop a running import, even where its target could still
  // be found.
  state->installReplacementProject(withLane);
  settle();
  EXPECT_TRUE(lane(1).clips.empty());
}

TEST_F(AudioImportTest, DetachingPutsLinkedSoundOnAnAudioLaneAndMutesThePicture) {
  auto video = clipAt(sec(2), sec(5));
  // A clip of zero length has no sound to detach; it serves first as the failing selection and
  // then as a companion that must not stop the other clip.
  auto empty = clipAt(sec(9), platform::kCMTimeZero);
  state->setProject(projectWith({trackOf(Kind::video, {video, empty})}));

  state->clearSelection();
  state->detachAudioFromSelected();
  EXPECT_EQ(status(), "Select a video clip to detach its audio");

  // With only the empty clip selected, the command fails and must leave the project exactly as it
  // was.
  state->selectClipBatch({empty.id}, std::nullopt);
  const auto before = state->project();
  state->detachAudioFromSelected();
  EXPECT_EQ(status(), "Couldn't detach audio");
  EXPECT_EQ(state->project(), before);

  state->selectClipBatch({empty.id, video.id}, video.id);
  state->detachAudioFromSelected();
  EXPECT_EQ(status(), "Detached audio");
  ASSERT_EQ(state->project().tracks.size(), 2u);
  const auto& picture = lane(0).clips[0];
  const auto& sound = lane(1).clips.at(0);
  EXPECT_TRUE(picture.isMuted());
  ASSERT_TRUE(picture.linkID);
  // The shared link id is what ties the new sound to its picture.
  EXPECT_EQ(sound.linkID, picture.linkID);
  EXPECT_EQ(startSeconds(sound), 2.0);
  EXPECT_EQ(sound.duration.cmTime().seconds(), 5.0);
  // The selection moves from the picture to the new sound, and the inspector tab follows.
  EXPECT_EQ(state->selectedClipID(), sound.id);
  EXPECT_EQ(state->clipTab(), ClipTab::audio);
}

}  // namespace
}  // namespace tamrin::test
