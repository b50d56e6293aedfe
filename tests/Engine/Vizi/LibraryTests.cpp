/*
 * Pins down the built-in styles and templates, so that a change to a name, a duration or the order
 * of a catalogue shows up as a failure. Styles are read as objects; templates are also written to
 * JSON and parsed, which checks the form they take in a file.
 */
#include <gtest/gtest.h>

#include "Engine/Vizi/TemplateLibrary.h"
#include "Engine/Vizi/ViziStyle.h"
#include "Platform/Json/JSONReader.h"

namespace tamrin {
namespace {

using TK = TransitionKind;

// The index wraps around the list of kinds: hype has three, so index 3 gives the first again and 4
// the second. An empty list cannot wrap and falls back to dissolve.
TEST(ViziStyle, TransitionKindsRepeatInOrder) {
  const auto hype = ViziStyleLibrary::hype();
  const TK expected[] = {TK::zoomIn, TK::whipPanRight, TK::pushUp, TK::zoomIn, TK::whipPanRight};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(hype.transitionKind(i), expected[i]) << i;
  EXPECT_EQ(ViziStyleLibrary::smoothFlow().transitionKind(9), TK::dissolve);
  EXPECT_EQ(ViziStyleLibrary::cinematic().transitionKind(7), TK::dipToBlack);
  auto bare = ViziStyleLibrary::hype();
  bare.transitionKinds.clear();
  EXPECT_EQ(bare.transitionKind(3), TK::dissolve);
}

TEST(ViziStyle, BuiltInCatalogue) {
  const auto styles = ViziStyleLibrary::builtIn();
  ASSERT_EQ(styles.size(), 4u);
  EXPECT_EQ(styles[0].name, "Fast & Punchy");
  EXPECT_EQ(styles[0].transitionDuration, platform::CMTimeMake(90, 600));
  EXPECT_EQ(styles[3].transitionDuration, platform::CMTimeMake(420, 600));
  EXPECT_EQ(styles[1].grade, GlobalAdjustments());
  for (const std::size_t i : {0u, 2u, 3u}) EXPECT_NE(styles[i].grade, GlobalAdjustments()) << i;
  EXPECT_EQ(styles[3].grade.saturation, -0.1);
  EXPECT_EQ(styles[2].beatsPerClip, 1);
  auto a = ViziStyleLibrary::smoothFlow();
  auto b = a;
  a.transitionDuration = platform::CMTimeMake(1, 2);
  b.transitionDuration = platform::CMTimeMake(300, 600);
  // Durations compare by the time they stand for: 1/2 and 300/600 are both half a second.
  EXPECT_EQ(a, b);
}

TEST(TemplateLibrary, BuiltInCatalogue) {
  const auto templates = TemplateLibrary::builtIn();
  ASSERT_EQ(templates.size(), 4u);
  const char* names[] = {"Quick Cuts", "Smooth Montage", "Zoom Punch", "Luma Cut"};
  for (std::size_t i = 0; i < templates.size(); ++i) {
    const auto& t = templates[i];
    EXPECT_EQ(t.name, names[i]);
    const auto json = platform::parseJSON(t.jsonData());
    EXPECT_EQ(json["slotFill"], "stretchSlot");
    EXPECT_FALSE(json.contains("music") || json.contains("beatGrid"));
    // The last slot has no successor to pass into, so its transition key must be left out.
    EXPECT_FALSE(json["slots"].back().contains("transition"));
    for (const auto& slot : json["slots"]) EXPECT_EQ(slot.contains("grade"), t.name == "Zoom Punch") << t.name;
  }
  EXPECT_EQ(templates[3].slots[1].transition, SlotTransition(platform::CMTimeMake(240, 600), TransitionKind::irisPunch));
  EXPECT_EQ(templates[0].slots[1].transition, SlotTransition(platform::CMTimeMake(150, 600), TransitionKind::pushLeft));
  EXPECT_EQ(TemplateLibrary::zoomPunch(), TemplateLibrary::zoomPunch());
}

}  // namespace
}  // namespace tamrin
