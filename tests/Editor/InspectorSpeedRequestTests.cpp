/*
 * Drives speed changes from the inspector through the editor state: a request is either refused at
 * once with a status message or becomes a task that measures the clip's source and then commits to
 * the project. SpeedFixture installs a bounds provider that counts its calls, so cases can tell
 * how often a source was measured, and its settle runs the actor until the request has ended.
 * Requests raise a generation number and void the one before them. A project edit made while a
 * request is pending also keeps it from committing.
 */
#include <atomic>

#include "Editor/CommandFixture.h"
#include "Editor/ProjectLookup.h"
#include "Engine/Import/MediaSourceProbe.h"
#include "Support/MediaFixtures.h"

namespace tamrin::test {
namespace {

using platform::CMTime;
using platform::CMTimeMake;
using platform::UUID;

// The reference carries just a path, so a case can also name a file that does not exist.
MediaReference referenceTo(const std::filesystem::path& file) { return MediaReference(std::nullopt, file.string()); }

// The caption gets no times of its own here; the span it covers is that of its one word.
Caption captionOver(const CMTime& start, const CMTime& duration) {
  Caption c;
  c.id = UUID::random();
  c.words.emplace_back("word", start, duration);
  return c;
}

class SpeedFixture : public CommandFixture {
 protected:
  SpeedFixture() {
    state->mediaSourceBoundsProvider = [this](const MediaReference& r) {
      ++probes;
      return MediaSourceProbe::bounds(r);
    };
  }
  // Runs the request to its end.
  void settle() {
    // A failed ASSERT leaves this helper but not the test that called it, so the checks after the
    // call still run.
    ASSERT_TRUE(actor.runUntil([&] { return !state->isChangingInspectorSpeed(); }));
    actor.runUntilIdle();
  }
  // The id must name a clip in the current project, because the lookup's result is dereferenced as
  // it is. Call it again after a commit instead of keeping the reference.
  const VideoClip& clipOf(const UUID& id) { return *ProjectLookup::clip(state->project(), id); }

  // Raised where the source is measured, which may be a worker thread, and read by the test, hence
  // atomic.
  std::atomic<int> probes{0};
};

TEST_F(SpeedFixture, RefusalsSpeakAndStartNothing) {
  ThreeClips f;
  f.project.tracks[0].clips[0].source = referenceTo(mediaFixture(MediaFixture::h264HdLong));
  state->setProject(f.project);
  state->setSelectedClipID(f.videoA);
  // 5 is above the upper limit of 4, so the request is refused before any task exists.
  state->setInspectorSpeed(5);
  EXPECT_EQ(status(), "Speed must be between 0.25\u00d7 and 4\u00d7");
  EXPECT_FALSE(state->isChangingInspectorSpeed());
  EXPECT_FALSE(state->inspectorSpeedTask);
  state->addOrUpdateInspectorSpeedPointAtPlayhead(2);
  EXPECT_EQ(status(), "Enable a speed ramp first");
  state->selectClipBatch({f.videoA, f.videoB}, f.videoA);
  state->enableInspectorSpeedRamp();
  EXPECT_EQ(status(), "Select only clips from one linked group");
  EXPECT_FALSE(state->canEditSelectedSpeedRamp());

  // A request voids the one before it; only the latest commits.
  state->setSelectedClipID(f.videoA);
  const auto before = state->inspectorSpeedGeneration();
  state->setInspectorSpeed(2);
  EXPECT_TRUE(state->isChangingInspectorSpeed());
  // Copied now, because the next request puts its own task in this place.
  const auto first = *state->inspectorSpeedTask;
  state->setInspectorSpeed(0.5);
  EXPECT_TRUE(first.isCancelled());
  EXPECT_EQ(state->inspectorSpeedGeneration(), before + 2);
  settle();
  EXPECT_EQ(clipOf(f.videoA).speed.rate, 0.5);
  // The voided request may already have been measuring on a worker when it was voided.
  EXPECT_GE(probes.load(), 1);
  EXPECT_LE(probes.load(), 2);

  // The generation still ends two further on than after the two requests above, although this call
  // starts no task and the cancel below finds none running.
  state->setInspectorSpeed(0.5);  // already so: silent, no task
  EXPECT_FALSE(state->isChangingInspectorSpeed());
  state->cancelInspectorSpeedChange();
  EXPECT_EQ(state->inspectorSpeedGeneration(), before + 4);
}

TEST_F(SpeedFixture, CommitChecksSourceRangesExactlyAndNamesTheFile) {
  const auto& file = mediaFixture(MediaFixture::h264HdLong);
  const auto bounds = MediaSourceProbe::bounds(referenceTo(file));
  ASSERT_TRUE(bounds.video);
  const CMTime videoEnd = bounds.video->end();
  struct Case {
    const char* name;
    std::string path;
    CMTime sourceStartOffset;
    std::string expected;
  };
  // One unit of the track's own timescale is the smallest step past its end, so a check that
  // rounds or allows some slack would let this case through.
  const CMTime tick = CMTimeMake(1, videoEnd.timescale);
  const Case cases[] = {
      {"ends at the track's end", file.string(), platform::kCMTimeZero, "<none>"},
      {"one tick past", file.string(), tick,
       "Speed change rejected: The requested source range is outside " + file.string()},
      {"offline", "/nowhere/gone.mp4", platform::kCMTimeZero, "Speed change rejected: Media is offline: /nowhere/gone.mp4"},
  };
  for (const auto& c : cases) {
    // 4 s at 2× reads 8 s of source, ending where the sourceStart puts it.
    auto clip = clipAt(sec(1), sec(4), videoEnd - sec(8) + c.sourceStartOffset);
    clip.source = referenceTo(c.path);
    state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {clip})}));
    state->setSelectedClipID(clip.id);
    state->setStatusMessage(std::nullopt);
    state->setInspectorSpeed(2);
    settle();
    EXPECT_EQ(status(), c.expected) << c.name;
    // A rejected request leaves the clip at the rate of 1 it was made with.
    EXPECT_EQ(clipOf(clip.id).speed.rate, c.expected == "<none>" ? 2.0 : 1.0) << c.name;
  }
}

