// The lane layout, the lane lookup of drags and blade clicks, and the block edge zones.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/Timeline/TimelineFixtures.h"
#include "UI/Timeline/TimelineGeometry.h"

using namespace tamrin;
using namespace tamrin::test;
using Kind = VideoTrack::Kind;
using DragMode = TimelineGeometry::DragMode;

namespace {

// Makes empty tracks in the order given, so a position in the list is also the track index that
// the lookups return.
VideoProject tracksOf(std::initializer_list<Kind> kinds) {
  std::vector<VideoTrack> tracks;
  for (const auto kind : kinds) tracks.push_back(trackOf(kind, {}));
  return projectWith(std::move(tracks));
}

}  // namespace

TEST(TimelineGeometry, PreferredHeightTreatsMissingLanesAsOne) {
  struct Case {
    int video, audio, overlay;
    double height;
  };
  // One more video lane adds 86 and one more audio lane 68, which takes 296 to 450. Raising the
  // third count from 0 to 1 adds 80. Zero lanes of a kind count as one, as its placeholder needs
  // the room.
  for (const auto& c : {Case{0, 0, 1, 296}, Case{1, 1, 1, 296}, Case{2, 2, 1, 450}, Case{1, 1, 0, 216}}) {
    EXPECT_EQ(TimelineGeometry::preferredHeight(c.video, c.audio, c.overlay), c.height)
        << c.video << " " << c.audio << " " << c.overlay;
  }
  // Two video lanes from 104 end at 276, and 12 more gives 288. The second audio lane follows 68
  // lower, at 356. The music starts 52 below that, not a full pitch.
  EXPECT_EQ(TimelineGeometry::audioTop(2, 1), 288);
  EXPECT_EQ(TimelineGeometry::audioLaneTop(1, 2, 1), 356);
  EXPECT_EQ(TimelineGeometry::musicTop(2, 2, 1), 408);
}

TEST(TimelineGeometry, VideoLanesShowTracksInReverseAndAudioLanesFollowThem) {
  const auto project = tracksOf({Kind::video, Kind::video, Kind::video, Kind::audio});
  const auto lanes = TimelineGeometry::Lanes::of(project);
  // The last video track is drawn on top, at 104, and each earlier one 86 lower. The audio track
  // follows at 104 + 3 * 86 + 12 = 374.
  EXPECT_EQ(lanes.videoLaneOrder, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(TimelineGeometry::laneTopY(project, 2), 104);
  EXPECT_EQ(TimelineGeometry::laneTopY(project, 1), 190);
  EXPECT_EQ(TimelineGeometry::laneTopY(project, 0), 276);
  EXPECT_EQ(TimelineGeometry::laneTopY(project, 3), 374);
  EXPECT_EQ(TimelineGeometry::laneTopY(project, -1), std::nullopt);
  EXPECT_EQ(TimelineGeometry::laneTopY(project, 4), std::nullopt);

  // With no tracks the layout keeps one video lane and one audio lane, so the audio starts at 104
  // + 86 + 12 = 202 and the base lane falls back to 104.
  const auto empty = TimelineGeometry::Lanes::of(VideoProject());
  EXPECT_EQ(empty.videoLaneCount, 1);
  EXPECT_EQ(empty.audioTop, 202);
  EXPECT_EQ(empty.musicTop, 254);
  EXPECT_EQ(empty.baseLaneTop(), 104);
}

TEST(TimelineGeometry, BaseLaneIsTheFirstVideoTrackThatIsNoOverlay) {
  auto project = projectWith({trackOf(Kind::video, {}, true), trackOf(Kind::video, {}), trackOf(Kind::video, {}, true)});
  const auto lanes = TimelineGeometry::Lanes::of(project);
  EXPECT_EQ(lanes.baseTrackIndex, 1);
  // The lanes show tracks 2, 1, 0, so base track 1 is in the second lane, at 104 + 86.
  EXPECT_EQ(lanes.baseLaneTop(), 190);
  EXPECT_EQ(TimelineGeometry::Lanes::of(projectWith({trackOf(Kind::video, {}, true)})).baseTrackIndex, std::nullopt);
}

TEST(TimelineGeometry, LaneLookupCoversEachLanesWholePitch) {
  // Video tracks 0 and 2, audio 1: audio lanes start at 288.
  const auto project = tracksOf({Kind::video, Kind::audio, Kind::video});
  struct Case {
    double y;
    Kind kind;
    std::optional<int> track;
  };
  // A NaN or a number as large as 1e300 has no defined conversion to an integer in C++, so a
  // lookup must rule both out before it computes a lane number.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& c : {Case{103.9, Kind::video, {}}, Case{104, Kind::video, 2}, Case{189.9, Kind::video, 2},
                        Case{190, Kind::video, 0}, Case{275.9, Kind::video, 0}, Case{276, Kind::video, {}},
                        Case{287.9, Kind::video, {}}, Case{300, Kind::video, {}}, Case{287.9, Kind::audio, {}},
                        Case{288, Kind::audio, 1}, Case{355.9, Kind::audio, 1}, Case{356, Kind::audio, {}},
                        Case{1e300, Kind::audio, {}}, Case{nan, Kind::video, {}}}) {
    // A lane owns its top edge but not its bottom one: 189.9 is still track 2, and 190 is track 0.
    // From 276 to 288 there is no lane of either kind, and a height in the audio lanes finds
    // nothing when a video track is asked for.
    EXPECT_EQ(TimelineGeometry::laneTrackIndex(project, c.y, c.kind), c.track) << c.y;
  }
}

