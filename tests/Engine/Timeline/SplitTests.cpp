/*
 * Splits, beat cuts and deletions of timeline clips are run here on small projects built in
 * memory. Each TimelineOps call takes a project and returns a new one, so a test can hold the
 * input beside the result, and a refused edit shows up as a result equal to the input. The tests
 * start from single cuts and what each piece inherits, go on to linked clips that must be cut
 * together, and then compare a whole sweep of beats with the same cuts made one at a time. The
 * last test covers how later clips move, or stay, once a clip is gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "Engine/Timeline/AudioTrackOps.h"
#include "Engine/Timeline/TimelineOps.h"
#include "Engine/Timeline/TimelineResolver.h"
#include "TimelineFixtures.h"

namespace tamrin {
namespace {

using namespace test;
using platform::CMTime;

// The clip sits alone on track 0, and the project takes the fixture's default of 30 fps, so one
// frame is 1/30 s in the tests that use it.
VideoProject oneClip(CMTime start, CMTime duration) {
  return projectWith({trackOf(VideoTrack::Kind::video, {clipAt(start, duration)})});
}

// A cut has to leave at least one whole frame on both sides; otherwise the project comes back
// unchanged.
TEST(SplitTest, CutsOnlyWithAFrameLeftOnEachSide) {
  const VideoProject project = oneClip(sec(0), sec(2));
  const auto id = project.tracks[0].clips[0].id;
  const CMTime frame = platform::CMTimeMake(1, 30);
  // Track index 0 and no beat grid, so only frame rounding can move the requested time.
  const auto split = [&](CMTime t) { return TimelineOps::splitClip(id, t, project, 0, std::nullopt); };
  EXPECT_EQ(split(frame).tracks[0].clips.size(), 2u);
  // The count alone would not show where the cut fell: the left piece must be exactly the one
  // frame asked for.
  EXPECT_EQ(split(frame).tracks[0].clips[0].duration.cmTime(), frame);
  // Edges and near-edges are refused alike. At 30 fps, 10 ms is 0.3 frames and rounds to the
  // start, while 1990 ms is 59.7 frames and rounds to frame 60, the end of the clip.
  for (const CMTime& refused : {sec(0), ms(10), ms(1990), sec(2)}) {
    EXPECT_EQ(split(refused), project) << CMTimeDescription(refused);
  }
  // Two frames is the shortest length that can be cut, and only in the middle, with one frame on
  // each side.
  const VideoProject twoFrames = oneClip(sec(0), platform::CMTimeMake(2, 30));
  EXPECT_EQ(
      TimelineOps::splitClip(twoFrames.tracks[0].clips[0].id, frame, twoFrames, 0, std::nullopt).tracks[0].clips.size(),
      2u);
  // 17 ms is 0.51 frames, which rounds up to frame 1. That is already the end of this clip, so
  // nothing would be left on the right.
  const VideoProject oneFrame = oneClip(sec(0), frame);
  EXPECT_EQ(TimelineOps::splitClip(oneFrame.tracks[0].clips[0].id, ms(17), oneFrame, 0, std::nullopt), oneFrame);
  // The project has no track 1; an index out of range gives the project back instead of failing.
  EXPECT_EQ(TimelineOps::splitClip(id, sec(1), project, 1, std::nullopt), project);
}

// The order matters: the beat is chosen first and the result is then put on the frame grid, so
// that a cut still lands on a whole frame.
TEST(SplitTest, TimeIsSnappedToBeatsThenRoundedToFrames) {
  const VideoProject project = oneClip(sec(0), sec(4));
  const auto id = project.tracks[0].clips[0].id;
  // The start of the second piece is the time at which the cut really happened. The checked at(1)
  // throws if the split was refused, so a refusal can't pass as a cut.
  const auto cutAt = [&](CMTime t, std::optional<BeatGrid> grid) {
    return TimelineOps::splitClip(id, t, project, 0, grid).tracks[0].clips.at(1).timelineStart.cmTime();
  };
  // At 120 bpm beats are 500 ms apart. 1300 ms is 200 ms from 1500 and 300 ms from 1000, so 1500
  // wins, and it is also exactly frame 45.
  EXPECT_EQ(cutAt(ms(1300), grid(120)), ms(1500));
  // Without a grid 1010 ms is 30.3 frames and rounds to frame 30, which is 1 s. A grid of 0 bpm
  // has no usable beats and behaves the same way.
  EXPECT_EQ(cutAt(ms(1010), std::nullopt), sec(1));
  EXPECT_EQ(cutAt(ms(1010), grid(0)), sec(1));
}

TEST(SplitTest, PiecesShareTheSourceAndTheRightOneKeepsTheTransition) {
  VideoProject project = oneClip(sec(10), sec(4));
  // This refers to the clip in the input project, which the split leaves as it was, so the checks
  // below can read the values from before the cut through it.
  VideoClip& clip = project.tracks[0].clips[0];
  clip.sourceStart = CodableCMTime(sec(3));
  clip.transitionToNext = CodableCMTime(ms(500));
  clip.zoomPunchAnchor = ZoomPunchAnchor{0.1, 0.9};
  clip.audioMix.fadeIn = CodableCMTime(ms(300));
  const auto result = TimelineOps::splitClip(clip.id, sec(11), project, 0, std::nullopt);
  ASSERT_EQ(result.tracks[0].clips.size(), 2u);
  const VideoClip& left = result.tracks[0].clips[0];
  const VideoClip& right = result.tracks[0].clips[1];
  // The left piece keeps the clip's id, so references to the clip still resolve after a split; the
  // right piece gets an id of its own.
  EXPECT_EQ(left.id, clip.id);
  EXPECT_NE(right.id, clip.id);
  EXPECT_EQ(left.duration.cmTime(), sec(1));
  EXPECT_EQ(right.duration.cmTime(), sec(3));
  // The cut is 1 s into the clip, so the right piece starts at 3 + 1 = 4 s of the source. The
  // clip's place on the timeline, 10 s, plays no part in that.
  EXPECT_EQ(right.sourceStart.cmTime(), sec(4));
  // At normal speed the source used equals the timeline duration, so neither piece needs an
  // override.
  EXPECT_FALSE(left.sourceDurationOverride);
  EXPECT_FALSE(right.sourceDurationOverride);
  // A transition leads into the following clip, so it has to stay on the piece that still borders
  // that clip. The zoom anchor is likewise found only on the right piece.
  EXPECT_FALSE(left.transitionToNext);
  EXPECT_FALSE(left.zoomPunchAnchor);
  EXPECT_EQ(right.transitionToNext, clip.transitionToNext);
  EXPECT_EQ(right.zoomPunchAnchor, clip.zoomPunchAnchor);
  // Audio fades, in contrast, are copied to both pieces unchanged.
  EXPECT_EQ(left.audioMix.fadeIn, clip.audioMix.fadeIn);
  EXPECT_EQ(right.audioMix.fadeIn, clip.audioMix.fadeIn);
}

// For a retimed clip the source used differs from the timeline duration, so a split has to divide
// the override as well as the duration.
TEST(SplitTest, RetimedClipsKeepTheirSourceOnBothPieces) {
  VideoProject project = oneClip(sec(0), sec(4));
  project.tracks[0].clips[0].speed = SpeedSpec(2.0);
  project.tracks[0].clips[0].sourceDurationOverride = CodableCMTime(sec(8));
  const auto id = project.tracks[0].clips[0].id;
  const auto result = TimelineOps::splitClip(id, sec(1), project, 0, std::nullopt);
  ASSERT_EQ(result.tracks[0].clips.size(), 2u);
  const VideoClip& left = result.tracks[0].clips[0];
  const VideoClip& right = result.tracks[0].clips[1];
  ASSERT_TRUE(left.sourceDurationOverride && right.sourceDurationOverride);
  // At double speed 1 s of timeline uses 2 s of source. The left piece gets 2 s, the right one the
  // other 6 s of the 8, and the right piece's source starts at 2 s.
  EXPECT_EQ(left.sourceDurationOverride->cmTime(), sec(2));
  EXPECT_EQ(right.sourceDurationOverride->cmTime(), sec(6));
  EXPECT_EQ(right.sourceStart.cmTime(), sec(2));

  // A ramp keeps every key on both pieces; the right piece's keys move by the left duration.
  VideoProject ramped = oneClip(sec(0), sec(4));
  VideoClip& rampClip = ramped.tracks[0].clips[0];
  setRamp(rampClip, 1.0, 2.0);
  const auto rampSplit = TimelineOps::splitClip(rampClip.id, sec(1), ramped, 0, std::nullopt);
  ASSERT_EQ(rampSplit.tracks[0].clips.size(), 2u);
  const auto& rightKeys = rampSplit.tracks[0].clips[1].speed.keyframes->keyframes();
  ASSERT_EQ(rightKeys.size(), 2u);
  // The first key was at 0 and the left piece lasts 1 s, so it lands at -1 s. A key before the
  // clip's start is kept on purpose: the speed at the cut is interpolated from it, and dropping it
  // would change the ramp.
  EXPECT_EQ(rightKeys[0].time.cmTime(), sec(-1));
  EXPECT_EQ(rampSplit.tracks[0].clips[0].speed, rampClip.speed);
  // The two source lengths must add up exactly to the whole, or source would be skipped or shown
  // twice at the cut.
  EXPECT_EQ(platform::CMTimeAdd(rampSplit.tracks[0].clips[0].sourceDurationOverride->cmTime(),
                                rampSplit.tracks[0].clips[1].sourceDurationOverride->cmTime()),
            rampClip.sourceDurationOverride->cmTime());

  // A clip whose speed cannot be mapped is never cut.
  VideoProject broken = oneClip(sec(0), sec(4));
  broken.tracks[0].clips[0].speed = SpeedSpec(2.0);  // no source override: does not validate
  EXPECT_EQ(TimelineOps::splitClip(broken.tracks[0].clips[0].id, sec(1), broken, 0, std::nullopt), broken);
}

// A video clip with detached audio and a later unlinked clip.
struct LinkedPair {
  // Track 0 holds the picture and track 1 the detached sound; the tests below rely on these
  // positions.
  VideoProject project;
  platform::UUID video;
  platform::UUID audio;
};

// Detaching is what creates the shared link id. Another audio duration shortens or lengthens only
// the sound, which makes the two members uneven. The check is an EXPECT because the ASSERT macros
// can only be used in functions returning void.
LinkedPair linkedPair(CMTime audioDuration = sec(4)) {
  VideoProject project = projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(4))})});
  const auto video = project.tracks[0].clips[0].id;
  auto detached = AudioTrackOps::detachAudio(video, project);
  EXPECT_TRUE(detached.audioClipID);
  if (audioDuration != sec(4)) detached.project.tracks[1].clips[0].duration = CodableCMTime(audioDuration);
  return {detached.project, video, *detached.audioClipID};
}

// After a linked split the left pieces stay joined by the old link and the right pieces share a
// new one. Were the old link kept on all four, an edit to one half would also reach the other.
TEST(SplitTest, LinkedSplitCutsEveryMemberAndRelinksTheRightPieces) {
  const auto pair = linkedPair();
  const auto oldLink = pair.project.tracks[0].clips[0].linkID;
  const auto result = TimelineOps::splitClip(pair.video, sec(1), pair.project, 0, std::nullopt);
  ASSERT_EQ(result.tracks[0].clips.size(), 2u);
  ASSERT_EQ(result.tracks[1].clips.size(), 2u);
  EXPECT_EQ(result.tracks[0].clips[0].linkID, oldLink);
  EXPECT_EQ(result.tracks[1].clips[0].linkID, oldLink);
  const auto newLink = result.tracks[0].clips[1].linkID;
  ASSERT_TRUE(newLink);
  EXPECT_NE(newLink, oldLink);
  EXPECT_EQ(result.tracks[1].clips[1].linkID, newLink);
  EXPECT_EQ(result.tracks[1].clips[1].timelineStart.cmTime(), sec(1));

  // One member too short to be cut there: none is cut.
  const auto uneven = linkedPair(ms(1010));
  EXPECT_EQ(TimelineOps::splitClip(uneven.video, sec(1), uneven.project, 0, std::nullopt), uneven.project);
}

// A loaded document may hold a track out of time order with overlapping members of one group:
// the split still cuts each member once and keeps every clip.
TEST(SplitTest, LinkedMembersStoredOutOfOrderOnOneTrackAreEachCutOnce) {
  const auto link = platform::UUID::random();
  auto later = clipAt(sec(2), sec(4));
  auto earlier = clipAt(sec(0), sec(4));
  later.linkID = link;
  earlier.linkID = link;
  // The clip starting at 2 s is stored before the one starting at 0, and they overlap from 2 to 4
  // s. The cut at 3 s falls inside both.
  const auto project = projectWith({trackOf(VideoTrack::Kind::video, {later, earlier}, true)});
  const auto result = TimelineOps::splitClip(earlier.id, sec(3), project, 0, std::nullopt);
  const auto& clips = result.tracks[0].clips;
  ASSERT_EQ(clips.size(), 4u);
  std::set<platform::UUID> ids;
  for (const auto& clip : clips) ids.insert(clip.id);
  EXPECT_EQ(ids.size(), 4u) << "no id twice";
  // Spans are compared without regard to stored order. Clip 0–4 gives 0–3 and 3–4, and clip 2–6
  // gives 2–3 and 3–6.
  std::multiset<std::pair<double, double>> spans;
  for (const auto& clip : clips) {
    const double from = platform::CMTimeGetSeconds(clip.timelineStart.cmTime());
    spans.insert({from, from + platform::CMTimeGetSeconds(clip.duration.cmTime())});
  }
  EXPECT_EQ(spans, (std::multiset<std::pair<double, double>>{{0, 3}, {3, 4}, {2, 3}, {3, 6}}));
  EXPECT_TRUE(ids.count(earlier.id) && ids.count(later.id));
}

TEST(SplitTest, LanesAndSplitAllCutWhereAClipIsUnderTheTime) {
  VideoProject project = projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(4))}),
                                      trackOf(VideoTrack::Kind::video, {clipAt(sec(3), sec(2))}, true),
                                      trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(1))}, true)});
  // At 2 s only the clip on track 0 is under the time: track 1 starts at 3 s and track 2 has ended
  // at 1 s.
  const auto all = TimelineOps::splitAll(sec(2), project);
  EXPECT_EQ(all.tracks[0].clips.size(), 2u);
  EXPECT_EQ(all.tracks[1].clips.size(), 1u);  // a gap there
  EXPECT_EQ(all.tracks[2].clips.size(), 1u);

  // The explicit 3500 ms takes precedence over the 2 s given first, at which lane 1 has no clip.
  // Lane 7 does not exist and is skipped, and lane 0 stays whole because it is not listed.
  const auto lanes = TimelineOps::splitLanes(sec(2), project, std::vector<int>{1, 7}, ms(3500));
  EXPECT_EQ(lanes.tracks[0].clips.size(), 1u);
  ASSERT_EQ(lanes.tracks[1].clips.size(), 2u);
  EXPECT_EQ(lanes.tracks[1].clips[1].timelineStart.cmTime(), ms(3500));
}

TEST(CutOnBeatsTest, CutsEveryUsableBeatInAnyOrder) {
  const VideoProject project =
      projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(2)), clipAt(sec(3), sec(1))})});
  // The clips cover 0–2 s and 3–4 s. Of these beats 0 and 2000 fall on edges, 2500 lies in the gap
  // and 1000 comes twice, so only 500, 1000, 1500 and 3500 add a cut.
  const auto beats = times({2500, 2000, 1500, 1000, 500, 0, 1000, 3500});
  const auto cut = TimelineOps::cutOnBeats(beats, project, 0);
  EXPECT_EQ(starts(cut.tracks[0]), times({0, 500, 1000, 1500, 3000, 3500}));
  auto ascending = beats;
  std::sort(ascending.begin(), ascending.end());
  const auto again = TimelineOps::cutOnBeats(ascending, project, 0);
  EXPECT_EQ(starts(again.tracks[0]), starts(cut.tracks[0]));
  // No beats, or a track that does not exist, leaves the project equal to the input.
  EXPECT_EQ(TimelineOps::cutOnBeats({}, project, 0), project);
  EXPECT_EQ(TimelineOps::cutOnBeats(beats, project, 1), project);
  // Beats closer than a frame to a cut do nothing.
  EXPECT_EQ(TimelineOps::cutOnBeats(times({1000, 1010}), project, 0).tracks[0].clips.size(), 3u);
}

TEST(CutOnBeatsTest, LinkedClipsCutTheirPartnersOnce) {
  const auto pair = linkedPair();
  const auto beats = times({1000, 2000, 3000});
  // Both lanes of the pair are listed, so each beat reaches the same link group twice, yet three
  // beats must give four pieces per track and not more. Index 9 matches no track.
  const auto cut = TimelineOps::cutOnBeats(beats, pair.project, std::vector<int>{0, 1, 9});
  ASSERT_EQ(cut.tracks[0].clips.size(), 4u);
  ASSERT_EQ(cut.tracks[1].clips.size(), 4u);
  // Piece i of the picture must start with piece i of the sound and share its link, while
  // neighbouring pieces must have different links.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(cut.tracks[0].clips[i].timelineStart, cut.tracks[1].clips[i].timelineStart);
    EXPECT_EQ(cut.tracks[0].clips[i].linkID, cut.tracks[1].clips[i].linkID);
    if (i > 0) {
      EXPECT_NE(cut.tracks[0].clips[i].linkID, cut.tracks[0].clips[i - 1].linkID);
    }
  }
}

// Each track as (start, duration, members of its link group as (track, start)) in order, so that
// two results compare whatever random ids they drew.
using Shape = std::vector<std::vector<std::tuple<CMTime, CMTime, std::set<std::pair<std::size_t, CMTime>>>>>;
Shape shape(const VideoProject& project) {
  // Groups are collected over the whole project before any clip is written out; in a single pass a
  // clip would miss partners on later tracks.
  std::map<platform::UUID, std::set<std::pair<std::size_t, CMTime>>> groups;
  for (std::size_t t = 0; t < project.tracks.size(); ++t) {
    for (const auto& c : project.tracks[t].clips) {
      if (c.linkID) groups[*c.linkID].insert({t, c.timelineStart.cmTime()});
    }
  }
  Shape out(project.tracks.size());
  for (std::size_t t = 0; t < project.tracks.size(); ++t) {
    for (const auto& c : project.tracks[t].clips) {
      out[t].emplace_back(c.timelineStart.cmTime(), c.duration.cmTime(),
                          c.linkID ? groups[*c.linkID] : std::set<std::pair<std::size_t, CMTime>>{});
    }
  }
  return out;
}

TEST(CutOnBeatsTest, OneSweepMatchesCuttingBeatByBeat) {
  // Clips with gaps, some with detached sound (one of those trimmed so that it cannot always be
  // cut with its picture), and beats on edges, in gaps and within a frame of each other.
  std::vector<VideoClip> clips;
  // Lengths repeat as 700, 850 and 1000 ms on a 1000 ms spacing, so some clips leave a gap behind
  // them and every third one touches the next.
  for (int i = 0; i < 20; ++i) clips.push_back(clipAt(ms(i * 1000), ms(700 + (i % 3) * 150)));
  VideoProject project = projectWith({trackOf(VideoTrack::Kind::video, clips)});
  for (int i = 0; i < 20; i += 3) project = AudioTrackOps::detachAudio(project.tracks[0].clips[i].id, project).project;
  // Shortens one sound from 700 to 300 ms, so beats further into its picture can't cut both
  // members and must leave the pair whole.
  project.tracks[1].clips[2].duration = CodableCMTime(ms(300));
  std::vector<CMTime> beats;
  for (int b = 0; b < 200; ++b) beats.push_back(ms(b * 97 + (b % 5) * 3));
  // An invalid time goes through both ways of cutting and must not make them differ.
  beats.push_back(platform::kCMTimeInvalid);

  // The reference result: one beat at a time, with the clip looked up again after each cut because
  // earlier cuts have changed the track.
  VideoProject slow = project;
  for (const auto& beat : beats) {
    const auto found = TimelineResolver::clip(slow.tracks[0], beat);
    if (!found) continue;
    const auto& clip = *std::find_if(slow.tracks[0].clips.begin(), slow.tracks[0].clips.end(),
                                     [&](const VideoClip& c) { return c.id == found->clipID; });
    // The clip is a reference into this same project. It is read only while the arguments are
    // formed, and must not be used once the assignment has replaced the project.
    slow = clip.linkID ? TimelineOps::splitLinkedGroup(*clip.linkID, beat, slow, std::nullopt)
                       : TimelineOps::splitSingle(clip.id, beat, slow, 0, std::nullopt);
  }
  const auto swept = TimelineOps::cutOnBeats(beats, project, 0);
  // Guards against an empty agreement: two results that both cut nothing would also match.
  EXPECT_GT(swept.tracks[0].clips.size(), 60u);
  EXPECT_EQ(shape(swept), shape(slow));
  for (std::size_t i = 0; i < swept.tracks[0].clips.size(); ++i) {
    // The shape holds no source positions, so these are compared separately.
    EXPECT_EQ(swept.tracks[0].clips[i].sourceStart, slow.tracks[0].clips[i].sourceStart);
  }
}

// Lift leaves a hole where the clip was, ripple closes it by moving later clips left, and closing
// gaps packs a whole track from zero.
TEST(DeleteTest, LiftRippleLinkedAndCloseGaps) {
  const VideoProject project = adjacentClips({1000, 2000, 3000});
  const auto middle = project.tracks[0].clips[1].id;
  // The clips start at 0, 1000 and 3000 ms. Without the middle 2000 ms the last one moves to 1000
  // under ripple and stays at 3000 under lift.
  EXPECT_EQ(starts(TimelineOps::rippleDelete(middle, project, 0).tracks[0]), times({0, 1000}));
  EXPECT_EQ(starts(TimelineOps::liftDelete(middle, project, 0).tracks[0]), times({0, 3000}));
  EXPECT_EQ(TimelineOps::rippleDelete(middle, project, 1), project);
  EXPECT_EQ(TimelineOps::rippleDelete(platform::UUID::random(), project, 0), project);

  const auto pair = linkedPair();
  VideoProject withTail = pair.project;
  withTail.tracks[0].clips.push_back(clipAt(sec(4), sec(1)));
  withTail.tracks[1].clips.push_back(clipAt(sec(5), sec(1)));
  // Both 4 s members go and each track closes by 4 s: the video tail moves from 4 s to 0 and the
  // audio tail from 5 s to 1 s. The second of silence that was already before the audio tail is
  // kept.
  const auto linked = TimelineOps::rippleDeleteLinked(pair.video, withTail);
  EXPECT_EQ(starts(linked.tracks[0]), times({0}));
  EXPECT_EQ(starts(linked.tracks[1]), times({1000}));
  EXPECT_EQ(TimelineOps::rippleDeleteLinked(platform::UUID::random(), withTail), withTail);
  // A clip without a link falls back to the plain ripple delete on its own track.
  const auto unlinked = TimelineOps::rippleDeleteLinked(middle, project);
  EXPECT_EQ(unlinked, TimelineOps::rippleDelete(middle, project, 0));

  VideoProject gappy =
      projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(2), sec(1)), clipAt(sec(5), sec(2))})});
  EXPECT_EQ(starts(TimelineOps::closeGaps(gappy, 0).tracks[0]), times({0, 1000}));
  const auto packed = TimelineOps::closeGaps(gappy, 0);
  // Packing a track that has no gaps changes nothing, so the operation can be repeated.
  EXPECT_EQ(TimelineOps::closeGaps(packed, 0), packed);
  EXPECT_EQ(TimelineOps::closeGaps(gappy, 3), gappy);
}

}  // namespace
}  // namespace tamrin
