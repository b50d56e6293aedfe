#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <fstream>
#include <optional>

#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Composition/StickerImageCache.h"
#include "Engine/SourceAccess/TrackingSourceIdentityProviding.h"
#include "Platform/ImageIO/StillImageReader.h"
#include "Platform/Image/RenderContext.h"
#include "Platform/Media/PixelBuffer.h"
#include "Support/GuiApplication.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using platform::CMTimeMake;
using platform::UUID;

VideoProject project(std::int64_t width, std::int64_t height) {
  VideoProject p;
  p.setRenderWidth(width);
  p.setRenderHeight(height);
  return p;
}

// A 6000 × 4000 sticker (3:2), made by ffmpeg once per process.
const std::filesystem::path& bigSticker() {
  static const test::TempDir dir{"tamrin-sticker"};
  static const auto file = [] {
    const auto path = dir / "sticker.png";
    test::runCommand("ffmpeg -v error -y -f lavfi -i color=c=red:s=6000x4000 -frames:v 1 '" + path.string() + "'");
    return path;
  }();
  return file;
}

Sticker sticker(double x, double y, double scale, double degrees = 0) {
  Sticker s(UUID::random(), MediaReference::make(bigSticker()), CMTimeMake(0, 1), CMTimeMake(2, 1), x, y, scale);
  s.rotationDegrees = degrees;
  return s;
}

TEST(CompositionBuilderOverlays, StickersArePlacedFromTheTopLeftAtAFractionOfTheWidth) {
  struct Case {
    const char* name;
    Sticker sticker;
    double width, height, centreX, centreY;
  } cases[] = {
      {"quarter down, quarter wide", sticker(0.5, 0.25, 0.25), 270, 180, 540, 1440},
      {"scale 0 is a thousandth, not hidden", sticker(0.5, 0.5, 0), 1.08, 0.72, 540, 960},
      {"turned 90° about its centre", sticker(0.25, 0.75, 0.25, 90), 180, 270, 270, 480},
  };
  for (auto& c : cases) {
    auto p = project(1080, 1920);
    p.stickers = {c.sticker};
    const auto overlays = CompositionBuilder::renderOverlays(p);
    ASSERT_TRUE(overlays.stickerImages.contains(c.sticker.id)) << c.name;
    const auto extent = overlays.stickerImages.at(c.sticker.id).extent();
    EXPECT_NEAR(extent.size.width, c.width, 1.5) << c.name;
    EXPECT_NEAR(extent.size.height, c.height, 1.5) << c.name;
    EXPECT_NEAR(extent.origin.x + extent.size.width / 2, c.centreX, 1) << c.name;
    EXPECT_NEAR(extent.origin.y + extent.size.height / 2, c.centreY, 1) << c.name;
  }
  // Counter-clockwise in y-up space: the image's right edge (x = w) turns to the top.
  const auto turn = CompositionBuilder::stickerTransform(sticker(0.5, 0.5, 1, 90), {100, 50}, {100, 100});
  const auto rightMiddle = platform::CGPoint{100, 25}.applying(turn);
  EXPECT_NEAR(rightMiddle.x, 50, 1e-9);
  EXPECT_NEAR(rightMiddle.y, 100, 1e-9);
}

// A sticker of 9000 × 8000 pixels is beyond what the reader decodes whole; drawn on a 1080 × 1920
// project it is decoded at no more than 1920 pixels on its longer side, so it is shown.
TEST(CompositionBuilderOverlays, StickersAreDecodedAtTheSizeTheyAreDrawn) {
  test::TempDir dir{"tamrin-huge-sticker"};
  const auto huge = dir / "huge.jpg";
  test::runCommand("ffmpeg -v error -y -f lavfi -i color=c=red:s=9000x8000 -frames:v 1 -pix_fmt yuvj420p '" +
                   huge.string() + "'");
  ASSERT_GT(9000u * 8000u, platform::StillImageReader::kDefaultMaxPixels);
  auto s = sticker(0.5, 0.5, 0.5);
  s.source = MediaReference::make(huge);
  auto p = project(1080, 1920);
  p.stickers = {s};
  const auto overlays = CompositionBuilder::renderOverlays(p);
  ASSERT_TRUE(overlays.stickerImages.contains(s.id));
  const auto extent = overlays.stickerImages.at(s.id).extent();
  EXPECT_NEAR(extent.size.width, 540, 1.5);
  EXPECT_NEAR(extent.size.height, 480, 1.5);
}

