// The words of the trend-cut gallery that are computed: category symbols, the spoken card
// sentence, badge captions, the rhythm and tempo lines and the sound reference's metadata.
#include <gtest/gtest.h>

#include "Engine/Vizi/TrendCutLibrary.h"
#include "UI/Galleries/TrendCutFixtures.h"
#include "UI/Galleries/TrendCutGalleryA11y.h"
#include "UI/Galleries/TrendCutSymbols.h"
#include "UI/Galleries/TrendCutTexts.h"

namespace tamrin::test {
namespace {

using Badge = TrendCutGalleryController::AudioBadge;
using P = TemplateAudioPlatform;

// The lookup is exact: "Travel" with a capital and " trend" with a leading space miss, and like
// the empty string and an unknown word they fall back to "film.stack". A lookup that trimmed or
// folded case would fail here.
TEST(TrendCutSymbols, KnownIdentifiersExactlyElseTheFilmStack) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"trend", "flame"},     {"travel", "airplane"}, {"lifestyle", "sparkles"},   {"sport", "figure.run"},
      {"food", "fork.knife"}, {"fashion", "tshirt"},  {"Travel", "film.stack"},    {"uncategorized", "film.stack"},
      {"", "film.stack"},     {"mine", "film.stack"}, {" trend", "film.stack"}};
  for (const auto& [raw, symbol] : cases) EXPECT_EQ(TrendCutSymbols::symbol(TrendCutCategory(raw)), symbol) << raw;
}

TEST(TrendCutGalleryA11y, OneSentenceOfNameCategoryRhythmAvailabilityAndSound) {
  // Three slots of one second give "3 cuts, 3.0 seconds": the count is the number of slots and the
  // length is their sum.
  const TrendCutTemplate plain = trendCutOf("Street Cut", "street", {1, 1, 1});
  EXPECT_EQ(TrendCutGalleryA11y::label(plain, kClockStart),
            "Street Cut, Category street, 3 cuts, 3.0 seconds, Available, No platform audio");

  // With no slots the rhythm part disappears from the sentence altogether, instead of reading as
  // zero cuts.
  TrendCutTemplate windowed = trendCutOf("W", "street", {});
  windowed.validFrom = 200;
  windowed.validUntil = 100;  // ended before it began: past the end is expired all the same
  struct Case {
    double date;
    std::string expected;
  };
  // 150 is both before validFrom (200) and after validUntil (100), so this row settles which check
  // wins: expired. 50 lies before both ends, which leaves only "Not currently available".
  for (const Case& c : std::vector<Case>{{150, "W, Category street, Expired, No platform audio"},
                                         {50, "W, Category street, Not currently available, No platform audio"}}) {
    EXPECT_EQ(TrendCutGalleryA11y::label(windowed, c.date), c.expected) << c.date;
  }
  // With the window the right way round, both ends are inclusive: 100 and 200 themselves still
  // count as available.
  windowed.validFrom = 100;
  windowed.validUntil = 200;
  EXPECT_EQ(TrendCutGalleryA11y::label(windowed, 200), "W, Category street, Available, No platform audio");
  EXPECT_EQ(TrendCutGalleryA11y::label(windowed, 100), "W, Category street, Available, No platform audio");

  // A bound sound past its expiry: both the expiry and the native choice are said.
  TrendCutTemplate sound = trendCutOf("S", "street", {0.5});
  sound.audio = soundOf(P::tiktok, "123", 100);
  // The sound expires at 100, so 101 is past it. The expired sound also loses its "TikTok only"
  // wording and asks for a choice in the app instead.
  EXPECT_EQ(TrendCutGalleryA11y::label(sound, 101), "S, Category street, 1 cut, 0.5 seconds, Available, Audio expired, Choose in TikTok");
  // The moment of expiry still belongs to the valid period, as with the template's own window.
  EXPECT_EQ(TrendCutGalleryA11y::label(sound, 100), "S, Category street, 1 cut, 0.5 seconds, Available, TikTok only");
  // An ID of blanks counts as no ID. No expiry is given, so only the native choice is spoken.
  sound.audio = soundOf(P::instagram, "  ");
  EXPECT_EQ(TrendCutGalleryA11y::label(sound, 0), "S, Category street, 1 cut, 0.5 seconds, Available, Choose in Instagram");
  // Without a platform the ID is ignored, and the sentence ends as it does for a template with no
  // sound.
  sound.audio = soundOf(P::none, "1");
  EXPECT_EQ(TrendCutGalleryA11y::label(sound, 0), "S, Category street, 1 cut, 0.5 seconds, Available, No platform audio");
}

