/*
 * Feeds small JSON texts to the readers of a clip's effects, audio mix, compositor instructions
 * and transitions, and compares the resulting values, often writing them back with toJson as well.
 * Many of these readers replace a bad or missing value by a default, while others throw a
 * DocumentCodingError, which test::codingFailure turns into its text, with "" standing for no
 * error. The remaining checks cover the arithmetic built on the values: sampling keyframes,
 * clamping, cover scale, matching a stamped cut and splitting a pan. The tests share no state and
 * can run in any order.
 */
#include <cmath>
#include <limits>

#include "DocumentTestSupport.h"
#include "Engine/Document/ClipAudioMix.h"
#include "Engine/Document/ClipCompositorInstructions.h"
#include "Engine/Document/TransitionMotionMatch.h"
#include "Engine/Document/TransitionRenderParams.h"

namespace tamrin {
namespace {

using test::json;
using test::t;

TEST(ClipEffect, ReadsWithKindDefaultsAndSamplesItsClampedAmount) {
  // A missing amount takes the default of the kind that was read: 0.5 for shake here, 0.4 for the
  // blur that an empty object gives.
  const auto shake = clipEffectFromJson(json(R"({"kind": "shake"})"));
  EXPECT_EQ(shake.kind, ClipEffectKind::shake);
  EXPECT_EQ(shake.amount, 0.5);
  // An unknown kind becomes gaussianBlur, yet the amount stored beside it survives, so 0.9 is kept
  // and not reset to 0.4.
  const auto unknown = clipEffectFromJson(json(R"({"kind": "sparkle", "amount": 0.9})"));
  EXPECT_EQ(unknown.kind, ClipEffectKind::gaussianBlur);
  EXPECT_EQ(unknown.amount, 0.9);
  const auto empty = clipEffectFromJson(json("{}"));
  EXPECT_EQ(empty.amount, 0.4);
  // With no stored id a new one is made on each read, so two reads of the same text differ.
  EXPECT_NE(empty.id, clipEffectFromJson(json("{}")).id);
  EXPECT_NE(test::codingFailure([] { clipEffectFromJson(json("[]")); }), "");

  // An empty keyframe list reads as no track at all, which is why only three keys are written
  // back.
  const auto keyed = clipEffectFromJson(json(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
      "kind": "pixellate", "amountKeyframes": {"keyframes": []}})"));
  EXPECT_EQ(keyed.id.uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_FALSE(keyed.amountKeyframes);
  EXPECT_FALSE(keyed.isTimeVarying());
  const auto written = toJson(keyed);
  EXPECT_EQ(written.size(), 3u);
  EXPECT_EQ(clipEffectFromJson(written), keyed);

  // The limit to 0...1 applies when sampling: 1.7 gives 1. Once a track is set it takes over, so
  // -0.5 at 0 s gives 0, and halfway to 1.5 at 2 s gives 0.5.
  auto ramped = ClipEffect::make(ClipEffectKind::glitch, 1.7);
  EXPECT_EQ(ramped.amountAt(t(0, 1)), 1);
  ramped.amountKeyframes = KeyframeTrack<double>(
      {{t(0, 1), -0.5, KeyframeEasing::linear}, {t(2, 1), 1.5, KeyframeEasing::linear}});
  EXPECT_EQ(ramped.amountAt(t(0, 1)), 0);
  EXPECT_DOUBLE_EQ(ramped.amountAt(t(1, 1)), 0.5);
  EXPECT_TRUE(ramped.isTimeVarying());
  EXPECT_EQ(ClipEffect::make(ClipEffectKind::grain).amount, 0.4);
  EXPECT_EQ(displayName(ClipEffectKind::grain), "Film Grain");
}

TEST(ClipAudioMix, DefaultsAndLenientKeys) {
  const ClipAudioMix defaults;
  EXPECT_EQ(clipAudioMixFromJson(json("{}")), defaults);
  // Values of the wrong type fall back one by one: "loud" gives volume 1, and the number 1 does
  // not count as true. The valid fadeIn next to them is still read, and 300/600 must equal 1/2.
  const auto odd = clipAudioMixFromJson(json(R"({"audioVolume": "loud", "isMuted": 1,
      "volumeKeyframes": {"keyframes": []}, "fadeIn": {"value": 300, "timescale": 600}})"));
  EXPECT_EQ(odd.audioVolume, 1);
  EXPECT_FALSE(odd.isMuted);
  EXPECT_FALSE(odd.volumeKeyframes);
  EXPECT_EQ(odd.fadeIn, CodableCMTime(1, 2));
  // Reading does not clamp the volume: 3.5 stays above unity, and 0 is a real value, not a sign
  // that the key is missing.
  EXPECT_EQ(clipAudioMixFromJson(json(R"({"audioVolume": 3.5})")).audioVolume, 3.5);
  EXPECT_EQ(clipAudioMixFromJson(json(R"({"audioVolume": 0})")).audioVolume, 0);
  EXPECT_EQ(toJson(defaults).size(), 4u);
  EXPECT_NE(test::codingFailure([] { clipAudioMixFromJson(json("7")); }), "");
}

TEST(ClipCompositorInstructions, ReadsEveryKeyOnItsOwn) {
  const ClipCompositorInstructions defaults;
  EXPECT_EQ(clipCompositorInstructionsFromJson(json("{}")), defaults);
  // The JSON object iterates its keys in alphabetical order, so the expected list is sorted. Unset
  // keyframe tracks and stabilization must leave no key behind.
  const auto written = toJson(defaults);
  std::vector<std::string> keys;
  for (const auto& [k, v] : written.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"blendMode", "color", "effects", "frameFill", "opacity", "transform"}));
  EXPECT_EQ(written["effects"], json("[]"));

