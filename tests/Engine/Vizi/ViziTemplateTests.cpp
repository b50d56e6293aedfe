/*
 * Checks the template file format in both directions, capture from a project's track, and how
 * template values compare. Reading replaces members of the wrong type or with unknown values by
 * defaults, but throws for text that is not a JSON object and for files that are absent or too
 * large. Writing is checked against literal JSON and by loading the result again, so a member lost
 * on either side shows up as an inequality.
 */
#include <gtest/gtest.h>

#include "Engine/Document/DocumentCodingError.h"
#include "Engine/Vizi/TemplateLibrary.h"
#include "Engine/Vizi/ViziTemplate.h"
#include "Engine/Vizi/ViziFixtures.h"
#include "Platform/System/FileError.h"
#include "Platform/System/SafeFile.h"
#include <cmath>
#include "Platform/Json/JSONError.h"
#include "Platform/Json/JSONReader.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using test::secs;

ViziTemplate decoded(const char* text) { return ViziTemplate::decode(text); }

TEST(ViziTemplateFile, EmptyObjectReadsAsDefaults) {
  const ViziTemplate t = decoded("{}");
  EXPECT_EQ(t.name, "Template");
  EXPECT_TRUE(t.slots.empty());
  EXPECT_EQ(t.slotFill, SlotFillPolicy::stretchSlot);
  EXPECT_FALSE(t.music);
  EXPECT_FALSE(t.beatGrid);
}

TEST(ViziTemplateFile, LenientMembers) {
  // Policy names match by exact case, and anything else falls back to stretchSlot. Three empty
  // objects make three default slots, but a single number among them empties the list, as does an
  // object in place of the array.
  struct Case {
    const char* json;
    SlotFillPolicy fill;
    std::size_t slots;
  } cases[] = {
      {R"({"slotFill": "leaveShort"})", SlotFillPolicy::leaveShort, 0},
      {R"({"slotFill": "LeaveShort"})", SlotFillPolicy::stretchSlot, 0},
      {R"({"slotFill": 1})", SlotFillPolicy::stretchSlot, 0},
      {R"({"slots": [{}, {}, {}]})", SlotFillPolicy::stretchSlot, 3},
      {R"({"slots": [{}, {}, {}, 3]})", SlotFillPolicy::stretchSlot, 0},
      {R"({"slots": {"a": {}}})", SlotFillPolicy::stretchSlot, 0},
  };
  for (const auto& c : cases) {
    const ViziTemplate t = decoded(c.json);
    EXPECT_EQ(t.slotFill, c.fill) << c.json;
    EXPECT_EQ(t.slots.size(), c.slots) << c.json;
  }
  EXPECT_EQ(decoded(R"({"name": 4})").name, "Template");
}

TEST(ViziTemplateFile, SlotMembers) {
  const ViziTemplate t = decoded(R"({"slots": [
      {"transition": {"duration": {"value": 90, "timescale": 600}, "kind": "noSuchKind"}},
      {"transition": 3, "grade": null, "look": {"path": "x.cube"}},
      {"transition": {}, "targetDuration": 5, "look": {"path": "a.cube", "amount": 0.5}},
      {"grade": {"contrast": 0.2}}]})");
  ASSERT_EQ(t.slots.size(), 4u);
  // An unknown kind falls back to dissolve without losing the duration beside it, here 90/600 =
  // 0.15 s.
  EXPECT_EQ(t.slots[0].transition, SlotTransition(platform::CMTimeMake(90, 600), TransitionKind::dissolve));
  // A transition that is not an object is dropped, and so is a look without an amount; the slot
  // itself remains.
  EXPECT_FALSE(t.slots[1].transition);
  EXPECT_FALSE(t.slots[1].grade);
  EXPECT_FALSE(t.slots[1].look);
  // An empty object still counts as a transition, with zero length and the default kind, unlike
  // the number in the slot before.
  EXPECT_EQ(t.slots[2].transition, SlotTransition(platform::CMTimeMake(0, 600), TransitionKind::dissolve));
  // A bare 5 is not read as five seconds; a duration of the wrong shape becomes zero.
  EXPECT_EQ(t.slots[2].targetDuration, CodableCMTime(0, 600));
  EXPECT_EQ(t.slots[2].look, (LUTRef{"a.cube", 0.5}));
  ASSERT_TRUE(t.slots[3].grade);
  EXPECT_EQ(t.slots[3].grade->contrast, 0.2);
  // A null grade is written back without a "grade" member.
  const auto written = platform::parseJSON(t.jsonData());
  EXPECT_FALSE(written["slots"][1].contains("grade"));
}

TEST(ViziTemplateFile, RefusesWhatIsNotATemplateObject) {
  EXPECT_THROW(decoded("[1, 2]"), DocumentCodingError);
  EXPECT_THROW(decoded("not json"), platform::JSONError);
  test::TempDir dir;
  EXPECT_THROW(ViziTemplate::load(dir / "missing.reeltemplate.json"), platform::FileError);
  // A shared file is refused before it is read when it is larger than any template.
  const auto huge = dir / "huge.reeltemplate.json";
  // The name alone has as many bytes as the limit allows, so the braces and key push the file over
  // it. The text is well-formed JSON, which leaves size as the reason for the refusal.
  platform::writeFileAtomically(huge, "{\"name\": \"" + std::string(ViziTemplate::maximumFileBytes, 'a') + "\"}");
  EXPECT_THROW(ViziTemplate::load(huge), platform::FileError);
}