TEST(TimelineGeometry, BladeCutsTheLaneUnderTheClick) {
  // A, B in project order: the top lane shows B.
  const auto project = tracksOf({Kind::video, Kind::video, Kind::audio});
  using Target = TimelineGeometry::BladeTarget;
  struct Case {
    double y;
    Target target;
  };
  for (const auto& c : {Case{50, {}}, Case{110, {Target::Kind::video, 1}}, Case{200, {Target::Kind::video, 0}},
                        Case{280, {Target::Kind::video, std::nullopt}}, Case{288, {Target::Kind::audio, 2}},
                        Case{356, {}}}) {
    // At 280, between the video and the audio lanes, the target is video without a track, which
    // differs from the empty target above the lanes and below the last audio lane.
    EXPECT_EQ(TimelineGeometry::bladeTarget(project, c.y), c.target) << c.y;
  }
}

TEST(TimelineGeometry, DragModeDependsOnWhereThePressLands) {
  struct Case {
    double x, width;
    DragMode mode;
  };
  // A 300 pt block (edges 16 pt), a 12 pt one (4 pt), a 2 pt one (0.67 pt).
  for (const auto& c : {Case{12, 300, DragMode::trimStart}, Case{16, 300, DragMode::trimStart},
                        Case{17, 300, DragMode::move}, Case{283, 300, DragMode::move},
                        Case{284, 300, DragMode::trimEnd}, Case{4, 12, DragMode::trimStart},
                        Case{5, 12, DragMode::move}, Case{8, 12, DragMode::trimEnd}, Case{0.6, 2, DragMode::trimStart},
                        Case{1.4, 2, DragMode::trimEnd}}) {
    // Each edge is a third of the width, at most 16 points, and includes its border: in a 12-point
    // block, 4 trims the start, 5 moves and 8 trims the end.
    EXPECT_EQ(TimelineGeometry::dragModeAt(c.x, c.width), c.mode) << c.x << " of " << c.width;
  }
  struct Zone {
    double width, zone;
  };
  // Here the third is also kept from falling below 6: 17 / 3 is about 5.7 and becomes 6, 30 gives
  // 10, and from 48 on it stays 16. On a 2-point block the zone is wider than the block.
  for (const auto& z : {Zone{2, 6}, Zone{17, 6}, Zone{30, 10}, Zone{48, 16}, Zone{500, 16}}) {
    EXPECT_EQ(TimelineGeometry::trimEdgeZoneWidth(z.width), z.zone) << z.width;
  }
  // 10 * 0.1 would be 1 point, so the minimum of 2 applies; a NaN duration ends at that minimum
  // too.
  EXPECT_EQ(TimelineGeometry::blockWidth(10, 0.1), 2);
  EXPECT_EQ(TimelineGeometry::blockWidth(100, 3), 300);
  EXPECT_EQ(TimelineGeometry::blockWidth(std::numeric_limits<double>::quiet_NaN(), 1), 2);
}