  // One JSON text and what four fields must read as. Fields the text does not name are expected at
  // their defaults, so a bad key that spills over into another field fails its row.
  struct Case {
    const char* json;
    double opacity;
    BlendMode blend;
    ClipCompositorInstructions::FrameFill fill;
    bool transformKeys;
  };
  using FF = ClipCompositorInstructions::FrameFill;
  // Opacity 1.7 is kept unclamped. "blurred" is no known fill, so it gives black while softLight
  // beside it survives. An empty list, a key that is not an object and a track that is a number
  // all give no track, but a key with an empty value object and no time is enough for one.
  const Case cases[] = {
      {R"({"opacity": 0.4})", 0.4, BlendMode::normal, FF::black, false},
      {R"({"opacity": "x"})", 1, BlendMode::normal, FF::black, false},
      {R"({"opacity": 1.7, "blendMode": 3})", 1.7, BlendMode::normal, FF::black, false},
      {R"({"blendMode": "softLight", "frameFill": "blurred"})", 1, BlendMode::softLight, FF::black, false},
      {R"({"frameFill": "blurredSource"})", 1, BlendMode::normal, FF::blurredSource, false},
      {R"({"transformKeyframes": {"keyframes": []}})", 1, BlendMode::normal, FF::black, false},
      {R"({"transformKeyframes": {"keyframes": [7]}})", 1, BlendMode::normal, FF::black, false},
      {R"({"transformKeyframes": 5})", 1, BlendMode::normal, FF::black, false},
      {R"({"transformKeyframes": {"keyframes": [{"value": {}}]}})", 1, BlendMode::normal, FF::black, true},
  };
  for (const auto& c : cases) {
    const auto read = clipCompositorInstructionsFromJson(json(c.json));
    EXPECT_EQ(read.opacity, c.opacity) << c.json;
    EXPECT_EQ(read.blendMode, c.blend) << c.json;
    EXPECT_EQ(read.frameFill, c.fill) << c.json;
    EXPECT_EQ(read.transformKeyframes.has_value(), c.transformKeys) << c.json;
  }
  // A single key at 0 holds its value afterwards, so sampling long after it gives 0.5 and the
  // static 0.9 is not used.
  const auto keyed = clipCompositorInstructionsFromJson(json(R"({"opacity": 0.9,
      "opacityKeyframes": {"keyframes": [{"time": {"value": 0, "timescale": 1}, "value": 0.5}]},
      "stabilization": {"enabled": true}})"));
  EXPECT_EQ(keyed.opacityAt(t(7, 1), t(2, 1)), 0.5);
  EXPECT_FALSE(keyed.stabilization);  // no correction keys
  EXPECT_NE(test::codingFailure([] { clipCompositorInstructionsFromJson(json("[]")); }), "");
}

TEST(BlendMode, RawValuesAndFilters) {
  EXPECT_EQ(allBlendModes.size(), 8u);
  for (auto m : allBlendModes) EXPECT_EQ(blendModeFromRaw(rawValue(m)), m);
  // Raw names are matched with their exact case, so neither a display-style "Normal" nor
  // "softlight" is found.
  EXPECT_EQ(blendModeFromRaw("Normal"), std::nullopt);
  EXPECT_EQ(blendModeFromRaw("softlight"), std::nullopt);
  // Normal blending has no filter name, so callers must handle the empty optional.
  EXPECT_EQ(ciFilterName(BlendMode::normal), std::nullopt);
  EXPECT_EQ(ciFilterName(BlendMode::add), "CIAdditionCompositing");
  EXPECT_EQ(displayName(BlendMode::softLight), "Soft Light");
}

TEST(TransitionKind, TwentyOneKindsReadLeniently) {
  // The size is an ASSERT because front() and back() below are undefined on an empty list.
  const auto& all = allTransitionKinds();
  ASSERT_EQ(all.size(), 21u);
  EXPECT_EQ(all.front(), TransitionKind::dissolve);
  EXPECT_EQ(all.back(), TransitionKind::shapeWipe);
  for (auto k : all) {
    EXPECT_EQ(transitionKindFromJson(toJson(k)), k);
    EXPECT_EQ(defaultDuration(k).timescale, 600);
  }
  // The JSON reader turns a wrong case, an unknown name and a wrong type alike into dissolve.
  // transitionKindFromRaw returns nullopt instead, so a caller can still tell that the name was
  // unknown.
  for (const char* other : {R"("Dissolve")", R"("sparkle")", "3", "null", "{}"}) {
    EXPECT_EQ(transitionKindFromJson(json(other)), TransitionKind::dissolve) << other;
  }
  EXPECT_EQ(transitionKindFromRaw("Dissolve"), std::nullopt);
  // With the timescale of 600 checked above, 90 is 0.15 s, 210 is 0.35 s and 180 is 0.3 s.
  EXPECT_EQ(defaultDuration(TransitionKind::flash).value, 90);
  EXPECT_EQ(defaultDuration(TransitionKind::zoomPunch).value, 210);
  EXPECT_EQ(defaultDuration(TransitionKind::whipPanLeft).value, 180);
  EXPECT_TRUE(usesPunchAnchor(TransitionKind::irisPunch) && usesSoftness(TransitionKind::irisPunch));
  EXPECT_TRUE(usesSoftness(TransitionKind::lumaCut) && usesLumaDirection(TransitionKind::lumaCut));
  EXPECT_TRUE(usesPunchAnchor(TransitionKind::zoomPunch));
  EXPECT_FALSE(usesSoftness(TransitionKind::zoomPunch));
  EXPECT_TRUE(usesMaskGeometry(TransitionKind::shapeWipe));
  EXPECT_EQ(std::count_if(all.begin(), all.end(), supportsMotionMatch), 1);
  EXPECT_EQ(displayName(TransitionKind::dissolve), "Cross-Dissolve");
}

TEST(TransitionValues, AnchorsDirectionsAndParameters) {
  EXPECT_EQ(ZoomPunchAnchor::make(-0.2, 1.7), (ZoomPunchAnchor{0, 1}));
  // Non-finite coordinates go to the centre. Infinity is not clamped to 1 as 1.7 is above.
  const auto sanitised = ZoomPunchAnchor::make(std::nan(""), INFINITY);
  EXPECT_TRUE(sanitised.isCenter());
  EXPECT_EQ(ZoomPunchAnchor::coverScale(0, 1), 1);
  // Outside 0...1, even by 0.0001, and for NaN there is no finite cover scale, so the result is
  // infinity.
  EXPECT_EQ(ZoomPunchAnchor::coverScale(1.0001, 0.5), INFINITY);
  EXPECT_EQ(ZoomPunchAnchor::coverScale(std::nan(""), 0.5), INFINITY);
  // The reader, unlike make, keeps an x of 2 as stored. An anchor from a document can therefore be
  // out of range, and coverScale has to cope with it.
  const auto stored = zoomPunchAnchorFromJson(json(R"({"x": 2, "y": 0.5})"));
  EXPECT_EQ(stored.x, 2);
  EXPECT_EQ(stored.coverScale(), INFINITY);
  EXPECT_NE(test::codingFailure([] { zoomPunchAnchorFromJson(json(R"({"x": 0.5})")); }), "");
  EXPECT_EQ(IrisPunch::defaultSoftness, 0.25);

  EXPECT_EQ(lumaCutDirectionFromJson(json(R"("shadowsFirst")")), LumaCutDirection::shadowsFirst);
  // An unknown direction throws, whereas an unknown transition kind falls back.
  EXPECT_NE(test::codingFailure([] { lumaCutDirectionFromJson(json(R"("ShadowsFirst")")); }), "");
  EXPECT_EQ(toJson(LumaCutDirection::lightsFirst), json(R"("lightsFirst")"));

  TransitionRenderParams withSoftness;
  withSoftness.softness = 0.3;
  EXPECT_NE(withSoftness, TransitionRenderParams());
  EXPECT_EQ(TransitionRenderParams().kind, TransitionKind::dissolve);
}

TEST(ClipTransitionAlignment, SanitisesStampsAndTrustsOnlyItsOwnCut) {
  // An infinite dx becomes 0 without touching dy, and a confidence of 2 is clamped to 1.
  const auto a = ClipTransitionAlignment::make(INFINITY, 0.1, 2);
  EXPECT_EQ(a.dx, 0);
  EXPECT_EQ(a.dy, 0.1);
  EXPECT_EQ(a.confidence, 1);
  // Infinite confidence counts as 0, not 1, so a broken number can never make an alignment look
  // certain.
  for (double c : {std::nan(""), double(INFINITY), -0.3}) EXPECT_EQ(ClipTransitionAlignment::make(0, 0, c).confidence, 0);
  // The threshold of 0.5 is inclusive.
  EXPECT_TRUE(ClipTransitionAlignment::make(0, 0, 0.5).shouldApply());
  EXPECT_FALSE(ClipTransitionAlignment::make(0, 0, 0.4999).shouldApply());

  const auto id = platform::UUID::random();
  // Matching compares instants, not stored numbers: a stamp at 1/2 still matches 300/600.
  const auto stamped = a.stamped(id, t(1, 2), t(3, 1));
  EXPECT_TRUE(stamped.matches(id, t(300, 600), t(3, 1)));
  EXPECT_FALSE(stamped.matches(platform::UUID::random(), t(300, 600), t(3, 1)));
  // The incoming time moved from 3 s to 4 s, so the alignment belongs to another cut and is
  // withheld.
  EXPECT_EQ(stamped.trusted(id, t(1, 2), t(4, 1)), std::nullopt);
  EXPECT_EQ(stamped.trusted(id, t(1, 2), t(3, 1)), stamped);
  // An invalid time is stamped as zero, so it matches 0 s and no longer matches 1 s.
  const auto invalid = a.stamped(id, platform::kCMTimeInvalid, t(0, 1));
  EXPECT_TRUE(invalid.matches(id, t(0, 1), t(0, 1)));
  EXPECT_FALSE(invalid.matches(id, t(1, 1), t(0, 1)));
  // Without a stamp nothing matches, not even zero times.
  EXPECT_FALSE(a.matches(id, t(0, 1), t(0, 1)));

  EXPECT_EQ(toJson(a).size(), 3u);
  EXPECT_EQ(clipTransitionAlignmentFromJson(toJson(stamped)), stamped);
  // An unreadable id is dropped, an unreadable time becomes the default time, and an absent time
  // stays absent.
  const auto read = clipTransitionAlignmentFromJson(json(R"({"dx": 0.2, "confidence": 7, "successorID": "nope",
      "outgoingSourceOut": "x"})"));
  EXPECT_EQ(read.confidence, 1);
  EXPECT_EQ(read.successorID, std::nullopt);
  EXPECT_EQ(read.outgoingSourceOut, CodableCMTime());
  EXPECT_EQ(read.incomingSourceIn, std::nullopt);
  EXPECT_EQ(clipTransitionAlignmentFromJson(json("4")), ClipTransitionAlignment::make(0, 0, 0));
}

TEST(TransitionMotionMatch, CarriesThePairFromOutgoingToIncoming) {
  const auto a = ClipTransitionAlignment::make(0.01, -0.02, 1);
  const auto extent = platform::CGRectMake(0, 0, 1920, 1080);
  // The pan is the normalised offset times the extent: 0.01 * 1920 = 19.2 and -0.02 * 1080 =
  // -21.6.
  const auto pan = TransitionMotionMatch::pixelPan(a, extent);
  EXPECT_NEAR(pan.width, 19.2, 1e-9);
  EXPECT_NEAR(pan.height, -21.6, 1e-9);
  // At progress f the outgoing picture moves by -f times the pan and the incoming one by (1 - f)
  // times it. At 0.25 the x shifts are -4.8 and 14.4, always one whole pan of 19.2 apart, which
  // keeps the matched subject aligned.
  const auto out = TransitionMotionMatch::outgoingTransform(a, 0.25, extent);
  const auto in = TransitionMotionMatch::incomingTransform(a, 0.25, extent);
  EXPECT_NEAR(out.tx, -4.8, 1e-9);
  EXPECT_NEAR(out.ty, 5.4, 1e-9);
  EXPECT_NEAR(in.tx, 14.4, 1e-9);
  EXPECT_NEAR(in.ty, -16.2, 1e-9);
  EXPECT_EQ(TransitionMotionMatch::outgoingTransform(a, 1.7, extent),
            TransitionMotionMatch::outgoingTransform(a, 1, extent));
  // Progress is limited to 0...1, and NaN counts as 0.
  for (double f : {-0.2, std::nan("")}) {
    EXPECT_EQ(TransitionMotionMatch::incomingTransform(a, f, extent),
              TransitionMotionMatch::incomingTransform(a, 0, extent));
  }
}

}  // namespace
}  // namespace tamrin
