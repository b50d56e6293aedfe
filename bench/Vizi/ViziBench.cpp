/*
 * Times three editor operations against the lower-level work behind them, in the same run, and
 * reports the quotient as the counter `ratio`, so the result depends less on the machine's speed.
 * Two clock totals grow over a fixed number of iterations and are divided after the loop.
 * Preparation and checks inside the loop stay out of both totals, though the library's own printed
 * time includes them. The two benchmarks that build an editor first install a manual main actor as
 * the shared one, and clear it once the editor's scope has closed.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Editor/ViziState.h"
#include "Engine/Timeline/TimelineOps.h"
#include "Engine/Vizi/AutoViziGenerator.h"
#include "Engine/Vizi/TemplateApply.h"
#include "Platform/Concurrency/ManualMainActor.h"

namespace {

using namespace tamrin;
using platform::CMTime;
using platform::CMTimeMakeWithSeconds;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Times are in ticks of 1/600 s, so the lengths used here are whole numbers: 0.5 s is 300 ticks
// and 0.1 s is 60.
VideoClip clipOf(double seconds, double at) {
  return VideoClip(platform::UUID::random(), MediaReference(std::nullopt, "/media/clip.mov"), platform::kCMTimeZero,
                   CMTimeMakeWithSeconds(seconds, 600), CMTimeMakeWithSeconds(at, 600));
}

// 400 half-second slots from 50 sources of 10 s, against the template fill of the same template
// and the windows the generator hands it (each source's n-th use n slots further in). `ratio`
// ≤ 1.5 meets the target.
void BM_MakeProjectAgainstTheFill(benchmark::State& state) {
  const ViziStyle style("Bench", 1, {TransitionKind::dissolve}, CMTimeMakeWithSeconds(0.1, 600), GlobalAdjustments(),
                        ClipTransform::FitMode::fill, AspectPreset::vertical9x16);
  std::vector<VideoClip> sources;
  for (int i = 0; i < 50; ++i) sources.push_back(clipOf(10, 0));
  VideoProject base;
  base.tracks.push_back(VideoTrack());
  const CMTime slot = CMTimeMakeWithSeconds(0.5, 600);
  std::vector<ClipSlot> slots;
  std::vector<VideoClip> prepared;
  for (int i = 0; i < 400; ++i) {
    // The last slot gets no transition, since no clip follows it.
    slots.emplace_back(slot, i == 399 ? std::nullopt : std::optional(SlotTransition(style.transitionDuration,
                                                                                  TransitionKind::dissolve)),
                       style.grade);
    VideoClip clip = sources[static_cast<std::size_t>(i % 50)];
    // For i = 120 this is source 20 on its third use: it starts 1 s in and keeps 9 s. The last
    // round, i / 50 = 7, starts 3.5 s in and still has 6.5 s for a half-second slot.
    const CMTime offset = CMTimeMakeWithSeconds(0.5 * ((i / 50) % 20), 600);
    clip.sourceStart = CodableCMTime(offset);
    clip.duration = CodableCMTime(platform::CMTimeSubtract(CMTimeMakeWithSeconds(10, 600), offset));
    prepared.push_back(clip);
  }
  const ViziTemplate recipe("Bench", slots, SlotFillPolicy::stretchSlot, std::nullopt,
                            BeatGrid(120, platform::kCMTimeZero, 4));
  double generator = 0, fill = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    // 200 s at 120 BPM is 400 beats of half a second, matching the 400 slots of the template.
    auto made = AutoViziGenerator::makeProject(style, sources, 120, platform::kCMTimeZero,
                                               CMTimeMakeWithSeconds(200, 600), std::nullopt, base);
    generator += since(start);
    benchmark::DoNotOptimize(made);
    start = Clock::now();
    auto filled = TemplateApply::apply(recipe, base, prepared, 0);
    fill += since(start);
    benchmark::DoNotOptimize(filled);
    // A ratio means something only if both sides built the same number of clips.
    if (made.tracks[0].clips.size() != 400 || filled.tracks[0].clips.size() != 400) state.SkipWithError("not 400");
  }
  state.counters["ratio"] = generator / fill;
}
BENCHMARK(BM_MakeProjectAgainstTheFill)->Unit(benchmark::kMillisecond)->Iterations(5);

// 1,000 half-second clips on each of two video lanes, 400 beat times: the editor's all-lanes
// command (with its project write) against the timeline's cut on each lane. `ratio` ≤ 1.5 meets
// the target.
void BM_AllLanesCutOnBeats(benchmark::State& state) {
  // The actor refers to the clock and the editor needs both, so they are declared first and
  // destroyed last.
  platform::ManualClock clock;
  platform::ManualMainActor actor(clock);
  platform::MainActor::setShared(&actor);
  VideoProject project;
  for (int lane = 0; lane < 2; ++lane) {
    VideoTrack track;
    track.isOverlay = lane == 1;
    for (int i = 0; i < 1000; ++i) track.clips.push_back(clipOf(0.5, 0.5 * i));
    project.tracks.push_back(track);
  }
  // 48 BPM from 0.3 s: exactly 400 beats, 1.25 s apart, over the 500 s timeline.
  project.beatGrid = BeatGrid(48, CMTimeMakeWithSeconds(0.3, 600), 4);
  // The last beat is at 0.3 + 399 × 1.25 = 499.05 s; the next, 500.3 s, is past the end. Beats
  // fall 0.3 s or 0.05 s into a clip, never on a boundary between two.
  std::vector<CMTime> beats = project.beatGrid->beatTimes(
      platform::CMTimeRangeMake(platform::kCMTimeZero, project.totalDuration()), 1, 600);
  {
    ViziState editor(std::make_shared<ExportController>(), std::make_shared<PlaybackController>(),
                     "/nonexistent/recents.json", &clock);
    double command = 0, perLane = 0;
    for (auto _ : state) {
      // The previous pass left the editor's project cut, so each pass starts again from the uncut
      // one, outside the timing.
      editor.installReplacementProject(project);
      clock.advance(std::chrono::seconds(1));
      auto start = Clock::now();
      editor.cutOnBeats(false);
      command += since(start);
      start = Clock::now();
      // `project` stays uncut for the next pass; the second call works on the first one's result,
      // so `cut` ends with both lanes done.
      VideoProject cut = TimelineOps::cutOnBeats(beats, project, 0);
      cut = TimelineOps::cutOnBeats(beats, cut, 1);
      perLane += since(start);
      benchmark::DoNotOptimize(cut);
      // The right pieces get fresh ids, so the two are compared by their cuts.
      for (std::size_t lane = 0; lane < 2; ++lane) {
        const auto& a = editor.project().tracks[lane].clips;
        const auto& b = cut.tracks[lane].clips;
        if (a.size() != b.size() || a.back().timelineStart != b.back().timelineStart) {
          state.SkipWithError("the two cuts differ");
        }
      }
    }
    state.counters["beats"] = static_cast<double>(beats.size());
    state.counters["ratio"] = command / perLane;
    // Runs what is still queued on the main actor while the editor is alive.
    actor.runUntilIdle();
  }
  // The actor is a local, so the shared pointer must not outlive this function.
  platform::MainActor::setShared(nullptr);
}
BENCHMARK(BM_AllLanesCutOnBeats)->Unit(benchmark::kMillisecond)->Iterations(5);

// A 3-minute click track: detection through the editor until the grid is written, against the
// estimator alone. `ratio` ≤ 1.1 meets the target.
void BM_DetectTempoToTheGrid(benchmark::State& state) {
  // The process id keeps runs at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("tamrin-vizi-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto song = dir / "song.wav";
  const auto beat = dir / "beat.wav";
  // A 0.02 s tone and 0.48 s of silence make one beat of 0.5 s, or 120 BPM. Repeating it 359 times
  // gives 360 beats, 180 s.
  const std::string make = "sox -n -r 44100 -c 1 '" + beat.string() + "' synth 0.02 sine 1000 pad 0 0.48 && sox '" +
                           beat.string() + "' '" + song.string() + "' repeat 359";
  if (std::system(make.c_str()) != 0) {
    state.SkipWithError("sox failed");
    return;
  }
  platform::ManualClock clock;
  platform::ManualMainActor actor(clock);
  platform::MainActor::setShared(&actor);
  {
    ViziState editor(std::make_shared<ExportController>(), std::make_shared<PlaybackController>(),
                     "/nonexistent/recents.json", &clock);
    editor.setMusic(song);
    DefaultTempoEstimator estimator;
    double command = 0, alone = 0;
    for (auto _ : state) {
      // Without this, the grid of an earlier pass would satisfy the check at the end of the loop.
      editor.clearBeatGrid();
      auto start = Clock::now();
      editor.autoDetectBPM(std::make_shared<DefaultTempoEstimator>());
      // Detection finishes through the main actor, which moves only when run here, so the timed
      // span includes that wait. If the flag has not fallen within the bound, the loop goes on to
      // the grid check.
      actor.runUntil([&] { return !editor.isDetectingBPM(); }, std::chrono::seconds(120));
      command += since(start);
      start = Clock::now();
      auto result = platform::syncWait(estimator.estimate(song));
      alone += since(start);
      benchmark::DoNotOptimize(result);
      if (!editor.project().beatGrid) state.SkipWithError("no grid");
    }
    state.counters["ratio"] = command / alone;
  }
  platform::MainActor::setShared(nullptr);
  // The song is deleted only after the editor using it is gone.
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DetectTempoToTheGrid)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

// Defines `main`, so it must stand outside the unnamed namespace.
BENCHMARK_MAIN();
