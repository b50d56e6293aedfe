/*
 * Tests how a clip's speed, a constant rate or a ramp of keyframes, is checked, stored and turned
 * into a map between timeline and source time. A SpeedSpec is read from JSON or built by a helper,
 * a SpeedMap is made from it with a clip duration and an optional source duration, and offsets,
 * segments and partitions are read from the map. Source times for speeds other than 1 lie on a
 * grid of 2,400,000 ticks a second. The difference between a given source duration and the nominal
 * one is the remainder, which has to survive splitting and retiming.
 */
#include <cmath>
#include <limits>

#include "DocumentTestSupport.h"
#include "Engine/Document/SpeedMap.h"

namespace tamrin {
namespace {

using platform::CMTime;
using test::json;
using test::seconds;
using test::t;
using test::ticks;

using Track = KeyframeTrack<double>;
Keyframe<double> key(CMTime time, double rate, KeyframeEasing e = KeyframeEasing::linear) {
  return {time, rate, e};
}

// Sets the fields directly because the SpeedSpec constructor would replace a bad rate, and the
// tests need specs that are invalid.
SpeedSpec ramp(std::vector<Keyframe<double>> keys, double rate = 1) {
  SpeedSpec s;
  s.rate = rate;
  s.keyframes = Track(std::move(keys));
  return s;
}

// Also avoids the constructor, so constant(7) really holds 7.
SpeedSpec constant(double rate) {
  SpeedSpec s;
  s.rate = rate;
  return s;
}

// Gives the reason a map cannot be built. If it is built after all, the test is marked as failed
// and the value returned at the end only satisfies the return type.
SpeedMapError::Case failure(const CMTime& d, const SpeedSpec& s, std::optional<CMTime> o = {}) {
  try {
    SpeedMap map(d, s, o);
  } catch (const SpeedMapError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "map was built";
  return SpeedMapError::Case::unsupportedRamp;
}

std::string rampText(int count, bool ordered = true) {
  nlohmann::json keys = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    // Unordered means descending: a count of 3 gives the times 2, 1, 0.
    const int at = ordered ? i : count - 1 - i;
    keys.push_back({{"time", {{"value", at}, {"timescale", 1}}}, {"value", 1}, {"easing", "linear"}});
  }
  return nlohmann::json{{"rate", 1}, {"keyframes", {{"keyframes", keys}}}}.dump();
}

TEST(SpeedSpec, NormalisingConstructionAndDerivedValues) {
  // A rate outside 0.25...4 or not finite becomes 1; it is not clamped to the nearest limit.
  EXPECT_TRUE(SpeedSpec(0.1).isIdentity());
  EXPECT_EQ(SpeedSpec(4).rate, 4);
  EXPECT_EQ(SpeedSpec(std::nan("")).rate, 1);
  EXPECT_EQ(SpeedSpec(0.25).rate, 0.25);
  // An empty track is dropped on construction, so hasRamp never has to deal with a ramp without
  // keys.
  const SpeedSpec emptyRamp(2, Track());
  EXPECT_FALSE(emptyRamp.keyframes.has_value());
  EXPECT_FALSE(emptyRamp.hasRamp());
  EXPECT_FALSE(emptyRamp.isIdentity());
  // A single key survives construction although it is no valid ramp. hasRamp says only that keys
  // exist, and a ramp is no identity even at rate 1.
  const SpeedSpec oneKey(1, Track({key(seconds(0), 1)}));
  EXPECT_TRUE(oneKey.hasRamp());
  EXPECT_FALSE(oneKey.isIdentity());
  EXPECT_FALSE(SpeedSpec::rampTrackIsValid(oneKey.keyframes->keyframes()));
}

TEST(SpeedSpec, ReadsStrictlyWithExactDiagnostics) {
  struct Case {
    std::string json;
    std::string error;  // "" reads
  };
  const std::string keyAt0 = R"({"time": {"value": 0, "timescale": 1}, "value": 1, "easing": "linear"})";
  const std::string keyAt1 = R"({"time": {"value": 1, "timescale": 1}, "value": 2, "easing": "easeIn"})";
  const std::string ramp01 = R"({"rate": 1, "keyframes": {"keyframes": [)" + keyAt0 + "," + keyAt1 + "]}}";
  const std::string invalidRamp = "Speed ramp requires 2...256 unique, ordered, finite keyframes in 0.25...4";
  // Descending times get the message about order, while equal times get the general one. 1/2 and
  // 300/600 are the same instant and count as equal. An empty key list or a null reads as no ramp,
  // but a keyframes object without its inner list is an error. 256 keys are accepted and 257 are
  // refused.
  const Case cases[] = {
      {R"({"rate": 1.5})", ""},
      {R"({"rate": 1.5, "keyframes": null})", ""},
      {R"({"rate": 1.5, "keyframes": {"keyframes": []}})", ""},
      {ramp01, ""},
      {R"({"rate": 0.2})", "Speed rate must be finite and within 0.25...4"},
      {R"({"rate": 4.01})", "Speed rate must be finite and within 0.25...4"},
      {R"({})", "No value associated with key \"rate\""},
      {R"({"rate": 1, "keyframes": {}})", "No value associated with key \"keyframes\""},
      {R"({"rate": 1, "keyframes": {"keyframes": [)" + keyAt1 + "," + keyAt0 + "]}}",
       "Speed ramp keyframes must be strictly ordered"},
      {R"({"rate": 1, "keyframes": {"keyframes": [)" + keyAt0 + "," + keyAt0 + "]}}", invalidRamp},
      {R"({"rate": 1, "keyframes": {"keyframes": [{"time": {"value": 1, "timescale": 2}, "value": 1, "easing": "linear"},
                                                 {"time": {"value": 300, "timescale": 600}, "value": 1, "easing": "linear"}]}})",
       invalidRamp},
      {R"({"rate": 1, "keyframes": {"keyframes": [)" + keyAt0 + "]}}", invalidRamp},
      {rampText(256), ""},
      {rampText(257), "Speed ramp exceeds the 256-keyframe resource limit"},
      {rampText(3, false), "Speed ramp keyframes must be strictly ordered"},
      {R"({"rate": 1, "keyframes": {"keyframes": [{"time": {"value": 0, "timescale": 1}, "value": 5, "easing": "linear"}, )" + keyAt1 + "]}}",
       "Speed ramp rate must be finite and within 0.25...4"},
      {R"({"rate": 1, "keyframes": {"keyframes": [{"time": {"value": 0, "timescale": 0}, "value": 1, "easing": "linear"}, )" + keyAt1 + "]}}",
       "Speed ramp keyframe time must be a finite rational time"},
      {R"({"rate": 1, "keyframes": {"keyframes": [{"time": {"value": 0, "timescale": 1}, "value": 1}, )" + keyAt1 + "]}}",
       "No value associated with key \"easing\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::codingFailure([&] { speedSpecFromJson(nlohmann::json::parse(c.json)); }), c.error)
        << c.json.substr(0, 160);
  }
  EXPECT_EQ(speedSpecFromJson(json(R"({"rate": 1.5})")).rate, 1.5);
  EXPECT_FALSE(speedSpecFromJson(json(R"({"rate": 1.5, "keyframes": {"keyframes": []}})")).keyframes);
}

