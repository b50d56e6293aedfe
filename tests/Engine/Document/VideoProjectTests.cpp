#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

#include "DocumentTestSupport.h"
#include "Engine/Document/DocumentCensus.h"
#include "Localization/L10n.h"
#include "Localization/Localizer.h"
#include "ProjectTestSupport.h"
#include "Platform/Json/JSONReader.h"
#include "Platform/Json/JSONWriter.h"
#include "Platform/System/FileError.h"
#include "Platform/System/SafeFile.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using Case = VideoProject::CompatibilityError::Case;
using test::clip;
using test::compatibilityFailure;
using test::constantSpeed;
using test::projectWith;
using test::rampSpeed;
using test::retimed;
using test::secs;
using test::track;

nlohmann::json stored(const VideoProject& p) { return nlohmann::json::parse(p.encodedData()); }

TEST(VideoProjectDocument, VersionHeaderFollowsTheClipsSpeeds) {
  const auto plain = stored(projectWith({track({clip(0, 2), clip(2, 2)})}));
  EXPECT_FALSE(plain.contains("schema") || plain.contains("minReader") || plain.contains("requiredFeatures"));
  EXPECT_TRUE(plain["tracks"].is_array());

  const auto constant = stored(projectWith({track({clip(0, 2), retimed(clip(2, 2), constantSpeed(2))})}));
  EXPECT_EQ(constant["schema"], 2);
  EXPECT_EQ(constant["minReader"], 2);
  EXPECT_EQ(constant["requiredFeatures"], nlohmann::json({"clip-speed-v1"}));
  ASSERT_TRUE(constant["tracks"].is_object());
  EXPECT_EQ(constant["tracks"]["items"].size(), 1u);

  const auto ramp =
      stored(projectWith({track({retimed(clip(0, 2), rampSpeed()), retimed(clip(2, 2), constantSpeed(2))})}));
  EXPECT_EQ(ramp["schema"], 3);
  EXPECT_EQ(ramp["minReader"], 3);
  EXPECT_EQ(ramp["requiredFeatures"], nlohmann::json({"clip-speed-v1", "clip-speed-ramp-v1"}));
  EXPECT_TRUE(ramp["tracks"]["items"].is_array());

  // An empty ramp is no speed change; an audio clip's speed counts like a video clip's.
  SpeedSpec emptyRamp;
  emptyRamp.keyframes = KeyframeTrack<double>();
  VideoClip c = clip(0, 2);
  c.speed = emptyRamp;
  EXPECT_FALSE(stored(projectWith({track({c})})).contains("schema"));
  const auto audio = stored(projectWith({track({retimed(clip(0, 2), constantSpeed(0.5))}, VideoTrack::Kind::audio)}));
  EXPECT_EQ(audio["schema"], 2);
}

// A project with a value in every field of the document.
VideoProject everyFieldProject() {
  VideoProject p = projectWith({track({clip(0, 2), retimed(clip(2, 3), constantSpeed(2))}),
                                track({clip(1, 1)}, VideoTrack::Kind::audio)});
  p.name = "Trip";
  p.fps = 24;
  p.ntsc = true;
  p.timescale = 24000;
  p.deliveryTarget = DeliveryTarget::hdrHLG;
  p.titles.emplace_back(platform::UUID::random(), "Hello", secs(1), secs(2));
  p.stickers.emplace_back(platform::UUID::random(), MediaReference({{1, 2, 3}}, "/s.png"), secs(0), secs(1));
  p.music = MusicBed();
  p.beatGrid = BeatGrid(128, secs(0), 4);
  p.captions.push_back(Caption{platform::UUID::random(), {CaptionWord("hi", secs(1), secs(1))}});
  p.captionStyle.bold = false;
  p.markers.emplace_back(platform::UUID::random(), secs(5), "end", MarkerKind::chapter);
  p.platformAudio = PlatformAudioReference(TemplateAudioPlatform::tiktok, "123", std::nullopt, std::nullopt,
                                           std::nullopt, true, 1000.5, TemplateAudioExportPolicy::silentFallback, 2.0);
  return p;
}

TEST(VideoProjectDocument, RoundTripsEveryFieldAndGivesTheSameBytes) {
  const VideoProject p = everyFieldProject();
  const std::string bytes = p.encodedData();
  EXPECT_EQ(bytes, p.encodedData());
  const VideoProject back = VideoProject::decode(bytes);
  EXPECT_EQ(back, p);
  EXPECT_EQ(back.encodedData(), bytes);
}

void expectSortedKeys(const nlohmann::ordered_json& value, const std::string& where) {
  if (value.is_object()) {
    std::string previous;
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) {
        EXPECT_LT(previous, it.key()) << where;
      }
      previous = it.key();
      first = false;
      expectSortedKeys(it.value(), where + "." + it.key());
    }
  } else if (value.is_array()) {
    for (const auto& element : value) expectSortedKeys(element, where + "[]");
  }
}

TEST(VideoProjectDocument, KeysAreSortedAtEveryDepthInPrettyText) {
  VideoProject p = projectWith({track({retimed(clip(0, 2), rampSpeed())})});
  p.titles.emplace_back(platform::UUID::random(), "x", secs(0), secs(1));
  const std::string bytes = p.encodedData();
  EXPECT_NE(bytes.find("\n  "), std::string::npos);  // one member per line, indented
  expectSortedKeys(platform::parseOrderedJSON(bytes), "$");
}

TEST(VideoProjectDocument, NonFiniteNumbersFailTheEncode) {
  const auto fails = [](const VideoProject& p) {
    EXPECT_THROW((void)p.encodedData(), DocumentCodingError);
  };
  VideoProject a = projectWith({track({clip(0, 1)})});
  a.tracks[0].clips[0].compositor.opacity = std::nan("");
  fails(a);
  VideoProject b;
  b.titles.emplace_back(platform::UUID::random(), "x", secs(0), secs(1));
  b.titles[0].textColor.g = std::numeric_limits<double>::infinity();
  fails(b);
  VideoProject c;
  c.beatGrid = BeatGrid(std::nan(""), secs(0), 4);
  fails(c);
}