TEST(CompositionBuilderOverlays, UnreadableStickersAreLeftOut) {
  test::TempDir dir;
  const auto junk = dir / "junk.png";
  std::ofstream(junk) << "not a picture";
  std::filesystem::create_directory(dir / "folder.png");
  auto p = project(1080, 1920);
  for (const auto& path : {junk, dir / "folder.png", dir / "missing.png"}) {
    p.stickers.push_back(Sticker(UUID::random(), MediaReference({}, path.string()), CMTimeMake(0, 1),
                                 CMTimeMake(1, 1)));
  }
  EXPECT_TRUE(CompositionBuilder::renderOverlays(p).stickerImages.empty());
}

// The preview builds again after most edits: a sticker file is decoded once, and again only once
// the file is saved anew, written over, or gone; one that does not decode is tried again.
TEST(CompositionBuilderOverlays, StickerFilesAreDecodedAgainOnlyOnceTheyChange) {
  test::TempDir dir;
  const auto file = dir / "IMG_0001.BMP";
  // The colour the sticker is drawn in, at its centre, or nothing where it is left out.
  const auto drawnColour = [&](const Sticker& s) -> std::optional<std::array<int, 3>> {
    auto p = project(1080, 1920);
    p.stickers = {s};
    const auto overlays = CompositionBuilder::renderOverlays(p);
    if (!overlays.stickerImages.contains(s.id)) return std::nullopt;
    const auto& image = overlays.stickerImages.at(s.id);
    const auto extent = image.extent();
    auto buffer = platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, 1, 1);
    platform::RenderContext().render(image, *buffer, platform::CGRectMake(extent.midX(), extent.midY(), 1, 1),
                                     platform::ColorSpace::sRGB());
    const std::uint8_t* bgra = buffer->baseAddress();
    return std::array<int, 3>{bgra[2], bgra[1], bgra[0]};
  };
  // An uncompressed picture: every colour of one size makes a file of the same length.
  const auto bmp = [&](const char* colour, const std::filesystem::path& out) {
    test::runCommand(std::string("ffmpeg -v error -y -f lavfi -i color=c=") + colour +
                     ":s=40x20 -frames:v 1 -pix_fmt bgr24 " + test::shellQuoted(out));
  };
  const auto isRed = [](const auto& c) { return c && (*c)[0] > 200 && (*c)[1] < 50 && (*c)[2] < 50; };
  const auto isGreen = [](const auto& c) { return c && (*c)[1] > 100 && (*c)[0] < 50 && (*c)[2] < 50; };
  const auto isBlue = [](const auto& c) { return c && (*c)[2] > 200 && (*c)[0] < 50 && (*c)[1] < 50; };
  Sticker s(UUID::random(), MediaReference::make(file), CMTimeMake(0, 1), CMTimeMake(2, 1));

  bmp("red", file);
  EXPECT_TRUE(isRed(drawnColour(s)));
  // Other pixels of the same length under the same name, its time put back: the same file as far
  // as anything can tell without decoding it, so the decoded picture serves.
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  bmp("green", dir / "green.bmp");
  {
    std::ifstream green(dir / "green.bmp", std::ios::binary);
    std::fstream target(file, std::ios::binary | std::ios::in | std::ios::out);
    target << green.rdbuf();
  }
  ASSERT_EQ(std::filesystem::file_size(file), static_cast<std::uintmax_t>(before.st_size));
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_TRUE(isRed(drawnColour(s)));
  // Written at another time: decoded again.
  const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 5, before.st_mtim.tv_nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
  EXPECT_TRUE(isGreen(drawnColour(s)));
  // Saved anew by a rename, with the very same time: another file.
  bmp("blue", dir / "blue.bmp");
  const timespec same[2] = {later[0], later[1]};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "blue.bmp").c_str(), same, 0), 0);
  std::filesystem::rename(dir / "blue.bmp", file);
  EXPECT_TRUE(isBlue(drawnColour(s)));
  // Gone, then damaged: left out, not drawn from what was decoded before; put right: drawn.
  std::filesystem::remove(file);
  EXPECT_EQ(drawnColour(s), std::nullopt);
  std::ofstream(file) << "not a picture";
  EXPECT_EQ(drawnColour(s), std::nullopt);
  bmp("red", file);
  EXPECT_TRUE(isRed(drawnColour(s)));
}