TEST(SpeedSpec, WritesOnlyValidSpeedsAndRoundTrips) {
  EXPECT_EQ(toJson(constant(1)), json(R"({"rate": 1.0})"));
  // Writing checks too, so a speed the reader would refuse never gets into a document.
  EXPECT_EQ(test::codingFailure([] { toJson(constant(7)); }), "Invalid speed rate or ramp keyframes");
  EXPECT_EQ(test::codingFailure([] { toJson(ramp({key(seconds(0), 1)})); }),
            "Invalid speed rate or ramp keyframes");
  const SpeedSpec written = ramp({key(seconds(0), 1, KeyframeEasing::easeInOut), key(t(600, 600), 2)});
  EXPECT_EQ(speedSpecFromJson(toJson(written)), written);
}

TEST(SpeedMap, IdentityMapsKeepTheGivenDuration) {
  const SpeedMap map(t(1200, 600), constant(1), std::nullopt);
  EXPECT_TRUE(map.isIdentity());
  EXPECT_TRUE(map.isSemanticIdentity());
  ASSERT_EQ(map.segments().size(), 1u);
  // The identity keeps the clip's own 1200/600 and is not moved to the grid.
  test::expectTime(map.sourceDuration(), 1200, 600);
  EXPECT_EQ(map.remainderTicks(), 0);
  EXPECT_EQ(map.segments()[0].effectiveRate, 1);

  // A clip of zero length is allowed only at rate 1; with rate 2 it is refused in the next test.
  // It has no segments, and any offset maps to zero.
  const SpeedMap empty(seconds(0), constant(1), std::nullopt);
  EXPECT_TRUE(empty.segments().empty());
  EXPECT_EQ(empty.sourceOffset(seconds(5)), platform::kCMTimeZero);
  EXPECT_EQ(empty.effectiveRate(), 1);
}

