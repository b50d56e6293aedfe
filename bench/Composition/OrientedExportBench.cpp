// A movie export of a phone clip stored landscape and turned upright by its track matrix, against
// the same footage stored upright, both filling a 1080 × 1920 canvas, interleaved in one run. The
// "turned_vs_upright" counter is the turned export's time over the upright one's, "cpu_turned_vs_upright"
// the same for the processor time of all threads, which a busy machine disturbs less (target for
// both: at most 1.1). The second benchmark reads the composed frames as the export reads them,
// without the encoder: the compositor's share alone.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Export/ExportSettings.h"
#include "Engine/ExportServices/VideoExportService.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/Asset.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// 3 s of 1080 × 1920 at 30 fps as phones write it, once upright and once stored on its side with
// the matrix that turns it back (ffmpeg's rotate=270 writes a bare clockwise quarter turn).
struct Footage {
  fs::path folder, upright, turned;
  Footage() {
    char pattern[] = "/tmp/tamrin-bench-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
    folder = pattern;
    upright = folder / "upright.mp4";
    turned = folder / "turned.mp4";
    const std::string ffmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
    const std::string x264 = " -c:v libx264 -preset veryfast -bf 2 -g 30 -pix_fmt yuv420p ";
    // Both encoded once from the same pictures, so the encoder of the export meets the same detail.
    const std::string source = "-f lavfi -i testsrc2=size=1080x1920:rate=30 -t 3";
    run(ffmpeg + source + x264 + "'" + upright.string() + "'");
    const auto sideways = folder / "sideways.mp4";
    run(ffmpeg + source + " -vf transpose=2" + x264 + "'" + sideways.string() + "'");
    run(ffmpeg + "-i '" + sideways.string() + "' -c copy -metadata:s:v:0 rotate=270 '" + turned.string() + "'");
  }
  ~Footage() { fs::remove_all(folder); }
};

const Footage& footage() {
  static const Footage instance;
  return instance;
}

// The clip as an import places it: fitted, with the track's transform and stored size.
tamrin::VideoProject projectOf(const fs::path& file) {
  const auto track = platform::Asset::make(file)->loadTracks(platform::kCMMediaType_Video).at(0);
  tamrin::VideoClip clip(platform::UUID::random(), tamrin::MediaReference::make(file), platform::kCMTimeZero,
                         track->timeRange().duration, platform::kCMTimeZero);
  clip.transform().fitMode = tamrin::ClipTransform::FitMode::fit;
  if (!track->preferredTransform().isIdentity())
    clip.sourceTransform = tamrin::CodableCGAffineTransform(track->preferredTransform());
  clip.sourceNaturalSize = tamrin::CodableCGSize(track->naturalSize());
  tamrin::VideoTrack lane;
  lane.id = platform::UUID::random();
  lane.kind = tamrin::VideoTrack::Kind::video;
  lane.clips = {clip};
  tamrin::VideoProject project;
  project.fps = 30;
  project.tracks = {lane};
  project.setRenderWidth(1080);
  project.setRenderHeight(1920);
  return project;
}

// Processor time of every thread of the process so far.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Spent {
  double wall = 0, cpu = 0;
};

Spent exportOnce(const tamrin::VideoProject& project, const fs::path& to) {
  const tamrin::ExportSettings settings{tamrin::ExportCodec::h264(8'000'000), std::nullopt,
                                        tamrin::ExportFileType::mpeg4, tamrin::DeliveryTarget::sdrRec709};
  tamrin::VideoExportService service;
  const auto start = Clock::now();
  const double cpu = cpuSeconds();
  platform::syncWait(service.exportUsingWriter(project, settings, to, tamrin::PublishPolicy::replaceExisting, nullptr,
                                               std::nullopt, std::nullopt));
  return {std::chrono::duration<double>(Clock::now() - start).count(), cpuSeconds() - cpu};
}

Spent composeOnce(const tamrin::VideoProject& project) {
  const auto built = platform::syncWait(tamrin::CompositionBuilder::build(project));
  const auto start = Clock::now();
  const double cpu = cpuSeconds();
  auto reader = platform::AssetReader::make(std::const_pointer_cast<const platform::MutableComposition>(built.composition()));
  auto out = platform::AssetReaderVideoCompositionOutput::make(
      built.composition()->tracks(platform::kCMMediaType_Video),
      tamrin::ExportSettings::readerVideoSettings(tamrin::ExportCodec::h264(8'000'000)));
  out->videoComposition = built.videoComposition();
  reader->addOutput(out);
  if (!reader->startReading()) throw std::runtime_error("could not start reading");
  int frames = 0;
  while (out->copyNextSampleBuffer()) ++frames;
  if (frames < 80) throw std::runtime_error("only " + std::to_string(frames) + " frames");
  return {std::chrono::duration<double>(Clock::now() - start).count(), cpuSeconds() - cpu};
}

// The two clips, one after the other in each iteration, through `once`.
void turnedAgainstUpright(benchmark::State& state, const std::function<Spent(const tamrin::VideoProject&, const char*)>& once) {
  Spent upright, turned;
  try {
    const auto uprightProject = projectOf(footage().upright), turnedProject = projectOf(footage().turned);
    if (!turnedProject.tracks[0].clips[0].sourceTransform) throw std::runtime_error("the turned clip has no matrix");
    for (auto _ : state) {
      const Spent plain = once(uprightProject, "upright-out.mp4");
      const Spent turn = once(turnedProject, "turned-out.mp4");
      upright.wall += plain.wall, upright.cpu += plain.cpu;
      turned.wall += turn.wall, turned.cpu += turn.cpu;
      state.SetIterationTime(turn.wall);
    }
  } catch (const std::exception& error) {
    // Reported, so the footage is still removed at exit.
    state.SkipWithError(error.what());
    return;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["turned_vs_upright"] = turned.wall / upright.wall;
  state.counters["cpu_turned_vs_upright"] = turned.cpu / upright.cpu;
  state.counters["upright_ms"] = 1000 * upright.wall / n;
  state.counters["turned_ms"] = 1000 * turned.wall / n;
}

void BM_ExportTurnedPhoneClipAgainstUpright(benchmark::State& state) {
  turnedAgainstUpright(state, [](const tamrin::VideoProject& project, const char* name) {
    return exportOnce(project, footage().folder / name);
  });
}

void BM_ComposeTurnedPhoneClipAgainstUpright(benchmark::State& state) {
  turnedAgainstUpright(state, [](const tamrin::VideoProject& project, const char*) { return composeOnce(project); });
}

BENCHMARK(BM_ExportTurnedPhoneClipAgainstUpright)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ComposeTurnedPhoneClipAgainstUpright)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  // Titles and captions of the export draw text: the GUI application, offscreen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
