/*
 * Pins down the value types a compositor draws from: an instruction's tracks and progress, when
 * two layers count as the same picture, and how opacity, source time, geometry and overlay images
 * are sampled. The layer tests share a clip that lies from 10 to 14 seconds on the timeline.
 * Sampling calls take timeline times, while keyframes count from the clip's start, so a query at
 * 11 reads the keys at second 1.
 */
#include <gtest/gtest.h>

#include "Engine/Compositor/ViziCompositionInstruction.h"

namespace tamrin {
namespace {

using platform::CMTime;
using platform::CMTimeMake;
using platform::CMTimeRange;

// The second argument is a duration, not an end: range(10, 4) ends at 14.
CMTimeRange range(double startSeconds, double durationSeconds) {
  return {platform::CMTimeMakeWithSeconds(startSeconds, 600), platform::CMTimeMakeWithSeconds(durationSeconds, 600)};
}

CMTime at(double seconds) { return platform::CMTimeMakeWithSeconds(seconds, 600); }

CompositionLayer layer() {
  CompositionLayer l;
  l.trackID = 3;
  l.clipTimeRange = range(10, 4);
  return l;
}

// One default sample is enough to make the stabilization count in a layer's equality, as long as
// it stays enabled.
ClipStabilization activeStabilization() {
  ClipStabilization s;
  s.correction = KeyframeTrack<StabilizationSample>({{at(0), StabilizationSample{}, KeyframeEasing::linear}});
  return s;
}

TEST(ViziCompositionInstruction, ReportsTracksAndProgress) {
  const ViziCompositionInstruction empty(range(0, 2), {}, {}, nullptr, {}, nullptr, DeliveryTarget::sdrRec709, nullptr);
  // With no layers or overlays there is no list at all, rather than an empty one.
  EXPECT_FALSE(empty.requiredSourceTrackIDs());
  EXPECT_FALSE(empty.enablePostProcessing());
  EXPECT_TRUE(empty.containsTweening());
  EXPECT_EQ(empty.passthroughTrackID(), 0);
  EXPECT_EQ(empty.transition(), TransitionRenderParams{});
  EXPECT_EQ(empty.transition().kind, TransitionKind::dissolve);

  auto a = layer(), b = layer(), overlay = layer();
  a.trackID = 1, b.trackID = 2, overlay.trackID = 7;
  const ViziCompositionInstruction full(range(1, 2), {a, b}, {overlay}, nullptr, {}, nullptr, DeliveryTarget::hdrPQ, nullptr);
  // The layers' tracks come first, then the overlays', each in the order given.
  EXPECT_EQ(full.requiredSourceTrackIDs(), (std::vector<std::int32_t>{1, 2, 7}));

  struct Case {
    CMTimeRange span;
    double time, fraction;
  };
  // Progress is the time since the start over the duration, held to 0 to 1: at 1.5 in a span from
  // 1 lasting 2, 0.5 / 2 = 0.25. A span of no length counts as finished, even at a time before it
  // starts, so nothing divides by zero.
  const Case cases[] = {{range(1, 2), 1, 0}, {range(1, 2), 1.5, 0.25}, {range(1, 2), 5, 1}, {range(1, 2), 0, 0}, {range(1, 0), 0, 1}, {range(1, 0), 1, 1}};
  for (const auto& c : cases) {
    const ViziCompositionInstruction i(c.span, {}, {}, nullptr, {}, nullptr, DeliveryTarget::sdrRec709, nullptr);
    EXPECT_DOUBLE_EQ(i.fraction(at(c.time)), c.fraction) << c.time;
  }
}

TEST(CompositionLayer, EqualWhenItDrawsTheSamePicture) {
  const auto base = layer();
  auto otherClip = base;
  // Which clip a layer came from does not change what it draws, so equality leaves it out.
  otherClip.sourceClipID = platform::UUID::random();
  EXPECT_EQ(base, otherClip);

  auto shifted = base;
  shifted.clipTimeRange = range(20, 4);
  EXPECT_EQ(base, shifted);  // no motion: where the clip lies does not matter
  auto moving = base;
  // With an end transform the geometry depends on how far into the clip a time falls, so the same
  // timeline moment shows something else once the clip is shifted.
  moving.transformEnd = ClipTransform{};
  auto movingShifted = moving;
  movingShifted.clipTimeRange = range(20, 4);
  EXPECT_NE(moving, movingShifted);

  auto laterSource = base;
  // The source start counts only while a stabilization is enabled; without one, or with it
  // switched off, layers that differ in it are still equal.
  laterSource.sourceStart = at(5);
  EXPECT_EQ(base, laterSource);
  auto stabilized = base;
  stabilized.stabilization = activeStabilization();
  auto stabilizedLater = stabilized;
  stabilizedLater.sourceStart = at(5);
  EXPECT_NE(stabilized, stabilizedLater);
  auto disabled = base;
  disabled.stabilization = activeStabilization();
  disabled.stabilization->enabled = false;
  auto disabledLater = disabled;
  disabledLater.sourceStart = at(5);
  EXPECT_EQ(disabled, disabledLater);

  // Grain changes with the clip's place in time and a blur does not, so only the grained layer
  // differs from its shifted copy.
  auto blurred = base, grained = base;
  blurred.effects = {ClipEffect::make(ClipEffectKind::gaussianBlur)};
  grained.effects = {ClipEffect::make(ClipEffectKind::grain)};
  auto blurredShifted = blurred, grainedShifted = grained;
  blurredShifted.clipTimeRange = grainedShifted.clipTimeRange = range(30, 4);
  blurredShifted.effects = blurred.effects;
  grainedShifted.effects = grained.effects;
  EXPECT_EQ(blurred, blurredShifted);
  EXPECT_NE(grained, grainedShifted);

  auto other = base;
  other.opacity = 0.5;
  EXPECT_NE(base, other);
}

TEST(CompositionLayer, SamplesOpacityAndSourceTime) {
  auto l = layer();
  l.opacity = 0.8;
  l.sourceStart = at(100);
  EXPECT_EQ(l.effectiveOpacity(at(11)), 0.8);
  // Keyframes replace the fixed opacity instead of multiplying it: one second into a two-second
  // ramp from 0 to 1 gives 0.5, not 0.8 x 0.5 = 0.4.
  l.opacityKeyframes = KeyframeTrack<double>(
      {{at(0), 0.0, KeyframeEasing::linear}, {at(2), 1.0, KeyframeEasing::linear}});
  EXPECT_DOUBLE_EQ(l.effectiveOpacity(at(11)), 0.5);
  EXPECT_DOUBLE_EQ(l.effectiveOpacity(at(5)), 0.0);  // before the clip: its start
  // Two seconds into the clip is two seconds past the source start, 100 + 2. A time before the
  // clip is held at the source start.
  EXPECT_EQ(l.sourceTime(at(12)), at(102));
  EXPECT_EQ(l.sourceTime(at(3)), at(100));
}

TEST(CropSuspensionState, ShowsTheDisplayedGeometry) {
  const auto clip = platform::UUID::random();
  auto suspension = std::make_shared<CropSuspension>(clip);
  const auto state = CropSuspensionState::of(suspension.get());
  EXPECT_TRUE(state.suspends(clip));
  EXPECT_FALSE(state.suspends(std::nullopt));
  // A missing clip ID never matches, not even when no clip is suspended: two empty values are not
  // taken as equal.
  EXPECT_FALSE(CropSuspensionState::none().suspends(std::nullopt));
  EXPECT_FALSE(CropSuspensionState::of(nullptr).suspends(clip));
  suspension->setClipID(std::nullopt);
  EXPECT_FALSE(CropSuspensionState::of(suspension.get()).suspends(clip));

  auto l = layer();
  l.transform.scale = 1;
  l.transform.cropLeft = 0.2;
  l.transform.cropAspect = ClipTransform::CropAspect::square1x1;
  l.transformEnd = l.transform;
  l.transformEnd->scale = 3;
  // A quarter of the way through the four seconds, the scale has gone from 1 to 1 + 0.25 x 2 =
  // 1.5. Past the clip's end it stays at 3.
  EXPECT_DOUBLE_EQ(CropSuspensionState::none().displayedGeometry(l, at(11)).scale, 1.5);
  EXPECT_DOUBLE_EQ(CropSuspensionState::none().displayedGeometry(l, at(30)).scale, 3);
  l.transformKeyframes = KeyframeTrack<ClipTransform>();
  EXPECT_DOUBLE_EQ(CropSuspensionState::none().displayedGeometry(l, at(11)).scale, 1.5);  // empty: falls back
  // The keyed transform is copied from the layer's, so it carries the crop that the suspension
  // below has to lift.
  ClipTransform keyed = l.transform;
  keyed.scale = 2;
  l.transformKeyframes = KeyframeTrack<ClipTransform>({{at(1), keyed, KeyframeEasing::linear}});
  // The only key lies at second 1 and is held before it too, giving 2 at the clip's start, where
  // the end transform alone would give 1.
  EXPECT_DOUBLE_EQ(CropSuspensionState::none().displayedGeometry(l, at(10)).scale, 2);  // keys win over the end

  l.sourceClipID = clip;
  // Suspending lifts the crop and its aspect but leaves the keyed scale of 2; with another clip
  // suspended, the crop of 0.2 stays.
  const auto shown = CropSuspensionState{clip}.displayedGeometry(l, at(10));
  EXPECT_EQ(shown.cropLeft, 0);
  EXPECT_FALSE(shown.cropAspect);
  EXPECT_EQ(shown.scale, 2);
  EXPECT_EQ(CropSuspensionState{platform::UUID::random()}.displayedGeometry(l, at(10)).cropLeft, 0.2);
}

TEST(RenderedOverlays, PickTheirImageAndOpacity) {
  RenderedCaption caption;
  // The words are spoken from 1 to 2 and from 2 to 3, so 2.5 falls in the second, index 1, and 0
  // in neither.
  caption.caption.words = {CaptionWord("one", at(1), at(1)), CaptionWord("two", at(2), at(1))};
  caption.base = platform::Image::constantColor({0, 0, 0, 1});
  caption.words = {platform::Image::constantColor({1, 0, 0, 1}), platform::Image::constantColor({0, 1, 0, 1})};
  EXPECT_TRUE(caption.image(at(0)).isSameRecipe(caption.base));
  EXPECT_TRUE(caption.image(at(2.5)).isSameRecipe(caption.words[1]));
  // The second word is still in the caption but no longer has an image, so the base stands in for
  // it.
  caption.words.pop_back();
  EXPECT_TRUE(caption.image(at(2.5)).isSameRecipe(caption.base));

  // Drawn when first asked for, once, and the base where drawing fails.
  RenderedCaption drawnCaption;
  drawnCaption.caption = caption.caption;
  drawnCaption.base = caption.base;
  std::vector<std::int64_t> drawn;
  const auto red = platform::Image::constantColor({1, 0, 0, 1});
  drawnCaption.drawWord = [&](std::int64_t word) -> std::optional<platform::Image> {
    drawn.push_back(word);
    if (word == 0) return std::nullopt;
    return red;
  };
  EXPECT_TRUE(drawnCaption.image(at(0)).isSameRecipe(drawnCaption.base));
  EXPECT_TRUE(drawnCaption.image(at(2.5)).isSameRecipe(red));
  EXPECT_TRUE(drawnCaption.image(at(2.9)).isSameRecipe(red));
  EXPECT_TRUE(drawnCaption.image(at(1.5)).isSameRecipe(drawnCaption.base));
  EXPECT_TRUE(drawnCaption.image(at(2.2)).isSameRecipe(red));
  // The base at 0 asks for no word. Word 1 is drawn at 2.5 and reused at 2.9, word 0 is tried at
  // 1.5 and fails, and at 2.2 word 1 is still kept, so the calls are 1, then 0.
  EXPECT_EQ(drawn, (std::vector<std::int64_t>{1, 0}));

  RenderedSticker sticker;
  sticker.timeRange = range(0, 4);
  // Opacity is held to 0 to 1 whatever the base: 1.7 gives 1 and -1 gives 0.
  sticker.baseOpacity = 1.7;
  EXPECT_DOUBLE_EQ(sticker.opacity(at(2)), 1);
  sticker.baseOpacity = -1;
  EXPECT_DOUBLE_EQ(sticker.opacity(at(2)), 0);
  RenderedTitle title;
  title.timeRange = range(0, 4);
  title.animation = TitleAnimation::fade;
  // A fade starts from nothing at the title's first moment and is at full opacity by the middle of
  // its four seconds.
  EXPECT_DOUBLE_EQ(title.opacity(at(0)), 0);
  EXPECT_DOUBLE_EQ(title.opacity(at(2)), 1);
}

}  // namespace
}  // namespace tamrin