TEST(SpeedMap, ConstructionFailsWithTheFirstFailedCheck) {
  using C = SpeedMapError::Case;
  // The keys are fine but the base rate of 4.5 is not. The rate is checked even though the ramp is
  // what drives the speed.
  const SpeedSpec validRamp = ramp({key(seconds(0), 1), key(seconds(1), 2)}, 4.5);
  EXPECT_EQ(failure(seconds(1), validRamp), C::invalidRate);
  EXPECT_EQ(failure(seconds(0), constant(2)), C::invalidTimelineDuration);
  EXPECT_EQ(failure(seconds(-1), constant(1)), C::invalidTimelineDuration);
  EXPECT_EQ(failure(platform::kCMTimeInvalid, constant(1)), C::invalidTimelineDuration);
  // At rate 1 an override is refused even when it equals the clip duration.
  EXPECT_EQ(failure(seconds(1), constant(1), seconds(1)), C::identitySourceDurationOverride);
  // The nominal source is 4,800,000 ticks and a constant rate allows one tick either way, so two
  // are too many. 1/7 s below fails for another reason: it is 342,857.14 ticks, not a whole
  // number.
  EXPECT_EQ(failure(seconds(1), constant(2), ticks(4'800'002)), C::invalidSourceDurationOverride);
  EXPECT_EQ(failure(seconds(1), constant(2), t(1, 7)), C::invalidSourceDurationOverride);
  EXPECT_EQ(failure(seconds(1), ramp({key(seconds(0), 1)})), C::invalidRampKeyframes);
  // On the grid (800,000 ticks) yet 4,000,000 ticks from the nominal duration.
  EXPECT_EQ(failure(seconds(1), constant(2), t(1, 3)), C::invalidSourceDurationOverride);
}

TEST(SpeedMap, ConstantRatesLieOnTheGrid) {
  const SpeedMap map(seconds(1), constant(2), std::nullopt);
  test::expectTime(map.sourceDuration(), 4'800'000, 2'400'000);
  test::expectTime(map.nominalSourceDuration(), 4'800'000, 2'400'000);
  EXPECT_EQ(map.remainderTicks(), 0);
  ASSERT_EQ(map.segments().size(), 1u);
  EXPECT_EQ(map.segments()[0].effectiveRate, 2);

  EXPECT_EQ(SpeedMap(seconds(1), constant(2), ticks(4'800'001)).remainderTicks(), 1);
  // 1200/600 is 2 s or 4,800,000 ticks, so the timescale of an override does not matter as long as
  // it falls on the grid.
  EXPECT_EQ(SpeedMap(seconds(1), constant(2), t(1200, 600)).remainderTicks(), 0);

  // One extra tick lifts the effective rate just above 4. reportedRate stays at 4, so the rate
  // shown does not leave the allowed range.
  const SpeedMap fast(seconds(1), constant(4), ticks(9'600'001));
  EXPECT_GT(fast.effectiveRate(), 4);
  EXPECT_DOUBLE_EQ(fast.effectiveRate(), 9'600'001.0 / 2'400'000);
  EXPECT_EQ(fast.reportedRate(), 4);
}