TEST(ViziTemplateFile, WrittenFormAndRoundTrip) {
  // The whole slot object is compared, so an extra key such as an empty grade would fail too. The
  // times are 1500/600 = 2.5 s and 300/600 = 0.5 s.
  const auto json = platform::parseJSON(TemplateLibrary::smoothMontage().jsonData());
  EXPECT_EQ(json["slots"][0], platform::parseJSON(R"({"targetDuration": {"timescale": 600, "value": 1500},
      "transition": {"duration": {"timescale": 600, "value": 300}, "kind": "dissolve"}})"));
  EXPECT_EQ(json["slotFill"], "stretchSlot");

  // Fills in the optional members, look, music and beat grid, so that one forgotten by the reader
  // or the writer breaks the equality below.
  ViziTemplate full("Mine", TemplateLibrary::zoomPunch().slots, SlotFillPolicy::leaveShort);
  full.slots[1].look = LUTRef{"07-Night.cube", 0.4};
  full.music = MusicBed(MediaReference(MediaReference::Bytes{1, 2, 3}, "/m/song.m4a"), 0.5, secs(1), secs(2),
                        secs(0.5), secs(1), true, 0.6);
  full.beatGrid = BeatGrid(96, platform::CMTimeMake(1, 4), 3);
  test::TempDir dir;
  const auto file = dir / "mine.reeltemplate.json";
  platform::writeFileAtomically(file, full.jsonData());
  EXPECT_EQ(ViziTemplate::load(file), full);

  // JSON has no way to write NaN, so writing must throw and not produce a file that cannot be read
  // back. This needs the first zoomPunch slot to have a grade.
  full.slots[0].grade->contrast = std::nan("");
  EXPECT_THROW(full.jsonData(), platform::JSONError);
}

TEST(ViziTemplateCapture, SlotsFromTrackClips) {
  VideoProject project = test::projectAt(30);
  VideoClip plain = test::clipOf(2);
  VideoClip graded = test::clipOf(1.5);
  graded.timelineStart = CodableCMTime(secs(2));
  graded.transitionToNext = CodableCMTime(secs(0.25));
  graded.transitionKind = TransitionKind::zoomIn;
  graded.color().grade.exposureEV = 0.3;
  graded.color().look = LUTRef{"/luts/a.cube", 0.8};
  // A disabled clip still yields a slot, as the count of two below shows.
  graded.isEnabled = false;
  project.tracks[0].clips = {plain, graded};
  project.music = MusicBed();
  project.beatGrid = BeatGrid(120, platform::kCMTimeZero, 4);

  const ViziTemplate t = ViziTemplate::capture(project, 0, "Project");
  ASSERT_EQ(t.slots.size(), 2u);
  // An untouched clip gives a slot with nothing but its length: its default grade is not captured,
  // which is why the written slot has one member.
  EXPECT_EQ(t.slots[0], ClipSlot(secs(2)));
  EXPECT_EQ(t.slots[1].transition, SlotTransition(secs(0.25), TransitionKind::zoomIn));
  EXPECT_EQ(t.slots[1].grade, graded.color().grade);
  EXPECT_EQ(t.slots[1].look, graded.color().look);
  const auto json = platform::parseJSON(t.jsonData());
  EXPECT_EQ(json["slots"][0].size(), 1u) << "only targetDuration";

  // The project has one track, so -1 and 1 lie just outside on either side. Capture then returns
  // no slots but still carries the name, music and beat grid.
  for (const int index : {-1, 1}) {
    const ViziTemplate none = ViziTemplate::capture(project, index, "Project");
    EXPECT_TRUE(none.slots.empty());
    EXPECT_EQ(none.name, "Project");
    EXPECT_EQ(none.music, project.music);
    EXPECT_EQ(none.beatGrid, project.beatGrid);
  }
}

TEST(ViziTemplateValue, TimesCompareAsInstants) {
  // 1/2 and 300/600 are the same instant, so differing timescales do not make slots unequal.
  EXPECT_EQ(ClipSlot(platform::CMTimeMake(1, 2)), ClipSlot(platform::CMTimeMake(300, 600)));
  // An invalid time is stored as zero, so a slot always has a length that can be added up.
  EXPECT_EQ(ClipSlot(platform::kCMTimeInvalid).targetDuration, CodableCMTime(0, 600));
  EXPECT_EQ(slotFillPolicyFromRaw("leaveShort"), SlotFillPolicy::leaveShort);
  EXPECT_FALSE(slotFillPolicyFromRaw("LEAVESHORT"));
  EXPECT_EQ(allSlotFillPolicies()[0], SlotFillPolicy::stretchSlot);
}

}  // namespace
}  // namespace tamrin
