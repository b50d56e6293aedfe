/*
 * Checks timeline edits, time lookups, snapping and the hover animation on small in-memory
 * projects. The edit operations take a project and return a changed copy, so a test can reuse its
 * input for further calls and compare a refused edit with the untouched original. The last test
 * drives its stateful object with explicit time points instead of waiting.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "Engine/Timeline/AudioTrackOps.h"
#include "Engine/Timeline/TimelineMetrics.h"
#include "Engine/Timeline/TimelineResolver.h"
#include "Engine/Timeline/TimelineSnap.h"
#include "Engine/Timeline/TrackOps.h"
#include "Engine/Timeline/TransitionHoverTeaser.h"
#include "TimelineFixtures.h"

namespace tamrin {
namespace {

using namespace test;
using platform::CMTime;
using Kind = VideoTrack::Kind;

TEST(TrackOpsTest, AppendRemoveAndTheBaseTrack) {
  // The base is a video track that is not an overlay, so index 2 is found although index 0 holds
  // video too.
  VideoProject project = projectWith(
      {trackOf(Kind::video, {clipAt(sec(0), sec(1))}, true), trackOf(Kind::audio, {}), trackOf(Kind::video, {})});
  EXPECT_EQ(TrackOps::baseVideoTrackIndex(project), 2);
  EXPECT_EQ(TrackOps::firstVideoClip(project)->id, project.tracks[0].clips[0].id);
  // While the base track is empty, firstVideoClip falls back to the overlay's clip. Once the base
  // has a clip, that one wins even though its track comes later.
  project.tracks[2].clips.push_back(clipAt(sec(0), sec(2)));
  EXPECT_EQ(TrackOps::firstVideoClip(project)->id, project.tracks[2].clips[0].id);

  const auto appended = TrackOps::appendVideoTrack(project, true);
  EXPECT_EQ(appended.index, 3);
  EXPECT_TRUE(appended.project.tracks[3].isOverlay);
  EXPECT_TRUE(appended.project.tracks[3].clips.empty());
  EXPECT_FALSE(appended.project.tracks[3].isMuted || appended.project.tracks[3].isHidden ||
               appended.project.tracks[3].isSoloed);

  // Refused are a negative index, an index past the end (3, since appending left this project at
  // three tracks) and the sole base track at 2.
  for (int refused : {-1, 3, 2}) EXPECT_EQ(TrackOps::removeTrack(refused, project), project) << refused;
  const auto withoutOverlay = TrackOps::removeTrack(0, project);
  EXPECT_EQ(TrackOps::baseVideoTrackIndex(withoutOverlay), 1);
  const VideoProject overlaysOnly = projectWith({trackOf(Kind::video, {}, true), trackOf(Kind::video, {}, true)});
  EXPECT_EQ(TrackOps::baseVideoTrackIndex(overlaysOnly), std::nullopt);
  EXPECT_EQ(TrackOps::removeTrack(0, overlaysOnly).tracks.size(), 1u);
  EXPECT_EQ(AudioTrackOps::ensureAudioTrack(project).index, 1);
  EXPECT_EQ(AudioTrackOps::ensureAudioTrack(overlaysOnly).index, 2);
}

TEST(TrackOpsTest, DetachAudioLinksAndFindsARoomyAudioTrack) {
  VideoClip video = clipAt(sec(2), sec(3));
  video.speed = SpeedSpec(2.0);
  video.sourceDurationOverride = CodableCMTime(sec(6));
  video.audioMix.fadeIn = CodableCMTime(ms(250));
  VideoProject project = projectWith({trackOf(Kind::video, {video}), trackOf(Kind::audio, {clipAt(sec(4), sec(1))}),
                                      trackOf(Kind::audio, {clipAt(sec(0), sec(2))})});
  // The clip spans 2 s to 5 s. Track 1 is taken from 4 s to 5 s, while track 2 ends at 2 s, so the
  // audio goes there, after the existing clip.
  const auto detached = AudioTrackOps::detachAudio(video.id, project);
  ASSERT_TRUE(detached.audioClipID);
  const auto& placed = detached.project.tracks[2].clips;  // the first track overlaps; the second only touches
  ASSERT_EQ(placed.size(), 2u);
  const VideoClip& audio = placed[1];
  EXPECT_EQ(audio.id, *detached.audioClipID);
  EXPECT_EQ(audio.speed, video.speed);
  EXPECT_EQ(audio.sourceDurationOverride, video.sourceDurationOverride);
  EXPECT_EQ(audio.audioMix.fadeIn, video.audioMix.fadeIn);
  const VideoClip& muted = detached.project.tracks[0].clips[0];
  EXPECT_TRUE(muted.audioMix.isMuted);
  ASSERT_TRUE(muted.linkID);
  EXPECT_EQ(audio.linkID, muted.linkID);

  // Again: another (muted) audio clip with the same link, on a new track.
  const auto again = AudioTrackOps::detachAudio(video.id, detached.project);
  // The first detached clip now fills 2 s to 5 s on track 2, so neither audio track has room. The
  // new clip copies the mix of the video clip, which the first call muted.
  ASSERT_EQ(again.project.tracks.size(), 4u);
  EXPECT_EQ(again.project.tracks[3].clips[0].linkID, muted.linkID);
  EXPECT_TRUE(again.project.tracks[3].clips[0].audioMix.isMuted);

  // Two refusals: a clip that already sits on an audio track, and a clip of zero length.
  EXPECT_FALSE(AudioTrackOps::detachAudio(project.tracks[1].clips[0].id, project).audioClipID);
  VideoProject empty = projectWith({trackOf(Kind::video, {clipAt(sec(0), sec(0))})});
  const auto refused = AudioTrackOps::detachAudio(empty.tracks[0].clips[0].id, empty);
  EXPECT_FALSE(refused.audioClipID);
  EXPECT_EQ(refused.project, empty);
}

TEST(ResolverTest, ClipUnderATimeAndItsSourceTime) {
  // Timeline 10 s to 12 s shows source 4 s to 8 s. At 11 s one second has passed, worth two of
  // source: 4 + 2 = 6 s.
  VideoClip fast = clipAt(sec(10), sec(2), sec(4));
  fast.speed = SpeedSpec(2.0);
  fast.sourceDurationOverride = CodableCMTime(sec(4));
  const VideoTrack track =
      trackOf(Kind::video, {clipAt(sec(0), sec(2)), clipAt(sec(2), sec(3)), clipAt(sec(6), sec(0)), fast});
  // A clip's end is exclusive, so 2 s belongs to the second clip and 5 s to none. The zero-length
  // clip at 6 s does not cover even its own start.
  EXPECT_EQ(TimelineResolver::clip(track, sec(2))->clipID, track.clips[1].id);
  EXPECT_EQ(TimelineResolver::clip(track, sec(5)), std::nullopt);
  EXPECT_EQ(TimelineResolver::clip(track, sec(6)), std::nullopt);
  EXPECT_EQ(TimelineResolver::clip(track, sec(11))->sourceTime, sec(6));
  EXPECT_EQ(TimelineResolver::clip(track, platform::kCMTimeInvalid), std::nullopt);

  VideoClip broken = clipAt(sec(0), sec(4));
  broken.speed = SpeedSpec(2.0);  // no override: cannot be mapped
  const VideoTrack overlapping = trackOf(Kind::video, {broken, clipAt(sec(1), sec(4))});
  // The first covering clip decides. When it cannot be mapped the answer is empty, and the search
  // does not go on to the second clip, which also covers 2 s.
  EXPECT_EQ(TimelineResolver::clip(overlapping, sec(2)), std::nullopt);
  const VideoTrack stacked = trackOf(Kind::video, {clipAt(sec(0), sec(4)), clipAt(sec(1), sec(4))});
  EXPECT_EQ(TimelineResolver::clip(stacked, sec(2))->clipID, stacked.clips[0].id);
}

TEST(SnapCandidatesTest, EdgesPlayheadBeatsAndMarkersOnceEach) {
  const VideoClip excluded = clipAt(sec(7), sec(1));
  const std::vector<VideoTrack> tracks = {
      trackOf(Kind::video, {clipAt(sec(0), sec(1)), clipAt(platform::CMTimeMake(600, 600), sec(2)), excluded}),
      trackOf(Kind::audio, {clipAt(sec(5), sec(1))})};
  const BeatGrid beats = grid(60);
  const std::vector<CMTime> markers = {sec(1), sec(40)};
  // The range limits the beats to 2 s through 4 s, both ends included, so the grid adds 2, 3 and 4
  // s. The excluded clip's edges, 7 s and 8 s, must be absent.
  const auto all = TimelineSnap::candidates(tracks, excluded.id, std::nullopt, ms(2500), beats, markers,
                                            platform::CMTimeRange{sec(2), sec(2)});
  EXPECT_EQ(all, times({0, 1000, 2000, 2500, 3000, 4000, 5000, 6000, 40000}));
  // 1 s arrives as a clip end, as 600/600 and as a marker. Duplicates are matched by time value,
  // not by timescale, and the first one appended is kept.
  EXPECT_EQ(all[1].timescale, 1);  // the clip's edge, appended before the marker
  const auto onlyAudio = TimelineSnap::candidates(tracks, std::nullopt, 1, platform::kCMTimeInvalid, std::nullopt, {},
                                                  platform::kCMTimeRangeZero);
  EXPECT_EQ(onlyAudio, times({5000, 6000}));
  EXPECT_EQ(
      TimelineSnap::candidates(tracks, std::nullopt, 9, sec(3), std::nullopt, markers, platform::kCMTimeRangeZero),
      times({1000, 3000, 40000}));
  EXPECT_EQ(TimelineSnap::candidates(tracks[1], std::nullopt, sec(3), std::nullopt, platform::kCMTimeRangeZero),
            times({3000, 5000, 6000}));
}

TEST(MetricsProjectTest, VisibleClipsAndTheirSources) {
  VideoProject project = projectWith({trackOf(Kind::video, {clipAt(sec(0), sec(2)), clipAt(sec(50), sec(2))})});
  project.tracks[0].clips[0].source.lastKnownPath = "/m/a.mov";
  project.tracks[0].clips[1].source.lastKnownPath = "/m/b.mov";
  const TimelineMetrics::SecondsWindow window{2, 10};
  const auto& clips = project.tracks[0].clips;
  // The first clip ends at 2 s, just where the window opens, and still counts as visible. The
  // second is far outside and appears when its id is in the extra set.
  EXPECT_EQ(TimelineMetrics::visibleClips(clips, window, {}).size(), 1u);
  EXPECT_EQ(TimelineMetrics::visibleClips(clips, window, {clips[1].id}).size(), 2u);
  EXPECT_EQ(TimelineMetrics::sourcePaths(project, window), (std::set<std::string>{"/m/a.mov"}));
  EXPECT_DOUBLE_EQ(TimelineMetrics::contentDurationSeconds(project), 52);
  EXPECT_DOUBLE_EQ(TimelineMetrics::contentDurationSeconds(projectWith({})), 0.001);
}

TEST(TransitionHoverTeaserTest, OneCycleThenRest) {
  TransitionHoverTeaser teaser;
  int notifications = 0;
  auto subscription = teaser.session.subscribe([&](const auto&) { ++notifications; });
  const auto start = platform::Clock::WallTimePoint{} + std::chrono::hours(1000);
  const auto at = [&](double s) {
    return start + std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s));
  };
  EXPECT_EQ(teaser.progress(start), 0);
  const auto left = platform::UUID::random();
  teaser.begin(left, TransitionKind::dissolve, 0.5, false, start);
  EXPECT_TRUE(teaser.shouldAnimate());
  // Progress is a triangle, up over 0.45 s and down over the next 0.45 s: at 0.225 s it is 0.225 /
  // 0.45 = 0.5. Before the start and after 0.9 s it is 0.
  const std::vector<std::pair<double, double>> cases = {{-0.1, 0},    {0, 0},   {0.225, 0.5}, {0.45, 1},
                                                        {0.675, 0.5}, {0.9, 0}, {5, 0}};
  for (const auto& [elapsed, expected] : cases) EXPECT_NEAR(teaser.progress(at(elapsed)), expected, 1e-12) << elapsed;

  const auto other = platform::UUID::random();
  // A new begin replaces the running hover without a cancel in between. With the flag set,
  // progress at 0.1 s is 0.5, not the 0.22 of the first hover's cycle.
  teaser.begin(other, TransitionKind::flash, 0.2, true, start);
  EXPECT_EQ(teaser.progress(at(0.1)), 0.5);
  EXPECT_FALSE(teaser.shouldAnimate());
  EXPECT_FALSE(teaser.isActive(left));
  if (teaser.isActive(left)) teaser.cancel();  // the old marker's exit leaves the new hover alone
  EXPECT_TRUE(teaser.isActive(other));
  teaser.cancel();
  teaser.cancel();
  EXPECT_FALSE(teaser.isActive());
  EXPECT_EQ(notifications, 4);
}

}  // namespace
}  // namespace tamrin