TEST(SpeedMap, MapsBothWaysClampedAndUnbounded) {
  const SpeedMap map(seconds(1), constant(2), std::nullopt);
  // The plain mappings clamp to the clip, the unbounded ones run on at the same rate: -1 s gives
  // -2 s of source and 3 s gives 6 s, or 14,400,000 ticks.
  EXPECT_EQ(map.timelineOffset(seconds(-1)), platform::kCMTimeZero);
  test::expectTime(map.timelineOffset(seconds(9)), 1, 1);
  test::expectTime(map.sourceOffsetUnbounded(seconds(-1)), -4'800'000, 2'400'000);
  test::expectTime(map.sourceOffsetUnbounded(seconds(3)), 14'400'000, 2'400'000);
  EXPECT_EQ(map.sourceOffset(t(1, 2)), seconds(1));
  EXPECT_EQ(map.timelineOffset(seconds(1)), t(1, 2));
}

TEST(SpeedMap, GridHelpers) {
  test::expectTime(*SpeedMap::gridTime(0.5), 1'200'000, 2'400'000);
  EXPECT_EQ(SpeedMap::gridTime(std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(SpeedMap::gridTime(std::nan("")), std::nullopt);
  // Finite, but far too large for a 64-bit tick count.
  EXPECT_EQ(SpeedMap::gridTime(1e300), std::nullopt);
  EXPECT_FALSE(SpeedMap::isValidSourceDurationOverride(seconds(0)));
  EXPECT_FALSE(SpeedMap::isValidSourceDurationOverride(seconds(-1)));
  EXPECT_FALSE(SpeedMap::isValidSourceDurationOverride(platform::kCMTimeInvalid));
  EXPECT_FALSE(SpeedMap::isValidSourceDurationOverride(t(1, 7)));
  EXPECT_TRUE(SpeedMap::isValidSourceDurationOverride(t(1, 2400)));
  // 1/3 s is exactly 800,000 ticks: on the grid.
  EXPECT_TRUE(SpeedMap::isValidSourceDurationOverride(t(1, 3)));
  // 1001/30000 s is exactly 80,080 ticks.
  EXPECT_TRUE(SpeedMap::isValidSourceDurationOverride(t(1001, 30000)));
}

TEST(SpeedMap, HugeStoredValuesFailInsteadOfOverflowing) {
  constexpr auto big = std::numeric_limits<std::int64_t>::max();
  // The duration fits in 64 bits as seconds, but its tick count does not. Each of these cases has
  // to end in an error kind and not in a wrapped number.
  EXPECT_EQ(failure(t(big, 1), constant(2)), SpeedMapError::Case::invalidSourceDurationOverride);
  EXPECT_EQ(failure(t(big, 1), constant(0.5), t(big, 1)),
            SpeedMapError::Case::invalidSourceDurationOverride);
  EXPECT_EQ(failure(t(big, 1), ramp({key(seconds(0), 1), key(seconds(1), 2)})),
            SpeedMapError::Case::invalidRampKeyframes);
  // A stored key at the far end of the integer range reads, yet cannot be integrated onto the grid.
  const auto far = speedSpecFromJson(json(R"({"rate": 1, "keyframes": {"keyframes": [
      {"time": {"value": 0, "timescale": 1}, "value": 1, "easing": "linear"},
      {"time": {"value": 9223372036854775807, "timescale": 1}, "value": 4, "easing": "easeIn"}]}})"));
  EXPECT_EQ(failure(t(big, 1), far), SpeedMapError::Case::invalidRampKeyframes);
  // Within 2 s the rate hardly moves from 1 on its way to a key that far off, so a single segment
  // is enough.
  EXPECT_EQ(SpeedMap(seconds(2), far, std::nullopt).segments().size(), 1u);
  EXPECT_EQ(SpeedMap::nominalSourceDuration(t(big, 1), 4), std::nullopt);
}

