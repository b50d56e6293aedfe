/*
 * Builds proxies with the real ProxyService and judges the files with ffprobe and ffmpeg, then
 * tests its arithmetic and its writing loop alone. A build goes from a clip and a delivery target
 * to a cache key, and from the key to a file in the cache folder; requests, readiness,
 * invalidation and preview all meet at that key. ProxyBuild gives each test its own cache, while
 * the generated source movies are shared by all of them. ProxyDrain replaces the reading of frames
 * with a pull function, so that the end, failures, time limits and cancellation can be set off at
 * will.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "Platform/Concurrency/Clock.h"
#include "Platform/Concurrency/DispatchQueue.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderTrackOutput.h"
#include "Platform/Media/AssetWriter.h"
#include "Engine/Proxy/ProxyTestSupport.h"

namespace tamrin {
namespace {

using test::clipOf;
using test::makeMovie;
using test::MediaFixture;
using URL = ProxyService::URL;

// Sources made once for the whole suite.
struct Sources {
  // Must stay the first member: members are made in the order of declaration, so the folder exists
  // before the movies are written into it, and it is destroyed after them.
  test::TempDir dir{"proxy-sources"};
  URL h264At60 = makeMovie(dir / "sixty.mp4",
                           "-f lavfi -i testsrc2=size=320x180:rate=60 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                           "-t 1 -c:v libx264 -pix_fmt yuv420p -c:a aac");
  // Primaries and transfer are tagged but the matrix is not, which is the one gap that makes the
  // HDR builds refuse this movie.
  URL hlgWithoutMatrix = makeMovie(dir / "hlg-no-matrix.mov",
                                   "-f lavfi -i testsrc2=size=320x180:rate=30 -t 1 -pix_fmt yuv420p10le -c:v libx265 "
                                   "-tag:v hvc1 -x265-params log-level=error -color_primaries bt2020 "
                                   "-color_trc arib-std-b67");
  URL covers15 = makeMovie(dir / "covers-15.mov", "-f lavfi -i color=c=gray:size=64x36:rate=10 -t 15 -c:v libx264");
  // Ends 0.1 s before a clip that starts at 10 s and lasts 5 s, so as a proxy it is just too
  // short.
  URL covers149 = makeMovie(dir / "covers-14.9.mov", "-f lavfi -i color=c=gray:size=64x36:rate=10 -t 14.9 -c:v libx264");
};

// The movies are encoded on the first call and kept until the program ends, so a run of tests that
// never asks for them does not pay for them.
const Sources& sources() {
  static const Sources made;
  return made;
}

// Takes the first stream of the type. Without one the result is a null value, which callers test
// with is_null before reading fields.
nlohmann::json streamOf(const URL& file, const std::string& type) {
  const auto probe = test::ffprobe(file, "-show_streams");
  for (const auto& stream : probe["streams"]) {
    if (stream.value("codec_type", "") == type) return stream;
  }
  return nullptr;
}

// A file that cannot be opened reads as an empty string, so a missing proxy shows up as a
// difference in bytes, not as an exception.
std::string bytesOf(const URL& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Looks for both spellings of the prefix, directly in the folder and not below it. The folder must
// exist, as the iterator throws otherwise.
std::vector<std::string> temporaryFiles(const URL& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    const auto name = item.path().filename().string();
    if (name.rfind("tmp-", 0) == 0 || name.rfind(".tmp-", 0) == 0) names.push_back(name);
  }
  return names;
}

class ProxyBuild : public ::testing::Test {
 protected:
  // Declared before the service, which keeps its cache inside; the fixture lets go of the service
  // first and of the folder after it.
  test::TempDir dir{"proxy-build"};
  std::shared_ptr<ProxyService> service = ProxyService::make(dir / "cache");

  // Blocks the test until the build has ended. An empty result stands for a refused, failed or
  // cancelled build alike.
  std::optional<URL> build(const VideoClip& clip, DeliveryTarget target) {
    return platform::syncWait(service->ensureProxy(clip, target));
  }
};

TEST_F(ProxyBuild, SixtyFramesASecondGiveA30fpsH264HighProxyTaggedBT709WithItsAudioCopied) {
  const auto clip = clipOf(sources().h264At60);
  const auto proxy = build(clip, DeliveryTarget::sdrRec709);
  ASSERT_TRUE(proxy);
  // The key is asked for without a target, so this also holds the default target to SDR.
  EXPECT_EQ(*proxy, service->proxyURL(*service->cacheKey(clip)));
  const auto video = streamOf(*proxy, "video");
  ASSERT_FALSE(video.is_null());
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["profile"], "High");
  EXPECT_EQ(video["pix_fmt"], "yuv420p");
  EXPECT_EQ(video["width"], 320);
  EXPECT_EQ(video["height"], 180);
  EXPECT_EQ(video["avg_frame_rate"], "30/1");
  // One second at 60 frames a second has 60 frames; the cap of 30 keeps every second one.
  EXPECT_EQ(video["nb_frames"], "30");
  EXPECT_EQ(video["color_primaries"], "bt709");
  EXPECT_EQ(video["color_transfer"], "bt709");
  EXPECT_EQ(video["color_space"], "bt709");
  const auto audio = streamOf(*proxy, "audio");
  ASSERT_FALSE(audio.is_null());
  EXPECT_EQ(audio["codec_name"], "aac");
  // A finished build leaves just the proxy under its final name, with no working file beside it.
  EXPECT_TRUE(temporaryFiles(dir / "cache").empty());

  // A second request finds the proxy ready: no build, the date refreshed.
  EXPECT_EQ(build(clip, DeliveryTarget::sdrRec709), proxy);

  // The cache folder cleared away while the service runs: the next build makes it again.
  std::filesystem::remove_all(dir / "cache");
  const auto rebuilt = build(clip, DeliveryTarget::sdrRec709);
  ASSERT_TRUE(rebuilt);
  EXPECT_TRUE(std::filesystem::is_regular_file(*rebuilt));
}

// A proxy has a key frame every second of its own rate, wherever the source has them: one key
// frame in 15 s of this source.
TEST_F(ProxyBuild, AProxyHasAKeyFrameEverySecond) {
  const auto proxy = build(clipOf(sources().covers15), DeliveryTarget::sdrRec709);
  ASSERT_TRUE(proxy);
  // ffprobe marks the packet of a key frame with a K among its flags.
  const auto packets = test::ffprobe(*proxy, "-select_streams v -show_entries packet=pts_time,flags");
  std::vector<double> keys;
  // A packet without flags counts as no key frame, and one without a time becomes -1, which the
  // comparison below rejects.
  for (const auto& packet : packets["packets"])
    if (packet.value("flags", "").find('K') != std::string::npos) keys.push_back(std::stod(packet.value("pts_time", "-1")));
  ASSERT_EQ(keys.size(), 15u);
  // The source runs at 10 frames a second, so a key frame is due every 10 frames, at 0, 1, 2 and
  // so on up to 14 s.
  for (std::size_t k = 0; k < keys.size(); ++k) EXPECT_NEAR(keys[k], static_cast<double>(k), 1e-6) << k;
}

TEST_F(ProxyBuild, TenBitProResBakesIntoAnEightBitSDRProxyForEveryInputSpace) {
  // The LUT of the last space does not exist: a missing LUT must not keep the clip from getting a
  // proxy.
  for (const auto& space : {InputColorSpace::rec709(), InputColorSpace::slog3(),
                            InputColorSpace::logWithInputLUT((dir / "missing.cube").string())}) {
    const auto proxy = build(clipOf(test::mediaFixture(MediaFixture::prores422), 0, 1, 0, space), DeliveryTarget::sdrRec709);
    ASSERT_TRUE(proxy);
    const auto video = streamOf(*proxy, "video");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["width"], 320);
    EXPECT_EQ(video["color_transfer"], "bt709");
    // Its PCM sound, which the writer cannot carry as it is, arrives as AAC.
    EXPECT_EQ(streamOf(*proxy, "audio")["codec_name"], "aac");
  }
}

// The first picture of a movie as ffmpeg converts it from `matrix` to 8-bit video-range BT.709
// 4:2:0, its planes one after another.
std::vector<std::uint8_t> firstPictureAs709(const URL& movie, const std::string& matrix) {
  // The path is wrapped in single quotes for the shell, so it may hold spaces but no single quote.
  // The raw picture goes to standard output, which the pipe reads.
  const std::string command = "ffmpeg -v error -i '" + movie.string() + "' -frames:v 1 -vf scale=in_color_matrix=" +
                              matrix + ":out_color_matrix=bt709:out_range=tv,format=yuv420p -f rawvideo -";
  // The deleter is pclose, which also waits for ffmpeg to end. Its exit status is dropped; a
  // failed run shows as too few bytes, which the caller checks.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  while (pipe) {
    // Zero bytes means the end of the stream or a read error; a shorter chunk is normal and is
    // simply added.
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe.get());
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

// BT.709 sources take the reader's own 4:2:0 conversion, the others the colour chain: either
// way the proxy shows the source's picture, in BT.709 video range.
TEST_F(ProxyBuild, AnSDRProxyShowsTheSourcesPictureInBT709VideoRange) {
  struct Case {
    const char* name;
    const char* size;
    const char* encoding;
    const char* matrix;  // the one the editor reads the source with
  };
  // Untagged sources are read by their size, HD as BT.709 and SD as BT.601, so each kind needs its
  // own matrix for the expected picture. The full-range case shows that levels are squeezed into
  // video range rather than copied.
  const Case cases[] = {
      {"HD 10-bit 4:2:2 untagged", "1280x720", "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le", "bt709"},
      {"HD tagged BT.709, full range", "1280x720",
       "-c:v libx264 -pix_fmt yuvj420p -color_range pc -color_primaries bt709 -color_trc bt709 -colorspace bt709",
       "bt709"},
      {"SD 10-bit 4:2:2 untagged", "320x180", "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le", "bt601"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The distance of the case from the start of the array is its index, which gives every source
    // its own file name.
    const auto source = makeMovie(dir / ("source-" + std::to_string(&c - cases) + ".mov"),
                                  std::string("-f lavfi -i testsrc2=size=") + c.size + ":rate=30 -t 0.2 " + c.encoding);
    const auto proxy = build(clipOf(source, 0, 0.2), DeliveryTarget::sdrRec709);
    ASSERT_TRUE(proxy);
    // The source is converted from its own matrix and the proxy from BT.709. Both end up as 8-bit
    // 4:2:0 of the same range, so they can be compared byte by byte.
    const auto expected = firstPictureAs709(source, c.matrix), shown = firstPictureAs709(*proxy, "bt709");
    ASSERT_EQ(shown.size(), expected.size());
    // Two failed conversions would both be empty and therefore equal in size; without this check
    // the mean below would divide by zero.
    ASSERT_FALSE(shown.empty());
    double difference = 0;
    // Sums the distance over brightness and colour planes alike; divided by the byte count it is
    // the mean error in code values. A 1280 × 720 picture has 1280 × 720 × 1.5 = 1,382,400 bytes.
    for (std::size_t i = 0; i < shown.size(); ++i) difference += std::abs(int(shown[i]) - int(expected[i]));
    // The encoder's loss alone; a wrong matrix or range moves the bars by far more.
    EXPECT_LT(difference / double(shown.size()), 1.5);
  }
}

TEST_F(ProxyBuild, HDRTargetsKeepATaggedTenBitHLGSourceAsMain10AndRefuseTheRest) {
  const auto hlg = clipOf(test::mediaFixture(MediaFixture::hevc10Hlg));
  const auto proxy = build(hlg, DeliveryTarget::hdrPQ);
  ASSERT_TRUE(proxy);
  const auto video = streamOf(*proxy, "video");
  EXPECT_EQ(video["codec_name"], "hevc");
  EXPECT_EQ(video["profile"], "Main 10");
  EXPECT_EQ(video["pix_fmt"], "yuv420p10le");
  // The target was PQ, yet the transfer stays HLG: the proxy keeps the source's own curve, which
  // is why both HDR targets can use it.
  EXPECT_EQ(video["color_transfer"], "arib-std-b67");
  EXPECT_EQ(video["color_primaries"], "bt2020");
  EXPECT_EQ(video["color_space"], "bt2020nc");
  EXPECT_EQ(build(hlg, DeliveryTarget::hdrHLG), proxy) << "PQ and HLG share one proxy";

  // The first source lacks its matrix tag and the second is H.264; neither may be passed off as
  // HDR, so there is no proxy at all.
  EXPECT_FALSE(build(clipOf(sources().hlgWithoutMatrix), DeliveryTarget::hdrPQ));
  EXPECT_FALSE(build(clipOf(test::mediaFixture(MediaFixture::h264BFrames)), DeliveryTarget::hdrHLG));
  std::size_t files = 0;
  // Adds one for every entry that is not the one proxy, so temporary files are counted too.
  for (const auto& item : std::filesystem::directory_iterator(dir / "cache")) files += item.path() != *proxy;
  EXPECT_EQ(files, 0u) << "refused builds leave no file";
}

// SDR proxies made before PQ and HLG frames took export's tone map, in a person's cache: the one
// of an HLG source is another picture, never shown again and replaced by a new build; the one of a
// BT.709 source is the same picture and is taken over as it is, without a build. The HDR proxy, the
// old proxy of a clip not asked for, and whatever else the folder holds all stay, through a
// pruning pass too.
TEST_F(ProxyBuild, SDRProxiesOfTheFormatBeforeExportsToneMapAreReplacedForHDRSourcesAndKeptForTheRest) {
  // Works out where an older service would have put the proxy: the key text of today with its last
  // part exchanged, hashed and turned into a path in the same way.
  const auto previousName = [&](const VideoClip& clip) {
    // The key text of that format ended in |b5.
    auto text = *ProxyService::cacheKeyText(clip, DeliveryTarget::sdrRec709);
    // Searching from the end leaves an earlier "|b" in the text alone; everything from the last
    // one on is replaced.
    text.replace(text.rfind("|b"), std::string::npos, "|b5");
    return service->proxyURL(ProxyService::cacheKeyOfText(text));
  };
  const auto hlg = clipOf(test::mediaFixture(MediaFixture::hevc10Hlg));
  const auto sdr = clipOf(sources().h264At60);
  const auto untouched = clipOf(sources().covers15);
  // No build has run yet in this test, so the folder may not be there for the copies.
  std::filesystem::create_directories(dir / "cache");
  // Stand-ins of the old proxies: real movies whose bytes tell them from a build.
  const auto oldHLG = previousName(hlg), oldSDR = previousName(sdr), oldOther = previousName(untouched);
  for (const auto& old : {oldHLG, oldSDR, oldOther}) std::filesystem::copy_file(sources().covers149, old);
  // The file holds plain text, and the service still reports it as ready below: readiness does not
  // depend on decoding it.
  const auto hdr = service->proxyURL(*service->cacheKey(hlg, DeliveryTarget::hdrHLG));
  test::writeBytes(hdr, "an HDR proxy");
  test::writeBytes(dir / "cache" / "notes.txt", "something else");
  const auto stand = bytesOf(sources().covers149);

  EXPECT_FALSE(service->proxyURLIfReady(hlg)) << "the old curve is not shown";
  // Even the old proxy that is fit for use is not reported yet; it gets its new name only when a
  // build is asked for.
  EXPECT_FALSE(service->proxyURLIfReady(sdr));
  EXPECT_EQ(service->proxyURLIfReady(hlg, DeliveryTarget::hdrHLG), hdr);

  const auto rebuilt = build(hlg, DeliveryTarget::sdrRec709);
  ASSERT_TRUE(rebuilt);
  EXPECT_TRUE(bytesOf(*rebuilt) != stand) << "built anew";
  EXPECT_EQ(streamOf(*rebuilt, "video")["width"], 320);
  EXPECT_FALSE(std::filesystem::exists(oldHLG));

  const auto kept = build(sdr, DeliveryTarget::sdrRec709);
  ASSERT_TRUE(kept);
  // The bytes are compared inside EXPECT_TRUE, so a failure does not print two whole movies.
  EXPECT_TRUE(bytesOf(*kept) == stand) << "taken over, not built again";
  // Taking over moves the file to its new name, so no copy stays behind under the old one.
  EXPECT_FALSE(std::filesystem::exists(oldSDR));

  service->pruneCache(ProxyService::defaultMaxTotalBytes, ProxyService::defaultMaxAge, ProxyService::defaultTmpSafetyAge);
  EXPECT_TRUE(bytesOf(oldOther) == stand) << "the old proxy of a clip not asked for";
  EXPECT_EQ(bytesOf(hdr), "an HDR proxy");
  EXPECT_EQ(bytesOf(dir / "cache" / "notes.txt"), "something else");
  // The pruning pass must also leave the two current proxies ready to use.
  EXPECT_EQ(service->proxyURLIfReady(hlg), rebuilt);
  EXPECT_EQ(service->proxyURLIfReady(sdr), kept);
}

TEST_F(ProxyBuild, ConcurrentRequestsShareOneBuildAndAnInvalidationEndsIt) {
  const auto clip = clipOf(test::mediaFixture(MediaFixture::prores422));
  const auto key = *service->cacheKey(clip);
  using Request = platform::SharedTask<std::optional<URL>>;
  // Both requests start before either is awaited, so the second meets a build that the first has
  // begun.
  auto first = Request::start(service->ensureProxy(clip, DeliveryTarget::sdrRec709));
  auto second = Request::start(service->ensureProxy(clip, DeliveryTarget::sdrRec709));
  // By the time both starts have returned, the key must be registered, and once for the two of
  // them.
  EXPECT_EQ(service->inFlightKeys(), std::set<std::string>{key});
  // The request is passed as a parameter, not captured: the coroutine keeps its parameters in its
  // own frame, while captures would be gone with the temporary lambda.
  const auto waitFor = [](const Request& request) {
    return platform::syncWait([](Request r) -> platform::Task<std::optional<URL>> {
      co_return co_await r.wait(platform::WorkerPool::shared());
    }(request));
  };
  const auto a = waitFor(first);
  EXPECT_TRUE(a);
  EXPECT_EQ(waitFor(second), a);
  EXPECT_TRUE(service->inFlightKeys().empty());

  // With no build running, an invalidation removes the finished file, so the next request has to
  // build again.
  service->invalidate(clip);
  EXPECT_FALSE(std::filesystem::exists(*a));
  auto running = Request::start(service->ensureProxy(clip, DeliveryTarget::sdrRec709));
  // The token shows that the new build is registered before it is invalidated; without it the test
  // could pass with nothing to cancel.
  const auto token = service->inFlightToken(key);
  ASSERT_TRUE(token);
  service->invalidate(clip);
  // The key is free as soon as invalidate returns, even if the cancelled build is still winding
  // down.
  EXPECT_FALSE(service->inFlightToken(key));
  EXPECT_FALSE(waitFor(running)) << "a cancelled build never publishes";
  EXPECT_FALSE(std::filesystem::exists(*a));

  // The cancelled build must not stand in the way: the same key builds again and ends at the same
  // path.
  const auto fresh = build(clip, DeliveryTarget::sdrRec709);
  EXPECT_EQ(fresh, a);
  // Pruning goes on in the background after a build, so the folder is listed only once that has
  // ended.
  service->waitForPendingPrunes();
  EXPECT_TRUE(temporaryFiles(dir / "cache").empty());
}

// While the preview plays, the build stands before its next frame, publishing nothing; let go, it
// goes on from there to its proxy.
TEST_F(ProxyBuild, ABuildStandsWhileItsPauseIsHeldAndGoesOnOnceLetGo) {
  const auto clip = clipOf(sources().h264At60);
  // Taken before the build starts, so the build cannot slip past its first frame.
  auto hold = service->buildPause().hold();
  auto running = platform::SharedTask<std::optional<URL>>::start(service->ensureProxy(clip, DeliveryTarget::sdrRec709));
  // Until it reaches its first frame (or ends, which the checks below report).
  while (service->buildPause().standingBuilds() == 0 && !service->inFlightKeys().empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(service->buildPause().standingBuilds(), 1);
  EXPECT_FALSE(service->proxyURLIfReady(clip));
  // A standing build still counts as in flight, so another request would join it and not start a
  // second one.
  EXPECT_EQ(service->inFlightKeys(), std::set<std::string>{*service->cacheKey(clip)});
  // Dropping the hold is what lets the build go on; nothing else has to be called.
  hold.reset();
  const auto proxy = platform::syncWait([](platform::SharedTask<std::optional<URL>> r) -> platform::Task<std::optional<URL>> {
    co_return co_await r.wait(platform::WorkerPool::shared());
  }(running));
  ASSERT_TRUE(proxy);
  // The count is the same as for a build without a pause: no frame is lost or doubled where it
  // stood.
  EXPECT_EQ(streamOf(*proxy, "video").value("nb_frames", ""), "30");
  EXPECT_EQ(service->buildPause().standingBuilds(), 0);
}

TEST_F(ProxyBuild, AFIFOInPlaceOfTheSourceFailsAtOnce) {
  const auto fifo = dir / "A001.mov";
  // Opening a FIFO to read blocks until someone opens it to write, and nobody does here. The
  // service has to look at the kind of file first, or this test would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(build(clipOf(fifo), DeliveryTarget::sdrRec709));
  EXPECT_FALSE(ProxyService::profile(fifo));
}

TEST_F(ProxyBuild, ThePreviewProjectTakesReadyProxiesThatCoverEachClip) {
  // Not a movie, so nothing in this test can rest on decoding the source.
  test::writeBytes(dir / "A001.mov", "source bytes");
  auto clip = clipOf(dir / "A001.mov", 10, 5, 0, InputColorSpace::slog3());
  // Gives the clip a bookmark so that the swap can be seen to drop it.
  clip.source.bookmark = MediaReference::Bytes{1, 2, 3};
  auto audioClip = clip;
  audioClip.id = platform::UUID::random();
  const auto preview = [&](const VideoProject& project) { return platform::syncWait(service->previewProject(project)); };

  auto project = test::projectOf({clip});
  VideoTrack audio;
  audio.kind = VideoTrack::Kind::audio;
  audio.clips = SharedValueList<VideoClip>(std::vector<VideoClip>{audioClip});
  project.tracks.push_back(audio);
  // Preview only uses proxies that are there already; without one the project comes back
  // unchanged.
  EXPECT_EQ(preview(project), project) << "nothing ready";

  const auto sdrProxy = service->proxyURL(*service->cacheKey(clip, DeliveryTarget::sdrRec709));
  std::filesystem::copy_file(sources().covers149, sdrProxy);
  EXPECT_EQ(preview(project), project) << "a proxy ending at 14.9 s is too short for 10 s + 5 s";

  std::filesystem::copy_file(sources().covers15, sdrProxy, std::filesystem::copy_options::overwrite_existing);
  const auto substituted = preview(project);
  const auto& swapped = substituted.tracks[0].clips[0];
  EXPECT_EQ(swapped.source.lastKnownPath, sdrProxy.string());
  EXPECT_EQ(swapped.source.displayName, "A001.mov");
  EXPECT_FALSE(swapped.source.bookmark);
  // The SDR proxy has the S-Log3 conversion baked in, so the clip must be read as BT.709 or the
  // conversion would be applied twice.
  EXPECT_EQ(swapped.color().inputSpace, InputColorSpace::rec709());
  // Only the source and its colour reading change; identity and timing stay, so the swapped clip
  // keeps its place in the project.
  EXPECT_EQ(swapped.id, clip.id);
  EXPECT_EQ(swapped.sourceStart, clip.sourceStart);
  EXPECT_EQ(substituted.tracks[1], project.tracks[1]) << "audio tracks keep their sources";

  auto hdr = test::projectOf({clip}, DeliveryTarget::hdrPQ);
  const auto hdrProxy = service->proxyURL(*service->cacheKey(clip, DeliveryTarget::hdrPQ));
  // A proxy that cannot be inspected (here: no video track) is used.
  std::filesystem::copy_file(test::mediaFixture(MediaFixture::aacM4a), hdrProxy);
  const auto hdrPreview = preview(hdr);
  EXPECT_EQ(hdrPreview.tracks[0].clips[0].source.lastKnownPath, hdrProxy.string());
  // An HDR proxy has nothing baked in, so the clip keeps its own input space.
  EXPECT_EQ(hdrPreview.tracks[0].clips[0].color().inputSpace, InputColorSpace::slog3());
}

TEST(ProxyTranscodeMath, FrameRateCapTimeScaleAndSize) {
  struct Rate {
    std::int32_t timescale;
    std::int64_t step;
    int keptPerSecond;
  };
  // {90000, 3000, 30}: a phone's 30 fps, its times up to 0.4 ms apart from the even ones.
  for (const auto& rate : std::vector<Rate>{
           {30, 1, 30}, {30000, 1001, 30}, {60, 1, 30}, {50, 1, 25}, {120, 1, 30}, {40, 1, 20}, {90000, 3000, 30}}) {
    // An invalid time stands for no frame kept so far, and the first frame is then kept.
    platform::CMTime last = platform::kCMTimeInvalid;
    int kept = 0;
    for (std::int64_t tick = 0, n = 0; tick < rate.timescale; tick += rate.step, ++n) {
      // Adds 0 to 36 ticks of 1/90000 s in a fixed pattern, so the uneven times are the same on
      // every run.
      const std::int64_t jitter = rate.timescale == 90000 ? n * 17 % 37 : 0;
      const auto pts = platform::CMTimeMake(tick + jitter, rate.timescale);
      // The choice depends on the last frame kept, not the last one seen. At 40 frames a second
      // the frame 25 ms later comes before the 33.3 ms step and is dropped, the one at 50 ms is
      // kept, so 20 remain.
      if (ProxyService::shouldKeepFrame(pts, last, ProxyService::previewFrameRateCap)) {
        last = pts;
        ++kept;
      }
    }
    EXPECT_EQ(kept, rate.keptPerSecond) << rate.timescale << "/" << rate.step;
  }
  // The results are the least common multiple with 600: 25 gives 600 and 1000 gives 3000, so times
  // in the source's scale stay exact. Zero and negative scales fall back to 600, and the largest
  // 32-bit scale, whose multiple would overflow, stays as it is.
  const std::vector<std::pair<std::int32_t, std::int32_t>> scales = {
      {600, 600}, {24000, 24000}, {30000, 30000}, {90000, 90000}, {25, 600}, {1000, 3000}, {0, 600}, {-5, 600},
      {2147483647, 2147483647}};
  for (const auto& [in, out] : scales) EXPECT_EQ(ProxyService::proxyMovieTimeScale(in), out) << in;
  EXPECT_EQ(ProxyService::proxySize(1919.5, 1080), (std::pair{1920, 1080}));
  // 0.4 rounds to no pixels, which gives no size instead of a side raised to 1.
  EXPECT_EQ(ProxyService::proxySize(0.4, 1080), std::nullopt);
  // The interval is the rate capped at 30 and rounded, so 29.97 gives 30; 0.4 rounds to 0 and is
  // raised to 1. Rates that are zero, negative or NaN count as 30.
  const std::vector<std::pair<double, int>> keyIntervals = {{24, 24}, {29.97, 30}, {60, 30}, {240, 30}, {10, 10},
                                                            {0.4, 1},  {0, 30},     {-1, 30}, {std::nan(""), 30}};
  for (const auto& [rate, frames] : keyIntervals) EXPECT_EQ(ProxyService::proxyKeyFrameInterval(rate), frames) << rate;
  // A source longer than 25 s has longer than 300 s: a phone's 3 minutes of 4K, 36 minutes.
  const std::vector<std::pair<platform::CMTime, double>> limits = {
      {platform::kCMTimeInvalid, 300}, {platform::kCMTimeIndefinite, 300}, {platform::kCMTimeZero, 300},
      {platform::CMTimeMake(10, 1), 300}, {platform::CMTimeMake(25, 1), 300}, {platform::CMTimeMake(180, 1), 2160}};
  // The limit is 12 times the duration but at least 300 s: 25 × 12 = 300 is where the two meet,
  // and 180 × 12 = 2160. Invalid and indefinite durations get the minimum.
  for (const auto& [duration, limit] : limits) EXPECT_EQ(ProxyService::transcodeTimeLimit(duration), limit);
}

// The writing loop against a real writer input and reader.
class ProxyDrain : public ::testing::Test {
 protected:
  test::TempDir dir{"proxy-drain"};
  std::shared_ptr<platform::AssetReader> reader;
  std::shared_ptr<platform::AssetWriter> writer;
  std::shared_ptr<platform::AssetWriterInput> input;
  std::shared_ptr<platform::DispatchQueue> queue = std::make_shared<platform::DispatchQueue>("proxy-drain-test");
  // Numbers the output files, so that each writer in a test starts on a path of its own.
  int made = 0;

  // A fatal failure inside a helper only leaves the helper; the wrapper makes it end SetUp as
  // well.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(freshEnds()); }
  // The loops finish an input but never the writer, so it is still open here and has to be ended.
  void TearDown() override { writer->cancelWriting(); }

  // A new reader and writer input, for one more loop in the same test.
  void freshEnds() {
    if (writer) writer->cancelWriting();
    reader = platform::AssetReader::make(platform::Asset::make(test::mediaFixture(MediaFixture::h264BFrames)));
    writer = platform::AssetWriter::make(dir / ("out" + std::to_string(++made) + ".mov"),
                                         platform::AVFileTypeQuickTimeMovie);
    const auto tracks = reader->asset()->loadTracks(platform::kCMMediaType_Video);
    reader->addOutput(platform::AssetReaderTrackOutput::make(tracks.front(), std::monostate{}));
    platform::VideoOutputSettings settings;
    settings.codec = platform::AVVideoCodecTypeH264;
    settings.width = 64;
    settings.height = 64;
    input = platform::AssetWriterInput::make(platform::kCMMediaType_Video, settings);
    // The input is added before writing starts and the session begins after it, the order an asset
    // writer asks for.
    writer->addInput(input);
    ASSERT_TRUE(writer->startWriting());
    writer->startSessionAtSourceTime(platform::kCMTimeZero);
  }

  // Runs the loop to its end and returns its verdict. The pull functions only report a result and
  // append no samples, so they alone decide how the loop goes.
  bool run(double timeout, std::function<ProxyService::PullResult()> pull) {
    return platform::syncWait(ProxyService::drain(input, queue, reader, timeout, std::move(pull)));
  }
};

TEST_F(ProxyDrain, TheSourcesEndDeliversTrueOnceAndFinishesTheInput) {
  int pulls = 0;
  EXPECT_TRUE(run(ProxyService::transcodeTimeoutSeconds, [&] {
    ++pulls;
    return ProxyService::PullResult::eos;
  }));
  EXPECT_EQ(pulls, 1);
  // A finished input takes no more data, which is how its end can be seen from outside.
  EXPECT_FALSE(input->isReadyForMoreMediaData()) << "the input is finished";
}

TEST_F(ProxyDrain, APullThatFailsEndsTheLoopWithoutAnotherPull) {
  int pulls = 0;
  EXPECT_FALSE(run(ProxyService::transcodeTimeoutSeconds, [&] {
    ++pulls;
    return ProxyService::PullResult::failed;
  }));
  EXPECT_EQ(pulls, 1);
}

TEST_F(ProxyDrain, AStuckSourceIsCancelledAtTheTimeLimit) {
  ASSERT_TRUE(reader->startReading());
  // A source that never ends until its reader is cancelled.
  EXPECT_FALSE(run(0, [&] {
    // Claims progress until the reader is cancelled, so with a limit of 0 s nothing but the time
    // check can end the loop. The end reported after that must not turn the result into a success.
    return reader->status() == platform::AssetReaderStatus::cancelled ? ProxyService::PullResult::eos
                                                                      : ProxyService::PullResult::appended;
  }));
  EXPECT_EQ(reader->status(), platform::AssetReaderStatus::cancelled);
}

// The time a build stood while the preview played is left out of its loop's limit: with 300 s,
// a loop that stood 400 s and then worked 250 s goes on to its end, one that worked 310 s
// stops there, paused before or not. The clock moves only as each pull says, on one loop each.
TEST_F(ProxyDrain, TheTimeLimitLeavesOutTheTimeTheBuildStoodPaused) {
  using std::chrono::seconds;
  struct Case {
    seconds paused;
    seconds worked;
    bool reachesTheEnd;
  };
  // With the pause left out, the first case has used 250 of its 300 s although 650 have passed.
  // The second has used 310, and the third shows the same result with no pause at all.
  for (const auto& c : {Case{seconds(400), seconds(250), true}, Case{seconds(400), seconds(310), false},
                        Case{seconds(0), seconds(310), false}}) {
    SCOPED_TRACE(testing::Message() << "paused " << c.paused.count() << " s, worked " << c.worked.count() << " s");
    ASSERT_NO_FATAL_FAILURE(freshEnds());
    platform::ManualClock clock;
    // The clock is handed to the pause alone, and the loop is given the pause, so no real time
    // needs to pass.
    ProxyBuildPause pause(clock);
    int pulls = 0;
    const bool delivered = platform::syncWait(ProxyService::drain(
        input, queue, reader, 300,
        [&] {
          switch (++pulls) {
            case 1: {
              // Held and let go again between this frame and the next.
              auto hold = pause.hold();
              // The clock moves while the hold is alive, and the hold ends with the return, so
              // exactly this span counts as paused.
              clock.advance(c.paused);
              return ProxyService::PullResult::appended;
            }
            case 2: clock.advance(c.worked); return ProxyService::PullResult::appended;
            default: return ProxyService::PullResult::eos;
          }
        },
        nullptr, &pause));
    EXPECT_EQ(delivered, c.reachesTheEnd);
    // Three pulls are the pause, the work and the end. Out of time, the loop stops after the
    // second, so the limit is checked before a frame is pulled.
    EXPECT_EQ(pulls, c.reachesTheEnd ? 3 : 2) << "a loop out of time takes no next frame";
  }
}

TEST_F(ProxyDrain, CancellingTheAwaitingTaskCancelsTheReader) {
  ASSERT_TRUE(reader->startReading());
  platform::CancellationToken token;
  // Cancelled before the loop is even started, so the cancellation must be noticed at the outset
  // and not only when it arrives during a wait.
  token.cancel();
  const bool result = platform::syncWait(
      ProxyService::drain(input, queue, reader, ProxyService::transcodeTimeoutSeconds, [&] {
        // Reports the end only once the reader is cancelled; if the cancellation did not reach the
        // reader, the loop would run on until its time limit.
        return reader->status() == platform::AssetReaderStatus::cancelled ? ProxyService::PullResult::eos
                                                                          : ProxyService::PullResult::appended;
      }).withCancellation(token));
  EXPECT_FALSE(result);
  // Without an audio output and input there is nothing to copy, and a silent source must still get
  // its proxy.
  EXPECT_TRUE(platform::syncWait(ProxyService::drainAudio(nullptr, nullptr, reader))) << "no audio is no failure";
}

}  // namespace
}  // namespace tamrin