TEST_F(SpeedFixture, CommitDropsCaptionsOverRetimedClipsKeepsLinkedTimingAndIsItsOwnUndoStep) {
  const auto source = referenceTo(mediaFixture(MediaFixture::h264HdLong));
  auto video = clipAt(sec(2), sec(3));
  // The sound starts half a second after the picture and reads its source from 0.5 s, so the two
  // are in step although they start apart. The commit must keep that offset.
  auto sound = clipAt(CMTimeMake(25, 10), CMTimeMake(25, 10), CMTimeMake(5, 10));
  video.source = source;
  sound.source = source;
  video.linkID = sound.linkID = UUID::random();
  auto project = projectWith({trackOf(VideoTrack::Kind::video, {video}), trackOf(VideoTrack::Kind::audio, {sound})});
  const auto tick = CMTimeMake(1, 600);
  project.captions = {captionOver(sec(0), sec(2)),                 // ends where the clip starts: stays
                      captionOver(sec(1), sec(1) + tick),          // one tick over it: goes
                      captionOver(sec(6), sec(1))};                // after it: stays
  state->setProject(project);
  state->setSelectedClipID(video.id);
  // The clock is moved before this edit but not between it and the speed change. Were edits close
  // in time joined into one undo step, the two would merge, and the depth below would not grow by
  // one.
  advance(1);
  edit();  // just before the commit
  const auto before = state->project();
  const auto depth = state->undoDepth();
  state->setInspectorSpeed(1.5);
  settle();
  EXPECT_EQ(probes.load(), 1);  // one file, one measurement
  EXPECT_EQ(status(), "Speed changed; linked clip timing offsets were preserved");
  EXPECT_EQ(state->project().captions.size(), 2u);
  EXPECT_EQ(clipOf(sound.id).timelineStart, sound.timelineStart);
  EXPECT_EQ(clipOf(sound.id).speed.rate, 1.5);
  EXPECT_EQ(state->undoDepth(), depth + 1);
  state->undo();
  // One undo brings back the whole project, the dropped caption and both clips' rates included,
  // while the edit made just before stays.
  EXPECT_EQ(state->project(), before);
}

TEST_F(SpeedFixture, APointAtThePlayheadLandsOnTheNearestFrameAndAStaleRequestCommitsNothing) {
  const auto source = referenceTo(mediaFixture(MediaFixture::h264HdLong));
  auto clip = clipAt(sec(1), sec(4));
  clip.source = source;
  // The ramp is flat at 1, so a key with the value 2 can only come from the request.
  setRamp(clip, 1, 1);
  auto project = projectWith({trackOf(VideoTrack::Kind::video, {clip})}, 30);
  state->setProject(project);
  state->setSelectedClipID(clip.id);
  EXPECT_EQ(state->selectedSpeedRampAvailability(), InspectorSpeedRampAvailability::ramp);
  struct Case {
    double frames;
    std::int64_t landsOn;
  };
  for (const auto& c : {Case{0.51, 1}, Case{0.49, 0}}) {
    state->setProject(project);
    // In units of 1/600000 s a frame is 20000 and its half 10000. 0.51 frames give 10200, which
    // rounds up to frame 1; 0.49 give 9800, which rounds down to frame 0. Key times count from the
    // clip's start, so the 1 s before it drops out.
    playheadAt(sec(1) + platform::CMTimeMakeWithSeconds(c.frames / 30.0, 600000));
    state->addOrUpdateInspectorSpeedPointAtPlayhead(2);
    settle();
    const auto& keys = clipOf(clip.id).speed.keyframes->keyframes();
    EXPECT_TRUE(std::any_of(keys.begin(), keys.end(),
                            [&](const auto& k) { return k.time == CodableCMTime(CMTimeMake(c.landsOn, 30)) && k.value == 2; }))
        << c.frames;
  }
  // The clip starts at 1 s, so the playhead is now ahead of it.
  playheadAt(sec(0));
  state->addOrUpdateInspectorSpeedPointAtPlayhead(2);
  EXPECT_EQ(status(), "Move the playhead over the selected clip");

  // An edit while the source is measured makes the request stale: the edit stays, nothing else.
  state->setProject(project);
  // This message must still stand at the end, which shows that a stale request gives up without a
  // word.
  state->setStatusMessage("mine");
  state->setInspectorSpeedPointRate(platform::kCMTimeZero, 3);
  // The actor is not run between the request and this edit, so the request cannot have committed
  // yet.
  edit();
  settle();
  EXPECT_EQ(clipOf(clip.id).speed.keyframes->keyframes()[0].value, 1.0);
  EXPECT_EQ(status(), "mine");
  EXPECT_FALSE(state->isChangingInspectorSpeed());
}

}  // namespace
}  // namespace tamrin::test
