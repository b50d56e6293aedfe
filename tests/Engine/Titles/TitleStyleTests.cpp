/*
 * Checks the built-in title styles and the operations on them: listing, lookup by name, applying a
 * style to a title, recognising the style a title wears, and choosing the preview text. Expected
 * names and values are written out literally, so a change to a style's look has to be repeated
 * here. A style and a title meet in two directions: apply() writes a look into a copy of the
 * title, and matchingStyle() reads that look back. The tests share no state, and each builds its
 * titles through sampleTitle().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Titles/TitleStyle.h"

namespace tamrin {
namespace {

// Starts at 1 s (600/600) and lasts 3 s (1800/600). The offset is not zero, so a style that reset
// it would be noticed. Each call draws a new random id, so keep the returned title when ids are to
// be compared.
Title sampleTitle(std::string text = "Hello") {
  Title title(platform::UUID::random(), std::move(text), platform::CMTimeMake(600, 600),
              platform::CMTimeMake(1800, 600));
  title.setOffset(TitleOffset(0.1, -0.2));
  return title;
}

TEST(TitleStyleLibraryTest, BuiltInStylesAreTheTwelveInGalleryOrder) {
  const std::vector<std::string> names{"Clean Lower Third", "Caption Box",      "Headline",   "Subtitle",
                                       "Neon Pop",          "Framed",           "Creator Hook", "News Lower Third",
                                       "Quote Card",        "Top Banner",       "Minimal Mono", "Neon Outline"};
  const auto styles = TitleStyleLibrary::builtIn();
  // Has to stop the test on a mismatch, because the loop below indexes styles by the position in
  // names.
  ASSERT_EQ(styles.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(styles[i].name, names[i]);
  EXPECT_EQ(TitleStyleLibrary::builtIn(), styles);

  // A few values that decide how a style renders.
  EXPECT_EQ(styles[2], TitleStyleLibrary::headline);
  EXPECT_EQ(TitleStyleLibrary::headline.fontScale, 0.12);
  EXPECT_EQ(TitleStyleLibrary::headline.animation, TitleAnimation::slideDown);
  EXPECT_EQ(TitleStyleLibrary::neonOutline.outlineColor, (RGBColor{1, 0.2, 0.85}));
  EXPECT_EQ(TitleStyleLibrary::newsLowerThird.alignment, TitleAlignment::leading);
  EXPECT_EQ(TitleStyleLibrary::quoteCard.fontName, std::optional<std::string>("Georgia"));
  EXPECT_EQ(TitleStyleLibrary::minimalMono.fontName, std::optional<std::string>("Menlo"));
  EXPECT_EQ(TitleStyleLibrary::captionBox.backgroundOpacity, 0.65);

  // Looks are pairwise different, so at most one style matches any title.
  for (std::size_t i = 0; i < styles.size(); ++i)
    for (std::size_t j = i + 1; j < styles.size(); ++j)
      EXPECT_NE(styles[i].apply(sampleTitle()), styles[j].apply(sampleTitle())) << i << " " << j;
}

// Neither case nor surrounding space is forgiven: "headline" and "Headline " both find nothing.
TEST(TitleStyleLibraryTest, StyleByNameIsExact) {
  struct Case {
    std::string name;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"Headline", "Headline"}, {"headline", std::nullopt}, {"Headline ", std::nullopt},
      {"Neon Outline", "Neon Outline"}, {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto style = TitleStyleLibrary::style(c.name);
    // Reduces the found style to its name, or to nullopt, so that hits and misses go through the
    // same comparison.
    EXPECT_EQ(style ? std::optional<std::string>(style->name) : std::nullopt, c.found) << c.name;
  }
  EXPECT_EQ(TitleStyleLibrary::style("Headline"), TitleStyleLibrary::builtIn()[2]);
}

TEST(TitleStyleLibraryTest, ApplyCopiesTheLookAndKeepsTextTimingPinAndOffset) {
  Title title = sampleTitle();
  // Gives the title a font that this style does not have. The style's missing font must overwrite
  // it with nullopt; an apply() that copied only the values present would leave "Georgia" behind.
  title.fontName = "Georgia";
  const Title styled = TitleStyleLibrary::cleanLowerThird.apply(title);
  EXPECT_EQ(styled.fontName, std::nullopt);
  EXPECT_EQ(styled.outlineWidth, 0.06);
  EXPECT_EQ(styled.fontScale, 0.075);
  EXPECT_EQ(styled.id, title.id);
  EXPECT_EQ(styled.text, title.text);
  EXPECT_EQ(styled.start, title.start);
  EXPECT_EQ(styled.duration, title.duration);
  EXPECT_EQ(styled.pin, title.pin);
  EXPECT_EQ(styled.offset(), title.offset());

  // Applied on top of an already styled title, so the second look replaces the first, this time
  // putting a font name where there was none.
  const Title quoted = TitleStyleLibrary::quoteCard.apply(styled);
  EXPECT_EQ(quoted.fontName, std::optional<std::string>("Georgia"));
  EXPECT_TRUE(quoted.needsRichLayout());
}

TEST(TitleStyleLibraryTest, MatchingStyleFollowsTheLookNotTheText) {
  Title title = TitleStyleLibrary::neonPop.apply(sampleTitle());
  EXPECT_EQ(TitleStyleLibrary::matchingStyle(title), TitleStyleLibrary::neonPop);
  title.text = "Something else";
  EXPECT_EQ(TitleStyleLibrary::matchingStyle(title), TitleStyleLibrary::neonPop);
  // The look is compared exactly, without tolerance: a change of a billionth in the font scale
  // already means that no style matches.
  title.fontScale += 1e-9;
  EXPECT_EQ(TitleStyleLibrary::matchingStyle(title), std::nullopt);
  EXPECT_EQ(TitleStyleLibrary::matchingStyle(sampleTitle()), std::nullopt);  // the defaults are no style
}

TEST(TitleStyleLibraryTest, PreviewTextKeepsRealTextAndFallsBackToTheSample) {
  EXPECT_EQ(TitleStyleLibrary::sampleText(), "Your title");
  // Blankness only decides whether the sample is used. Text with a word in it comes back with its
  // outer spaces untouched.
  EXPECT_EQ(TitleStyleLibrary::previewText(sampleTitle("  word  ")), "  word  ");
  EXPECT_EQ(TitleStyleLibrary::previewText(sampleTitle("   ")), "Your title");
  // Line breaks, tabs and the no-break space U+00A0 count as blank too.
  EXPECT_EQ(TitleStyleLibrary::previewText(sampleTitle(" \n\t\u00a0")), "Your title");
  EXPECT_EQ(TitleStyleLibrary::previewText(sampleTitle("")), "Your title");
}

}  // namespace
}  // namespace tamrin