TEST(SpeedRamp, IntegratesTheRateCurveExactly) {
  const std::vector<Keyframe<double>> linear{key(seconds(0), 1), key(seconds(2), 3)};
  // The rate rises from 1 to 3, averaging 2 over 2 s, which gives 4 s of source. Up to 1 s the
  // average is 1.5. Past the last key the rate stays 3, so 3 s give 4 + 3 = 7.
  EXPECT_DOUBLE_EQ(*SpeedMap::integratedSourceSeconds(0, 2, linear), 4);
  EXPECT_DOUBLE_EQ(*SpeedMap::integratedSourceSeconds(0, 1, linear), 1.5);
  EXPECT_DOUBLE_EQ(*SpeedMap::integratedSourceSeconds(0, 3, linear), 7);
  // The easing of the starting key shapes the interval. Ease-in is quadratic and integrates to
  // 1/3, hence 2 for the base rate plus 2 * 2 / 3.
  const std::vector<Keyframe<double>> eased{key(seconds(0), 1, KeyframeEasing::easeIn), key(seconds(2), 3)};
  EXPECT_DOUBLE_EQ(*SpeedMap::integratedSourceSeconds(0, 2, eased), 2 + 2 * 2 * (1.0 / 3));
  const std::vector<Keyframe<double>> late{key(seconds(1), 3), key(seconds(2), 1)};
  // Before the first key its rate of 3 applies.
  EXPECT_DOUBLE_EQ(*SpeedMap::integratedSourceSeconds(0, 1, late), 3);
  // A reversed interval has no answer, while one of zero length has the answer 0.
  EXPECT_EQ(SpeedMap::integratedSourceSeconds(2, 1, linear), std::nullopt);
  EXPECT_EQ(SpeedMap::integratedSourceSeconds(1, 1, linear), 0);
  EXPECT_EQ(SpeedMap::integratedSourceSeconds(0, INFINITY, linear), std::nullopt);
  EXPECT_EQ(SpeedMap::integratedSourceSeconds(0, 1, {}), std::nullopt);
}