// A phone's 48-megapixel photo drawn on an 8K canvas takes 142 MB, four on a 4K one 177 MB: a
// project's stickers are each decoded once however often it is built, and where they would
// together take more than the store's room they are decoded smaller to fit it, not again for
// every build.
TEST(CompositionBuilderOverlays, AProjectsStickersAreDecodedOnceHoweverOftenItIsBuilt) {
  test::TempDir dir{"tamrin-phone-stickers"};
  const auto photo = dir / "PXL_0.jpg";
  test::runCommand("ffmpeg -v error -y -f lavfi -i color=c=red:s=8064x6048 -frames:v 1 -pix_fmt yuvj420p " +
                   test::shellQuoted(photo));
  std::vector<Sticker> photos;
  for (int i = 0; i < 4; ++i) {
    const auto copy = dir / ("PXL_" + std::to_string(i + 1) + ".jpg");
    std::filesystem::copy_file(photo, copy);
    photos.push_back(sticker(0.2 + 0.2 * i, 0.5, 0.2));
    photos.back().source = MediaReference::make(copy);
  }
  const struct {
    std::int64_t width, height;
    std::size_t stickers;
  } cases[] = {{7680, 4320, 1}, {3840, 2160, 4}, {7680, 4320, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.stickers) + " on " + std::to_string(c.width));
    auto p = project(c.width, c.height);
    p.stickers.assign(photos.begin(), photos.begin() + static_cast<std::ptrdiff_t>(c.stickers));
    const auto before = StickerImageCache::decodeCount();
    for (int build = 0; build < 3; ++build) {
      EXPECT_EQ(CompositionBuilder::renderOverlays(p).stickerImages.size(), c.stickers);
      EXPECT_EQ(StickerImageCache::decodeCount() - before, c.stickers) << "build " << build;
    }
    EXPECT_LE(StickerImageCache::keptBytes(), StickerImageCache::kBudgetBytes);
  }
}

TEST(CompositionBuilderOverlays, TitlesOffsetInRenderSpaceAndBlankOnesAreDropped) {
  auto p = project(1920, 1080);
  Title moved(UUID::random(), "Hello", CMTimeMake(0, 1), CMTimeMake(2, 1));
  moved.setOffset(TitleOffset(0.1, -0.05));
  Title still(UUID::random(), "Hello", CMTimeMake(0, 1), CMTimeMake(2, 1));
  Title spaces(UUID::random(), "   ", CMTimeMake(0, 1), CMTimeMake(2, 1));
  Title breaks(UUID::random(), "\n\n", CMTimeMake(0, 1), CMTimeMake(2, 1));
  p.titles = {moved, still, spaces, breaks};
  const auto overlays = CompositionBuilder::renderOverlays(p);
  ASSERT_TRUE(overlays.titleImages.contains(moved.id));
  ASSERT_TRUE(overlays.titleImages.contains(still.id));
  EXPECT_FALSE(overlays.titleImages.contains(spaces.id));
  EXPECT_FALSE(overlays.titleImages.contains(breaks.id));
  const auto a = overlays.titleImages.at(moved.id).extent();
  const auto b = overlays.titleImages.at(still.id).extent();
  EXPECT_NEAR(a.origin.x - b.origin.x, 192, 1e-6);
  EXPECT_NEAR(a.origin.y - b.origin.y, -54, 1e-6);
}

