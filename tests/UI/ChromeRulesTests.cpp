/*
 * Checks the rules behind the chrome's look as plain values, with no widget, painting or
 * application. Accessibility settings resolve to a surface policy, and the policy then decides
 * background, fill, border and border width. Tones, control fills and selection cues follow from
 * their own flags in the same way. The numbers are compared exactly, so changing a colour or an
 * opacity in the theme means changing it here, and the painted pixels in the gallery tests move
 * with it.
 */
#include <gtest/gtest.h>

#include "UI/DesignSystem/Theme.h"

using namespace tamrin;

namespace {

TEST(ChromeSurfacePolicy, FirstMatchingRowWins) {
  struct Case {
    bool glass, reduce, contrast;
    ChromeSurfacePolicy policy;
  };
  // Rows are in order of rank: increased contrast wins over reduced transparency, which wins over
  // glass. The material surface remains when no flag is set.
  const Case cases[] = {
      {true, true, true, ChromeSurfacePolicy::highContrastOpaque},
      {false, true, true, ChromeSurfacePolicy::highContrastOpaque},
      {false, false, true, ChromeSurfacePolicy::highContrastOpaque},
      {true, true, false, ChromeSurfacePolicy::opaque},
      {false, true, false, ChromeSurfacePolicy::opaque},
      {true, false, false, ChromeSurfacePolicy::liquidGlass},
      {false, false, false, ChromeSurfacePolicy::material},
  };
  for (const auto& c : cases) EXPECT_EQ(ChromeSurfacePolicies::resolve(c.glass, c.reduce, c.contrast), c.policy);
  // This platform has no glass: with no setting on the surface is the material one.
  EXPECT_EQ(ChromeSurfaces::policy({}), ChromeSurfacePolicy::material);
}

TEST(ChromeSurfacePolicy, BackgroundsAndAppearanceWithoutTranslucency) {
  // Glass gets no background of its own, which is why the result is optional; the appearance below
  // likewise reports none.
  EXPECT_EQ(ChromeSurfaces::background(ChromeSurfacePolicy::liquidGlass, ChromeSurfaceShape::capsule), std::nullopt);
  EXPECT_EQ(ChromeSurfaces::background(ChromeSurfacePolicy::opaque, ChromeSurfaceShape::capsule),
            (ChromeSurfaceBackground{false, false, ChromeSurfaceShape::capsule}));
  EXPECT_EQ(ChromeSurfaces::background(ChromeSurfacePolicy::highContrastOpaque, ChromeSurfaceShape::roundedRect),
            (ChromeSurfaceBackground{false, true, ChromeSurfaceShape::roundedRect}));
  const ChromeColor grey{0.086, 0.086, 0.086, 1};
  EXPECT_EQ(ChromeSurfaces::appearance(ChromeSurfacePolicy::opaque),
            (ChromeSurfaceAppearance{true, grey, {1, 1, 1, 0.12}, 1}));
  // Material is drawn exactly like opaque here, so turning on reduced transparency changes the
  // policy but not a pixel.
  EXPECT_EQ(ChromeSurfaces::appearance(ChromeSurfacePolicy::material),
            ChromeSurfaces::appearance(ChromeSurfacePolicy::opaque));
  EXPECT_EQ(ChromeSurfaces::appearance(ChromeSurfacePolicy::highContrastOpaque),
            (ChromeSurfaceAppearance{true, grey, {1, 1, 1, 0.45}, 1.5}));
  EXPECT_FALSE(ChromeSurfaces::appearance(ChromeSurfacePolicy::liquidGlass).hasBackground);
  EXPECT_EQ(Theme::panelBG, (ChromeColor{0.055, 0.05, 0.043, 1}));
}

TEST(ChromeSurfaceShape, ClipOutlines) {
  using Outline = ChromeSurfaces::Outline;
  // The fields are x, y, width, height and corner radius. The inset is left out here and counts as
  // 0.
  EXPECT_EQ(ChromeSurfaces::clipOutline(ChromeSurfaceShape::roundedRect, 0, 0, 200, 100), (Outline{0, 0, 200, 100, 16}));
  // The corner radius stays 16 whatever the inset.
  EXPECT_EQ(ChromeSurfaces::clipOutline(ChromeSurfaceShape::roundedRect, 0, 0, 200, 100, 10),
            (Outline{10, 10, 180, 80, 16}));
  // A capsule's radius is half its smaller side, 40 / 2 = 20.
  EXPECT_EQ(ChromeSurfaces::clipOutline(ChromeSurfaceShape::capsule, 5, 5, 200, 40), (Outline{5, 5, 200, 40, 20}));
  // An inset beyond half the smaller side leaves nothing.
  EXPECT_EQ(ChromeSurfaces::clipOutline(ChromeSurfaceShape::capsule, 0, 0, 200, 40, 21), std::nullopt);
  // An inset of exactly half gives no rounded outline either, since 40 - 2 * 20 leaves a height of
  // 0.
  EXPECT_EQ(ChromeSurfaces::clipOutline(ChromeSurfaceShape::roundedRect, 0, 0, 200, 40, 20), std::nullopt);
}

TEST(ChromeTone, Opacities) {
  struct Case {
    ChromeTone tone;
    double normal, increased;
  };
  for (const auto& c : {Case{ChromeTone::supportingText, 0.48, 0.82}, Case{ChromeTone::icon, 0.45, 0.68},
                        Case{ChromeTone::hairline, 0.12, 0.45}}) {
    EXPECT_DOUBLE_EQ(ChromeTones::opacity(c.tone, false), c.normal);
    EXPECT_DOUBLE_EQ(ChromeTones::opacity(c.tone, true), c.increased);
    // A tone is always white; only its alpha changes with contrast.
    EXPECT_EQ(ChromeTones::color(c.tone, true), (ChromeColor{1, 1, 1, c.increased}));
  }
  // A hairline under increased contrast is as strong as a normal icon, both 0.45.
  EXPECT_DOUBLE_EQ(ChromeTones::opacity(ChromeTone::hairline, true), ChromeTones::opacity(ChromeTone::icon, false));
}

TEST(ChromeControlPresentation, FillsForegroundsAndCues) {
  // Arguments are selected, then increased contrast. Contrast lifts only the unselected fill, from
  // 0.08 to 0.24; a selected control stays at 0.92 with dark ink.
  EXPECT_EQ(ChromeControlPresentation::resolve(true, true), (ChromeControlPresentation{0.92, true}));
  EXPECT_EQ(ChromeControlPresentation::resolve(true, false), (ChromeControlPresentation{0.92, true}));
  EXPECT_EQ(ChromeControlPresentation::resolve(false, true), (ChromeControlPresentation{0.24, false}));
  EXPECT_EQ(ChromeControlPresentation::resolve(false, false), (ChromeControlPresentation{0.08, false}));
  EXPECT_EQ(ChromeControlPresentation::resolve(true, false).foreground(), (ChromeColor{0, 0, 0, 0.85}));
  EXPECT_EQ(ChromeControlPresentation::resolve(false, false).foreground(), (ChromeColor{1, 1, 1, 1}));

  // The cue needs both flags, selected and differentiate without colour; either one alone gives
  // nothing.
  EXPECT_EQ(ChromeSelectionPresentation::resolve(true, true), (ChromeSelectionPresentation{true, true}));
  EXPECT_EQ(ChromeSelectionPresentation::resolve(false, true), (ChromeSelectionPresentation{false, false}));
  EXPECT_EQ(ChromeSelectionPresentation::resolve(true, false), (ChromeSelectionPresentation{false, false}));
  EXPECT_EQ(ChromeSelectionPresentation::resolve(false, false), (ChromeSelectionPresentation{false, false}));
}

}  // namespace
