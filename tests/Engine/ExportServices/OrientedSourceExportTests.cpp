// Clips turned or mirrored by their track matrix alone, placed as the importer places them: the
// preview's composed frame, from the source and from its proxy, the exported PNG and the exported
// movie all show the upright picture.
#include <gtest/gtest.h>

#include "Engine/ExportServices/ExportServicesFixtures.h"
#include "Engine/ExportServices/FrameExportService.h"
#include "Engine/ExportServices/VideoExportService.h"
#include "Engine/Proxy/ProxyService.h"
#include "Platform/ImageIO/StillImageReader.h"
#include "Platform/Media/Asset.h"
#include "Support/GuiApplication.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using test::OrientedQuadrants;
using test::Quadrant;

// One second of the clip, fitted into a canvas of its upright size, with the track's transform and
// stored size taken from the file as an import takes them.
VideoProject orientedProject(const OrientedQuadrants& orientation) {
  const auto& file = test::quadrantClip(orientation);
  const auto track = Asset::make(file)->loadTracks(kCMMediaType_Video).at(0);
  auto clip = test::clipOf(file, kCMTimeZero, CMTimeMake(1, 1));
  clip.transform().fitMode = ClipTransform::FitMode::fit;
  clip.sourceTransform = CodableCGAffineTransform(track->preferredTransform());
  clip.sourceNaturalSize = CodableCGSize(track->naturalSize());
  const auto shown = clip.displaySize().value();
  auto project = test::projectWith({test::trackOf(VideoTrack::Kind::video, {clip})}, 10);
  project.setRenderWidth(static_cast<std::int64_t>(shown.width));
  project.setRenderHeight(static_cast<std::int64_t>(shown.height));
  return project;
}

std::vector<Quadrant> quadrantsOfBGRA(const PixelBuffer& frame) {
  return test::shownQuadrants(frame.width(), frame.height(), [&](int x, int y) {
    const std::uint8_t* p = frame.baseAddress() + y * frame.bytesPerRow() + 4 * x;
    return std::array<int, 3>{p[2], p[1], p[0]};
  });
}

TEST(OrientedSourceExport, PreviewProxyFrameAndMovieShowTheUprightPicture) {
  for (const auto& orientation : test::orientationCases()) {
    SCOPED_TRACE(orientation.name);
    const auto project = orientedProject(orientation);
    const bool quarter = orientation.matrix.a == 0;
    ASSERT_EQ(project.renderWidth(), quarter ? 90 : 160);
    const auto expected = test::expectedQuadrants(orientation);
    const CMTime at = CMTimeMake(5, 10);

    const auto preview = test::composedFrame(project, at);
    ASSERT_TRUE(preview);
    EXPECT_EQ(quadrantsOfBGRA(*preview), expected) << "the compositor's frame, as the preview draws it";

    test::TempDir dir;
    // The proxy keeps the stored picture; the preview draws it with the clip's own transform.
    const auto proxies = ProxyService::make(dir / "proxies");
    const auto proxy = syncWait(proxies->ensureProxy(project.tracks[0].clips[0], DeliveryTarget::sdrRec709));
    ASSERT_TRUE(proxy);
    const auto proxied = syncWait(proxies->previewProject(project));
    ASSERT_EQ(proxied.tracks[0].clips[0].source.lastKnownPath, proxy->string());
    const auto fromProxy = test::composedFrame(proxied, at);
    ASSERT_TRUE(fromProxy);
    EXPECT_EQ(quadrantsOfBGRA(*fromProxy), expected) << "the preview from the proxy";

    syncWait(FrameExportService::exportFrame(project, at, dir / "frame.png", PublishPolicy::failIfExists, nullptr,
                                             std::nullopt, std::nullopt));
    const auto png = StillImageReader::read(dir / "frame.png");
    EXPECT_EQ(png.pixels->width(), project.renderWidth());
    EXPECT_EQ(quadrantsOfBGRA(*png.pixels), expected) << "frame export";

    VideoExportService service;
    syncWait(service.exportUsingWriter(
        project, {ExportCodec::h264(2'000'000), std::nullopt, ExportFileType::mpeg4, DeliveryTarget::sdrRec709},
        dir / "movie.mp4", PublishPolicy::failIfExists, nullptr, std::nullopt, std::nullopt));
    // The stored pixels, whatever a player would make of a matrix.
    test::runCommand("ffmpeg -v error -y -noautorotate -ss 0.5 -i '" + (dir / "movie.mp4").string() +
                     "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + (dir / "frame.rgb").string() + "'");
    const auto rgb = test::bytesOf(dir / "frame.rgb");
    const int w = static_cast<int>(project.renderWidth()), h = static_cast<int>(project.renderHeight());
    ASSERT_EQ(rgb.size(), static_cast<std::size_t>(w * h * 3));
    const auto movie = test::shownQuadrants(w, h, [&](int x, int y) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(rgb.data()) + (y * w + x) * 3;
      return std::array<int, 3>{p[0], p[1], p[2]};
    });
    EXPECT_EQ(movie, expected) << "movie export";
  }
}

}  // namespace
}  // namespace tamrin
