/*
 * Follows a trend cut template from JSON text to an edited project: lenient loading, cue clean-up,
 * the validity window, applying to and capturing from a project, and the built-in starter pack.
 * The tests on cues build a value with recipeOf and withCues and compare its cues as the plain
 * pairs that offsets returns. Cues and recipe are tied together, because the recipe's total length
 * is the upper limit for a cue's offset, so setting either one can move the cues.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Engine/Document/DocumentCodingError.h"
#include "Engine/Vizi/TrendCutLibrary.h"
#include "Engine/Vizi/TrendCutTemplate.h"
#include "Engine/Vizi/ViziFixtures.h"
#include "Platform/Json/JSONError.h"
#include "Platform/Json/JSONReader.h"

namespace tamrin {
namespace {

using CK = TemplateCueKind;
using test::secs;

// Each length passes through secs and so lands on a 600th of a second. Negative lengths are let
// through, because the horizon cases need them.
ViziTemplate recipeOf(std::initializer_list<double> lengths) {
  std::vector<ClipSlot> slots;
  for (const double s : lengths) slots.emplace_back(secs(s));
  return ViziTemplate("R", slots);
}

// Keeps offset and kind but leaves the label out, so a test that cares about labels has to look at
// the cue itself.
std::vector<std::pair<double, CK>> offsets(const TrendCutTemplate& t) {
  std::vector<std::pair<double, CK>> out;
  for (const auto& cue : t.cues()) out.emplace_back(cue.offset(), cue.kind);
  return out;
}

// The recipe goes in first so that the cues are measured against the length the test asked for,
// not the 86,400 s that a recipe without slots allows.
TrendCutTemplate withCues(ViziTemplate recipe, std::vector<TemplateCue> cues) {
  TrendCutTemplate t;
  t.setRecipe(std::move(recipe));
  t.setCues(std::move(cues));
  return t;
}

TEST(TrendCutFile, EmptyObjectAndItsWrittenKeys) {
  const TrendCutTemplate t = TrendCutTemplate::load(std::string_view("{}"));
  EXPECT_EQ(t.formatVersion, 1);
  EXPECT_EQ(t.name, "Trend Cut");
  EXPECT_EQ(t.category, TrendCutCategory::uncategorized());
  EXPECT_TRUE(t.tags.empty() && t.cues().empty());
  EXPECT_FALSE(t.validFrom || t.validUntil || t.previewAssetName || t.audio || t.guideAudio);
  EXPECT_EQ(t.recipe(), ViziTemplate("Trend Cut", {}));
  // The comparison covers order as well as presence: the unset optionals leave no key at all, and
  // the six written keys come out alphabetically.
  std::vector<std::string> keys;
  const auto written = platform::parseOrderedJSON(t.jsonData());
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"category", "cues", "formatVersion", "name", "recipe", "tags"}));
}

TEST(TrendCutFile, MembersReadOneByOne) {
  const TrendCutTemplate t = TrendCutTemplate::load(std::string_view(R"({"formatVersion": 7, "name": "N",
      "category": "Travel ", "tags": ["a", "a"], "validFrom": "2020-01-01T00:00:00Z", "validUntil": 12.5,
      "cues": [{"offset": -3, "kind": "drop", "label": 4}, {"offset": 1, "kind": "hit", "label": "L"}],
      "recipe": {"slots": [{"targetDuration": {"value": 2, "timescale": 1}}],
                 "music": {"source": {"lastKnownPath": "/m/a.m4a"}}}})"));
  // Values of the right type are kept as they stand: version 7 is not reset to 1, the category
  // keeps its trailing space and the repeated tag stays twice.
  EXPECT_EQ(t.formatVersion, 7);
  EXPECT_EQ(t.category.rawValue, "Travel ");
  EXPECT_EQ(t.tags, (std::vector<std::string>{"a", "a"}));
  // A date string is not accepted as a time and reads as unset, while the numeric validUntil
  // beside it is still taken. One bad member does not spoil its neighbours.
  EXPECT_FALSE(t.validFrom);
  EXPECT_EQ(t.validUntil, 12.5);
  // The first cue survives with each bad part replaced: offset -3 becomes 0, the unknown kind
  // becomes beat and the numeric label is dropped. The second fits inside the 2 s recipe and is
  // unchanged.
  EXPECT_EQ(offsets(t), (std::vector<std::pair<double, CK>>{{0, CK::beat}, {1, CK::hit}}));
  EXPECT_FALSE(t.cues()[0].label);
  // Music inside the recipe is dropped on loading, so it cannot come back when the template is
  // written.
  EXPECT_FALSE(t.recipe().music);
  EXPECT_FALSE(platform::parseJSON(t.jsonData())["recipe"].contains("music"));
  EXPECT_EQ(platform::parseJSON(t.jsonData())["formatVersion"], 7);

  EXPECT_EQ(TrendCutTemplate::load(std::string_view(R"({"category": ""})")).category.rawValue, "uncategorized");
  // Lists are all or nothing: one element of the wrong type empties the whole list instead of
  // being skipped.
  EXPECT_TRUE(TrendCutTemplate::load(std::string_view(R"({"tags": ["a", 1]})")).tags.empty());
  EXPECT_TRUE(TrendCutTemplate::load(std::string_view(R"({"cues": [{"offset": 1}, 5]})")).cues().empty());
  // The two failures have different types: valid JSON that is not an object is a document error,
  // and text that does not parse is a JSON error.
  EXPECT_THROW(TrendCutTemplate::load(std::string_view("[]")), DocumentCodingError);
  EXPECT_THROW(TrendCutTemplate::load(std::string_view("{")), platform::JSONError);
}

TEST(TrendCutCues, SanitisedAgainstTheRecipe) {
  // The horizon is 1 + 1 = 2 s. After sorting, the hit 5e-10 s behind the beat at 1.0 merges into
  // it and the earlier cue wins; the hit at 3.0 is clamped to 2.0.
  auto t = withCues(recipeOf({1, 1}), {{3.0, CK::hit}, {1.0, CK::beat}, {1.0000000005, CK::hit}});
  EXPECT_EQ(offsets(t), (std::vector<std::pair<double, CK>>{{1.0, CK::beat}, {2.0, CK::hit}}));

  // Spacing is measured from the last cue kept, not the last one seen. 0.6e-9 is too close to 0
  // and goes; 1.2e-9 is only 0.6e-9 past the dropped cue but 1.2e-9 past the kept one, so it
  // stays.
  t = withCues(recipeOf({}), {{0, CK::beat}, {0.6e-9, CK::hit}, {1.2e-9, CK::downbeat}});
  EXPECT_EQ(offsets(t), (std::vector<std::pair<double, CK>>{{0, CK::beat}, {1.2e-9, CK::downbeat}}));

  // The horizon is the sum of the usable slot lengths, capped at 86,400 s, which is also the
  // answer when nothing adds up. So 100,000 s is cut to the cap, a time with timescale 0 counts
  // for nothing, and {2, -1, 0.5} gives 2.5 because the negative slot is skipped, not subtracted.
  struct Horizon {
    ViziTemplate recipe;
    double seconds;
  } horizons[] = {
      {recipeOf({}), 86'400},
      {recipeOf({50'000, 50'000}), 86'400},
      {ViziTemplate("R", {ClipSlot(platform::CMTimeMake(5, 0))}), 86'400},
      {recipeOf({2, -1, 0.5}), 2.5},
  };
  for (const auto& h : horizons) EXPECT_EQ(TrendCutTemplate::cueHorizon(h.recipe), h.seconds);
  EXPECT_EQ(withCues(recipeOf({}), {{90'000, CK::beat}}).cues()[0].offset(), 86'400);

  // A shorter recipe clamps; writing the longer one back does not undo it.
  t = withCues(recipeOf({6}), {{5, CK::hit}});
  t.setRecipe(recipeOf({2}));
  EXPECT_EQ(t.cues()[0].offset(), 2);
  t.setRecipe(recipeOf({6}));
  EXPECT_EQ(t.cues()[0].offset(), 2);
  // The setters already leave the cues in their final form, so another pass must change nothing.
  EXPECT_EQ(t.sanitized(), t);

  // Positive infinity also becomes 0; it is not treated as a very late cue and clamped to the
  // horizon.
  for (const double bad : {-1.0, std::nan(""), static_cast<double>(INFINITY)}) EXPECT_EQ(TemplateCue(bad, CK::beat).offset(), 0);
  // Negative zero passes through with its sign. Only signbit can show this, since -0.0 == 0 holds.
  EXPECT_TRUE(std::signbit(TemplateCue(-0.0, CK::beat).offset()));
}

TEST(TrendCutValue, ValidityWindowIsInclusive) {
  TrendCutTemplate t;
  // With neither bound set there is no limit, even for a time far below zero.
  EXPECT_TRUE(t.isValid(-1e9));
  t.validFrom = 100;
  t.validUntil = 200;
  EXPECT_FALSE(t.isValid(99.999));
  EXPECT_TRUE(t.isValid(100));
  EXPECT_TRUE(t.isValid(200));
  EXPECT_FALSE(t.isValid(200.001));
}

TEST(TrendCutApply, PlatformSoundFollowsAChangedProject) {
  // The project starts with a platform sound, so keeping, clearing and replacing it can be told
  // apart below.
  VideoProject project = test::projectAt(30);
  project.platformAudio = PlatformAudioReference();
  project.platformAudio->platform = TemplateAudioPlatform::tiktok;

  TrendCutTemplate empty;  // a recipe without slots changes nothing
  empty.audio = PlatformAudioReference();
  EXPECT_EQ(TrendCutApply::apply(empty, project, test::clipsOf({3}), 0), project);

  // One slot is enough for the template to take effect, and having no sound of its own, it then
  // clears the project's.
  TrendCutTemplate silent = withCues(recipeOf({1}), {});
  const auto cleared = TrendCutApply::apply(silent, project, test::clipsOf({3}), 0);
  EXPECT_FALSE(cleared.platformAudio);
  EXPECT_EQ(cleared.tracks[0].clips.size(), 1u);

  const auto rush = TrendCutLibrary::beatRush();
  const auto applied = TrendCutApply::apply(rush, project, test::clipsOf({3, 3, 3, 3}), 0);
  EXPECT_EQ(applied.platformAudio, rush.audio);
  EXPECT_EQ(applied.beatGrid, rush.recipe().beatGrid);
}

TEST(TrendCutCapture, RecipeFromTheTrack) {
  VideoProject project = test::projectAt(30);
  // The single 2 s clip sets the horizon, so the hit given at 5 s is clamped to 2 and sorted
  // behind the downbeat. The project's music must not reach the recipe.
  project.tracks[0].clips = test::clipsOf({2});
  project.music = MusicBed();
  const auto t = TrendCutTemplate::capture(project, 0, "Mine", TrendCutCategory("custom"), {"x"},
                                           {{5, CK::hit}, {0, CK::downbeat}}, std::nullopt);
  EXPECT_EQ(t.formatVersion, 1);
  EXPECT_EQ(t.recipe().name, "Mine");
  EXPECT_EQ(t.recipe().slots.size(), 1u);
  EXPECT_FALSE(t.recipe().music);
  EXPECT_EQ(offsets(t), (std::vector<std::pair<double, CK>>{{0, CK::downbeat}, {2, CK::hit}}));
}

TEST(TrendCutLibrary, StarterPack) {
  const auto pack = TrendCutLibrary::starterPack();
  ASSERT_EQ(pack.size(), 8u);
  // Two separate calls must give equal packs, so nothing random or taken from the clock may enter
  // a built-in template.
  EXPECT_EQ(pack, TrendCutLibrary::starterPack());
  const char* names[] = {"Beat Rush", "City Sprint", "Wanderlust Flow", "Golden Hour",
                         "Power Play", "Daily Vibe", "Plate Reveal", "Fit Switch"};
  const std::size_t slotCounts[] = {4, 4, 3, 4, 4, 5, 5, 6};
  const double totals[] = {4.8, 5.6, 8.0, 8.5, 6.0, 7.5, 6.6, 4.8};
  for (std::size_t i = 0; i < pack.size(); ++i) {
    const auto& t = pack[i];
    EXPECT_EQ(t.name, names[i]);
    EXPECT_EQ(t.recipe().name, t.name);
    ASSERT_EQ(t.recipe().slots.size(), slotCounts[i]) << t.name;
    // A slot's transition leads into the next slot, so the last one has none.
    EXPECT_FALSE(t.recipe().slots.back().transition) << t.name;
    EXPECT_NEAR(TrendCutTemplate::cueHorizon(t.recipe()), totals[i], 1e-9) << t.name;
    // Grades are all or nothing within a template: in these two every slot has one, in the others
    // none does.
    const bool graded = t.name == "Golden Hour" || t.name == "Power Play";
    for (const auto& slot : t.recipe().slots) {
      EXPECT_EQ(slot.grade.has_value(), graded) << t.name;
      EXPECT_FALSE(slot.look);
    }
    EXPECT_EQ(t.sanitized(), t);
  }
  EXPECT_EQ(pack[0].cues().size(), 4u);
  EXPECT_EQ(pack[0].cues()[2].label, "Drop");
  EXPECT_EQ(pack[1].recipe().slots[0].transition, SlotTransition(platform::CMTimeMake(120, 600), TransitionKind::whipPanLeft));
  EXPECT_EQ(pack[3].recipe().slots[0].grade->temperature, 0.15);
  EXPECT_FALSE(pack[2].recipe().beatGrid);
  // Beat Rush and Power Play name a sound without a usable ID, so their export policy has to be
  // the silent fallback.
  for (const std::size_t i : {0u, 4u}) {
    ASSERT_TRUE(pack[i].audio);
    EXPECT_FALSE(pack[i].audio->usableSoundID());
    EXPECT_EQ(pack[i].audio->exportPolicy, TemplateAudioExportPolicy::silentFallback);
  }
  // Compares the written form and not the instant: a zero offset has to appear as 0 over 1, though
  // 0 over 600 would be the same time.
  EXPECT_EQ(platform::parseJSON(pack[0].jsonData())["recipe"]["beatGrid"]["offset"],
            platform::parseJSON(R"({"value": 0, "timescale": 1})"));
  // Tags take part in equality, which gives the round trip below more weight.
  auto tagged = pack[0];
  tagged.tags.push_back("extra");
  EXPECT_NE(tagged, pack[0]);
  EXPECT_EQ(TrendCutTemplate::load(std::string_view(pack[5].jsonData())), pack[5]);
}

}  // namespace
}  // namespace tamrin