// The invariants every ramp map keeps: contiguous segments on the grid, from zero to D and S.
void expectTiles(const SpeedMap& map) {
  const auto& segs = map.segments();
  ASSERT_FALSE(segs.empty());
  // Running ends of the previous segment; each segment has to start exactly there, so a gap or an
  // overlap of one tick fails.
  CMTime tl = platform::kCMTimeZero;
  CMTime src = platform::kCMTimeZero;
  for (const auto& s : segs) {
    EXPECT_EQ(s.timelineRange.start, tl);
    EXPECT_EQ(s.sourceRange.start, src);
    EXPECT_GT(s.effectiveRate, 0);
    tl = s.timelineRange.end();
    src = s.sourceRange.end();
    // Comparing addresses singles out the last segment. Its end is the clip duration as given,
    // which may lie off the grid.
    if (&s != &segs.back()) {
      EXPECT_EQ(SpeedMap::quantized(tl), tl);
      EXPECT_EQ(SpeedMap::quantized(src), src);
    }
    EXPECT_EQ(map.sourceOffset(s.timelineRange.start), s.sourceRange.start);
    EXPECT_EQ(map.timelineOffset(s.sourceRange.start), s.timelineRange.start);
    // Inside a segment the two mappings invert each other to within grid rounding.
    const CMTime inside = platform::CMTimeAdd(s.timelineRange.start,
                                              platform::CMTimeMultiplyByFloat64(s.timelineRange.duration, 0.5));
    const CMTime back = map.timelineOffset(map.sourceOffset(inside));
    EXPECT_NEAR(back.seconds(), inside.seconds(), 2.0 / 2'400'000 / s.effectiveRate + 1e-12);
  }
  EXPECT_EQ(tl, map.timelineDuration());
  EXPECT_EQ(src, map.sourceDuration());
  EXPECT_EQ(map.sourceOffset(map.timelineDuration()), map.sourceDuration());
  EXPECT_EQ(map.timelineOffset(map.sourceDuration()), map.timelineDuration());
  // Past both ends the first and last segment rates extend the line (scaled at the platform's
  // 1/65,536 s precision for a whole-second offset).
  const CMTime before = map.sourceOffsetUnbounded(test::seconds(-1));
  EXPECT_NEAR(before.seconds(), -segs.front().effectiveRate, 1.0 / 65536);
  const CMTime after = map.timelineOffsetUnbounded(platform::CMTimeAdd(map.sourceDuration(), test::seconds(1)));
  EXPECT_NEAR(after.seconds(), map.timelineDuration().seconds() + 1 / segs.back().effectiveRate, 1.0 / 65536);
}

TEST(SpeedRamp, SegmentsTileTheClipExactly) {
  const SpeedMap map(seconds(2), ramp({key(seconds(0), 1), key(seconds(2), 3)}), std::nullopt);
  // The integral over the clip is 4 s, which is 9,600,000 ticks.
  test::expectTime(map.sourceDuration(), 9'600'000, 2'400'000);
  EXPECT_TRUE(map.isRamp());
  expectTiles(map);

  const SpeedSpec curved = ramp({key(seconds(0), 0.25, KeyframeEasing::easeInOut), key(seconds(1), 4)});
  const SpeedMap steep(seconds(1), curved, std::nullopt);
  expectTiles(steep);
  ASSERT_GT(steep.segments().size(), 2u);
  // The curve climbs all the way, so each segment must be faster than the one before. Each cut
  // must also sit at the rounded integral from 0, which keeps rounding errors from adding up along
  // the clip.
  for (std::size_t i = 1; i < steep.segments().size(); ++i) {
    EXPECT_GT(steep.segments()[i].effectiveRate, steep.segments()[i - 1].effectiveRate);
    const CMTime start = steep.segments()[i].timelineRange.start;
    const double integral = *SpeedMap::integratedSourceSeconds(0, start.seconds(), curved.keyframes->keyframes());
    EXPECT_EQ(steep.segments()[i].sourceRange.start.value, std::llround(integral * 2'400'000));
  }
  // A ramp tolerates a larger remainder than a constant rate: 500 ticks are accepted here and 998
  // further down, but 999 are refused.
  const SpeedMap withRemainder(seconds(1), curved, ticks(steep.sourceDuration().value + 500));
  expectTiles(withRemainder);
  EXPECT_GE(withRemainder.segments().size(), steep.segments().size());
  EXPECT_EQ(failure(seconds(1), curved, ticks(steep.sourceDuration().value + 999)),
            SpeedMapError::Case::invalidSourceDurationOverride);

  const SpeedMap flat(seconds(1), ramp({key(seconds(0), 2), key(seconds(1), 2)}), std::nullopt);
  ASSERT_EQ(flat.segments().size(), 1u);
  EXPECT_EQ(flat.segments()[0].effectiveRate, 2);
  // The clip ends before the first key at 3 s, so the rate of that key covers all of it.
  const SpeedMap beyond(seconds(2), ramp({key(seconds(3), 0.5), key(seconds(4), 2)}), std::nullopt);
  ASSERT_EQ(beyond.segments().size(), 1u);
  EXPECT_EQ(beyond.segments()[0].effectiveRate, 0.5);
  // A clip duration off the grid still ends exactly at the given duration.
  expectTiles(SpeedMap(t(1001, 30000), curved, std::nullopt));
}

