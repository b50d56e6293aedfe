// A 10 s 640×360 cut under a 10 s song, exported by the editor's ExportController (share target
// standard) after the export panel's music-bed preflight, through the composition builder, the
// export service and the writer pipeline: the song as a LAME MP3 against the same song as AAC in
// M4A, alternated in each iteration. Counters: "mp3_vs_m4a" is the MP3 export's time over the
// M4A one's (target: at most 1.1); "mp3_s" and "m4a_s" the mean seconds of each.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "../Support/VersusCommand.h"
#include "Editor/ViziState.h"
#include "Platform/Concurrency/ManualMainActor.h"

namespace {

using namespace tamrin;
using bench::run;
using bench::secondsOf;

const std::string kFfmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";

struct Media {
  bench::BenchFolder folder;
  std::filesystem::path clip = folder / "cut-360p.mp4";
  std::filesystem::path song = folder / "song.wav";
  std::filesystem::path mp3 = folder / "song.mp3";
  std::filesystem::path m4a = folder / "song.m4a";
  Media() {
    run(kFfmpeg + "-f lavfi -i testsrc2=s=640x360:r=30 -t 10 -c:v libx264 -preset ultrafast -pix_fmt yuv420p '" +
        clip.string() + "'");
    run(kFfmpeg + "-f lavfi -i \"aevalsrc='0.3*sin(2*PI*220*t)+0.2*sin(2*PI*330*t)*lt(mod(t,0.5),0.1)|"
                  "0.3*sin(2*PI*277*t)':s=44100:d=10\" '" + song.string() + "'");
    run(kFfmpeg + "-i '" + song.string() + "' -c:a libmp3lame -b:a 192k '" + mp3.string() + "'");
    run(kFfmpeg + "-i '" + song.string() + "' -c:a aac -b:a 192k '" + m4a.string() + "'");
  }
};

struct Editor {
  platform::ManualClock clock;
  platform::ManualMainActor actor{clock};
  std::unique_ptr<ViziState> state;
  Editor()
      : state((platform::MainActor::setShared(&actor),
               std::make_unique<ViziState>("/nonexistent/recents.json", &clock))) {}
  ~Editor() {
    state.reset();
    actor.runUntilIdle();
    platform::MainActor::setShared(nullptr);
  }

  // The cut with `song` as its bed, exported to `out`; the seconds the export took.
  double exportWith(const std::filesystem::path& clip, const std::filesystem::path& song,
                    const std::filesystem::path& out) {
    VideoClip shot(platform::UUID::random(), MediaReference::make(clip), platform::kCMTimeZero,
                   platform::CMTimeMake(300, 30), platform::kCMTimeZero);
    shot.sourceNaturalSize = CodableCGSize(640, 360);
    VideoTrack track;
    track.id = platform::UUID::random();
    track.clips = std::vector<VideoClip>{shot};
    VideoProject project;
    project.fps = 30;
    project.tracks.push_back(std::move(track));
    project.setRenderWidth(640);
    project.setRenderHeight(360);
    state->setProject(project);
    state->setMusic(song);
    auto& controller = state->exportController();
    controller.setShareTarget(ShareTarget::standard);
    const double seconds = secondsOf([&] {
      // As the export panel does before its button: the bed's preflight, then the export.
      platform::detach(controller.prepareMusicBedPreflight());
      if (!actor.runUntil([&] { return controller.preparedMusicBedPreflight.value().has_value(); },
                          std::chrono::minutes(1)))
        throw std::runtime_error("the music bed's preflight did not end");
      controller.exportWithCurrentSettings(out, PublishPolicy::replaceExisting, nullptr,
                                           ExportController::ExportInitiator::userInterface);
      if (!actor.runUntil([&] { return !controller.isExporting.value(); }, std::chrono::minutes(5)))
        throw std::runtime_error("the export did not end");
    });
    if (controller.jobPhase.value() != ExportJobPhase::completed)
      throw std::runtime_error("export failed: " + controller.lastExportError.value().value_or(
                                                          state->statusMessage().value_or("not completed")));
    return seconds;
  }
};

void BM_ExportUnderAnMP3BedAgainstAnM4ABed(benchmark::State& state) {
  static const Media media;
  Editor editor;
  double mp3 = 0, m4a = 0;
  for (auto _ : state) {
    m4a += editor.exportWith(media.clip, media.m4a, media.folder / "out-m4a.mp4");
    const double seconds = editor.exportWith(media.clip, media.mp3, media.folder / "out-mp3.mp4");
    mp3 += seconds;
    state.SetIterationTime(seconds);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["mp3_vs_m4a"] = mp3 / m4a;
  state.counters["mp3_s"] = mp3 / iterations;
  state.counters["m4a_s"] = m4a / iterations;
}
BENCHMARK(BM_ExportUnderAnMP3BedAgainstAnM4ABed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
