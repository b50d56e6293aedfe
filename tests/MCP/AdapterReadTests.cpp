// The read tools and resources: what agents see of the editor state.
#include "Engine/Document/Title.h"
#include "MCP/AdapterFixture.h"
#include "MCP/TamrinMCPResources.h"

namespace tamrin::test {
namespace {

// The tracks differ in kind and length, and the last has no clips, so a page holding the wrong
// track is noticed.
VideoProject threeTracks() {
  return projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(2))}),
                      trackOf(VideoTrack::Kind::audio, {clipAt(sec(0), sec(3))}),
                      trackOf(VideoTrack::Kind::video, {}, true)});
}

TEST_F(AdapterFixture, TimelinePagesByTrack) {
  state->setProject(threeTracks());
  const auto& tracks = state->project().tracks;
  struct Case {
    nlohmann::json arguments;
    std::int64_t offset;
    std::vector<std::size_t> trackIndexes;
  };
  // An offset past the end gives an empty page and is still echoed as 5, while a negative one
  // becomes 0. A string or a fraction is treated as if no offset were given. A limit of zero or
  // less gives no tracks, and limit 9 from offset 2 stops at the one track left.
  const std::vector<Case> cases{
      {{{"offset", 1}, {"limit", 1}}, 1, {1}},
      {{{"offset", 5}}, 5, {}},
      {{{"offset", -2}}, 0, {0, 1, 2}},
      {{{"offset", "1"}}, 0, {0, 1, 2}},
      {{{"offset", 1.5}}, 0, {0, 1, 2}},
      {{{"limit", 0}}, 0, {}},
      {{{"limit", -1}}, 0, {}},
      {{{"offset", 2}, {"limit", 9}}, 2, {2}},
  };
  for (const auto& c : cases) {
    const auto page = call("list_timeline", c.arguments);
    // The count covers the whole project, not the page, so a caller can tell when to stop paging.
    EXPECT_EQ(page["trackCount"], 3) << c.arguments;
    EXPECT_EQ(page["offset"], c.offset) << c.arguments;
    ASSERT_EQ(page["tracks"].size(), c.trackIndexes.size()) << c.arguments;
    for (std::size_t i = 0; i < c.trackIndexes.size(); ++i)
      EXPECT_EQ(page["tracks"][i]["id"], tracks[c.trackIndexes[i]].id.uuidString());
  }
  const auto audio = call("list_timeline", {{"offset", 1}, {"limit", 1}})["tracks"][0];
  EXPECT_EQ(audio["kind"], "audio");
  EXPECT_EQ(audio["durationSec"], 3.0);
  EXPECT_EQ(audio["clips"][0]["sourceEndSec"], 3.0);
  // The resource takes no paging arguments and returns the three tracks together.
  const auto resource = adapter.readResource("tamrin://timeline");
  EXPECT_EQ(nlohmann::json::parse(resource[0]["text"].get<std::string>())["tracks"].size(), 3u);
}

TEST_F(AdapterFixture, ClipSummariesCarryRampTransitionAndAlignment) {
  auto a = clipAt(sec(0), sec(4));
  setRamp(a, 1.0, 2.0);
  auto keys = a.speed.keyframes->keyframes();
  // This key lies at 9 seconds in a clip 4 seconds long. The summary must keep it but mark it as
  // not visible.
  keys.push_back(Keyframe<double>(sec(9), 3.0, KeyframeEasing::easeIn));
  // keys is a copy, so the clip changes only when a track rebuilt from it is assigned back.
  a.speed.keyframes = KeyframeTrack<double>(keys);
  a.transitionToNext = CodableCMTime(ms(500));
  a.transitionKind = TransitionKind::irisPunch;
  ClipTransitionAlignment alignment;
  alignment.dx = 0.25;
  alignment.dy = -0.5;
  alignment.confidence = 0.9;
  a.transitionAlignment = alignment;
  const auto summary = adapter.clipSummary(a);
  EXPECT_TRUE(summary.hasSpeedRamp);
  ASSERT_TRUE(summary.speedRamp);
  ASSERT_EQ(summary.speedRamp->points.size(), keys.size());
  EXPECT_TRUE(summary.speedRamp->points.front().visible);
  EXPECT_FALSE(summary.speedRamp->points.back().visible);
  EXPECT_EQ(summary.speedRamp->points.back().easing, "easeIn");
  EXPECT_FALSE(summary.isStale);
  const auto json = summary.toJSON();
  EXPECT_EQ(json["transition"], (RecordJSON{{"durationSec", 0.5},
                                            {"kind", "irisPunch"},
                                            {"alignment", {{"dx", 0.25}, {"dy", -0.5}, {"confidence", 0.9}}}}));

  // The clip starts at 1 second, lasts 2 and reads its source from 3, so the source ends at 3 + 2
  // = 5. What a clip doesn't have is left out of the JSON, not written as null.
  const auto plain = adapter.clipSummary(clipAt(sec(1), sec(2), sec(3))).toJSON();
  EXPECT_FALSE(plain.contains("speedRamp"));
  EXPECT_FALSE(plain.contains("transition"));
  EXPECT_EQ(plain["speedRate"], 1.0);
  EXPECT_EQ(plain["sourceEndSec"], 5.0);
  EXPECT_EQ(plain["timelineStartSec"], 1.0);
}

