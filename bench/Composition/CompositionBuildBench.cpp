// A full composition build of 200 placements over 10 files, against opening each placement's
// asset and running its 4-frame transfer probe, interleaved in the same run. The
// "vs_open_probe" counter is the build's time over that floor (target: at most 1.5).
// A second row times that floor alone for a generated reel's cuts over a phone's 4K, which is
// what a project's first build waits for. The third builds ten of the clips under three
// stickers of a phone's 12-megapixel photo (HEIC, JPEG or PNG), as the preview builds after each
// edit: the first build and those after it. The fourth does so under a phone's 48-megapixel
// photo on an 8K canvas, and under four of them on a 4K one.
#include <benchmark/benchmark.h>

#include <libheif/heif.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Color/HDRSourceBandwidthPolicy.h"
#include "BenchClips.h"
#include "Engine/Composition/CompositionBuilder.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/MutableComposition.h"
#include "Platform/System/UUID.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::CMTimeMake;

constexpr int kFiles = 10;
constexpr int kPlacements = 200;

// Ten 1080p H.264 clips with AAC stereo, 2 s each, a key frame a second as phones write them.
const tamrin::bench::BenchClips& media() {
  static const tamrin::bench::BenchClips instance(kFiles, "1920x1080", "-preset veryfast -bf 2 -g 30");
  return instance;
}

// Six 2160x3840 H.264 clips, as a phone records upright.
const tamrin::bench::BenchClips& phoneMedia() {
  static const tamrin::bench::BenchClips instance(6, "2160x3840", "-preset ultrafast -bf 2 -g 30");
  return instance;
}

// `count` clips of `lengthMs` back to back, clip k from file k mod the files, its source offset
// the next of `offsetsMs` in turn.
tamrin::VideoProject project(const tamrin::bench::BenchClips& clips, int count, int lengthMs,
                             const std::vector<int>& offsetsMs) {
  tamrin::VideoTrack track;
  track.id = platform::UUID::random();
  track.kind = tamrin::VideoTrack::Kind::video;
  for (int k = 0; k < count; ++k) {
    track.clips.emplace_back(platform::UUID::random(), tamrin::MediaReference::make(clips.files[k % clips.files.size()]),
                             CMTimeMake(offsetsMs[k % offsetsMs.size()], 1000), CMTimeMake(lengthMs, 1000),
                             CMTimeMake(std::int64_t{lengthMs} * k, 1000));
  }
  tamrin::VideoProject p;
  p.tracks = {std::move(track)};
  return p;
}

// 200 half-second clips, file k mod 10, from one of three source offsets.
tamrin::VideoProject project() { return project(media(), kPlacements, 500, {0, 500, 1000}); }

double buildSeconds(const tamrin::VideoProject& p) {
  const auto start = Clock::now();
  const auto built = platform::syncWait(tamrin::CompositionBuilder::build(p));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::size_t placed = 0;
  for (const auto& segment : built.composition()->tracks(platform::kCMMediaType_Video).at(0)->segments()) {
    placed += segment.isEmpty() ? 0 : 1;
  }
  if (placed != static_cast<std::size_t>(kPlacements)) {
    throw std::runtime_error("the build placed " + std::to_string(placed) + " clips");
  }
  return seconds;
}