// The picture both the preview and the export lay over the video: a bold title's strokes are
// heavier than a plain one's, in the system font and in a named one.
TEST(CompositionBuilderOverlays, BoldTitlesDrawHeavierStrokesThanPlainOnes) {
  // The title's ink: its coverage summed over the frame.
  const auto ink = [](const platform::Image& image) {
    const auto extent = image.extent();
    auto buffer = platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, static_cast<int>(extent.width()),
                                                static_cast<int>(extent.height()));
    platform::RenderContext().render(image, *buffer, extent, platform::ColorSpace::rec709());
    double sum = 0;
    for (int y = 0; y < buffer->height(); ++y) {
      const std::uint8_t* row = buffer->baseAddress() + static_cast<std::size_t>(y) * buffer->bytesPerRow();
      for (int x = 0; x < buffer->width(); ++x) sum += row[4 * x + 3];
    }
    return sum;
  };
  struct Case {
    const char* what;
    std::optional<std::string> fontName;
    TitleAlignment alignment;
  };
  const Case cases[] = {
      {"one centred line in the system font", std::nullopt, TitleAlignment::center},
      {"a laid-out box in the system font", std::nullopt, TitleAlignment::leading},
      {"a named font", "DejaVu Serif", TitleAlignment::center},
  };
  for (const Case& c : cases) {
    auto p = project(1920, 1080);
    Title plain(UUID::random(), "Bold Strokes", CMTimeMake(0, 1), CMTimeMake(2, 1));
    plain.fontName = c.fontName;
    plain.alignment = c.alignment;
    plain.bold = false;
    Title bold = plain;
    bold.id = UUID::random();
    bold.bold = true;
    p.titles = {plain, bold};
    const auto overlays = CompositionBuilder::renderOverlays(p);
    ASSERT_TRUE(overlays.titleImages.contains(plain.id)) << c.what;
    ASSERT_TRUE(overlays.titleImages.contains(bold.id)) << c.what;
    EXPECT_GT(ink(overlays.titleImages.at(bold.id)), 1.15 * ink(overlays.titleImages.at(plain.id))) << c.what;
  }
}