// Checked against the project it replaces: a clip whose colour, placement or sound alone changed
// is judged by those settings, and any other change by the whole clip.
TEST(VideoProjectDocument, AnEditIsCheckedForNumbersWithoutAStoredForm) {
  const VideoProject before = projectWith({track({clip(0, 1), clip(1, 1)})});
  struct Case {
    const char* what;
    void (*edit)(VideoClip&);
    bool stored;
  };
  const Case cases[] = {
      {"a finite grade", [](VideoClip& c) { c.compositor.color.grade.exposureEV = 0.7; }, true},
      {"a grade without a stored form", [](VideoClip& c) { c.compositor.color.grade.contrast = std::nan(""); }, false},
      {"a placement and a volume", [](VideoClip& c) {
         c.compositor.transform.offsetX = 0.25;
         c.audioMix.audioVolume = 0.5;
       },
       true},
      {"a placement without a stored form", [](VideoClip& c) { c.compositor.transform.offsetX = std::nan(""); },
       false},
      {"a volume without a stored form", [](VideoClip& c) { c.audioMix.audioVolume = std::nan(""); }, false},
      {"another number", [](VideoClip& c) { c.compositor.opacity = std::nan(""); }, false},
      {"the grade and another number",
       [](VideoClip& c) {
         c.compositor.color.grade.exposureEV = 0.7;
         c.compositor.opacity = std::nan("");
       },
       false},
  };
  for (const auto& c : cases) {
    VideoProject after = before;
    c.edit(after.tracks[0].clips[1]);
    EXPECT_EQ(after.storesOnlyFiniteNumbers(&before), c.stored) << c.what;
    EXPECT_EQ(after.storesOnlyFiniteNumbers(), c.stored) << c.what;
  }
  // Clips given one and the same grade, and a later clip given another.
  const auto graded = [&](double first, double second) {
    VideoProject after = before;
    after.tracks[0].clips[0].compositor.color.grade.exposureEV = first;
    after.tracks[0].clips[1].compositor.color.grade.exposureEV = second;
    return after.storesOnlyFiniteNumbers(&before);
  };
  EXPECT_TRUE(graded(0.5, 0.5));
  EXPECT_FALSE(graded(std::nan(""), std::nan("")));
  EXPECT_FALSE(graded(0.5, std::nan("")));
  EXPECT_FALSE(graded(std::nan(""), 0.5));
}

// A whole new project of clips alike but for their identity and times: a number without a
// stored form in any one of them is found, wherever it is.
TEST(VideoProjectDocument, ANewProjectOfClipsAlikeIsCheckedInEachOfThem) {
  std::vector<VideoClip> clips;
  for (int i = 0; i < 5; ++i) clips.push_back(clip(i, 1));
  const VideoProject alike = projectWith({track(clips)});
  const VideoProject none;
  EXPECT_TRUE(alike.storesOnlyFiniteNumbers());
  EXPECT_TRUE(alike.storesOnlyFiniteNumbers(&none));
  for (const int at : {0, 2, 4}) {
    VideoProject broken = alike;
    broken.tracks[0].clips[static_cast<std::size_t>(at)].compositor.opacity = std::nan("");
    EXPECT_FALSE(broken.storesOnlyFiniteNumbers()) << "clip " << at;
    broken = alike;
    broken.tracks[0].clips[static_cast<std::size_t>(at)].audioMix.audioVolume = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(broken.storesOnlyFiniteNumbers(&none)) << "clip " << at;
  }
}

TEST(VideoProjectDocument, NegativeZeroIsStoredAsZero) {
  // "-0" would read back as 0: the reopened, equal project must give the same bytes.
  VideoProject p = projectWith({track({clip(0, 1)})});
  p.tracks[0].clips[0].compositor.opacity = -0.0;
  p.music = MusicBed();
  p.music->gain = -0.0;
  const std::string bytes = p.encodedData();
  EXPECT_EQ(bytes.find(": -0"), std::string::npos);
  EXPECT_EQ(VideoProject::decode(bytes).encodedData(), bytes);
}

TEST(VideoProjectDocument, EmptyObjectReadsAsTheNewProject) {
  const VideoProject p = VideoProject::decode("{}");
  EXPECT_EQ(p.name, "Untitled");
  EXPECT_EQ(p.renderWidth(), 1920);
  EXPECT_EQ(p.renderHeight(), 1080);
  EXPECT_EQ(p.fps, 30);
  EXPECT_FALSE(p.ntsc);
  EXPECT_EQ(p.timescale, 600);
  EXPECT_TRUE(p.tracks.empty() && p.titles.empty() && p.stickers.empty() && p.captions.empty() && p.markers.empty());
  EXPECT_EQ(p.deliveryTarget, DeliveryTarget::sdrRec709);
  EXPECT_EQ(p.captionStyle, CaptionStyle());
  EXPECT_FALSE(p.music || p.beatGrid || p.platformAudio);
  EXPECT_EQ(p, VideoProject());
}

TEST(VideoProjectDocument, LenientScalarsFallBack) {
  struct Row {
    const char* json;
    std::int64_t width, height;
    std::int32_t fps, timescale;
  };
  const Row rows[] = {
      {R"({"renderWidth": 8192, "renderHeight": 2})", 8192, 2, 30, 600},
      {R"({"renderWidth": 8193, "renderHeight": 1})", 1920, 1080, 30, 600},
      {R"({"renderWidth": 0, "renderHeight": "tall"})", 1920, 1080, 30, 600},
      {R"({"renderWidth": -5, "fps": 0, "timescale": 0})", 1920, 1080, 0, 600},
      {R"({"fps": "fast", "timescale": -600})", 1920, 1080, 30, 600},
      {R"({"fps": 4294967296, "timescale": 90000})", 1920, 1080, 30, 90000},
  };
  for (const auto& row : rows) {
    const VideoProject p = VideoProject::decode(row.json);
    EXPECT_EQ(p.renderWidth(), row.width) << row.json;
    EXPECT_EQ(p.renderHeight(), row.height) << row.json;
    EXPECT_EQ(p.fps, row.fps) << row.json;
    EXPECT_EQ(p.timescale, row.timescale) << row.json;
  }
  const VideoProject odd = VideoProject::decode(
      R"j({"name": 7, "deliveryTarget": "HDR10 (PQ)", "captionStyle": 3, "platformAudio": "tiktok"})j");
  EXPECT_EQ(odd.name, "Untitled");
  EXPECT_EQ(odd.deliveryTarget, DeliveryTarget::sdrRec709);
  EXPECT_EQ(odd.captionStyle, CaptionStyle());
  EXPECT_FALSE(odd.platformAudio);
  EXPECT_EQ(VideoProject::decode(R"({"deliveryTarget": "hdrPQ"})").deliveryTarget, DeliveryTarget::hdrPQ);
}

TEST(VideoProjectDocument, RenderSizeAssignmentsFallBackToTheDefaultSize) {
  VideoProject p("P", 8193, 0, 30, false, 600, {}, {}, {}, DeliveryTarget::sdrRec709, {}, {}, {}, {}, {}, {});
  EXPECT_EQ(p.renderWidth(), 1920);
  EXPECT_EQ(p.renderHeight(), 1080);
  p.setRenderWidth(2);
  p.setRenderHeight(8192);
  EXPECT_EQ(p.renderWidth(), 2);
  EXPECT_EQ(p.renderHeight(), 8192);
  p.setRenderWidth(1);
  EXPECT_EQ(p.renderWidth(), 1920);
  EXPECT_EQ(VideoProject::sanitizedDimension(9000, 77), 77);
}