TEST(TrendCutGalleryA11y, AnExplicitLocaleSpeaksItsOwnNamesAndNumbers) {
  const TrendCutTemplate builtIn = TrendCutLibrary::beatRush();
  const std::string german = TrendCutGalleryA11y::label(builtIn, kClockStart, "de");
  // English is requested by name as well, so the result does not depend on the language the
  // machine is set to. Only the words around the numbers are checked, which leaves the translated
  // template and category names free to change.
  const std::string english = TrendCutGalleryA11y::label(builtIn, kClockStart, "en");
  EXPECT_NE(german, english);
  EXPECT_NE(german.find(" Schnitte, "), std::string::npos) << german;
  EXPECT_NE(german.find(" Sekunden"), std::string::npos) << german;
  EXPECT_NE(english.find(" cuts, "), std::string::npos) << english;
}

TEST(TrendCutTexts, BadgeCaptionsAndTheirWarningColour) {
  struct Case {
    Badge badge;
    std::string text;
    bool warns;
  };
  // The flag given to platformBound changes the colour and not the words: both TikTok rows read
  // "TikTok only", but only the one with true warns. A required native selection warns even when
  // no platform can be named.
  for (const Case& c : std::vector<Case>{{Badge::platformBound(P::instagram, false), "Instagram only", false},
                                         {Badge::platformBound(P::tiktok, false), "TikTok only", false},
                                         {Badge::platformBound(P::tiktok, true), "TikTok only", true},
                                         {Badge::platformBound(P::none, false), "Audio excluded", false},
                                         {Badge::nativeSelectionRequired(P::instagram), "Choose in Instagram", true},
                                         {Badge::nativeSelectionRequired(P::tiktok), "Choose in TikTok", true},
                                         {Badge::nativeSelectionRequired(P::none), "Native audio selection", true}}) {
    EXPECT_EQ(TrendCutTexts::badgeText(c.badge), c.text);
    EXPECT_EQ(TrendCutTexts::badgeWarns(c.badge), c.warns) << c.text;
  }
}

TEST(TrendCutTexts, RhythmTempoAndSoundAnchor) {
  EXPECT_EQ(TrendCutTexts::slotList({0.5, 0.5, 1.0}), "0.5 s \u2192 0.5 s \u2192 1.0 s");
  // 2.25 has an exact binary form, so it is a true tie at one decimal and goes to the even digit:
  // 2.2, not 2.3.
  EXPECT_EQ(TrendCutTexts::slotList({2.25}), "2.2 s");
  // At timescale 600, half a second is the whole number 300, so the downbeat is stored without
  // rounding.
  const auto grid = BeatGrid(120, platform::CMTimeMakeWithSeconds(0.5, 600), 4);
  const TrendCutTemplate timed = trendCutOf("T", "trend", {2.5}, grid);
  EXPECT_EQ(TrendCutTexts::rhythmSummary(timed), "1 cut \u00B7 2.5 s");
  EXPECT_EQ(TrendCutTexts::tempoLine(timed), "120 BPM \u2014 downbeat at 0.5 s");
  // Missing data gives no line at all, not an empty string: no slots means no rhythm summary, and
  // no beat grid means no tempo line.
  EXPECT_EQ(TrendCutTexts::rhythmSummary(trendCutOf("N", "trend", {})), std::nullopt);
  EXPECT_EQ(TrendCutTexts::tempoLine(trendCutOf("N", "trend", {1})), std::nullopt);

  TrendCutTemplate anchored = trendCutOf("A", "trend", {1});
  // A start offset of 0 is the beginning of the sound, so there is no section to announce. Only
  // the later offset of 12.5 produces a line.
  anchored.audio = soundOf(P::tiktok, "1", std::nullopt, TemplateAudioExportPolicy::platformOnly, 0);
  EXPECT_EQ(TrendCutTexts::soundAnchorLine(anchored), std::nullopt);
  anchored.audio = soundOf(P::tiktok, "1", std::nullopt, TemplateAudioExportPolicy::platformOnly, 12.5);
  EXPECT_EQ(TrendCutTexts::soundAnchorLine(anchored), "Prepared for the section starting 12.5 s into the sound.");
}