TEST_F(AdapterFixture, SelectionListsEveryClipInTimelineOrder) {
  const ThreeClips clips;
  state->setProject(clips.project);
  // With nothing selected the single-clip members are missing, but the list is still there as an
  // empty array.
  const auto none = call("get_selection");
  EXPECT_FALSE(none.contains("selectedClipID"));
  EXPECT_FALSE(none.contains("clip"));
  EXPECT_EQ(none["selectedClipIDs"], nlohmann::json::array());
  EXPECT_TRUE(none.contains("playheadSec"));

  // The audio clip is passed first, yet the answer lists videoA first: timeline order wins over
  // selection order. The second argument decides which clip is described in full.
  state->selectClipBatch({clips.audio, clips.videoA}, clips.audio);
  const auto both = call("get_selection");
  EXPECT_EQ(both["selectedClipIDs"], (nlohmann::json{clips.videoA.uuidString(), clips.audio.uuidString()}));
  EXPECT_EQ(both["selectedClipID"], clips.audio.uuidString());
  EXPECT_EQ(both["clip"]["id"], clips.audio.uuidString());
}

TEST_F(AdapterFixture, ProjectHeaderCountsTitlesAsContent) {
  auto project = projectWith({trackOf(VideoTrack::Kind::video, {})}, 30);
  project.ntsc = true;
  project.titles.push_back(Title(platform::UUID::random(), "Hello", sec(0), sec(2)));
  state->setProject(project);
  const auto header = call("get_project");
  EXPECT_EQ(header["fps"], 30);
  EXPECT_EQ(header["ntsc"], true);
  // fps stays the nominal 30, while the real rate is 30 × 1000 / 1001, about 29.97, and one frame
  // lasts 1001 / 30000 seconds.
  EXPECT_DOUBLE_EQ(header["frameRate"].get<double>(), 30.0 * 1000 / 1001);
  EXPECT_DOUBLE_EQ(header["frameDurationSec"].get<double>(), 1001.0 / 30000);
  // Emptiness looks at clips, so a project with just a title is empty and still has something to
  // render.
  EXPECT_EQ(header["isEmpty"], true);
  EXPECT_EQ(header["hasRenderableContent"], true);
  EXPECT_EQ(header["deliveryTarget"], "sdrRec709");
  EXPECT_EQ(header["trackCount"], 1);
}

TEST_F(AdapterFixture, StatusRecordsLeaveOutWhatIsAbsent) {
  // Comparing the raw text also fixes the member order, the 0.0 form and the absence of null
  // members.
  EXPECT_EQ(text(adapter.callTool("export_status", {}, nullptr)), R"({"running":false,"progress":0.0})");
  EXPECT_EQ(text(adapter.callTool("caption_status", {}, nullptr)),
            R"({"running":false,"hasCaptions":false,"segmentCount":0})");
}

TEST_F(AdapterFixture, ResourcesAreTheSixViewsAndTheBeatGrid) {
  const auto list = adapter.resources();
  std::vector<std::string> uris;
  for (const auto& r : list) {
    uris.push_back(r.resource().uri);
    EXPECT_EQ(r.resource().mimeType, "application/json");
    EXPECT_FALSE(r.resource().title);
  }
  EXPECT_EQ(uris, (std::vector<std::string>{"tamrin://project", "tamrin://timeline", "tamrin://selection",
                                            "tamrin://export", "tamrin://captions", "tamrin://beat"}));
  const auto beat = adapter.readResource("tamrin://beat");
  ASSERT_EQ(beat.size(), 1u);
  // Without a beat grid the resource still answers, with the JSON text null, and isn't reported as
  // unknown.
  EXPECT_EQ(beat[0]["text"], "null");
  EXPECT_EQ(beat[0]["mimeType"], "application/json");
  EXPECT_EQ(beat[0]["uri"], "tamrin://beat");
  // 250 ms must come out as 0.25 seconds.
  state->modifyProject([](VideoProject& p) { p.beatGrid = BeatGrid(128, ms(250), 3); });
  EXPECT_EQ(adapter.readResource("tamrin://beat")[0]["text"], R"({"bpm":128.0,"offsetSec":0.25,"beatsPerBar":3})");
  // Addresses are matched exactly, so a capital letter or a leading space makes them unknown, and
  // the error repeats them unaltered.
  for (const std::string uri : {"tamrin://Project", " tamrin://project", "tamrin://nothing"}) {
    const auto error = thrown<AdapterError>([&] { adapter.readResource(uri); });
    EXPECT_EQ(error.errorCase(), AdapterError::Case::unknownResource);
    EXPECT_EQ(error.payload(), uri);
  }
}

TEST(AdapterRecords, NonFiniteNumbersRefuseToEncode) {
  // JSON can't express NaN or infinity, and nlohmann::json would write them as null, so the record
  // throws before such a number reaches a client.
  BeatResponse beat{std::nan(""), 0, 4};
  EXPECT_THROW(beat.toJSON(), RecordEncodingError);
  ProjectResponse project;
  // One bad member is enough to refuse a record whose other members keep their defaults.
  project.totalDurationSec = INFINITY;
  EXPECT_THROW(project.toJSON(), RecordEncodingError);
}

}  // namespace
}  // namespace tamrin::test