TEST(VideoProjectDocument, StrictValuesFailTheWholeRead) {
  const char* failing[] = {
      "not json",
      "[1, 2]",
      R"({"titles": [5]})",
      R"({"stickers": {}})",
      R"({"markers": [1]})",
      R"({"captions": ["x"]})",
      R"({"music": 4})",
      R"({"beatGrid": "fast"})",
      R"({"tracks": [3]})",
      R"({"tracks": {"items": []}})",
      R"({"tracks": [{"clips": [{"speed": null}]}]})",
      R"({"schema": "2", "minReader": 2, "requiredFeatures": ["clip-speed-v1"]})",
      R"({"schema": 2, "minReader": 2, "requiredFeatures": "clip-speed-v1"})",
  };
  for (const char* text : failing) {
    EXPECT_THROW((void)VideoProject::decode(text), DocumentCodingError) << text;
  }
}

// `count` copies of `element` as a JSON list.
std::string listOf(const std::string& element, std::size_t count) {
  std::string out = "[";
  out.reserve(count * (element.size() + 1) + 2);
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ',';
    out += element;
  }
  return out + "]";
}

// A few bytes of text per element, a whole value each once read: a document holding more of a
// kind than any real project is refused before anything of it is built, as a reader failure at
// the list's key; one at each bound still opens.
TEST(VideoProjectDocument, ADocumentHoldingMoreThanAnyProjectIsRefusedBeforeItIsBuilt) {
  using D = DocumentCensus;
  const auto clips = [](std::size_t n) { return R"({"clips": )" + listOf("{}", n) + "}"; };
  const auto keyframes = [](std::size_t n) {
    return R"({"transformKeyframes": {"keyframes": )" + listOf("{}", n) + "}}";
  };
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> key;  // where the refusal points; none for one that opens
  };
  const std::vector<Case> cases = {
      {"one track of too many clips", R"({"tracks": [)" + clips(D::maximumClips + 1) + "]}", "clips"},
      {"too many clips over two tracks",
       R"({"tracks": [)" + clips(D::maximumClips / 2 + 1) + "," + clips(D::maximumClips / 2) + "]}", "clips"},
      {"as many clips as a project may hold", R"({"tracks": [)" + clips(D::maximumClips) + "]}", std::nullopt},
      {"too many clips under a key spelt with an escape",
       R"({"tracks": [{"cl\u0069ps": )" + listOf("{}", D::maximumClips + 1) + "}]}", "clips"},
      {"too many tracks", R"({"tracks": )" + listOf("{}", D::maximumTracks + 1) + "}", "tracks"},
      {"too many versioned tracks",
       R"({"schema": 2, "minReader": 2, "requiredFeatures": ["clip-speed-v1"], "tracks": {"items": )" +
           listOf("{}", D::maximumTracks + 1) + "}}",
       "items"},
      {"too many keyframes", R"({"tracks": [{"clips": [)" + keyframes(D::maximumKeyframes / 2) + "," +
                                 keyframes(D::maximumKeyframes / 2 + 1) + "]}]}",
       "keyframes"},
      {"too many effects", R"({"tracks": [{"clips": [{"effects": )" + listOf("{}", D::maximumEffects + 1) + "}]}]}",
       "effects"},
      {"too many titles", R"({"titles": )" + listOf("{}", D::maximumTitles + 1) + "}", "titles"},
      {"too many stickers", R"({"stickers": )" + listOf("{}", D::maximumStickers + 1) + "}", "stickers"},
      {"too many captions", R"({"captions": )" + listOf("{}", D::maximumCaptions + 1) + "}", "captions"},
      {"too many caption words", R"({"captions": [{"words": )" + listOf("{}", D::maximumCaptionWords + 1) + "}]}",
       "words"},
      {"too many markers", R"({"markers": )" + listOf("{}", D::maximumMarkers + 1) + "}", "markers"},
  };
  for (const Case& c : cases) {
    try {
      (void)VideoProject::decode(c.text);
      EXPECT_FALSE(c.key) << c.name << ": opened";
    } catch (const DocumentCodingError& e) {
      ASSERT_TRUE(c.key) << c.name << ": " << e.errorDescription();
      EXPECT_EQ(e.kind(), DocumentCodingError::Case::dataCorrupted) << c.name;
      const auto expected = c.key->empty() ? std::vector<std::string>{} : std::vector<std::string>{*c.key};
      EXPECT_EQ(e.codingPath(), expected) << c.name << ": " << e.errorDescription();
    }
    // The writer's count over the tree it is about to store says the same as the reader's (on
    // the cases whose tree is quick to build).
    if (c.text.size() > 1'000'000) continue;
    std::optional<std::string> refusal;
    try {
      DocumentCensus::check(nlohmann::json::parse(c.text));
    } catch (const DocumentCodingError& e) {
      refusal = e.errorDescription();
    }
    EXPECT_EQ(refusal.has_value(), c.key.has_value()) << c.name;
  }

  // Every value of the text counts, whatever its key: the object, the list and its numbers. Shown
  // under a smaller bound: the document's own takes 128 MB of the densest text to pass.
  const std::string values = R"({"unknown": )" + listOf("0", 998) + "}";
  EXPECT_NO_THROW(DocumentCensus::check(values, 1'000));
  try {
    DocumentCensus::check(values, 999);
    ADD_FAILURE() << "a text of 1000 values passed a bound of 999";
  } catch (const DocumentCodingError& e) {
    EXPECT_EQ(e.kind(), DocumentCodingError::Case::dataCorrupted);
    EXPECT_EQ(e.codingPath(), std::vector<std::string>{});
    EXPECT_EQ(e.description(), "The document holds more than 999 values");
  }

  // A real project of a thousand clips, as this writer stores it, opens as it was.
  std::vector<VideoClip> thousand;
  for (int i = 0; i < 1000; ++i) thousand.push_back(clip(2 * i, 2, "/media/clip" + std::to_string(i) + ".mov"));
  const VideoProject real = projectWith({track(thousand)});
  EXPECT_EQ(VideoProject::decode(real.encodedData()), real);
}

// A three-minute clip's stabilization: a key for each analysed frame, 30 a second.
constexpr std::size_t stabilizedKeys = 180 * 30;

// `cuts` cuts one after the other of a stabilized three-minute clip, each storing the clip's
// stabilization.
VideoProject reelOfStabilizedCuts(std::size_t cuts) {
  std::vector<Keyframe<StabilizationSample>> keys;
  for (std::size_t i = 0; i < stabilizedKeys; ++i) {
    keys.emplace_back(platform::CMTimeMake(static_cast<std::int64_t>(20 * i), 600),
                      StabilizationSample{0.001 * double(i % 7), -0.002 * double(i % 5), 1.05}, KeyframeEasing::linear);
  }
  ClipStabilization stabilization;
  stabilization.correction = KeyframeTrack<StabilizationSample>(std::move(keys));
  stabilization.analyzedSourceRange = CodableCMTimeRange(platform::CMTimeRangeMake(secs(0), secs(180)));
  std::vector<VideoClip> reel;
  for (std::size_t i = 0; i < cuts; ++i) {
    VideoClip cut = clip(static_cast<std::int64_t>(2 * i), 2, "/media/long.mov");
    cut.sourceStart = CodableCMTime(secs(static_cast<std::int64_t>(2 * i % 180)));
    cut.stabilization() = stabilization;
    reel.push_back(std::move(cut));
  }
  return projectWith({track(std::move(reel))});
}

// One clip whose opacity has a key at each of `blocks` thousand frames: keys as small as this
// writer writes them.
VideoProject clipOfOpacityKeys(std::size_t blocks) {
  std::vector<Keyframe<double>> keys;
  for (std::size_t i = 0; i < 1'000 * blocks; ++i) {
    keys.emplace_back(platform::CMTimeMake(static_cast<std::int64_t>(i), 30), double(i % 2), KeyframeEasing::linear);
  }
  VideoClip c = clip(0, 3600);
  c.opacityKeyframes() = KeyframeTrack<double>(std::move(keys));
  return projectWith({track({c})});
}

// The values of a JSON text, each node of its tree one.
std::size_t valueCount(const nlohmann::json& value) {
  std::size_t count = 1;
  if (value.is_structured()) {
    for (const auto& element : value) count += valueCount(element);
  }
  return count;
}

// What the parsed tree of `text` takes from the heap, measured by the allocator itself: the tree
// is all that stays allocated once the reader returns it.
std::size_t measuredTreeBytes(std::string_view text) {
  const auto inUse = [] {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  const std::size_t before = inUse();
  const nlohmann::json tree = platform::parseJSON(text);
  return inUse() - before;
}

// The census's count of a tree's memory is what the reader's tree really takes, to within the
// pages a large list is rounded up to, so a text it lets through stays within its bound once
// built: the writer's documents and hostile shapes alike.
TEST(VideoProjectDocument, TheCensusCountsTheMemoryTheParsedTreeTakes) {
  const std::string longKey(40, 'k');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a stabilized cut", reelOfStabilizedCuts(1).encodedData()},
      {"thousands of opacity keys", clipOfOpacityKeys(3).encodedData()},
      {"empty objects", listOf("{}", 300'000)},
      {"strings kept in place", listOf(R"("fifteen letters")", 100'000)},
      {"strings of their own", listOf(R"("sixteen-letters!")", 100'000)},
      {"members under long keys",
       R"({")" + longKey + R"(": )" + listOf(R"({"a": 0.5, "b": [true]})", 100'000) + "}"},
      {"nested one-member objects", [] {
         std::string chain;
         for (int i = 0; i < 400; ++i) chain += R"({"":)";
         return listOf(chain + "null" + std::string(400, '}'), 500);
       }()},
  };
  for (const auto& [name, text] : cases) {
    const std::size_t real = measuredTreeBytes(text);
    const std::size_t counted = DocumentCensus::treeBytes(text);
    EXPECT_NEAR(double(counted), double(real), double(real) / 100) << name;
  }
}

// What the census reckons a text would take laid out as the writer lays it out is what the writer
// writes for it, to the byte: a document it stored comes to its own size, however packed the text
// it is read from.
TEST(VideoProjectDocument, TheCensusLaysOutATextAsTheWriterWrites) {
  const std::vector<std::pair<std::string, std::string>> stored = {
      {"every field", everyFieldProject().encodedData()},
      {"stabilized cuts", reelOfStabilizedCuts(2).encodedData()},
      {"thousands of opacity keys", clipOfOpacityKeys(2).encodedData()},
  };
  for (const auto& [name, text] : stored) EXPECT_EQ(DocumentCensus::writtenBytes(text), text.size()) << name;

  std::vector<std::pair<std::string, std::string>> texts = stored;
  texts.emplace_back("escapes, numbers and empty containers",
                     R"({"a": ["x/y \"q\" \\ \t \u0001 \u00e9 \ud83d\ude00 \/ é", -12, 18446744073709551615,)"
                     R"( 0.25, 1e-05, true, false, null, {}, [], [[]], {"": {"\u00e9\n": 1}}], "b": "", "c": {}})");
  const platform::JSONWriteOptions packed{false, true, true};
  for (const auto& [name, text] : texts) {
    const nlohmann::json tree = platform::parseJSON(text);
    EXPECT_EQ(DocumentCensus::writtenBytes(platform::encodeJSON(tree, packed)), platform::encodeJSON(tree).size())
        << name;
  }
}

// `json` with the members of every object in the order `arrange` gives them.
nlohmann::ordered_json rearranged(const nlohmann::ordered_json& json,
                                  const std::function<void(std::vector<std::string>&)>& arrange) {
  if (json.is_array()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& element : json) out.push_back(rearranged(element, arrange));
    return out;
  }
  if (!json.is_object()) return json;
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  arrange(keys);
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& key : keys) out[key] = rearranged(json.at(key), arrange);
  return out;
}

// The writer sorts every object's keys. A few members of an object out of that order, as another
// writer's collation or a hand edit leaves them, still open; objects all out of order are refused
// before anything is built.
TEST(VideoProjectDocument, MembersOutOfTheWritersOrderOpenAFewToAnObject) {
  std::vector<VideoClip> thousand;
  for (int i = 0; i < 1000; ++i) thousand.push_back(clip(2 * i, 2, "/media/clip" + std::to_string(i) + ".mov"));
  const VideoProject real = projectWith({track(thousand)});
  const nlohmann::ordered_json stored = platform::parseOrderedJSON(real.encodedData());
  const platform::JSONWriteOptions inTheirOrder{true, false, true};
  const auto textOf = [&](const std::function<void(std::vector<std::string>&)>& arrange) {
    return platform::encodeJSON(rearranged(stored, arrange), inTheirOrder);
  };
  const auto firstLast = [](std::vector<std::string>& keys) {
    if (!keys.empty()) std::rotate(keys.begin(), keys.begin() + 1, keys.end());
  };
  const auto firstNineReversed = [](std::vector<std::string>& keys) {
    std::reverse(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(keys.size(), 9)));
  };
  EXPECT_EQ(VideoProject::decode(textOf(firstLast)), real);
  EXPECT_EQ(VideoProject::decode(textOf(firstNineReversed)), real);
  try {
    (void)VideoProject::decode(textOf([](std::vector<std::string>& keys) { std::reverse(keys.begin(), keys.end()); }));
    ADD_FAILURE() << "a document of every object's members reversed opened";
  } catch (const DocumentCodingError& e) {
    EXPECT_EQ(e.kind(), DocumentCodingError::Case::dataCorrupted);
    EXPECT_EQ(e.description(), "The document holds more than 10000 members out of order");
  }
}

// What grows a document by the same text each time: its text and its values grow by one unit's,
// and a document as large as one may be holds as many units as fit in its bytes. Such a document
// passes every bound of the census, whichever way it grows: a document the writer takes and the
// reader opens has no other bound than its bytes. Worked out from documents of one and two units,
// which are written and opened again as they were.
TEST(VideoProjectDocument, EveryDocumentUpToTheBytesOneMayHoldIsStoredAndOpens) {
  struct Case {
    std::string name;
    std::function<VideoProject(std::size_t)> document;
    std::size_t keyframesPerUnit;
  };
  const std::vector<Case> cases = {
      // 85 cuts, 160 MB, were refused as more than 4000000 values; 120 are 227 MB.
      {"cuts of a stabilized three-minute clip", reelOfStabilizedCuts, stabilizedKeys},
      {"thousands of opacity keys", clipOfOpacityKeys, 1'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VideoProject two = c.document(2);
    const std::string oneText = c.document(1).encodedData();
    const std::string twoText = two.encodedData();
    EXPECT_EQ(VideoProject::decode(twoText), two);

    const std::size_t oneValues = valueCount(nlohmann::json::parse(oneText));
    const std::size_t unitBytes = twoText.size() - oneText.size();
    const std::size_t unitValues = valueCount(nlohmann::json::parse(twoText)) - oneValues;
    const std::size_t units = (VideoProject::maximumDocumentBytes - oneText.size()) / unitBytes + 1;
    EXPECT_LE(oneValues + (units - 1) * unitValues, DocumentCensus::maximumValues) << units << " units";
    // The memory its tree takes, as the allocator measures it: a list's room is at most twice its
    // elements, 16 bytes each.
    const std::size_t oneTree = measuredTreeBytes(oneText);
    const std::size_t unitTree = measuredTreeBytes(twoText) - oneTree + 16 * unitValues;
    EXPECT_LE(oneTree + (units - 1) * unitTree, DocumentCensus::maximumTreeBytes) << units << " units";
    EXPECT_LE(units * c.keyframesPerUnit, DocumentCensus::maximumKeyframes) << units << " units";
  }
}

// `objects` objects of `members` members, each under a key of eleven digits in random order and
// holding a half, listed under "hostile" and packed as tight as JSON allows; `sorted`, each
// object's keys in order; `nested`, each object the one member of another.
std::string objectsOfMembers(std::size_t objects, std::size_t members, bool sorted = false, bool nested = false) {
  std::mt19937_64 random(11);
  std::uniform_int_distribution<std::uint64_t> digits(10'000'000'000, 99'999'999'999);
  std::vector<std::uint64_t> keys(members);
  std::string text = R"({"hostile":[)";
  text.reserve(objects * (members * 18 + 8) + 16);
  for (std::size_t o = 0; o < objects; ++o) {
    for (auto& key : keys) key = digits(random);
    if (sorted) std::sort(keys.begin(), keys.end());
    text += o ? "," : "";
    text += nested ? R"({"n":{)" : "{";
    for (std::size_t i = 0; i < members; ++i) {
      char digitsOfKey[24];
      text += i ? ",\"" : "\"";
      text.append(digitsOfKey, std::to_chars(digitsOfKey, digitsOfKey + sizeof digitsOfKey, keys[i]).ptr);
      text += R"(":0.5)";
    }
    text += nested ? "}}" : "}";
  }
  return text + "]}";
}

// The same laid out as the writer lays a document out, under the shortest keys there are,
// shuffled in each object, and holding zeros.
std::string laidOutMembers(std::size_t objects, std::size_t members) {
  std::mt19937_64 random(11);
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < members; ++i) {
    std::string key;
    for (std::size_t n = i; key.empty() || n > 0; n /= 26) key += static_cast<char>('a' + n % 26);
    keys.push_back(key);
  }
  std::string text = "{\n  \"hostile\" : [\n";
  for (std::size_t o = 0; o < objects; ++o) {
    std::shuffle(keys.begin(), keys.end(), random);
    text += o ? ",\n    {\n" : "    {\n";
    for (std::size_t i = 0; i < members; ++i) text += (i ? ",\n      \"" : "      \"") + keys[i] + "\" : 0";
    text += "\n    }";
  }
  return text + "\n  ]\n}";
}

// A clip's `blocks` thousand opacity keys as the writer gives them, but packed without white space.
std::string packedOpacityKeys(std::size_t blocks) {
  const std::string text =
      platform::encodeJSON(platform::parseJSON(clipOfOpacityKeys(1).encodedData()), {false, true, true});
  const std::string open = R"("keyframes":[)";
  const std::size_t from = text.find(open) + open.size();
  const std::size_t to = text.find(']', from);  // a key holds no list
  const std::string_view keys = std::string_view(text).substr(from, to - from);
  std::string out = text.substr(0, from);
  out.reserve(text.size() + blocks * (keys.size() + 1));
  for (std::size_t i = 0; i < blocks; ++i) {
    if (i) out += ',';
    out += keys;
  }
  return out + text.substr(to);
}

// Run in German (the ctest entry sets the language): why a project cannot be saved is told in the
// person's language, the writer's words and the census's alike.
TEST(VideoProjectGerman, AProjectTooLargeToSaveIsToldInGerman) {
  if (L10n::shared().currentLocalization() != std::optional<std::string>("de")) GTEST_SKIP() << "needs LANGUAGE=de";
  VideoProject p;
  p.tracks.assign(DocumentCensus::maximumTracks + 1, track({}));
  try {
    (void)p.encodedData();
    ADD_FAILURE() << "a project of too many tracks was stored";
  } catch (const DocumentCodingError& e) {
    EXPECT_EQ(e.errorDescription(), "Das Projekt ist zu groß zum Sichern. Das Dokument enthält mehr als 1000 Spuren");
  }
  // The census's refusals are told in German too: a tree past a (here smaller) bound on its
  // memory, a list of numbers and an object of more members than any the writer makes.
  std::string members = "{";
  for (std::size_t i = 0; i <= DocumentCensus::maximumMembers; ++i) members += "\"" + std::to_string(i) + "\":0,";
  members.back() = '}';
  const std::vector<std::pair<std::function<void()>, std::string>> refusals = {
      {[] { DocumentCensus::check(listOf("{}", 20'000), DocumentCensus::maximumValues, 1u << 20); },
       "Das Dokument bräuchte zum Öffnen mehr als 1 MB Arbeitsspeicher"},
      {[] { DocumentCensus::check(std::string_view(listOf("0.5", DocumentCensus::maximumPlainListed + 1))); },
       "Das Dokument enthält mehr als 10000 einfache Werte in Listen"},
      {[&] { DocumentCensus::check(std::string_view(members)); },
       "Das Dokument enthält ein Objekt mit mehr als 1000 Einträgen"},
      {[] { DocumentCensus::check(std::string_view(objectsOfMembers(100, 1'000))); },
       "Das Dokument enthält mehr als 10000 Einträge in falscher Reihenfolge"},
      {[] {
         std::string chain;
         for (int i = 0; i < 500; ++i) chain += R"({"":)";
         DocumentCensus::check(std::string_view(listOf(chain + "0" + std::string(500, '}'), 2'000)));
       },
       "Das Dokument ist dichter gepackt, als ein Projekt geschrieben wird: als Projekt geschrieben, bräuchte es "
       "mehr als 256 MB"},
  };
  for (const auto& [check, expected] : refusals) {
    try {
      check();
      ADD_FAILURE() << "passed: " << expected;
    } catch (const DocumentCodingError& e) {
      EXPECT_EQ(e.description(), expected);
    }
  }
}

// A child reads `text()` with its address space bounded to 2 GiB more than it holds: exits 0
// when the reader refuses it with `expected`, 1 on another refusal, 2 when it opens, 3 when the
// memory runs out.
int readInABoundedChild(const std::function<std::string()>& text, const std::string& expected) {
  const pid_t child = ::fork();
  if (child != 0) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlimit bound{static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (2ull << 30),
                     RLIM_INFINITY};
  int outcome = 2;
  try {
    ::setrlimit(RLIMIT_AS, &bound);
    (void)VideoProject::decode(text());
  } catch (const DocumentCodingError& e) {
    outcome = e.description() == expected ? 0 : 1;
  } catch (const std::bad_alloc&) {
    outcome = 3;
  } catch (...) {
    outcome = 1;
  }
  ::_exit(outcome);
}

// `count` times `element`, in a list, packed as tight as JSON allows.
std::string packed(const std::string& element, std::size_t count) {
  constexpr std::size_t block = 1'000;
  std::string elements;
  for (std::size_t i = 0; i < block; ++i) elements += element + ",";
  std::string text = R"({"hostile":[)";
  text.reserve(text.size() + count * (element.size() + 1) + 2);
  for (std::size_t i = 0; i < count / block; ++i) text += elements;
  text.back() = ']';
  return text + "}";
}

// Values that carry nothing, a few bytes each, under the bytes a document may hold: parsed, each
// of these took 2 to 9 GB, and an open ended in an empty project seconds later. No writer packs
// its text so; the census refuses them, in its own words, before anything is built.
TEST(VideoProjectDocument, AHostileDocumentIsRefusedBeforeItTakesGigabytes) {
  std::string chain;
  for (int i = 0; i < 500; ++i) chain += R"({"":)";
  chain += "0" + std::string(500, '}');
  const std::string memory = "The document would take more than 1280 MB of memory to open";
  const std::string plain = "The document holds more than 10000 plain values in lists";
  const std::string disorder = "The document holds more than 10000 members out of order";
  const std::string dense =
      "The document is packed denser than a project is written: written as one, it would take more than 256 MB";
  struct Case {
    std::string name;
    std::function<std::string()> text;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"empty objects", [] { return packed("{}", 66'000'000); }, memory},
      {"empty lists", [] { return packed("[]", 66'000'000); }, plain},
      {"empty strings", [] { return packed(R"("")", 66'000'000); }, plain},
      // Laid out as the writer lays it out, each level indented by two spaces more.
      {"one-member objects nested as deep as the reader goes", [&] { return packed(chain, 100'000); }, dense},
      // Under the bounds on the values and the tree: the halves took 2.2 GB and 8 to 10 s to open
      // as an empty project. Counted over the whole text, not a list at a time.
      {"halves", [] { return packed("0.5", 60'000'000); }, plain},
      {"zeros", [] { return packed("0", 66'000'000); }, plain},
      {"booleans", [] { return packed("true", 48'000'000); }, plain},
      {"strings of sixteen letters", [] { return packed(R"("sixteen-letters!")", 12'800'000); }, plain},
      {"halves a thousand to a list, a list to an object",
       [] { return packed(R"({"h":)" + listOf("0.5", 1'000) + "}", 60'000); }, plain},
      // Members of one object are sorted in one by one: thirteen million took 5 s and 1.7 GB to
      // open as an empty project.
      {"an object of two million members", [] {
         std::string text = R"({"hostile":{)";
         for (int i = 0; i < 2'000'000; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
         return text + "}}";
       }, "The document holds an object of more than 1000 members"},
      // Under every other bound, each opened as an empty project after 4 to 9 s at about 1.5 GB.
      // Keys in random order are slow to sort in and to let go of, and packed tight they are more
      // than a document holds as the writer lays one out: 13.3 million of them in 239 MB would
      // take 359 MB.
      {"objects of a thousand members under keys in random order",
       [] { return objectsOfMembers(13'300, 1'000); }, disorder},
      {"objects of 999 such members", [] { return objectsOfMembers(13'300, 999); }, disorder},
      {"the same, each object the member of another",
       [] { return objectsOfMembers(13'300, 999, false, true); }, disorder},
      {"objects of nine, as many out of order as an object may hold",
       [] { return objectsOfMembers(1'277'000, 9); }, dense},
      {"objects of a thousand, each in order", [] { return objectsOfMembers(13'300, 1'000, true); }, dense},
      {"laid out as the writer lays them out, under the shortest keys in random order",
       [] { return laidOutMembers(13'900, 1'000); }, disorder},
      // Keys as a clip holds them: 7.0 s and 2.75 GB to open; laid out they take 420 MB.
      {"two million opacity keys of a clip, packed", [] { return packedOpacityKeys(1'950); }, dense},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readInABoundedChild(c.text, c.refusal), 0) << c.name;
  }
}

// A file past the bytes a document may hold is refused before anything of it is read.
TEST(VideoProjectDocument, AFileLargerThanADocumentMayBeIsNotRead) {
  test::TempDir dir{"video-project-too-large"};
  const auto path = dir.path() / "big.tamrin";
  std::filesystem::resize_file((std::ofstream(path), path), VideoProject::maximumDocumentBytes + 1);
  try {
    (void)VideoProject::load(path);
    ADD_FAILURE() << "a file larger than a document was read";
  } catch (const platform::FileError& e) {
    EXPECT_EQ(e.kind(), platform::FileError::Kind::tooLarge) << e.what();
  }
}

// A schema-2 document with one clip at rate 2, as this writer produces it.
nlohmann::json constantDocument() { return stored(projectWith({track({retimed(clip(0, 2), constantSpeed(2))})})); }
nlohmann::json rampDocument() { return stored(projectWith({track({retimed(clip(0, 2), rampSpeed())})})); }
nlohmann::json plainDocument() { return stored(projectWith({track({clip(0, 2)})})); }

TEST(VideoProjectDocument, HeadersThatDoNotFitAreRefused) {
  using Error = VideoProject::CompatibilityError;
  const auto header = [](nlohmann::json doc, nlohmann::json schema, nlohmann::json minReader, nlohmann::json features) {
    doc["schema"] = schema;
    doc["minReader"] = minReader;
    doc["requiredFeatures"] = features;
    return doc;
  };
  const nlohmann::json both = {"clip-speed-v1", "clip-speed-ramp-v1"};
  const nlohmann::json one = {"clip-speed-v1"};
  nlohmann::json onlySchema = plainDocument();
  onlySchema["schema"] = 2;
  nlohmann::json twoOfThree = onlySchema;
  twoOfThree["minReader"] = 2;
  nlohmann::json legacyWithSpeed = constantDocument();
  legacyWithSpeed.erase("schema");
  legacyWithSpeed.erase("minReader");
  legacyWithSpeed.erase("requiredFeatures");
  legacyWithSpeed["tracks"] = legacyWithSpeed["tracks"]["items"];
  nlohmann::json unversionedPlainInWrapper = plainDocument();
  unversionedPlainInWrapper["tracks"] = {{"items", unversionedPlainInWrapper["tracks"]}};
  const nlohmann::json rateOneVersioned =
      header(unversionedPlainInWrapper, 2, 2, nlohmann::json::array({"clip-speed-v1"}));

  struct Row {
    nlohmann::json doc;
    Error expected;
  };
  const Row rows[] = {
      {onlySchema, Error(Case::malformedVersionHeader)},
      {twoOfThree, Error(Case::malformedVersionHeader)},
      {header(constantDocument(), 2, 3, one), Error(Case::unsupportedMinimumReader, std::int64_t{3})},
      {header(rampDocument(), 3, 2, both), Error(Case::unsupportedMinimumReader, std::int64_t{2})},
      {header(constantDocument(), 1, 1, one), Error(Case::unsupportedSchema, std::int64_t{1})},
      {header(constantDocument(), 4, 4, one), Error(Case::unsupportedSchema, std::int64_t{4})},
      {header(rampDocument(), 3, 3, {"clip-speed-ramp-v1", "clip-speed-v1"}), Error(Case::missingSpeedFeature)},
      {header(rampDocument(), 3, 3, one), Error(Case::missingSpeedFeature)},
      {header(rampDocument(), 3, 3, {"clip-speed-v1", "clip-speed-ramp-v1", "x-v9"}),
       Error(Case::unknownRequiredFeature, std::string("x-v9"))},
      {header(constantDocument(), 2, 2, both), Error(Case::unknownRequiredFeature, std::string("clip-speed-ramp-v1"))},
      {header(constantDocument(), 2, 2, nlohmann::json::array()), Error(Case::missingSpeedFeature)},
      {header(constantDocument(), 2, 2, {"clip-speed-v1", "clip-speed-v1"}), Error(Case::missingSpeedFeature)},
      {header(rampDocument(), 2, 2, one), Error(Case::unknownRequiredFeature, std::string("clip-speed-ramp-v1"))},
      {header(constantDocument(), 3, 3, both), Error(Case::versionedProjectWithoutSpeed)},
      {rateOneVersioned, Error(Case::versionedProjectWithoutSpeed)},
      {legacyWithSpeed, Error(Case::legacyContainsSpeed)},
  };
  for (const auto& row : rows) {
    const auto error = compatibilityFailure([&] { (void)VideoProject::fromJson(row.doc); });
    ASSERT_TRUE(error) << row.doc.dump();
    EXPECT_EQ(*error, row.expected) << row.doc.dump();
  }
}

TEST(VideoProjectDocument, WrongTracksShapeIsAReaderFailureNotACompatibilityError) {
  nlohmann::json versionedPlainArray = constantDocument();
  versionedPlainArray["tracks"] = versionedPlainArray["tracks"]["items"];
  nlohmann::json versionedWithoutItems = constantDocument();
  versionedWithoutItems["tracks"] = nlohmann::json::object();
  nlohmann::json versionedWithoutTracks = constantDocument();
  versionedWithoutTracks.erase("tracks");
  for (const auto& doc : {versionedPlainArray, versionedWithoutItems, versionedWithoutTracks}) {
    EXPECT_THROW((void)VideoProject::fromJson(doc), DocumentCodingError) << doc.dump();
  }
}

TEST(VideoProjectDocument, CompatibilityErrorDescriptions) {
  using Error = VideoProject::CompatibilityError;
  const std::pair<Error, const char*> rows[] = {
      {Error(Case::unsupportedSchema, std::int64_t{4}), "This project requires a newer version of Velka Video"},
      {Error(Case::unsupportedMinimumReader, std::int64_t{3}), "This project requires a newer version of Velka Video"},
      {Error(Case::unknownRequiredFeature, std::string("x")), "This project uses an unsupported feature"},
      {Error(Case::malformedVersionHeader), "This project has an invalid compatibility header"},
      {Error(Case::missingSpeedFeature), "This project is missing its required speed feature marker"},
      {Error(Case::legacyContainsSpeed), "Clip speed requires a versioned Velka Video project"},
      {Error(Case::versionedProjectWithoutSpeed), "This project has an invalid compatibility header"},
      {Error(Case::invalidSpeedState), "This project has an invalid compatibility header"},
  };
  for (const auto& [error, text] : rows) EXPECT_EQ(error.errorDescription(), text);
  EXPECT_NE(Error(Case::unknownRequiredFeature, std::string("a")), Error(Case::unknownRequiredFeature, std::string("b")));
}

TEST(VideoProjectDocument, ClipsWhoseSpeedCannotBeStoredStopTheWrite) {
  VideoClip noOverride = clip(0, 2);
  noOverride.speed = constantSpeed(2);
  VideoClip identityWithOverride = clip(0, 2);
  identityWithOverride.sourceDurationOverride = CodableCMTime(2, 1);
  VideoClip offGrid = clip(0, 2);
  offGrid.speed = constantSpeed(2);
  offGrid.sourceDurationOverride = CodableCMTime(1, 7);
  for (const auto& bad : {noOverride, identityWithOverride, offGrid}) {
    const VideoProject p = projectWith({track({clip(0, 1), bad})});
    const auto error = compatibilityFailure([&] { (void)p.encodedData(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Case::invalidSpeedState);
  }
  // A third of a second lies on the 1/2,400,000 s grid.
  VideoClip third = clip(0, 2);
  third.speed = constantSpeed(0.25);
  third.duration = CodableCMTime(4, 3);
  third.sourceDurationOverride = CodableCMTime(1, 3);
  EXPECT_NO_THROW(projectWith({track({third})}).validateForPersistence());
}

TEST(VideoProjectDocument, SaveIsAtomicAndLoadReadsItBack) {
  test::TempDir dir;
  const auto path = dir / "trip.tamrin";
  const VideoProject good = projectWith({track({clip(0, 2)})});
  good.save(path);
  std::filesystem::path mutablePath = path;
  EXPECT_EQ(VideoProject::load(mutablePath), good);
  const std::string before = platform::readFileText(path, 1 << 20);

  VideoClip broken = clip(0, 2);
  broken.speed = constantSpeed(2);
  EXPECT_THROW(projectWith({track({broken})}).save(path), VideoProject::CompatibilityError);
  VideoProject nan = good;
  nan.tracks[0].clips[0].compositor.opacity = std::nan("");
  EXPECT_THROW(nan.save(path), DocumentCodingError);
  EXPECT_THROW(good.save(dir / "missing" / "x.tamrin"), platform::FileError);
  EXPECT_EQ(platform::readFileText(path, 1 << 20), before);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);  // no staging file left behind

  // An already open file hands over its whole content.
  struct OpenFile {
    std::filesystem::path path;
    std::vector<std::uint8_t> readAll(std::uint64_t limit) { return platform::readFile(path, limit); }
  } open{path};
  EXPECT_EQ(VideoProject::load(open), good);

  std::ofstream(dir / "damaged.tamrin") << R"({"tracks": [{"clips": [7]}]})";
  EXPECT_THROW((void)VideoProject::load(dir / "damaged.tamrin"), DocumentCodingError);
  EXPECT_THROW((void)VideoProject::load(dir / "absent.tamrin"), platform::FileError);
}

TEST(VideoProjectDocument, SidecarReplacesOnlyTheLastExtension) {
  EXPECT_EQ(VideoProject::sidecarURL("/m/clip.mov"), "/m/clip.tamrin");
  EXPECT_EQ(VideoProject::sidecarURL("/m/clip"), "/m/clip.tamrin");
  EXPECT_EQ(VideoProject::sidecarURL("/m/clip.final.mov"), "/m/clip.final.tamrin");
}

TEST(VideoProjectMeasures, DurationsReachEverythingEditable) {
  VideoProject p = projectWith({track({}), track({})});
  EXPECT_TRUE(p.isEmpty());
  EXPECT_FALSE(p.hasRenderableContent());
  EXPECT_EQ(p.totalDuration(), platform::kCMTimeZero);
  p.titles.emplace_back(platform::UUID::random(), "t", secs(1), secs(3));
  EXPECT_TRUE(p.hasRenderableContent());
  EXPECT_EQ(p.editableDuration(), secs(4));

  p.tracks[0].clips = {clip(0, 3), clip(6, 3), clip(3, 2)};
  EXPECT_EQ(p.tracks[0].duration(), secs(9));
  p.tracks[1].clips = {clip(0, 10)};
  EXPECT_EQ(p.totalDuration(), secs(10));
  p.captions.push_back(Caption{platform::UUID::random(), {CaptionWord("a", secs(11), secs(1))}});
  EXPECT_EQ(p.editableDuration(), secs(12));
  p.markers.emplace_back(platform::UUID::random(), secs(15), "", MarkerKind::generic);
  EXPECT_EQ(p.editableDuration(), secs(15));
  EXPECT_EQ(p.totalDuration(), secs(10));
}

TEST(VideoProjectMeasures, FrameTiming) {
  VideoProject p;
  p.fps = 24;
  EXPECT_TRUE(platform::CMTimeIsIdentical(p.frameDuration(), platform::CMTimeMake(1, 24)));
  p.ntsc = true;
  EXPECT_TRUE(platform::CMTimeIsIdentical(p.frameDuration(), platform::CMTimeMake(1001, 24000)));
  p.fps = 30;
  EXPECT_DOUBLE_EQ(p.frameRate(), 30000.0 / 1001.0);
  p.fps = 3'000'000;  // no 32-bit NTSC timescale: plays at the plain rate
  EXPECT_TRUE(platform::CMTimeIsIdentical(p.frameDuration(), platform::CMTimeMake(1, 3'000'000)));
  p.fps = 0;
  EXPECT_TRUE(platform::CMTimeIsIdentical(p.frameDuration(), platform::CMTimeMake(1, 600)));
  p.timescale = 1;
  EXPECT_TRUE(platform::CMTimeIsIdentical(p.frameDuration(), platform::CMTimeMake(1, 1)));
  VideoProject portrait;
  portrait.setRenderWidth(1080);
  portrait.setRenderHeight(1920);
  EXPECT_EQ(portrait.renderSize(), (platform::CGSize{1080.0, 1920.0}));
}

TEST(VideoProjectMeasures, MeasuredSourcesMapToProjectSettings) {
  using Rate = VideoProject::MeasuredFrameRate;
  const std::pair<double, Rate> rates[] = {
      {29.97, {30, true}},  {30.0, {30, false}},  {23.976, {24, true}}, {59.94, {60, true}},
      {25.0, {25, false}},  {0.5, {30, false}},   {1000.5, {30, false}}, {1.0, {1, false}},
      {29.5, {30, true}},   {24.5, {25, true}},   {std::nan(""), {30, false}},
  };
  for (const auto& [measured, expected] : rates) EXPECT_EQ(VideoProject::frameRate(measured), expected) << measured;
  EXPECT_EQ(VideoProject::sanitizedDimensionFromMeasured(1919.5, 7), 1920);
  EXPECT_EQ(VideoProject::sanitizedDimensionFromMeasured(1.4, 7), 7);
  EXPECT_EQ(VideoProject::sanitizedDimensionFromMeasured(8192.4, 7), 8192);
  EXPECT_EQ(VideoProject::sanitizedDimensionFromMeasured(8192.5, 7), 7);
  EXPECT_EQ(VideoProject::sanitizedDimensionFromMeasured(INFINITY, 7), 7);
}

}  // namespace
}  // namespace tamrin

namespace tamrin {
namespace {

TEST(VideoProjectDocument, StoredDocumentsOpenWithEverythingInThem) {
  const auto folder = test::sourceDir() / "tests/fixtures/fuzz/document";
  const VideoProject full = VideoProject::load(folder / "full.tamrin");
  EXPECT_EQ(full.name, "Trip");
  EXPECT_EQ(full.tracks.size(), 2u);
  ASSERT_EQ(full.titles.size(), 1u);
  ASSERT_TRUE(full.titles[0].pin);
  EXPECT_TRUE(full.titles[0].pin->path().isLost());
  ASSERT_TRUE(full.stickers[0].progressBar);
  EXPECT_EQ(full.stickers[0].source.bookmark, (MediaReference::Bytes{1, 2, 3}));
  EXPECT_EQ(full.music->duckAmount, 0.3);
  EXPECT_EQ(full.beatGrid->beatsPerBar, 3);
  EXPECT_EQ(full.captions[0].text(), "hi you");
  EXPECT_EQ(full.platformAudio->usableSoundID(), "42");
  EXPECT_EQ(full.deliveryTarget, DeliveryTarget::hdrPQ);
  EXPECT_TRUE(VideoProject::load(folder / "constant-speed.tamrin").hasNonidentitySpeed());
  EXPECT_TRUE(VideoProject::load(folder / "ramp-speed.tamrin").hasSpeedRamp());
  EXPECT_THROW((void)VideoProject::load(folder / "bad-header.tamrin"), VideoProject::CompatibilityError);
  // The document the fuzzer edits.
  const VideoProject everything = VideoProject::load(folder / "everything.tamrin");
  EXPECT_TRUE(everything.hasSpeedRamp());
  EXPECT_EQ(everything.tracks.size(), 2u);
  EXPECT_TRUE(everything.titles.at(0).pin);
}

}  // namespace
}  // namespace tamrin
