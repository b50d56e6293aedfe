// The size the frame compositor asks a reader to bring each picture to: the size it fills on the
// canvas, where that is under the picture's own, in the whole pixels it covers there where it
// stays put along the axes, of only the part the canvas shows where nothing reaches past it; and
// the picture whole wherever anything would need more of it.

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Compositor/ViziVideoCompositor.h"

namespace tamrin {
namespace {

using platform::CGSize;
using platform::CMTimeMake;

constexpr std::int32_t kTrack = 1;

CompositionLayer layerOn(std::int32_t track, ClipTransform::FitMode mode, double scale = 1) {
  CompositionLayer l;
  l.trackID = track;
  l.clipTimeRange = {platform::kCMTimeZero, CMTimeMake(10, 1)};
  l.transform.fitMode = mode;
  l.transform.scale = scale;
  return l;
}

std::shared_ptr<const ViziPlatformInstruction> instructionOf(std::vector<CompositionLayer> layers,
                                                             std::vector<CompositionLayer> overlays = {},
                                                             TransitionRenderParams transition = {}) {
  return ViziPlatformInstruction::make(std::make_shared<ViziCompositionInstruction>(
      platform::CMTimeRange{platform::kCMTimeZero, CMTimeMake(10, 1)}, std::move(layers), std::move(overlays), nullptr,
      std::vector<std::shared_ptr<const RenderedSticker>>{}, nullptr, DeliveryTarget::sdrRec709, nullptr,
      std::move(transition)));
}

struct Case {
  const char* what;
  std::shared_ptr<const ViziPlatformInstruction> instruction;
  CGSize picture;
  std::optional<CGSize> drawn;
  double renderScale = 1;  // the share of the canvas the frame is composed at
  std::optional<platform::CGRect> part = std::nullopt;  // of the picture drawn, from its top left; none: all of it
  CGSize canvas{1080, 1920};
  // Of a moving picture, to a fraction of a pixel: what the drawn size covers exactly.
  std::optional<platform::CGRect> sampled = std::nullopt;
};

TEST(DrawnSourceSize, IsThePicturesSizeOnTheCanvasWhereThatIsUnderItsOwn) {
  auto effected = layerOn(kTrack, ClipTransform::FitMode::fit);
  effected.effects = {ClipEffect::make(ClipEffectKind::gaussianBlur), ClipEffect::make(ClipEffectKind::grain)};
  // A pulse enlarges the picture by up to 12 % at any strength, a shake by 11 %: zoomed in 1.25x,
  // both take it past the share worth scaling.
  auto pulsing = layerOn(kTrack, ClipTransform::FitMode::fit);
  pulsing.effects = {ClipEffect::make(ClipEffectKind::zoomPulse, 0.2)};
  auto shaken = layerOn(kTrack, ClipTransform::FitMode::fill, 1.25);
  shaken.effects = {ClipEffect::make(ClipEffectKind::shake), ClipEffect::make(ClipEffectKind::zoomPulse)};
  // Pixellation averages blocks of the pixels it is given: it is given the picture's own.
  auto pixellated = layerOn(kTrack, ClipTransform::FitMode::fit);
  pixellated.effects = {ClipEffect::make(ClipEffectKind::pixellate, 0.5)};
  auto turned = layerOn(kTrack, ClipTransform::FitMode::fit);
  turned.sourceTransform = {0, 1, -1, 0, 2160, 0};  // a phone's portrait 4K, stored on its side
  auto cropped = layerOn(kTrack, ClipTransform::FitMode::fill);
  cropped.transform.cropLeft = cropped.transform.cropRight = 0.25;
  auto rightHalf = layerOn(kTrack, ClipTransform::FitMode::fit);
  rightHalf.transform.cropLeft = 0.5;
  // Moving, it keeps its place to a fraction of a pixel.
  auto moving = layerOn(kTrack, ClipTransform::FitMode::fit);
  ClipTransform later = moving.transform;
  later.offsetX = 0.1;
  moving.transformKeyframes = KeyframeTrack<ClipTransform>({{CMTimeMake(0, 1), moving.transform, KeyframeEasing::linear},
                                                            {CMTimeMake(2, 1), later, KeyframeEasing::linear}});
  // The blurred fill (σ 54) is worked out at an eighth of the canvas: a landscape 4K picture
  // filling it at 0.89 is needed at 0.22, under the 0.28 it is fitted at; zoomed out to a quarter,
  // the fill's share is the larger. An inset's fill is not drawn.
  const auto overBlurredFill = [](double scale) {
    auto layer = layerOn(kTrack, ClipTransform::FitMode::fit, scale);
    layer.frameFill = ClipCompositorInstructions::FrameFill::blurredSource;
    return layer;
  };
  const std::vector<Case> cases = {
      {"4K portrait fitted", instructionOf({layerOn(kTrack, ClipTransform::FitMode::fit)}), {2160, 3840}, CGSize{1080, 1920}},
      // 607.5 rows from 656.25 down: the 608 whole ones from 656.
      {"4K landscape fitted", instructionOf({layerOn(kTrack, ClipTransform::FitMode::fit)}), {3840, 2160}, CGSize{1080, 608}},
      {"4K landscape fitted into an odd canvas", instructionOf({layerOn(kTrack, ClipTransform::FitMode::fit)}),
       {3840, 2160}, CGSize{1081, 609}, 1, std::nullopt, CGSize{1081, 1921}},
      // Halfway, 54 columns to the right: its columns to 3663 are shown, and it comes in the canvas
      // pixels it covers, 54 to 1080 across and 656 to 1264 up (its 607.5 rows from 656.25): of
      // the picture, 3648 columns from its left edge and rows from 0.89 above its top to 0.89
      // below its bottom.
      {"4K landscape fitted and moving across", instructionOf({moving}), {3840, 2160}, CGSize{1026, 608}, 1,
       platform::CGRectMake(0, 0, 3663, 2160), {1080, 1920},
       platform::CGRectMake(0, -0.25 / 0.28125, 1026 / 0.28125, 2160 + 0.5 / 0.28125)},
      // Of 3413 columns the middle 1080 are shown: with four about them, those from column 1308 of
      // the picture to 2532, cut from 1280, covering 1113 whole columns from -29.
      {"4K landscape filled", instructionOf({layerOn(kTrack, ClipTransform::FitMode::fill)}), {3840, 2160},
       CGSize{1113, 1920}, 1, platform::CGRectMake(1280, 0, 1252, 2160)},
      {"4K portrait filled, zoomed in 1.4x", instructionOf({layerOn(kTrack, ClipTransform::FitMode::fill, 1.4)}),
       {2160, 3840}, CGSize{1099, 1930}, 1, platform::CGRectMake(288, 542, 1570, 2756)},
      {"4K portrait filled, zoomed in 1.6x", instructionOf({layerOn(kTrack, ClipTransform::FitMode::fill, 1.6)}),
       {2160, 3840}, CGSize{1101, 1929}, 1, platform::CGRectMake(384, 714, 1376, 2411)},
      {"4K portrait filled, zoomed in 2.1x", instructionOf({layerOn(kTrack, ClipTransform::FitMode::fill, 2.1)}),
       {2160, 3840}, std::nullopt},
      {"4K landscape, its right half fitted", instructionOf({rightHalf}), {3840, 2160}, CGSize{1098, 1215}, 1,
       platform::CGRectMake(1888, 0, 1952, 2160)},
      {"HD at its own size", instructionOf({layerOn(kTrack, ClipTransform::FitMode::fit)}), {1080, 1920}, std::nullopt},
      {"placed as it is", instructionOf({layerOn(kTrack, ClipTransform::FitMode::none)}), {2160, 3840}, std::nullopt},
      {"placed as it is, in a preview composed at a quarter of its canvas",
       instructionOf({layerOn(kTrack, ClipTransform::FitMode::none)}), {2160, 3840}, CGSize{540, 960}, 0.25},
      {"fitted, in a preview composed at a quarter of its canvas",
       instructionOf({layerOn(kTrack, ClipTransform::FitMode::fit)}), {2160, 3840}, CGSize{270, 480}, 0.25},
      {"blurred and grained", instructionOf({effected}), {2160, 3840}, CGSize{1080, 1920}},
      {"pulsing", instructionOf({pulsing}), {2160, 3840}, CGSize{1080 * 1.12, 1920 * 1.12}},
      {"zoomed in, shaken and pulsing", instructionOf({shaken}), {2160, 3840}, CGSize{1678.32, 2983.68}},
      {"turned upright by its track", instructionOf({turned}), {3840, 2160}, CGSize{1920, 1080}},
      {"cropped to half its width and filled", instructionOf({cropped}), {2160, 3840}, std::nullopt},
      {"pixellated", instructionOf({pixellated}), {2160, 3840}, std::nullopt},
      {"in a dissolve",
       instructionOf({layerOn(kTrack, ClipTransform::FitMode::fit), layerOn(2, ClipTransform::FitMode::fit)}),
       {3840, 2160}, CGSize{1080, 608}},
      {"filled, in a dissolve",
       instructionOf({layerOn(kTrack, ClipTransform::FitMode::fill), layerOn(2, ClipTransform::FitMode::fill)}),
       {3840, 2160}, CGSize{1113, 1920}, 1, platform::CGRectMake(1280, 0, 1252, 2160)},
      // Moved as it stands, what lies past the canvas comes into it: all of it, in the 3414 whole
      // columns it covers.
      {"filled, in a dissolve matching the pictures' motion",
       instructionOf({layerOn(kTrack, ClipTransform::FitMode::fill), layerOn(2, ClipTransform::FitMode::fill)}, {},
                     {TransitionKind::dissolve, ClipTransitionAlignment::make(0.1, 0, 0.9)}),
       {3840, 2160}, CGSize{3414, 1920}},
      // Placed through the zoom's move now, a tenth of the way in: 1.27x about the canvas's middle,
      // brought to the 1080x772 canvas pixels it covers.
      {"coming in through a zoom, which enlarges it 1.27x now",
       instructionOf({layerOn(2, ClipTransform::FitMode::fit), layerOn(kTrack, ClipTransform::FitMode::fit)}, {},
                     {TransitionKind::zoomIn}),
       {3840, 2160}, CGSize{1080, 772}, 1, platform::CGRectMake(384, 0, 3060, 2160), {1080, 1920},
       platform::CGRectMake(408.188976, -0.664917, 3023.622047, 2161.329834)},
      {"in a zoom punch, which enlarges it 2.4x: past the share worth scaling",
       instructionOf({layerOn(kTrack, ClipTransform::FitMode::fit), layerOn(2, ClipTransform::FitMode::fit)}, {},
                     {TransitionKind::zoomPunch}),
       {2160, 3840}, std::nullopt},
      {"4K landscape fitted over a blurred fill", instructionOf({overBlurredFill(1)}), {3840, 2160}, CGSize{1080, 608}},
      {"4K landscape at a quarter over a blurred fill", instructionOf({overBlurredFill(0.25)}), {3840, 2160},
       CGSize{3840 * 2 / 9.0, 2160 * 2 / 9.0}},
      {"an inset with a blurred fill", instructionOf({layerOn(2, ClipTransform::FitMode::fill)}, {overBlurredFill(0.4)}),
       {2160, 3840}, CGSize{432, 768}},
      {"an inset over another clip",
       instructionOf({layerOn(2, ClipTransform::FitMode::fill)}, {layerOn(kTrack, ClipTransform::FitMode::fit, 0.4)}),
       {2160, 3840}, CGSize{432, 768}},
      {"a track the instruction does not draw", instructionOf({layerOn(2, ClipTransform::FitMode::fit)}), {2160, 3840},
       std::nullopt},
  };
  const ViziVideoCompositor compositor;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto drawn = compositor.drawnSourceSize(*c.instruction, kTrack, CMTimeMake(1, 1), c.picture,
                                                  CGSize{c.canvas.width * c.renderScale, c.canvas.height * c.renderScale},
                                                  c.renderScale);
    ASSERT_EQ(drawn.has_value(), c.drawn.has_value());
    if (!drawn) continue;
    EXPECT_NEAR(drawn->size.width, c.drawn->width, 1e-6);
    EXPECT_NEAR(drawn->size.height, c.drawn->height, 1e-6);
    EXPECT_EQ(drawn->region, c.part.value_or(platform::CGRect{{0, 0}, c.picture}));
    ASSERT_EQ(drawn->sampled.has_value(), c.sampled.has_value());
    if (!c.sampled) continue;
    EXPECT_NEAR(drawn->sampled->minX(), c.sampled->minX(), 1e-6);
    EXPECT_NEAR(drawn->sampled->minY(), c.sampled->minY(), 1e-6);
    EXPECT_NEAR(drawn->sampled->width(), c.sampled->width(), 1e-6);
    EXPECT_NEAR(drawn->sampled->height(), c.sampled->height(), 1e-6);
  }
}

}  // namespace
}  // namespace tamrin
