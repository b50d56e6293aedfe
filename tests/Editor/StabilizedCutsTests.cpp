#include <fstream>
#include <functional>

#include "Editor/CommandFixture.h"
#include "Editor/ProjectLookup.h"
#include "Engine/Import/MediaSourceProbe.h"
#include "Engine/Vizi/TrendCutLibrary.h"

namespace tamrin::test {
namespace {

using platform::CMTime;
using platform::CMTimeMake;
using Key = Keyframe<StabilizationSample>;

const platform::CGSize sourceSize{1920, 1080};
const MediaReference shakyMinute(std::nullopt, "/media/shaky-minute.mov");

// What an analysis of a minute of source leaves: a key at most frames (the path's simplification
// drops some), every kind of easing, and the whole minute as its range. Another analysis of the
// same minute measures a little differently.
ClipStabilization minuteAnalysis(double drift = 0) {
  std::vector<Key> keys;
  for (int i = 0; i <= 60 * 30; ++i) {
    if (i % 11 == 5) continue;
    const StabilizationSample sample{0.001 * (i % 13) - 0.006 + drift, 0.0007 * (i % 17) - 0.005, 1.08};
    keys.emplace_back(CMTimeMake(i, 30), sample, allKeyframeEasings[static_cast<std::size_t>(i) % 4]);
  }
  ClipStabilization stabilization;
  stabilization.strength = 0.8;
  stabilization.correction = KeyframeTrack<StabilizationSample>(std::move(keys));
  stabilization.analyzedSourceRange = CodableCMTimeRange(platform::CMTimeRangeMake(platform::kCMTimeZero, sec(60)));
  return stabilization;
}

// Fifteen seconds from 10 s into the analysed minute, at the given speed.
VideoClip stabilizedClip(const std::function<void(VideoClip&)>& speed) {
  VideoClip clip(platform::UUID::random(), shakyMinute, sec(10), sec(15), sec(0));
  clip.stabilization() = minuteAnalysis();
  speed(clip);
  return clip;
}

void plain(VideoClip&) {}
void ramp(VideoClip& clip) { setRamp(clip, 0.5, 2.0); }
void twice(VideoClip& clip) {
  clip.speed.rate = 2;
  clip.sourceDurationOverride = CodableCMTime(sec(30));
}

// The source instants the compositor reads the clip at: every third of a frame of its timeline
// through its speed map, and its end.
std::vector<CMTime> reach(const VideoClip& clip) {
  const SpeedMap map = clip.validatedSpeedMap();
  const CMTime duration = clip.duration.cmTime();
  std::vector<CMTime> times;
  for (CMTime t = platform::kCMTimeZero; t < duration; t = t + CMTimeMake(1, 90)) {
    times.push_back(clip.sourceStart.cmTime() + map.sourceOffset(t));
  }
  times.push_back(clip.sourceStart.cmTime() + map.sourceOffset(duration));
  return times;
}

// The analysis's keys from `from` to `to` and the nearest one beyond each end.
std::vector<Key> keysReading(const CMTime& from, const CMTime& to) {
  const ClipStabilization analysis = minuteAnalysis();
  const auto& all = analysis.correction.keyframes();
  std::vector<Key> keys;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const CMTime t = all[i].time.cmTime();
    const bool inside = t >= from && t <= to;
    const bool lastBefore = t < from && (i + 1 == all.size() || all[i + 1].time.cmTime() >= from);
    const bool firstAfter = t > to && (i == 0 || all[i - 1].time.cmTime() <= to);
    if (inside || lastBefore || firstAfter) keys.push_back(all[i]);
  }
  return keys;
}

// A piece draws what the whole analysis drew wherever it reads, and its source lies inside the
// range its analysis is said to cover.
void expectSamePicture(const VideoClip& piece) {
  const ClipStabilization whole = minuteAnalysis();
  for (const CMTime& t : reach(piece)) {
    ASSERT_EQ(piece.stabilization()->affine(t, sourceSize), whole.affine(t, sourceSize)) << t.seconds();
  }
  EXPECT_TRUE(platform::CMTimeRangeContainsTimeRange(piece.stabilization()->analyzedSourceRange.cmTimeRange(),
                                                     piece.sourceRange()));
}

// Keys told by their count and the instants of the outer ones.
std::string span(const std::vector<Key>& keys) {
  if (keys.empty()) return "no keys";
  return std::to_string(keys.size()) + " keys " + std::to_string(keys.front().time.cmTime().seconds()) + "…" +
         std::to_string(keys.back().time.cmTime().seconds());
}
void expectKeys(const std::vector<Key>& actual, const std::vector<Key>& expected) {
  EXPECT_TRUE(actual == expected) << span(actual) << " where " << span(expected) << " were due";
}

std::vector<VideoClip> videoClips(const VideoProject& project) {
  std::vector<VideoClip> clips;
  for (const auto& track : project.tracks) {
    if (track.kind == VideoTrack::Kind::video) clips.insert(clips.end(), track.clips.begin(), track.clips.end());
  }
  return clips;
}

class StabilizedPiecesTest : public CommandFixture {
 protected:
  void open(const VideoClip& clip) {
    VideoProject project = projectWith({trackOf(VideoTrack::Kind::video, {clip})});
    project.beatGrid = BeatGrid(49, platform::kCMTimeZero, 4);
    state->setProject(project);
    state->setSelectedClipID(clip.id);
  }
  const VideoClip& clip(std::size_t index) const { return state->project().tracks[0].clips[index]; }
  const VideoClip& clip(const platform::UUID& id) const { return *ProjectLookup::clip(state->project(), id); }
  CMTime endOf(const platform::UUID& id) const { return clip(id).timelineStart.cmTime() + clip(id).duration.cmTime(); }
  void trimStart(const platform::UUID& id, const CMTime& to) { state->commitDrag(state->previewTrimStart(id, to)); }
  void trimEnd(const platform::UUID& id, const CMTime& to) { state->commitDrag(state->previewTrimEnd(id, to)); }
};

// Every road that makes pieces of a stabilized clip leaves each piece only the keys it reads, and
// each piece draws what the clip drew. The pieces of a split together keep what the clip held
// beyond its own ends, each on its own side, so a trim outwards still finds it.
TEST_F(StabilizedPiecesTest, EveryRoadLeavesEachPieceTheKeysItReads) {
  struct Road {
    const char* name;
    std::function<void(VideoClip&)> speed;
    std::function<void(ViziState&)> make;
    bool split;
    std::size_t pieces;
  };
  const auto playheadSplit = [](ViziState& s) {
    s.playback().seek(sec(6));
    s.splitAtPlayhead();
  };
  const auto beatCut = [](ViziState& s) { s.cutOnBeats(false); };
  const auto duplicate = [](ViziState& s) { s.duplicateSelected(); };
  const auto paste = [](ViziState& s) {
    s.copySelected();
    s.playback().seek(sec(40));
    s.paste();
  };
  const auto trendCut = [](ViziState& s) { ASSERT_TRUE(s.applyTrendCut(TrendCutLibrary::beatRush())); };
  const Road roads[] = {
      {"split", plain, playheadSplit, true, 2},
      {"split of a ramp", ramp, playheadSplit, true, 2},
      {"beat cut", plain, beatCut, true, 13},
      {"beat cut of a ramp", ramp, beatCut, true, 13},
      {"beat cut at 2x", twice, beatCut, true, 13},
      {"duplicate", plain, duplicate, false, 1},
      {"duplicate at 2x", twice, duplicate, false, 1},
      {"paste of a ramp", ramp, paste, false, 1},
      {"trend cut", plain, trendCut, false, 1},
      {"trend cut of a ramp", ramp, trendCut, false, 1},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const VideoClip original = stabilizedClip(road.speed);
    open(original);
    road.make(*state);
    std::vector<VideoClip> pieces;
    for (const VideoClip& c : videoClips(state->project())) {
      if (!(c == original)) pieces.push_back(c);
    }
    ASSERT_EQ(pieces.size(), road.pieces);
    const CMTime clipStart = original.sourceStart.cmTime();
    const CMTime clipEnd = original.sourceRange().end();
    for (const VideoClip& piece : pieces) {
      SCOPED_TRACE(piece.sourceStart.cmTime().seconds());
      ASSERT_TRUE(piece.stabilization());
      const auto read = reach(piece);
      // A split's outer pieces keep what lies beyond the clip's ends.
      const bool first = road.split && piece.sourceStart.cmTime() == clipStart;
      const bool last = road.split && read.back() == clipEnd;
      const CMTime from = first ? platform::kCMTimeZero : read.front();
      const CMTime to = last ? sec(60) : read.back();
      expectKeys(piece.stabilization()->correction.keyframes(), keysReading(from, to));
      expectSamePicture(piece);
    }
  }
}

// A trim or a faster speed that lets a piece read beyond its keys takes them back from the other
// pieces of the analysis; with those gone, the piece shows as reaching past its analysed range.
TEST_F(StabilizedPiecesTest, APieceReachingFurtherTakesItsKeysBackFromTheOtherPieces) {
  state->mediaSourceBoundsProvider = [](const MediaReference&) {
    return MediaSourceProbe::Bounds{platform::CMTimeRangeMake(platform::kCMTimeZero, sec(60)), std::nullopt,
                                    platform::CGSize{1920, 1080}};
  };
  open(stabilizedClip(plain));
  state->cutOnBeats(false);
  ASSERT_EQ(state->project().tracks[0].clips.size(), 13u);
  std::vector<platform::UUID> ids;
  for (const auto& c : state->project().tracks[0].clips) ids.push_back(c.id);
  const platform::UUID middle = ids[5];
  const std::size_t held = clip(middle).stabilization()->correction.count();

  trimStart(middle, clip(middle).timelineStart.cmTime() - sec(2));  // over the piece before it
  trimEnd(middle, endOf(middle) + sec(3));                          // over the next two
  EXPECT_GT(clip(middle).stabilization()->correction.count(), held + 4 * 30);
  expectSamePicture(clip(middle));
  const auto read = reach(clip(middle));
  expectKeys(clip(middle).stabilization()->correction.keyframes(), keysReading(read.front(), read.back()));

  state->setSelectedClipID(ids[2]);
  state->setInspectorSpeed(2);
  ASSERT_TRUE(actor.runUntil([&] { return !state->isChangingInspectorSpeed(); }));
  ASSERT_EQ(clip(ids[2]).speed.rate, 2);
  expectSamePicture(clip(ids[2]));

  // Nothing of this analysis holds the source after the sixth piece any more: another analysis
  // of it, and this analysis of another file, lend nothing.
  state->deleteSelected(false, std::vector<platform::UUID>(ids.begin() + 6, ids.end()));
  ASSERT_EQ(state->project().tracks[0].clips.size(), 6u);
  VideoClip reanalysed(platform::UUID::random(), shakyMinute, sec(15), sec(20), sec(40));
  reanalysed.stabilization() = minuteAnalysis(0.0001);
  VideoClip otherFile(platform::UUID::random(), MediaReference(std::nullopt, "/media/other.mov"), sec(15), sec(20),
                      sec(60));
  otherFile.stabilization() = minuteAnalysis();
  state->modifyProject([&](VideoProject& p) {
    p.tracks[0].clips.push_back(reanalysed);
    p.tracks[0].clips.push_back(otherFile);
  });
  const auto ownKeys = clip(middle).stabilization()->correction.keyframes();
  trimEnd(middle, endOf(middle) + sec(4));
  expectKeys(clip(middle).stabilization()->correction.keyframes(), ownKeys);
  EXPECT_FALSE(platform::CMTimeRangeContainsTimeRange(clip(middle).stabilization()->analyzedSourceRange.cmTimeRange(),
                                                      clip(middle).sourceRange()));
}

// A reel saved while every piece held the whole analysis opens as it was written; a piece cut
// from it then holds only its side.
TEST_F(StabilizedPiecesTest, AReelOfWholeAnalysesOpensAsItWasWritten) {
  std::vector<VideoClip> pieces;
  for (int i = 0; i < 3; ++i) {
    VideoClip piece(platform::UUID::random(), shakyMinute, sec(20 * i), sec(20), sec(20 * i));
    piece.stabilization() = minuteAnalysis();
    pieces.push_back(std::move(piece));
  }
  const VideoProject written = projectWith({trackOf(VideoTrack::Kind::video, pieces)});
  TempDir dir;
  std::ofstream(dir / "reel.tamrin", std::ios::binary) << written.encodedData();
  state->openProject(dir / "reel.tamrin");
  ASSERT_FALSE(state->lastError());
  ASSERT_EQ(state->project().tracks[0].clips.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(clip(i).stabilization(), minuteAnalysis());

  state->setSelectedClipID(clip(1).id);
  state->playback().seek(sec(30));
  state->splitAtPlayhead();
  ASSERT_EQ(state->project().tracks[0].clips.size(), 4u);
  expectKeys(clip(1).stabilization()->correction.keyframes(), keysReading(platform::kCMTimeZero, sec(30)));
  expectKeys(clip(2).stabilization()->correction.keyframes(), keysReading(sec(30), sec(60)));
  for (std::size_t i = 0; i < 4; ++i) expectSamePicture(clip(i));
}

}  // namespace
}  // namespace tamrin::test
