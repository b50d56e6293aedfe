/*
 * These tests pin down how the document layer stores times, geometry, easing curves and keyframe
 * tracks, and what it does with damaged JSON. Times come first because the later tests rest on
 * them: keys are ordered and matched by instant, so 1/2 and 300/600 name the same moment. Easing
 * feeds interpolation, and a track uses both when it samples between two keys. Strictness differs
 * by type: times fall back to zero, sizes and transforms throw, and a track drops a key that
 * cannot be read. Equality ignores the timescale, so tests that care about the stored form check
 * the timescale separately.
 */
#include <cmath>
#include <limits>

#include "DocumentTestSupport.h"
#include "Engine/Document/CodableCMTime.h"
#include "Engine/Document/CodableGeometry.h"
#include "Engine/Document/KeyframeTrack.h"

namespace tamrin {
namespace {

using test::json;
using test::t;

TEST(CodableCMTime, ConvertsFromPlatformTimesCollapsingNonFiniteToZero) {
  for (const auto& special : {platform::kCMTimeInvalid, platform::kCMTimeIndefinite,
                              platform::kCMTimePositiveInfinity, platform::kCMTimeNegativeInfinity}) {
    const CodableCMTime c(special);
    // Invalid, indefinite and infinite times have no finite instant to store, so they become zero
    // at the default timescale of 600.
    EXPECT_EQ(c.value, 0);
    EXPECT_EQ(c.timescale, 600);
  }
  const CodableCMTime ntsc(platform::CMTimeMakeWithEpoch(1001, 30000, 3));
  EXPECT_EQ(ntsc.value, 1001);
  EXPECT_EQ(ntsc.timescale, 30000);
  // The epoch of 3 given above is lost: a converted time keeps its value and timescale, and comes
  // back with epoch 0.
  EXPECT_EQ(ntsc.cmTime().epoch, 0);

  // A zero timescale resets the whole pair, not just the timescale. Keeping the 7 would turn an
  // unusable time into 7/600 of a second.
  EXPECT_EQ(CodableCMTime(7, 0).timescale, 600);
  EXPECT_EQ(CodableCMTime(7, 0).value, 0);
  EXPECT_EQ(CodableCMTime(7, 24).value, 7);
}

TEST(CodableCMTime, ComparesByInstant) {
  EXPECT_EQ(CodableCMTime(1, 2), CodableCMTime(15, 30));
  EXPECT_EQ(CodableCMTime(1, 2), CodableCMTime(300, 600));
  // A single tick at 600 per second is enough to make two times differ; the comparison has no
  // tolerance.
  EXPECT_NE(CodableCMTime(1, 2), CodableCMTime(301, 600));
  EXPECT_EQ(CodableCMTimeRange({0, 1}, {1, 2}), CodableCMTimeRange({0, 600}, {300, 600}));
}

TEST(CodableCMTime, ReadingNeverFailsAndChecksEveryNumber) {
  struct Case {
    const char* json;
    std::int64_t value;
    std::int32_t timescale;
  };
  // An unusable value and an unusable timescale have different effects. A bad or missing value
  // becomes 0 and leaves the timescale alone, so {"timescale": 30} reads as 0/30. A bad or missing
  // timescale discards the value as well, so {"value": 5} reads as 0/600. A float is accepted when
  // it is whole: 4.0 reads as 4, while 1.5 does not.
  const Case cases[] = {
      {R"({"timescale": 30})", 0, 30},
      {R"({"value": 5})", 0, 600},
      {R"({"value": 5, "timescale": 0})", 0, 600},
      {R"({"value": 1, "timescale": 2})", 1, 2},
      {R"({"value": 4.0, "timescale": 2})", 4, 2},
      {R"("1/2")", 0, 600},
      {R"(12)", 0, 600},
      {R"(null)", 0, 600},
      // Numbers that do not fit their integer types never reach arithmetic.
      {R"({"value": 1.5, "timescale": 2})", 0, 2},
      {R"({"value": 1e300, "timescale": 2})", 0, 2},
      {R"({"value": 9223372036854775808, "timescale": 2})", 0, 2},
      {R"({"value": 1, "timescale": 2147483648})", 0, 600},
      {R"({"value": 1, "timescale": 30.5})", 0, 600},
      {R"({"value": 5, "timescale": -600})", 0, 600},
  };
  for (const auto& c : cases) {
    const CodableCMTime read = codableCMTimeFromJson(json(c.json));
    EXPECT_EQ(read.value, c.value) << c.json;
    EXPECT_EQ(read.timescale, c.timescale) << c.json;
  }
  EXPECT_EQ(toJson(CodableCMTime(1, 30)), json(R"({"value": 1, "timescale": 30})"));
}

TEST(CodableCMTime, RangesReadEachMemberOnItsOwn) {
  // Input that is not an object gives a range at timescale 1, while an empty object gives 600 for
  // each missing member. Comparing the ranges would hide this, because 0/1 and 0/600 are equal.
  const auto nonObject = codableCMTimeRangeFromJson(json("[1]"));
  EXPECT_EQ(nonObject.start.timescale, 1);
  EXPECT_EQ(nonObject.duration.timescale, 1);
  const auto empty = codableCMTimeRangeFromJson(json("{}"));
  EXPECT_EQ(empty.start.timescale, 600);
  EXPECT_EQ(empty.duration.timescale, 600);
  const auto onlyStart = codableCMTimeRangeFromJson(json(R"({"start": {"value": 3, "timescale": 4}})"));
  EXPECT_EQ(onlyStart.start.value, 3);
  EXPECT_EQ(onlyStart.duration.timescale, 600);
  const auto negative = codableCMTimeRangeFromJson(
      json(R"({"start": {"value": 1, "timescale": 1}, "duration": {"value": -1, "timescale": 1}})"));
  // A negative duration passes through the reader unchanged, so code that needs a forward range
  // has to check for itself.
  EXPECT_EQ(negative.duration.value, -1);
}

TEST(CodableGeometry, SizesAndTransformsAreReadStrictly) {
  EXPECT_TRUE(CodableCGSize(0, 5).isDegenerate());
  EXPECT_TRUE(CodableCGSize(5, -1).isDegenerate());
  EXPECT_TRUE(CodableCGSize(std::nan(""), 5).isDegenerate());
  EXPECT_FALSE(CodableCGSize(1, 1).isDegenerate());
  // The identity test is exact: a scale that is off by one part in ten million still counts as a
  // transform.
  EXPECT_FALSE(CodableCGAffineTransform(1.0000001, 0, 0, 1, 0, 0).isIdentity());
  EXPECT_TRUE(CodableCGAffineTransform().isIdentity());

  // Unlike times, a size has no fallback: a missing member throws and the message names the key.
  EXPECT_EQ(test::codingFailure([] { codableCGSizeFromJson(json(R"({"width": 3})")); }),
            "No value associated with key \"height\"");
  EXPECT_NE(test::codingFailure([] {
              codableCGAffineTransformFromJson(json(R"({"a":1,"b":0,"c":0,"d":1,"tx":0})"));
            }),
            "");
  // Reading strictly is about presence and not about sense. A degenerate size is returned as
  // stored, so callers must ask isDegenerate() themselves.
  const auto size = codableCGSizeFromJson(json(R"({"width": -3, "height": 0})"));
  EXPECT_EQ(size, CodableCGSize(-3, 0));
  EXPECT_EQ(codableCGAffineTransformFromJson(toJson(CodableCGAffineTransform(1, 2, 3, 4, 5, 6))),
            CodableCGAffineTransform(1, 2, 3, 4, 5, 6));
}

TEST(KeyframeEasing, CurvesAndIntegralsFollowTheirClosedForms) {
  struct Case {
    KeyframeEasing easing;
    double half;
    double wholeIntegral;
  };
  // With t from 0 to 1, easeIn is t², so half way gives 0.25 and the area is 1/3. easeOut is its
  // mirror, 1 − (1 − t)², giving 0.75 and 2/3. The two symmetric curves pass through 0.5 and cover
  // half the unit square.
  const Case cases[] = {{KeyframeEasing::linear, 0.5, 0.5},
                        {KeyframeEasing::easeIn, 0.25, 1.0 / 3},
                        {KeyframeEasing::easeOut, 0.75, 2.0 / 3},
                        {KeyframeEasing::easeInOut, 0.5, 0.5}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(apply(c.easing, 0.5), c.half);
    EXPECT_EQ(apply(c.easing, -0.3), 0.0);
    EXPECT_EQ(apply(c.easing, 1.7), 1.0);
    // Progress is clamped to 0..1, and NaN lands on the end of the curve so that it cannot spread
    // into sampled values.
    EXPECT_EQ(apply(c.easing, std::nan("")), 1.0);
    EXPECT_DOUBLE_EQ(integral(c.easing, 1), c.wholeIntegral);
    EXPECT_EQ(integral(c.easing, -1), 0.0);
    // The integral stops growing at 1, so progress beyond the segment adds no further area.
    EXPECT_EQ(integral(c.easing, 5), integral(c.easing, 1));
  }
  // The first half of easeInOut is 2t², so 0.25 gives 0.125 and the area up to 0.5 is 2/3 × 1/8 =
  // 1/12. The second half mirrors it: 1 − 2 × 0.25² = 0.875.
  EXPECT_EQ(apply(KeyframeEasing::easeInOut, 0.25), 0.125);
  EXPECT_EQ(apply(KeyframeEasing::easeInOut, 0.75), 0.875);
  EXPECT_DOUBLE_EQ(integral(KeyframeEasing::easeInOut, 0.5), 1.0 / 12);
  // Raw names are case-sensitive, which is why "EASEIN" reads as linear in the keyframe test
  // below.
  EXPECT_EQ(keyframeEasingFromRaw("EaseIn"), std::nullopt);
  EXPECT_EQ(displayName(KeyframeEasing::easeInOut), "Ease In-Out");

  EXPECT_EQ(Lerp<double>::lerp(2, 4, 0.5), 3);
  EXPECT_EQ(Lerp<double>::lerp(2, 4, 1.5), 4);
  EXPECT_EQ(Lerp<double>::lerp(2, 4, -1), 2);
  EXPECT_EQ(Lerp<double>::lerp(2, 4, std::nan("")), 4);
}

TEST(Keyframe, ReadsLenientlyExceptForItsValue) {
  const auto k = keyframeFromJson<double>(json(R"({"time": {"value": 3, "timescale": 2}, "value": 1.5})"));
  EXPECT_EQ(k, Keyframe<double>(t(3, 2), 1.5, KeyframeEasing::linear));
  const auto noTime = keyframeFromJson<double>(json(R"({"value": 0.8, "easing": "EASEIN"})"));
  EXPECT_EQ(noTime.time.timescale, 600);
  EXPECT_EQ(noTime.easing, KeyframeEasing::linear);
  // The value is the one member without a default: missing, of the wrong type or null, it makes
  // the key unreadable.
  EXPECT_NE(test::codingFailure([] { keyframeFromJson<double>(json(R"({"time": {}})")); }), "");
  EXPECT_NE(test::codingFailure([] { keyframeFromJson<double>(json(R"({"value": "x"})")); }), "");
  EXPECT_NE(test::codingFailure([] { keyframeFromJson<double>(json(R"({"value": null})")); }), "");

  EXPECT_EQ(Keyframe<double>(t(1, 2), 1, KeyframeEasing::easeIn),
            Keyframe<double>(t(300, 600), 1, KeyframeEasing::easeIn));
  EXPECT_EQ(Keyframe<double>(platform::kCMTimeInvalid, 1, KeyframeEasing::linear).time.timescale, 600);
  EXPECT_EQ(toJson(Keyframe<double>(t(1, 1), 2, KeyframeEasing::linear)),
            json(R"({"time": {"value": 1, "timescale": 1}, "value": 2.0, "easing": "linear"})"));
}

using Track = KeyframeTrack<double>;
// Builds a key at v/ts seconds, linear unless told otherwise.
Keyframe<double> key(std::int64_t v, std::int32_t ts, double value,
                     KeyframeEasing e = KeyframeEasing::linear) {
  return {t(v, ts), value, e};
}
// Flattens a track to seconds, so that key order and position can be compared with a plain list.
std::vector<double> times(const Track& track) {
  std::vector<double> out;
  for (const auto& k : track.keyframes()) out.push_back(platform::CMTimeGetSeconds(k.time.cmTime()));
  return out;
}

TEST(KeyframeTrack, KeepsOneKeyPerInstantTheLastGivenWinning) {
  // The input is out of order and names 2 s twice. The result is sorted, and the later entry, with
  // value 3, replaces the one with value 1.
  const Track track({key(2, 1, 1), key(1, 1, 2), key(2, 1, 3)});
  ASSERT_EQ(track.count(), 2u);
  EXPECT_EQ(track.keyframes()[0].value, 2);
  EXPECT_EQ(track.keyframes()[1].value, 3);
  const Track sameInstant({key(1, 2, 1), key(300, 600, 2)});
  ASSERT_EQ(sameInstant.count(), 1u);
  EXPECT_EQ(sameInstant.keyframes()[0].value, 2);
  EXPECT_EQ(Track({key(1, 600, 1), key(2, 600, 2)}).count(), 2u);
}

TEST(KeyframeTrack, SamplesWithTheEarlierKeysEasing) {
  EXPECT_EQ(Track().sample(t(0, 1)), std::nullopt);
  // A lone key holds its value everywhere, even 15 seconds before its own time.
  EXPECT_EQ(Track({key(5, 1, 7)}).sample(t(-10, 1)), 7);
  struct Case {
    KeyframeEasing first;
    double atOne;
  };
  for (const auto& c : {Case{KeyframeEasing::linear, 5}, Case{KeyframeEasing::easeIn, 2.5},
                        Case{KeyframeEasing::easeOut, 7.5}, Case{KeyframeEasing::easeInOut, 5}}) {
    // The second key is easeIn in every case. If sampling used the later key's easing, every row
    // would give 2.5 at one second; instead easeOut on the first key gives 0.75 × 10 = 7.5.
    const Track track({key(0, 1, 0, c.first), key(2, 1, 10, KeyframeEasing::easeIn)});
    EXPECT_DOUBLE_EQ(*track.sample(t(1, 1)), c.atOne);
    EXPECT_EQ(track.sample(t(-1, 1)), 0);
    EXPECT_EQ(track.sample(t(2, 1)), 10);
    EXPECT_EQ(track.sample(t(5, 1)), 10);
  }
  EXPECT_EQ(Track({key(0, 1, 0), key(1, 1, 4), key(2, 1, 0)}).sample(t(1, 1)), 4);
}

TEST(KeyframeTrack, EditsKeepTheTrackOrdered) {
  Track track({key(-1, 2, 0), key(0, 1, 1), key(1, 1, 2), key(2, 1, 3), key(5, 2, 4)});
  // The result pairs each visible key with its index in the full track. Both ends of 0..2 s count
  // as visible, so the keys at 0, 1 and 2 s remain with indices 1 to 3.
  const auto visible = track.visibleKeyframes(t(2, 1));
  ASSERT_EQ(visible.size(), 3u);
  EXPECT_EQ(visible[0].first, 1u);
  EXPECT_EQ(visible[2].first, 3u);

  // 600/600 is the instant of the existing key at 1 s, so the upsert replaces its value and easing
  // and the count stays at 5.
  track.upsert(key(600, 600, 9, KeyframeEasing::easeOut));
  EXPECT_EQ(track.count(), 5u);
  EXPECT_EQ(track.keyframes()[2].value, 9);
  EXPECT_EQ(track.keyframes()[2].easing, KeyframeEasing::easeOut);
  track.upsert(key(3, 2, 8));
  EXPECT_EQ(times(track), (std::vector<double>{-0.5, 0, 1, 1.5, 2, 2.5}));
  // Indices outside the track are ignored: with six keys, 6 is one past the end.
  track.remove(-1);
  track.remove(6);
  EXPECT_EQ(track.count(), 6u);
  track.remove(0);
  EXPECT_EQ(track.count(), 5u);
  track.mapValues([](double& v) { v *= 2; });
  EXPECT_EQ(track.keyframes()[0].value, 2);
}

TEST(KeyframeTrack, RebasesToAWindowKeepingOneKeyEachSide) {
  const Track track({key(0, 1, 0), key(2, 1, 2), key(4, 1, 4), key(6, 1, 6)});
  const auto window = [](std::int64_t s, std::int64_t d) {
    return platform::CMTimeRangeMake(t(s, 1), t(d, 1));
  };
  // The window runs from 1 s to 3 s. The key at 2 s is inside, those at 0 s and 4 s are kept as
  // neighbours for interpolation at the edges, and 6 s is dropped. Subtracting the start gives −1,
  // 1 and 3.
  EXPECT_EQ(times(*track.rebased(window(1, 2))), (std::vector<double>{-1, 1, 3}));
  // Keys exactly on the edges do not stand in for the neighbours: 2 s and 4 s are inside, and 0 s
  // and 6 s are still kept.
  EXPECT_EQ(times(*track.rebased(window(2, 2))), (std::vector<double>{-2, 0, 2, 4}));
  EXPECT_EQ(Track().rebased(window(0, 1)), std::nullopt);
  EXPECT_EQ(track.rebased(window(1, 0)), std::nullopt);
  // Sampling inside the window is unchanged by the rebase.
  const auto rebased = *track.rebased(window(1, 2));
  EXPECT_DOUBLE_EQ(*rebased.sample(t(1, 2)), *track.sample(t(3, 2)));
}

// The shift is all or nothing. In the last case the denominators share no factor, so an exact sum
// needs a timescale of 2,402,400,000, above the 32-bit limit of 2,147,483,647. An empty track has
// nothing to lose and shifts to an empty track.
TEST(KeyframeTrack, ShiftsOnlyWhenEveryKeyMovesExactly) {
  const Track track({key(0, 1, 0), key(1, 1, 1)});
  EXPECT_EQ(times(*track.shiftedPreservingAllKeys(t(1, 1))), (std::vector<double>{1, 2}));
  EXPECT_EQ(track.shiftedPreservingAllKeys(platform::kCMTimeInvalid), std::nullopt);
  EXPECT_EQ(track.shiftedPreservingAllKeys(platform::kCMTimePositiveInfinity), std::nullopt);
  EXPECT_EQ(Track().shiftedPreservingAllKeys(t(1, 1))->count(), 0u);
  // 1/2,400,000 + 1/1001 cannot be held exactly; the shift refuses rather than drift.
  EXPECT_EQ(Track({key(1, 2'400'000, 0)}).shiftedPreservingAllKeys(t(1, 1001)), std::nullopt);
}

TEST(KeyframeTrack, ReadsLenientlyDroppingDamagedKeys) {
  // The second entry has no value and the third is not an object. Each is dropped alone, and the
  // good key beside them survives.
  const auto track = keyframeTrackFromJson<double>(json(
      R"({"keyframes": [{"time": {"value": 1, "timescale": 1}, "value": 2},
                        {"time": {"value": 0, "timescale": 1}}, 5]})"));
  ASSERT_EQ(track.count(), 1u);
  EXPECT_EQ(track.keyframes()[0], key(1, 1, 2));
  for (const char* empty : {"{}", R"({"keyframes": 3})", "[1, 2]"}) {
    EXPECT_TRUE(keyframeTrackFromJson<double>(json(empty)).isEmpty()) << empty;
  }
  // Stored order does not matter: the reader sorts the keys by time.
  const auto reordered = keyframeTrackFromJson<double>(json(
      R"({"keyframes": [{"time": {"value": 2, "timescale": 1}, "value": 1},
                        {"time": {"value": 0, "timescale": 1}, "value": 1}]})"));
  EXPECT_EQ(times(reordered), (std::vector<double>{0, 2}));
  EXPECT_EQ(toJson(Track()), json(R"({"keyframes": []})"));
}

}  // namespace
}  // namespace tamrin
