/*
 * Checks markers, captions and project presets against small hand-made values. Markers are
 * searched, inserted and merged by time and kind; captions are built from timed words, split into
 * lines, queried for the word being spoken and given new text; presets are matched from plain
 * numbers or raw names. JSON reading is covered too, including what damaged input turns into. Ids
 * are random, so tests compare whole values only where the id must survive, and otherwise look at
 * times, kinds or texts.
 */
#include "DocumentTestSupport.h"
#include "Engine/Document/FrameRatePreset.h"
#include "ProjectTestSupport.h"
#include <algorithm>
#include <tuple>

namespace tamrin {
namespace {

using test::json;
using test::secs;

platform::CMTime ms(std::int64_t n) { return platform::CMTimeMake(n, 1000); }

// Each call draws a new id, and equality includes the id, so two markers made with the same
// arguments are not equal.
Marker marker(platform::CMTime time, MarkerKind kind = MarkerKind::generic, const char* label = "") {
  return Marker(platform::UUID::random(), time, label, kind);
}

TEST(MarkerOps, FindingMarkers) {
  const Marker early = marker(secs(1));
  const Marker late = marker(secs(3));
  const std::vector<Marker> unsorted{late, early};
  // The tolerance is inclusive: zero finds an exact hit, one second reaches a marker one second
  // away, 999 ms does not, and a negative tolerance finds nothing.
  EXPECT_FALSE(MarkerOps::nearest(secs(1), unsorted, ms(-1)));
  EXPECT_EQ(MarkerOps::nearest(secs(1), unsorted, platform::kCMTimeZero), early);
  EXPECT_EQ(MarkerOps::nearest(secs(2), unsorted, secs(1)), late);  // equal distance: first in the list
  EXPECT_FALSE(MarkerOps::nearest(secs(2), unsorted, ms(999)));
  // Both searches are strict, so a marker at the given time is not its own neighbour, and neither
  // needs a sorted list.
  EXPECT_EQ(MarkerOps::next(secs(1), unsorted), late);
  EXPECT_EQ(MarkerOps::previous(secs(3), unsorted), early);
  EXPECT_FALSE(MarkerOps::next(secs(3), unsorted));
  EXPECT_FALSE(MarkerOps::previous(secs(1), unsorted));

  Marker a = marker(secs(2));
  Marker b = marker(secs(2));
  // Markers at the same time are ordered by id string. The ids are random, so the swap makes a the
  // smaller one and the expected order fixed.
  if (b.id.uuidString() < a.id.uuidString()) std::swap(a, b);
  EXPECT_EQ(MarkerOps::sorted({b, late, a, early}), (std::vector<Marker>{early, a, b, late}));
  // Removing keeps the order of the rest, and an unknown id changes nothing.
  EXPECT_EQ(MarkerOps::remove(a.id, {b, a, early}), (std::vector<Marker>{b, early}));
  EXPECT_EQ(MarkerOps::remove(platform::UUID::random(), unsorted), unsorted);
}

TEST(MarkerOps, UpsertAndBeatMerge) {
  // About 0.83 ms. The beat at 1.0005 s is 0.5 ms from the first and replaces it, and one exactly
  // an epsilon away does too. A marker of another kind at the same time is left alone.
  const platform::CMTime epsilon = platform::CMTimeMake(1, 1200);
  const Marker beat = marker(secs(1), MarkerKind::beat);
  const Marker near = marker(platform::CMTimeMake(10005, 10000), MarkerKind::beat);
  EXPECT_EQ(MarkerOps::upsert(near, {beat}, epsilon), (std::vector<Marker>{near}));
  const Marker chapter = marker(secs(1), MarkerKind::chapter);
  EXPECT_EQ(MarkerOps::upsert(chapter, {beat}, epsilon).size(), 2u);
  const Marker bound = marker(platform::CMTimeAdd(secs(1), epsilon), MarkerKind::beat);
  EXPECT_EQ(MarkerOps::upsert(bound, {beat}, epsilon), (std::vector<Marker>{bound}));

  const Marker generic = marker(secs(1));
  // Three remain: the generic marker, a new beat at 1 s in place of the old one, and the beat at 2
  // s. The invalid time adds nothing.
  const std::vector<Marker> merged =
      MarkerOps::merging({secs(1), secs(2), platform::kCMTimeInvalid}, {beat, generic});
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(std::count(merged.begin(), merged.end(), generic), 1);
  EXPECT_EQ(std::count(merged.begin(), merged.end(), beat), 0);  // replaced, with a new id
  EXPECT_EQ(merged.back().time, CodableCMTime(2, 1));
  EXPECT_EQ(merged.back().kind, MarkerKind::beat);
  EXPECT_EQ(MarkerOps::sorted(merged), merged);
  const std::vector<Marker> asGiven{marker(secs(5)), marker(secs(1))};
  // With no beats the list comes back as given, not even sorted.
  EXPECT_EQ(MarkerOps::merging({}, asGiven), asGiven);
}

// Merging must give exactly what upserting the beats one at a time gives (new beat markers
// differ only in their ids), also for unordered beats, repeats and beats closer than the epsilon.
TEST(MarkerOps, MergingMatchesUpsertingEachBeat) {
  const platform::CMTime epsilon = platform::CMTimeMake(1, 1200);
  std::vector<platform::CMTime> beats;
  // A fixed seed gives the same beats on each run. Unsigned overflow wraps by definition, and the
  // shift drops the low bits, which repeat soonest in this kind of generator.
  unsigned state = 12345;
  for (int i = 0; i < 400; ++i) {
    state = state * 1103515245u + 12345u;
    // Ticks of 1/4800 s over 0…0.5 s: many beats fall within 1/1200 s of each other.
    beats.push_back(platform::CMTimeMake(static_cast<int64_t>((state >> 8) % 2400), 4800));
  }
  beats.push_back(platform::kCMTimeInvalid);
  beats.push_back(platform::CMTimeMake(1, 1200));
  std::vector<Marker> existing;
  for (int i = 0; i < 60; ++i) {
    existing.push_back(marker(platform::CMTimeMake(i * 41, 4800), i % 3 == 0 ? MarkerKind::generic : MarkerKind::beat));
  }
  existing.push_back(marker(secs(3), MarkerKind::beat));  // far from every beat: stays

  std::vector<Marker> expected = existing;
  // The order of the beats matters: a later beat can replace one that was inserted just before it,
  // and that in turn changes what the next one meets. Merging has to reproduce this chain.
  for (const auto& t : beats) {
    if (!platform::CMTimeIsValid(t)) continue;
    expected = MarkerOps::upsert(marker(t, MarkerKind::beat), expected, epsilon);
  }
  const std::vector<Marker> merged = MarkerOps::merging(beats, existing);

  // Reduces a list to what both ways must agree on. New beats have random ids, so a row holds
  // time, kind and whether the marker is one of the existing ones untouched. Sorting the rows
  // removes the order that ids give to equal times.
  const auto summary = [&](const std::vector<Marker>& list) {
    std::vector<std::tuple<double, MarkerKind, bool>> rows;
    for (const auto& m : list) {
      const bool original = std::count(existing.begin(), existing.end(), m) > 0;
      rows.emplace_back(m.time.cmTime().seconds(), m.kind, original);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  EXPECT_EQ(summary(merged), summary(expected));
  EXPECT_EQ(MarkerOps::sorted(merged), merged);
}

// Beat times that are not numbers are stored as their markers store them; merging them gives
// what upserting them one by one gives.
TEST(MarkerOps, MergingNonNumericBeatsMatchesUpsertingEachBeat) {
  const platform::CMTime epsilon = platform::CMTimeMake(1, 1200);
  // Infinite and indefinite times count as valid in CoreMedia, so a check for validity alone does
  // not drop them as it drops kCMTimeInvalid.
  const std::vector<platform::CMTime> beats = {platform::kCMTimePositiveInfinity, platform::kCMTimeNegativeInfinity,
                                               platform::kCMTimeIndefinite, platform::CMTimeMake(0, 600)};
  std::vector<Marker> expected;
  for (const auto& t : beats) expected = MarkerOps::upsert(marker(t, MarkerKind::beat), expected, epsilon);
  const auto merged = MarkerOps::merging(beats, {});
  // Has to stop the test on a mismatch, because the loop indexes both lists by the size of one.
  ASSERT_EQ(merged.size(), expected.size());
  for (std::size_t i = 0; i < merged.size(); ++i) EXPECT_EQ(merged[i].time, expected[i].time);
}

TEST(MarkerValue, StoredForm) {
  const Marker m = marker(platform::CMTimeMake(1, 2), MarkerKind::chapter, "Intro");
  EXPECT_EQ(markerFromJson(toJson(m)), m);
  // Kind names are case-sensitive, and an unknown one reads as generic. A missing id is drawn
  // afresh on each read, so reading the same text twice gives different markers. Only a value that
  // is not an object throws.
  const Marker odd = markerFromJson(json(R"({"kind": "Chapter"})"));
  EXPECT_EQ(odd.kind, MarkerKind::generic);
  EXPECT_NE(odd.id, markerFromJson(json(R"({"kind": "Chapter"})")).id);
  EXPECT_EQ(displayName(MarkerKind::beat), "Beat");
  EXPECT_THROW((void)markerFromJson(json("3")), DocumentCodingError);
}

CaptionWord word(const char* text, std::int64_t startMs, std::int64_t durationMs) {
  return CaptionWord(text, ms(startMs), ms(durationMs));
}

std::vector<std::string> texts(const std::vector<Caption>& captions) {
  std::vector<std::string> out;
  for (const auto& c : captions) out.push_back(c.text());
  return out;
}

TEST(CaptionSegmentation, PausesCountsAndLengthsSplitLines) {
  EXPECT_TRUE(Captions::segment({}, 32, 7, 0.9).empty());
  // Words of nothing but white space are dropped and make no caption.
  EXPECT_TRUE(Captions::segment({word(" ", 0, 10), word("\n", 10, 10)}, 32, 7, 0.9).empty());
  // The pause runs from the end of one word to the start of the next: 1500 - 1000 = 500 ms equals
  // the limit and stays on the line, while 1750 - 1000 = 750 ms splits it.
  EXPECT_EQ(texts(Captions::segment({word("a", 500, 500), word("b", 1500, 100)}, 32, 7, 0.5)),
            (std::vector<std::string>{"a b"}));
  EXPECT_EQ(texts(Captions::segment({word("a", 500, 500), word("b", 1750, 100)}, 32, 7, 0.5)),
            (std::vector<std::string>{"a", "b"}));
  std::vector<CaptionWord> eight;
  for (int i = 0; i < 8; ++i) eight.push_back(word("w", i * 100, 100));
  // The limits are 32 characters, 7 words and a pause of 0.9 s. These words follow without a gap
  // and are short, so only the count splits them, into 7 and 1.
  const auto byCount = Captions::segment(eight, 32, 7, 0.9);
  ASSERT_EQ(byCount.size(), 2u);
  EXPECT_EQ(byCount[0].words.size(), 7u);
  // 28 characters take a 3-character word (28 + 1 + 3 = 32) but not a 4-character one.
  const char* twentyEight = "abcdefghijklmnopqrstuvwxyzab";
  EXPECT_EQ(Captions::segment({word(twentyEight, 0, 100), word("xyz", 100, 100)}, 32, 7, 0.9).size(), 1u);
  EXPECT_EQ(Captions::segment({word(twentyEight, 0, 100), word("wxyz", 100, 100)}, 32, 7, 0.9).size(), 2u);
  // User-perceived characters: "é" written with a combining accent is one character.
  const char* decomposedTwentyEight = "e\xCC\x81" "bcdefghijklmnopqrstuvwxyzab";
  // The text is 30 bytes and 29 code points but 28 characters, so only counting characters keeps
  // the total at 32. The literal above is in two pieces because a hex escape would otherwise
  // swallow the letters b to f.
  EXPECT_EQ(Captions::segment({word(decomposedTwentyEight, 0, 100), word("xyz", 100, 100)}, 32, 7, 0.9).size(), 1u);
  // A word longer than the limit is not cut; it gets a line to itself.
  const auto lone = Captions::segment({word("a-forty-character-word-that-is-very-long", 0, 100), word("x", 100, 10)},
                                      32, 7, 0.9);
  EXPECT_EQ(lone.size(), 2u);
  const auto trimmed = Captions::segment({word(" hello\n", 0, 100)}, 32, 7, 0.9);
  EXPECT_EQ(trimmed[0].words[0].text, "hello");
  EXPECT_NE(lone[0].id, lone[1].id);
}

TEST(CaptionValue, TimingAndActiveWord) {
  const Caption empty{platform::UUID::random(), {}};
  EXPECT_EQ(empty.text(), "");
  EXPECT_EQ(empty.timeRange(), platform::CMTimeRangeMake(platform::kCMTimeZero, platform::kCMTimeZero));
  EXPECT_FALSE(empty.activeWordIndex(secs(1)));
  const Caption c{platform::UUID::random(), {word("a", 1000, 500), word("b", 2000, 500), word("c", 3000, 500)}};
  EXPECT_EQ(c.timeRange(), platform::CMTimeRangeFromTimeToTime(secs(1), ms(3500)));
  EXPECT_FALSE(c.activeWordIndex(ms(999)));
  // The active word is the last one that has started. Its end is not looked at, so pauses keep the
  // earlier word and the last word stays active after the caption is over.
  EXPECT_EQ(c.activeWordIndex(secs(1)), 0);
  EXPECT_EQ(c.activeWordIndex(ms(1800)), 0);  // a pause keeps the earlier word
  EXPECT_EQ(c.activeWordIndex(secs(2)), 1);
  EXPECT_EQ(c.activeWordIndex(secs(99)), 2);
}

TEST(CaptionValue, ReplacingText) {
  const Caption c{platform::UUID::random(), {word("one", 0, 500), word("two", 1000, 500), word("three", 2000, 1000)}};
  // Blank text, or the same words with different spacing, leaves the caption as it is.
  EXPECT_EQ(c.replacingText(""), c);
  EXPECT_EQ(c.replacingText("  \n "), c);
  EXPECT_EQ(c.replacingText("one  two\nthree"), c);
  // With an equal number of words each new word takes over the timing of the old one in its place,
  // and the id is kept.
  const Caption renamed = c.replacingText("uno dos tres");
  EXPECT_EQ(renamed.id, c.id);
  EXPECT_EQ(renamed.text(), "uno dos tres");
  EXPECT_EQ(renamed.words[2].start, c.words[2].start);
  // With a different number the old timings cannot be matched up, so the whole range of 0…3 s is
  // shared evenly: 1.5 s for each of two words.
  const Caption spread = c.replacingText("first second");
  ASSERT_EQ(spread.words.size(), 2u);
  EXPECT_EQ(spread.words[0].start, CodableCMTime(0, 1));
  EXPECT_EQ(spread.words[1].start, CodableCMTime(3, 2));
  EXPECT_EQ(spread.words[1].end(), secs(3));
  const Caption none{platform::UUID::random(), {}};
  // A caption without words has no time to share out, so new text is ignored.
  EXPECT_EQ(none.replacingText("a b"), none);

  const auto even = Captions::words({"a", "b", "c"}, platform::CMTimeRangeMake(secs(0), secs(3)));
  ASSERT_EQ(even.size(), 3u);
  EXPECT_EQ(even[1].start, CodableCMTime(1, 1));
  EXPECT_EQ(even[2].duration, CodableCMTime(1, 1));
  // A range of no length puts the words at its start with zero duration.
  const auto zero = Captions::words({"a", "b"}, platform::CMTimeRangeMake(secs(4), platform::kCMTimeZero));
  EXPECT_EQ(zero[1].start, CodableCMTime(4, 1));
  EXPECT_EQ(zero[1].duration, CodableCMTime());
}

TEST(CaptionValue, StoredForm) {
  const Caption c{platform::UUID::random(), {word("hi", 0, 500)}};
  EXPECT_EQ(captionFromJson(toJson(c)), c);
  // One damaged entry empties the whole word list, the readable word included.
  EXPECT_TRUE(captionFromJson(json(R"({"words": [{"text": "a"}, 5]})")).words.empty());
  EXPECT_NE(captionFromJson(json("{}")).id, captionFromJson(json("{}")).id);
  // A time that cannot be read falls back to one with timescale 600.
  EXPECT_EQ(captionWordFromJson(json(R"({"start": "soon"})")).start.timescale, 600);

  CaptionStyle boldOff;
  boldOff.bold = false;
  EXPECT_EQ(captionStyleFromJson(json(R"({"bold": false})")), boldOff);
  EXPECT_EQ(captionStyleFromJson(json(R"({"position": "middle"})")).position, TitlePosition::lowerThird);
  EXPECT_FALSE(toJson(CaptionStyle()).contains("fontName"));
  CaptionStyle custom;
  custom.fontName = "Inter";
  custom.highlightColor = {0, 1, 0};
  custom.position = TitlePosition::upperThird;
  EXPECT_EQ(captionStyleFromJson(toJson(custom)), custom);
}

TEST(ProjectPresets, FrameRates) {
  // Each preset must be found again from its own rate and NTSC flag, so no two may share the same
  // pair.
  for (auto preset : allFrameRatePresets()) EXPECT_EQ(matchingFrameRatePreset(fps(preset), ntsc(preset)), preset);
  EXPECT_FALSE(matchingFrameRatePreset(25, true));
  EXPECT_FALSE(matchingFrameRatePreset(50, true));
  EXPECT_FALSE(matchingFrameRatePreset(48, false));
  // The rate is the whole nominal number and the flag selects the fractional variant, so 30 with
  // the flag means 29.97. Rates without such a variant, like 25, match nothing when it is set.
  EXPECT_EQ(matchingFrameRatePreset(30, true), FrameRatePreset::fps2997);
  EXPECT_EQ(integerFrameRatePresets().size(), 5u);
  EXPECT_EQ(ntscFrameRatePresets(), (std::vector<FrameRatePreset>{FrameRatePreset::fps23976, FrameRatePreset::fps2997,
                                                                   FrameRatePreset::fps5994}));
  EXPECT_EQ(frameRatePresetFromRaw("fps5994"), FrameRatePreset::fps5994);
  EXPECT_FALSE(frameRatePresetFromRaw("FPS60"));
}

TEST(ProjectPresets, AspectsAndUnitInterval) {
  EXPECT_EQ(matchingAspectPreset(1080, 1350), AspectPreset::portrait4x5);
  // Orientation counts, and the ratio has to be exact: one extra pixel of height is enough to
  // miss.
  EXPECT_FALSE(matchingAspectPreset(1350, 1080));
  EXPECT_FALSE(matchingAspectPreset(1080, 1921));
  EXPECT_EQ(matchingAspectPreset(1920, 1080), AspectPreset::landscape16x9);
  EXPECT_EQ(size(AspectPreset::vertical9x16), (PresetSize{1080, 1920}));
  EXPECT_EQ(displayName(AspectPreset::square1x1), "1:1 Square");
  EXPECT_EQ(aspectPresetFromRaw("landscape4x3"), AspectPreset::landscape4x3);
  EXPECT_EQ(UnitInterval::clamping(-0.2), 0.0);
  EXPECT_EQ(UnitInterval::clamping(1.7), 1.0);
  EXPECT_EQ(UnitInterval::clamping(0.25), 0.25);
  // Infinity gives no value instead of being clamped to 1.
  EXPECT_FALSE(UnitInterval::clamping(INFINITY));
}

}  // namespace
}  // namespace tamrin