TEST(SpeedRamp, ManyKeysCutWhereTheDirectIntegralSays) {
  // Forty key intervals of mixed easings: every cut's source point is the integral from 0, bit for bit.
  std::vector<Keyframe<double>> keys;
  const KeyframeEasing easings[] = {KeyframeEasing::linear, KeyframeEasing::easeIn, KeyframeEasing::easeInOut};
  // Keys sit 1/20 s apart up to 2 s. i * 7 % 11 differs between neighbours, so the rate jumps up
  // and down within 0.5...3: i = 1 gives 2.25 and i = 2 gives 1.25.
  for (int i = 0; i <= 40; ++i) keys.push_back(key(t(i, 20), 0.5 + (i * 7 % 11) * 0.25, easings[i % 3]));
  const SpeedSpec many = ramp(keys);
  const SpeedMap map(seconds(2), many, std::nullopt);
  expectTiles(map);
  // More segments than the 40 key intervals means that cuts are also made inside intervals.
  ASSERT_GT(map.segments().size(), 40u);
  for (std::size_t i = 1; i < map.segments().size(); ++i) {
    const CMTime start = map.segments()[i].timelineRange.start;
    const double integral = *SpeedMap::integratedSourceSeconds(0, start.seconds(), many.keyframes->keyframes());
    EXPECT_EQ(map.segments()[i].sourceRange.start.value, std::llround(integral * 2'400'000)) << i;
  }
}

TEST(SpeedPartition, ConstantRatesSplitTheRemainder) {
  struct Case {
    std::int64_t source, left, right;
  };
  // The cut at 0.5 s gives the left part its nominal 2,400,000 ticks, and the right part takes
  // what is left, including the odd tick. Both parts always add up to the source duration.
  for (const auto& c : {Case{4'800'001, 2'400'000, 2'400'001}, Case{4'799'999, 2'400'000, 2'399'999},
                        Case{4'800'000, 2'400'000, 2'400'000}}) {
    const SpeedMap map(seconds(1), constant(2), ticks(c.source));
    const auto parts = map.partitioned(t(1, 2));
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->first.value, c.left);
    EXPECT_EQ(parts->second.value, c.right);
  }
  const SpeedMap map(seconds(1), constant(2), std::nullopt);
  // A cut outside the clip is clamped to its ends, so one part is zero and the other is the whole
  // source.
  EXPECT_EQ(map.partitioned(seconds(-1))->first, platform::kCMTimeZero);
  EXPECT_EQ(map.partitioned(seconds(0))->second, map.sourceDuration());
  EXPECT_EQ(map.partitioned(seconds(1))->first, map.sourceDuration());

  const SpeedMap identity(t(1200, 600), constant(1), std::nullopt);
  const auto halves = identity.partitioned(t(300, 600));
  test::expectTime(halves->first, 300, 600);
  test::expectTime(halves->second, 900, 600);
}