double openAndProbeSeconds(const tamrin::VideoProject& p) {
  const auto start = Clock::now();
  for (const auto& clip : p.tracks[0].clips) {
    auto asset = platform::Asset::make(*clip.source.resolve());
    auto track = asset->loadTracks(platform::kCMMediaType_Video).at(0);
    const auto probe = tamrin::HDRSourceBandwidthPolicy::probeDecodedBufferTransfers(asset, track, clip.sourceRange(), 4);
    benchmark::DoNotOptimize(probe);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_Build200PlacementsOver10Files(benchmark::State& state) {
  const auto p = project();
  double build = 0, floor = 0;
  for (auto _ : state) {
    try {
      floor += openAndProbeSeconds(p);
      const double seconds = buildSeconds(p);
      build += seconds;
      state.SetIterationTime(seconds);
    } catch (const std::exception& error) {
      // Reported, so the clips are still removed at exit.
      state.SkipWithError(error.what());
      return;
    }
  }
  state.counters["vs_open_probe"] = build / floor;
  state.counters["open_probe_ms"] = 1000 * floor / static_cast<double>(state.iterations());
}

BENCHMARK(BM_Build200PlacementsOver10Files)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// 60 cuts of 0.8 s over the six 4K clips, most starting inside a key-frame interval, probed one
// after another (the build runs a file's probes in turn, the files side by side).
void BM_TransferProbesOf60CutsOfPhone4K(benchmark::State& state) {
  const auto p = project(phoneMedia(), 60, 800, {100, 433, 767, 1000, 1167, 200, 600, 900, 1100, 300});
  double total = 0;
  for (auto _ : state) {
    const double seconds = openAndProbeSeconds(p);
    total += seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["ms_per_cut"] = 1000 * total / static_cast<double>(state.iterations()) / 60;
}

BENCHMARK(BM_TransferProbesOf60CutsOfPhone4K)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A photo of `width` × `height` in each format, from one picture of ffmpeg's test source.
struct PhonePhotos {
  std::filesystem::path folder;
  std::filesystem::path heic, jpeg, png;
  bool keep = false;

  // In `kept` where one is named, made there only once and left for the runs after (a 48-megapixel
  // HEIC takes a minute to code); in a folder of its own otherwise, removed at the end.
  explicit PhonePhotos(int width = 4032, int height = 3024, const char* kept = nullptr) : keep(kept && *kept) {
    char pattern[] = "/tmp/tamrin-bench-photos-XXXXXX";
    if (keep) {
      folder = std::filesystem::path(kept) / (std::to_string(width) + "x" + std::to_string(height));
    } else if (mkdtemp(pattern)) {
      folder = pattern;
    } else {
      throw std::runtime_error("no temporary folder");
    }
    heic = folder / "IMG_0001.HEIC", jpeg = folder / "IMG_0001.JPG", png = folder / "IMG_0001.PNG";
    if (keep && std::filesystem::exists(heic)) return;
    std::filesystem::create_directories(folder);
    const auto rgb = folder / "photo.rgb";
    const std::string source = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" +
                               std::to_string(width) + "x" + std::to_string(height) + " -frames:v 1 ";
    for (const auto& [out, options] : {std::pair{jpeg, "-q:v 2"}, std::pair{png, ""},
                                       std::pair{rgb, "-f rawvideo -pix_fmt rgb24"}}) {
      if (std::system((source + options + " '" + out.string() + "'").c_str()) != 0)
        throw std::runtime_error("cannot make the photo");
    }
    writeHeic(rgb, width, height);
    std::filesystem::remove(rgb);
  }
  ~PhonePhotos() {
    if (!keep) std::filesystem::remove_all(folder);
  }
  PhonePhotos(const PhonePhotos&) = delete;
  PhonePhotos& operator=(const PhonePhotos&) = delete;

 private:
  void writeHeic(const std::filesystem::path& rgb, int width, int height) const {
    std::ifstream in(rgb, std::ios::binary);
    std::vector<char> pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    heif_image* image = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height && pixels.size() >= std::size_t(width) * height * 3; ++y)
      std::memcpy(plane + std::ptrdiff_t(y) * stride, pixels.data() + std::size_t(y) * width * 3, std::size_t(width) * 3);
    const bool written = heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok &&
                         heif_context_write_to_file(context, heic.c_str()).code == heif_error_Ok;
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    if (!written) throw std::runtime_error("cannot write the HEIC");
  }
};

// Builds `p` once an iteration: the first build's time and the mean of those after it.
void timeBuilds(benchmark::State& state, const tamrin::VideoProject& p) {
  double first = -1, later = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    // As the preview builds: with its crop suspension, its stickers decoded through the store.
    const auto built = platform::syncWait(
        tamrin::CompositionBuilder::build(p, false, std::nullopt, std::make_shared<tamrin::CropSuspension>()));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(built);
    state.SetIterationTime(seconds);
    if (first < 0) first = seconds;
    else later += seconds;
  }
  state.counters["first_ms"] = 1000 * first;
  state.counters["later_ms"] = 1000 * later / static_cast<double>(std::max<std::int64_t>(1, state.iterations() - 1));
}

void BM_BuildUnderPhonePhotoStickers(benchmark::State& state) {
  static const PhonePhotos photos;
  const std::filesystem::path& photo = state.range(0) == 0 ? photos.heic : state.range(0) == 1 ? photos.jpeg : photos.png;
  auto p = project(media(), 10, 500, {0});
  for (int k = 0; k < 3; ++k)
    p.stickers.emplace_back(platform::UUID::random(), tamrin::MediaReference::make(photo), CMTimeMake(1500 * k, 1000),
                            CMTimeMake(1500, 1000), 0.3 + 0.2 * k, 0.5, 0.3);
  timeBuilds(state, p);
  state.SetLabel(photo.extension().string());
}

BENCHMARK(BM_BuildUnderPhonePhotoStickers)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

// The process's resident peak since it was last reset, from the kernel's count.
double peakResidentMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return 0;
}

// A phone's 48-megapixel photo (HEIC or JPEG) as stickers, each its own file: one on an 8K canvas
// (142 MB decoded) or four on a 4K one (44 MB each). The peak is the process's over the builds.
// TAMRIN_BENCH_PHOTOS names a folder to keep the photos in between runs.
void BM_BuildUnderFortyEightMegapixelStickers(benchmark::State& state) {
  static const PhonePhotos photos(8064, 6048, std::getenv("TAMRIN_BENCH_PHOTOS"));
  const bool heic = state.range(0) == 0, eightK = state.range(1) == 0;
  const int count = eightK ? 1 : 4;
  auto p = project(media(), 10, 500, {0});
  p.setRenderWidth(eightK ? 7680 : 3840);
  p.setRenderHeight(eightK ? 4320 : 2160);
  for (int k = 0; k < count; ++k) {
    const auto copy = photos.folder / ("sticker-" + std::to_string(k) + (heic ? ".HEIC" : ".JPG"));
    std::filesystem::copy_file(heic ? photos.heic : photos.jpeg, copy, std::filesystem::copy_options::overwrite_existing);
    p.stickers.emplace_back(platform::UUID::random(), tamrin::MediaReference::make(copy), CMTimeMake(1000 * k, 1000),
                            CMTimeMake(1500, 1000), 0.2 + 0.2 * k, 0.5, 0.2);
  }
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here on, not the photos' making
  timeBuilds(state, p);
  state.SetLabel(std::string(heic ? "HEIC" : "JPEG") + (eightK ? " x1 on 8K" : " x4 on 4K"));
  state.counters["peak_MiB"] = peakResidentMiB();
}

BENCHMARK(BM_BuildUnderFortyEightMegapixelStickers)
    ->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