TEST(CompositionBuilderOverlays, InstructionsShareImagesAndSkipMissingOverlays) {
  auto p = project(1080, 1920);
  p.deliveryTarget = DeliveryTarget::hdrHLG;
  Title title(UUID::random(), "Hi", CMTimeMake(0, 1), CMTimeMake(4, 1));
  const auto a = sticker(0.2, 0.2, 0.1), c = sticker(0.8, 0.8, 0.1);
  Caption caption;
  caption.id = UUID::random();
  caption.words = {CaptionWord("one", CMTimeMake(0, 1), CMTimeMake(1, 2)),
                   CaptionWord("two", CMTimeMake(1, 2), CMTimeMake(1, 2)),
                   CaptionWord("three", CMTimeMake(1, 1), CMTimeMake(1, 2))};
  p.titles = {title};
  p.stickers = {a, c};
  p.captions = {caption};
  const auto overlays = CompositionBuilder::renderOverlays(p);
  ASSERT_TRUE(overlays.captions.contains(caption.id));
  // Each word is drawn highlighted when it is spoken.
  const auto& rendered = *overlays.captions.at(caption.id);
  for (const double t : {0.25, 0.75, 1.25}) {
    EXPECT_FALSE(rendered.image(platform::CMTimeMakeWithSeconds(t, 600)).isSameRecipe(rendered.base)) << t;
    EXPECT_EQ(rendered.image(platform::CMTimeMakeWithSeconds(t, 600)).extent(), rendered.base.extent()) << t;
  }

  CompositionPlan plan;
  for (int i = 0; i < 2; ++i) {
    CompositionPlan::Instruction instruction;
    instruction.timeRange = {CMTimeMake(i, 1), CMTimeMake(1, 1)};
    instruction.titleID = title.id;
    instruction.stickerIDs = {a.id, UUID::random(), c.id};
    instruction.captionID = caption.id;
    plan.instructions.push_back(instruction);
  }
  CompositionPlan::Instruction bare;
  bare.timeRange = {CMTimeMake(2, 1), CMTimeMake(1, 1)};
  bare.titleID = UUID::random();
  bare.captionID = UUID::random();
  plan.instructions.push_back(bare);

  auto suspension = std::make_shared<CropSuspension>();
  const auto made = CompositionBuilder::makeInstructions(plan, p, overlays, {}, suspension);
  ASSERT_EQ(made.size(), 3u);
  for (std::size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(made[i]->timeRange().start, plan.instructions[i].timeRange.start);
    EXPECT_EQ(made[i]->target(), DeliveryTarget::hdrHLG);
    EXPECT_EQ(made[i]->cropSuspension(), suspension);
    EXPECT_FALSE(made[i]->enablePostProcessing());
    EXPECT_EQ(made[i]->passthroughTrackID(), 0);
  }
  ASSERT_EQ(made[0]->stickers().size(), 2u);
  EXPECT_EQ(made[0]->stickers()[0]->id, a.id);
  EXPECT_EQ(made[0]->stickers()[1]->id, c.id);
  ASSERT_TRUE(made[0]->title() && made[1]->title());
  EXPECT_NE(made[0]->title(), made[1]->title());
  EXPECT_EQ(made[0]->title()->timeRange.duration, CMTimeMake(4, 1));
  EXPECT_FALSE(made[0]->title()->trackingContext);
  EXPECT_EQ(made[0]->caption(), made[1]->caption());
  EXPECT_FALSE(made[2]->title());
  EXPECT_FALSE(made[2]->caption());
}

}  // namespace
}  // namespace tamrin

namespace tamrin {
namespace {

// The builder judges a pin against the same identity the tracking run stored, also for a file
// whose name has capitals.
TEST(LivePinIdentity, IsTheTrackingProvidersReading) {
  test::TempDir dir;
  const auto file = dir.path() / "Holiday" / "Clip One.MOV";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "frames";
  VideoClip clip(UUID::random(), MediaReference::make(file), platform::kCMTimeZero, CMTimeMake(2, 1),
                 platform::kCMTimeZero);
  VideoTrack track;
  track.id = UUID::random();
  track.kind = VideoTrack::Kind::video;
  track.clips = {clip};
  VideoProject project;
  project.tracks = {track};
  TrackingFingerprint fingerprint;
  fingerprint.sourceIdentity = *DefaultTrackingSourceIdentityProvider().identity(file);
  fingerprint.clipID = clip.id;
  fingerprint.analyzedSourceRange = CodableCMTimeRange(CodableCMTime(0, 600), CodableCMTime(1200, 600));
  fingerprint.rawWidth = 64;
  fingerprint.rawHeight = 36;
  fingerprint.roi = NormalizedSourceRect{0.4, 0.4, 0.2, 0.2};
  const TitlePin pin(clip.id, CodableCMTime(0, 600), fingerprint.roi, fingerprint,
                     TrackedPath({Keyframe<TrackedOffset>(platform::kCMTimeZero, TrackedOffset{0, 0},
                                                          KeyframeEasing::linear)},
                                 fingerprint.analyzedSourceRange, std::nullopt, 0.1),
                     false);
  const auto live = CompositionBuilder::livePinIdentity(pin, project);
  ASSERT_TRUE(live);
  EXPECT_EQ(*live, fingerprint.sourceIdentity);
  EXPECT_TRUE(live->isConsistent(pin.fingerprint().sourceIdentity));
}

}  // namespace
}  // namespace tamrin