TEST(TrendCutTexts, ValidityLinesWarnOnlyOnceTheWindowHasEnded) {
  TrendCutTemplate windowed = trendCutOf("W", "trend", {1});
  // Mid-year, so that the date is in 2024 in every time zone the machine may be set to.
  const double midYear = kClockStart + 86'400 * 180;
  windowed.validUntil = midYear;
  // At the very end of the window the cut is still valid, so there is a single line without a
  // warning.
  auto lines = TrendCutTexts::validityLines(windowed, midYear);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].text.starts_with("Valid until "));
  EXPECT_NE(lines[0].text.find("2024"), std::string::npos) << lines[0].text;
  EXPECT_FALSE(lines[0].warns);
  // One second later the date line itself turns into a warning and a second line explains what the
  // end of the window means.
  lines = TrendCutTexts::validityLines(windowed, midYear + 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].warns);
  EXPECT_EQ(lines[1].text, "This trend's validity window has ended \u2014 the cut still applies, but the trend may be over.");
  windowed.validUntil.reset();
  // The start lies 30 days ahead of the date asked about. This yields only the "Valid from" line,
  // with no extra explanation.
  windowed.validFrom = kClockStart + 86'400 * 30;
  lines = TrendCutTexts::validityLines(windowed, kClockStart);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].text.starts_with("Valid from "));
}

TEST(TrendCutTexts, ReferenceMetadataAlwaysNamesRegionAccountRightsAndExpiry) {
  using Line = TrendCutTexts::Line;
  // Missing values are named instead of left out, so the list has four lines even for a bare
  // reference. A missing URL is the exception: it adds no line. Unknown rights carry a flag that
  // the other unspecified values do not.
  EXPECT_EQ(TrendCutTexts::referenceMetadata(soundOf(P::tiktok, "1"), kClockStart),
            (std::vector<Line>{{"Region not specified"},
                               {"Account type not specified"},
                               {"Commercial-use rights unknown", false, true},
                               {"Audio-reference expiry not specified"}}));

  // The URL, region and account type are padded with blanks, a tab and a newline to show that they
  // are trimmed, while the angle brackets must come through unchanged. The expiry is one second
  // before the date asked about.
  PlatformAudioReference full(P::instagram, "9", " https://example.com/s?a=<b>\n", " \tDE ", "creator ", true,
                              kClockStart - 1, TemplateAudioExportPolicy::silentFallback, std::nullopt);
  auto lines = TrendCutTexts::referenceMetadata(full, kClockStart);
  // Five facts plus the explanation of the expiry make six. The count is asserted because the
  // indexing below would run past the end of a shorter list.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], (Line{"Reference URL https://example.com/s?a=<b>", true, false}));
  EXPECT_EQ(lines[1].text, "Region DE");
  EXPECT_EQ(lines[2].text, "Account type creator");
  EXPECT_EQ(lines[3], (Line{"Platform metadata: commercial use allowed"}));
  EXPECT_TRUE(lines[4].text.starts_with("Audio reference valid until "));
  EXPECT_TRUE(lines[4].warns);
  EXPECT_TRUE(lines[5].warns);
  EXPECT_TRUE(lines[5].text.starts_with("The audio reference has expired"));

  full.commercialUse = false;
  full.region = "   ";
  // Asked at the exact second of expiry, the reference is still valid, so the sixth line goes away
  // and the date no longer warns. The blank region falls back to "not specified".
  lines = TrendCutTexts::referenceMetadata(full, kClockStart - 1);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1].text, "Region not specified");
  EXPECT_EQ(lines[3], (Line{"Platform metadata: commercial use not allowed", false, true}));
  EXPECT_FALSE(lines[4].warns);
}

TEST(TrendCutTexts, PolicyAndGuideLines) {
  using Line = TrendCutTexts::Line;
  EXPECT_EQ(TrendCutTexts::policyExplanation(Badge::nativeSelectionRequired(P::tiktok), P::tiktok),
            (Line{"No usable publishable sound ID is available. Export without platform audio, then choose audio "
                  "natively in TikTok.",
                  false, true}));
  EXPECT_TRUE(TrendCutTexts::policyExplanation(Badge::platformBound(P::tiktok, true), P::tiktok).warns);
  EXPECT_FALSE(TrendCutTexts::policyExplanation(Badge::platformBound(P::tiktok, false), P::tiktok).warns);
  // A license made of blanks adds no line, so the guide track's own sentence stands alone. A real
  // one is trimmed and comes last.
  EXPECT_EQ(TrendCutTexts::guideLines(GuideAudioReference("beat.m4a", "  ", std::nullopt, 0)),
            (std::vector<Line>{{"Guide track \u201Cbeat.m4a\u201D \u2014 editing aid only, never part of any export."}}));
  EXPECT_EQ(TrendCutTexts::guideLines(GuideAudioReference("b", " CC-BY ", std::nullopt, 0)).back().text,
            "Guide-track license: CC-BY");
}

}  // namespace
}  // namespace tamrin::test
