/*
 * Composes whole SDR frames and samples single pixels to check where layers land and how titles,
 * stickers and captions are drawn over them. The compose helper builds the instruction, runs a
 * fresh compositor and returns the frame, or throws what the composition reported. Patches of one
 * grey stand for the overlays, so a pixel's value tells which of them is on top or how opaque it
 * is. Pixel rows are counted from the top, while patches sit at the bottom-left corner.
 */
#include <gtest/gtest.h>

#include "CompositorSupport.h"
#include "Engine/Compositor/PinnedTitleProjection.h"
#include "Engine/Compositor/ViziVideoCompositor.h"

namespace tamrin {
namespace {

using platform::CMTimeMake;
using test::RGBA;

constexpr int W = 16, H = 8;
// The animation cases depend on this length: 2.85 s is 0.15 s before the end.
const platform::CMTimeRange kRange{platform::kCMTimeZero, CMTimeMake(3, 1)};

CompositionLayer layerOn(std::int32_t track) {
  CompositionLayer l;
  l.trackID = track;
  l.clipTimeRange = kRange;
  return l;
}

// A null pointer or an empty list leaves that kind of overlay out.
struct Overlays {
  std::shared_ptr<const RenderedTitle> title;
  std::vector<std::shared_ptr<const RenderedSticker>> stickers;
  std::shared_ptr<const RenderedCaption> caption;
};

// The span is the instruction's time range. A test that composes later than kRange's 3 s has to
// pass its own, as the pinned title test does.
std::shared_ptr<platform::PixelBuffer> compose(std::vector<CompositionLayer> layers,
                                               std::map<std::int32_t, std::shared_ptr<platform::PixelBuffer>> frames,
                                               const Overlays& overlays = {}, platform::CMTime t = CMTimeMake(1, 1),
                                               platform::CGSize size = {W, H}, platform::CMTimeRange span = kRange) {
  auto instruction = ViziPlatformInstruction::make(std::make_shared<ViziCompositionInstruction>(
      span, std::move(layers), std::vector<CompositionLayer>{}, overlays.title, overlays.stickers, overlays.caption,
      DeliveryTarget::sdrRec709, nullptr));
  ViziVideoCompositor compositor;
  auto out = test::compose(compositor, instruction, std::move(frames), t, size);
  // Ends the test with the real error, so callers can use the returned frame without checking for
  // a failed composition first.
  if (out.error) std::rethrow_exception(out.error);
  return out.frame;
}

void expectColour(const RGBA& p, const RGBA& c, const std::string& what, double tolerance = 2e-3) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(p[i], c[i], tolerance) << what << " channel " << i;
}

// An opaque w×h image of one grey at the bottom-left corner of the frame.
platform::Image patch(long w, long h, float grey) {
  std::vector<float> data;
  // Four floats for each pixel, with alpha 1 so that a patch hides what it covers.
  for (long i = 0; i < w * h; ++i) data.insert(data.end(), {grey, grey, grey, 1});
  return platform::Image::fromRGBA(w, h, std::move(data), std::nullopt);
}

TEST(LayerPlacement, FittedClipsStandOnBlackOrOnTheirBlurredPicture) {
  // At height 8 the square fits without scaling and is centred, covering columns 4 to 11. Column 0
  // is therefore bar and column 8 picture.
  const auto square = test::flatFrame(H, H, {0.2, 0.6, 0.8, 1});  // pillarboxed in a 16×8 frame
  auto fitted = layerOn(1);
  fitted.transform.fitMode = ClipTransform::FitMode::fit;
  const auto black = compose({fitted}, {{1, square}});
  expectColour(test::pixelOf(*black, 0, 4), {0, 0, 0, 1}, "black bar");
  expectColour(test::pixelOf(*black, 8, 4), {0.2, 0.6, 0.8, 1}, "picture");
  // Blurring a flat colour leaves it unchanged, so any difference in the bars means that the fill
  // fails to cover them or fades towards its edges.
  fitted.frameFill = ClipCompositorInstructions::FrameFill::blurredSource;
  const auto blurred = compose({fitted}, {{1, square}});
  // To the frame's edge, where the twice-enlarged 8-pixel picture's resampled edge is soft.
  for (const int x : {0, 1, 3})
    for (const int y : {0, 4, 7})
      expectColour(test::pixelOf(*blurred, x, y), {0.2, 0.6, 0.8, 1}, "blurred fill of a flat picture", 0.004);
  // At half opacity the fill fades with the picture.
  fitted.opacity = 0.5;
  expectColour(test::pixelOf(*compose({fitted}, {{1, square}}), 1, 4), {0.1, 0.3, 0.4, 1}, "faded fill", 0.02);
}

TEST(LayerPlacement, CropsAndPreferredTransformsPlaceTheSource) {
  // Left half red, right half blue.
  const auto halves = test::frame(W, H, [](int x, int) { return x < W / 2 ? RGBA{1, 0, 0, 1} : RGBA{0, 0, 1, 1}; });
  auto cropped = layerOn(1);
  cropped.transform.fitMode = ClipTransform::FitMode::fill;
  // The remaining 8 by 8 half is enlarged twice to cover the width, and its top and bottom
  // overflow the frame. Column 1 would be red if the crop were not applied.
  cropped.transform.cropLeft = 0.5;  // only the blue half is left, filled over the frame
  const auto out = compose({cropped}, {{1, halves}});
  expectColour(test::pixelOf(*out, 1, 4), {0, 0, 1, 1}, "crop");
  expectColour(test::pixelOf(*out, 14, 4), {0, 0, 1, 1}, "crop");

  // A phone held upright: the preferred transform turns the 16×8 picture a quarter clockwise.
  const platform::CGAffineTransform upright{0, 1, -1, 0, H, 0};
  const auto turned = ViziVideoCompositor::ciOrientationAffine(upright, {W, H});
  // The turned picture has to start at the origin again. A leftover offset would place part of it
  // outside the frame.
  const auto extent = platform::CGRect{{0, 0}, {W, H}}.applying(turned);
  EXPECT_EQ(extent, (platform::CGRect{{0, 0}, {H, W}}));
  EXPECT_EQ(ViziVideoCompositor::displaySize({W, H}, upright), (platform::CGSize{H, W}));
  EXPECT_TRUE(ViziVideoCompositor::ciOrientationAffine(platform::CGAffineTransform::identity(), {W, H}).isIdentity());
  // The left (red) edge of the sensor is the top of the displayed picture.
  auto phone = layerOn(1);
  phone.sourceTransform = upright;
  // Stretching squeezes the upright 8 by 16 picture into the 16 by 8 frame without cutting
  // anything, so both colours stay visible, one above the other.
  phone.transform.fitMode = ClipTransform::FitMode::stretch;
  const auto shown = compose({phone}, {{1, halves}});
  expectColour(test::pixelOf(*shown, 8, 0), {1, 0, 0, 1}, "top");
  expectColour(test::pixelOf(*shown, 8, H - 1), {0, 0, 1, 1}, "bottom");
}

// The patches share a corner and get narrower in drawing order, 8, 4 and 2 columns. One row then
// shows each of them on top somewhere, and a wrong order would hide a narrower patch under a wider
// one.
TEST(Overlays, StickersThenTitleThenCaption) {
  auto sticker = std::make_shared<RenderedSticker>();
  sticker->image = patch(8, 8, 0.25f);
  sticker->timeRange = kRange;
  auto title = std::make_shared<RenderedTitle>();
  title->image = patch(4, 8, 0.5f);
  title->timeRange = kRange;
  auto caption = std::make_shared<RenderedCaption>();
  caption->base = patch(2, 8, 0.75f);
  const Overlays all{title, {sticker}, caption};
  const auto out = compose({}, {}, all);
  expectColour(test::pixelOf(*out, 0, 4), {0.75, 0.75, 0.75, 1}, "caption on top");
  expectColour(test::pixelOf(*out, 3, 4), {0.5, 0.5, 0.5, 1}, "title over the sticker");
  expectColour(test::pixelOf(*out, 6, 4), {0.25, 0.25, 0.25, 1}, "sticker");
  expectColour(test::pixelOf(*out, 12, 4), {0, 0, 0, 1}, "the picture below");
}

TEST(Overlays, AnimatedTitlesAndStickersFollowTheirClock) {
  // The fade is expected to be half done 0.15 s after the start and again 0.15 s before the end of
  // the 3 s range, and complete in the middle. The fill starts empty and has passed column 8 by
  // 2.9 s.
  struct Case {
    TitleAnimation animation;
    double seconds;
    double expected;
  } cases[] = {
      {TitleAnimation::fade, 0, 0},     {TitleAnimation::fade, 0.15, 0.5}, {TitleAnimation::fade, 1.5, 1},
      {TitleAnimation::fade, 2.85, 0.5}, {TitleAnimation::progressFill, 0, 0}, {TitleAnimation::progressFill, 2.9, 1},
  };
  for (const auto& c : cases) {
    auto title = std::make_shared<RenderedTitle>();
    // White over the whole frame on a black background, so the sampled value is the overlay's
    // opacity itself.
    title->image = patch(W, H, 1);
    title->timeRange = kRange;
    title->animation = c.animation;
    auto sticker = std::make_shared<RenderedSticker>();
    sticker->image = patch(W, H, 1);
    sticker->timeRange = kRange;
    sticker->animation = c.animation;
    // A timescale of 600 holds these times exactly: 0.15 s is 90 units and 2.85 s is 1710.
    const auto t = platform::CMTimeMakeWithSeconds(c.seconds, 600);
    const std::string what = std::string(rawValue(c.animation)) + " at " + std::to_string(c.seconds);
    const auto titled = compose({}, {}, Overlays{title, {}, nullptr}, t);
    expectColour(test::pixelOf(*titled, 8, 4), {c.expected, c.expected, c.expected, 1}, "title " + what, 0.01);
    // The sticker is composed in a frame of its own, since the full-frame title would cover it.
    if (c.animation == TitleAnimation::fade) {
      const auto stuck = compose({}, {}, Overlays{nullptr, {sticker}, nullptr}, t);
      expectColour(test::pixelOf(*stuck, 8, 4), {c.expected, c.expected, c.expected, 1}, "sticker " + what, 0.01);
    }
  }
}

TEST(Overlays, APinnedTitleFollowsItsTrackedObject) {
  using platform::CMTimeMakeWithSeconds;
  const auto at = [](double s) { return CMTimeMakeWithSeconds(s, 600); };
  const platform::CGSize raw{1920, 1080};
  // The base clip at [10, 20) shows source [5, 15); the object moves a tenth of the width right
  // between source 7 (the anchor) and source 9.
  const PinnedBaseLayerRef base(platform::UUID::random(), {at(10), at(10)}, at(5), SpeedMap(at(10), SpeedSpec(1.0), std::nullopt),
                                platform::CGAffineTransform::identity(), ClipTransform::identity(), std::nullopt,
                                std::nullopt, std::nullopt);
  // Timeline 14 is source 5 + (14 - 10) = 9, the second key, so the full offset applies: 0.1 *
  // 1920 = 192 pixels to the right.
  std::vector<Keyframe<TrackedOffset>> path{{at(7), TrackedOffset{0, 0}, KeyframeEasing::linear},
                                            {at(9), TrackedOffset{0.1, 0}, KeyframeEasing::linear}};
  const CodableCMTimeRange analysed(CodableCMTime(at(5)), CodableCMTime(at(10)));
  auto title = std::make_shared<RenderedTitle>();
  // Covers columns 0 to 99 and, counted from the top, rows 980 to 1079 of the 1080. Row 1030 runs
  // through its middle.
  title->image = patch(100, 100, 1);
  title->timeRange = {at(0), at(30)};
  title->trackingContext = std::make_shared<const TitleTrackingContext>(TitleTrackingContext{
      TrackedPath(path, analysed, CodableCMTime(at(12)), 0.1), {0.4, 0.4, 0.2, 0.2}, at(7), raw, base, true});
  // The canvas has the raw frame's size, so tracked fractions turn into pixels without further
  // scaling. The moved patch covers columns 192 to 291: column 242 is inside it, and column 50,
  // its old middle, is black again.
  const auto frame = compose({}, {}, Overlays{title, {}, nullptr}, at(14), raw, {at(0), at(30)});
  expectColour(test::pixelOf(*frame, 50 + 192, 1030), {1, 1, 1, 1}, "moved with the object");
  expectColour(test::pixelOf(*frame, 50, 1030), {0, 0, 0, 1}, "left where it was rendered");
}

}  // namespace
}  // namespace tamrin
