// The editor's analysis controllers on real media, each against its engine alone on the same
// file in the same run: captions of a 60 s clip (`generateCaptions` until the captions are
// written, against `transcribe` of the file), a pin on a 10 s 1080p30 clip (`analyze` until the
// pin is written, against the tracking analyzer), stabilization of a 10 s 1080p30 clip
// (`analyzeStabilization` until the result is stored, against the stabilization analyzer).
// Counters: "vs_engine" is the controller's time over the engine's; "of_duration" the
// controller's time over the media's length. Targets: "vs_engine" at most 1.1, "of_duration"
// under 0.5.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "../Support/VersusCommand.h"
#include "Editor/ViziState.h"
#include "Engine/Analysis/SpeechTranscriber.h"
#include "Engine/Tracking/TrackingAnalyzer.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Concurrency/Task.h"

namespace {

using namespace tamrin;
using bench::run;
using bench::secondsOf;
using platform::CMTimeMake;

const std::string kFfmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";

struct Media {
  bench::BenchFolder folder;
  std::filesystem::path speech = folder / "speech-60s.mp4";
  std::filesystem::path square = folder / "square-1080p30.mp4";
  std::filesystem::path shaky = folder / "shaky-1080p30.mp4";
  Media() {
    // Read speech of the recogniser's test data, twice over with pauses, to one minute.
    const std::string data = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-";
    std::string parts;
    const auto gap = folder / "gap.wav";
    run("sox -n -r 16000 -c 1 -b 16 '" + gap.string() + "' trim 0 1");
    for (int round = 0; round < 2; ++round) {
      for (const char* id : {"0870", "0880", "0890", "0920", "0930"}) parts += " '" + data + id + ".wav' '" + gap.string() + "'";
    }
    const auto wav = folder / "speech.wav";
    run("sox" + parts + " '" + wav.string() + "' pad 0 2 trim 0 60");
    run(kFfmpeg + "-f lavfi -i testsrc=s=320x240:r=30 -i '" + wav.string() +
        "' -t 60 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac '" + speech.string() + "'");
    // A 120-pixel textured square crossing colour bars.
    const auto texture = folder / "square.png";
    run(kFfmpeg + "-f lavfi -i testsrc2=s=120x120 -frames:v 1 '" + texture.string() + "'");
    run(kFfmpeg + "-f lavfi -i smptehdbars=s=1920x1080:r=30 -loop 1 -framerate 30 -i '" + texture.string() +
        "' -filter_complex \"[0:v][1:v]overlay=x='200+150*t':y='470+250*sin(PI*t/2)':shortest=1\" "
        "-t 10 -c:v libx264 -preset veryfast -bf 2 -pix_fmt yuv420p '" + square.string() + "'");
    // A textured picture seen through a shaking window.
    const auto still = folder / "texture.png";
    run(kFfmpeg + "-f lavfi -i \"nullsrc=s=2400x1400,geq=lum='128+60*sin(X/13)*cos(Y/17)+"
        "50*(random(1)-0.5)':cb=128:cr=128\" -frames:v 1 '" + still.string() + "'");
    run(kFfmpeg + "-loop 1 -framerate 30 -t 10 -i '" + still.string() +
        "' -vf \"crop=1920:1080:x='200+floor(14*sin(2*PI*3*t)+0.5)':y='150+floor(10*sin(2*PI*4.5*t)+0.5)':exact=1\""
        " -c:v libx264 -preset fast -pix_fmt yuv420p '" + shaky.string() + "'");
  }
};

const Media& media() {
  static const Media instance;
  return instance;
}

// An editor state on a manual main actor that the benchmark pumps as jobs arrive.
struct Editor {
  platform::ManualClock clock;
  platform::ManualMainActor actor{clock};
  std::unique_ptr<ViziState> state;
  Editor() : state((platform::MainActor::setShared(&actor), std::make_unique<ViziState>("/nonexistent/recents.json", &clock))) {}
  ~Editor() {
    state.reset();
    actor.runUntilIdle();
    platform::MainActor::setShared(nullptr);
  }
  void waitFor(const std::function<bool()>& done) {
    if (!actor.runUntil(done, std::chrono::minutes(5))) throw std::runtime_error("the run did not end");
  }
  void open(const std::filesystem::path& file, double seconds, int width, int height) {
    VideoClip clip(platform::UUID::random(), MediaReference::make(file), platform::kCMTimeZero,
                   CMTimeMake(static_cast<std::int64_t>(seconds * 30), 30), platform::kCMTimeZero);
    clip.sourceNaturalSize = CodableCGSize(width, height);
    VideoTrack track;
    track.id = platform::UUID::random();
    track.clips = std::vector<VideoClip>{clip};
    VideoProject project;
    project.fps = 30;
    project.tracks.push_back(std::move(track));
    project.setRenderWidth(width);
    project.setRenderHeight(height);
    state->setProject(project);
    state->setSelectedClipID(clip.id);
  }
};

// Each iteration times the engine alone, then the controller: `controller` prepares what it
// needs untimed and returns the seconds of its own run.
template <class Engine, class Controller>
void againstEngine(benchmark::State& state, double duration, Engine&& engine, Controller&& controller) {
  double controllerSeconds = 0, engineSeconds = 0;
  for (auto _ : state) {
    engineSeconds += secondsOf(engine);
    const double seconds = controller();
    controllerSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["vs_engine"] = controllerSeconds / engineSeconds;
  state.counters["engine_s"] = engineSeconds / iterations;
  state.counters["of_duration"] = controllerSeconds / iterations / duration;
}

void check(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(what);
}

void BM_CaptionsOfSixtySeconds(benchmark::State& state) {
  Editor editor;
  editor.open(media().speech, 60, 320, 240);
  const auto transcribe = [&] {
    bool transcribed = false;
    platform::detach(SpeechTranscriber().transcribe(media().speech), editor.actor,
                     [&](platform::Outcome<std::vector<CaptionWord>> words) {
                       check(!words.value().empty(), "nothing heard");
                       transcribed = true;
                     });
    editor.waitFor([&] { return transcribed; });
  };
  // The recogniser loads its model once per process: outside the timings.
  transcribe();
  againstEngine(state, 60, transcribe, [&] {
    const double seconds = secondsOf([&] {
      check(editor.state->generateCaptions(std::make_shared<SpeechTranscriber>()) == CaptionStartResult::started,
            "no run started");
      editor.waitFor([&] { return !editor.state->isGeneratingCaptions(); });
    });
    check(!editor.state->project().captions.empty(), "no captions written");
    return seconds;
  });
}
BENCHMARK(BM_CaptionsOfSixtySeconds)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PinTrackedThroughTenSeconds1080p30(benchmark::State& state) {
  Editor editor;
  editor.open(media().square, 10, 1920, 1080);
  const platform::UUID titleID = platform::UUID::random();
  editor.state->modifyProject(
      [&](VideoProject& p) { p.titles.emplace_back(titleID, "Follow", platform::kCMTimeZero, CMTimeMake(10, 1)); });
  // The square at the clip's start, in render pixels with y up, and as the region.
  const platform::CGRect drag = platform::CGRectMake(200, 1080 - 470 - 120, 120, 120);
  const NormalizedSourceRect roi{200.0 / 1920, (1080.0 - 470 - 120) / 1080, 120.0 / 1920, 120.0 / 1080};
  const auto range = platform::CMTimeRangeMake(platform::kCMTimeZero, CMTimeMake(10, 1));
  againstEngine(
      state, 10,
      [&] {
        const auto analysis =
            platform::syncWait(TrackingAnalyzer::analyze(media().square, range, platform::kCMTimeZero, roi));
        check(!analysis.path.isLost(), "the square was lost");
      },
      [&] {
        editor.state->modifyProject([&](VideoProject& p) { p.titles.front().pin.reset(); });
        editor.state->pinTarget.chooseTarget(titleID);
        editor.waitFor([&] {
          const auto& s = editor.state->pinTarget.session.value();
          return !s || s->phase == TitlePinTargetController::Phase::roiSelection;
        });
        editor.state->pinTarget.commitDrag(drag);
        check(editor.state->pinTarget.canAnalyze(), "the region was refused");
        const double seconds = secondsOf([&] {
          editor.state->pinTarget.analyze();
          editor.waitFor([&] { return !editor.state->tracking.isTracking.value(); });
        });
        check(editor.state->title(titleID)->pin.has_value(), "no pin written");
        return seconds;
      });
}
BENCHMARK(BM_PinTrackedThroughTenSeconds1080p30)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StabilizationOfTenSeconds1080p30(benchmark::State& state) {
  Editor editor;
  editor.open(media().shaky, 10, 1920, 1080);
  const auto range = platform::CMTimeRangeMake(platform::kCMTimeZero, CMTimeMake(10, 1));
  againstEngine(
      state, 10,
      [&] {
        const auto result = platform::syncWait(DefaultStabilizationAnalyzer().analyze(media().shaky, range, false, {}));
        check(!result.correction.isEmpty(), "no correction");
      },
      [&] {
        const double seconds = secondsOf([&] {
          editor.state->stabilization.analyzeStabilization();
          editor.waitFor([&] { return !editor.state->stabilization.isStabilizing.value(); });
        });
        check(editor.state->project().tracks[0].clips.begin()->stabilization().has_value(), "nothing stored");
        return seconds;
      });
}
BENCHMARK(BM_StabilizationOfTenSeconds1080p30)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