TEST(SpeedPartition, RampPartsRebuildAndConsumeTheWholeSource) {
  const SpeedSpec curved = ramp({key(seconds(0), 0.5, KeyframeEasing::easeOut), key(seconds(1), 3),
                                 key(seconds(2), 1)});
  const SpeedMap map(seconds(2), curved, std::nullopt);
  const SpeedMap withRemainder(seconds(2), curved, ticks(map.sourceDuration().value - 700));
  for (const SpeedMap* m : {&map, &withRemainder}) {
    int present = 0;
    for (int i = 1; i < 40; ++i) {
      const CMTime cut = t(i, 20);
      const auto parts = m->partitioned(cut);
      // Some cuts have no valid partition. They are skipped here, and the count after the loop
      // keeps the test from passing with too few cuts tried.
      if (!parts) continue;
      ++present;
      EXPECT_EQ(platform::CMTimeAdd(parts->first, parts->second), m->sourceDuration());
      // The right part plays the same curve with its keys moved back by the cut.
      const auto right = SpeedSpec(curved.rate, curved.keyframes).rebasedPreservingAllKeys(cut);
      // Each part has to be accepted as the source duration of its own half; otherwise splitting a
      // clip would produce one that cannot be mapped.
      EXPECT_NO_THROW(SpeedMap(cut, curved, parts->first));
      EXPECT_NO_THROW(SpeedMap(platform::CMTimeSubtract(seconds(2), cut), *right, parts->second));
    }
    EXPECT_GT(present, 30);
  }
}

TEST(SpeedPartition, RetimingCarriesTheRemainder) {
  // The last argument is the remainder to carry over: 4,800,000 + 1. Two ticks are past the limit
  // for a constant rate, and a rate of 5 is out of range.
  test::expectTime(*SpeedMap::sourceDuration(seconds(1), 2, 1), 4'800'001, 2'400'000);
  EXPECT_EQ(SpeedMap::sourceDuration(seconds(1), 2, 2), std::nullopt);
  EXPECT_EQ(SpeedMap::sourceDuration(seconds(1), 5, 0), std::nullopt);

  const SpeedSpec r = ramp({key(seconds(0), 1), key(seconds(2), 3)});
  // 9,600,000 nominal ticks plus 998.
  test::expectTime(*SpeedMap::rampSourceDuration(seconds(2), r, 998), 9'600'998, 2'400'000);
  EXPECT_EQ(SpeedMap::rampSourceDuration(seconds(2), r, 999), std::nullopt);
  EXPECT_EQ(SpeedMap::rampSourceDuration(seconds(2), constant(2), 0), std::nullopt);
  EXPECT_EQ(SpeedMap::rampSourceDuration(seconds(2), ramp({key(seconds(0), 1)}), 0), std::nullopt);
}

TEST(SpeedPartition, RebasingShiftsEveryKey) {
  const SpeedSpec r = ramp({key(seconds(0), 1), key(seconds(1), 2, KeyframeEasing::easeIn),
                            key(seconds(2), 3)}, 9);
  const auto rebased = r.rebasedPreservingAllKeys(t(1, 2));
  ASSERT_TRUE(rebased);
  // With a ramp, the invalid base rate of 9 comes back as 1. Without one, the rate of 7 below is
  // passed on untouched.
  EXPECT_EQ(rebased->rate, 1);
  std::vector<double> at;
  for (const auto& k : rebased->keyframes->keyframes()) at.push_back(k.time.cmTime().seconds());
  EXPECT_EQ(at, (std::vector<double>{-0.5, 0.5, 1.5}));
  EXPECT_EQ(rebased->keyframes->keyframes()[1].easing, KeyframeEasing::easeIn);
  EXPECT_EQ(constant(7).rebasedPreservingAllKeys(t(1, 2))->rate, 7);

  const SpeedSpec two = ramp({key(seconds(0), 1), key(seconds(2), 2)});
  const SpeedMap map(seconds(2), two, std::nullopt);
  ASSERT_TRUE(map.partitioned(seconds(1)));
  // The key that lands at -1 s is before the clip but must stay: between it and the key at 1 s the
  // rate at the cut is 1.5, and dropping it would start the right half at 2.
  const auto right = two.rebasedPreservingAllKeys(seconds(1));
  EXPECT_EQ(right->keyframes->keyframes()[0].time, CodableCMTime(-1, 1));
  EXPECT_EQ(right->keyframes->keyframes()[1].time, CodableCMTime(1, 1));
}

}  // namespace
}  // namespace tamrin
