/*
 * Times three editor operations, each against a baseline measured in the same loop, and reports
 * both as averages with their ratio. Each benchmark keeps its own sums of steady-clock seconds, so
 * the ratio does not come from the library's timer; pausing that timer only keeps the baseline out
 * of the time the library prints. Two of them drive a whole editor state on a manual clock and
 * main actor, while the speed-plan one calls the planner directly on a constant project.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "BenchProject.h"
#include "Editor/InspectorSpeedEditPlan.h"
#include "Editor/ViziState.h"
#include "Engine/Import/MediaSourceProbe.h"
#include "Platform/Concurrency/ManualMainActor.h"

namespace {

using namespace tamrin;
using platform::CMTimeMake;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

using bench::NullPreview;
using bench::ownedCopy;

// Member order matters: the actor holds the clock, so the clock is declared first and destroyed
// last. The shared actor is a global setting, so two of these must not overlap in lifetime.
struct Editor {
  platform::ManualClock clock;
  platform::ManualMainActor actor{clock};
  std::unique_ptr<ViziState> state;
  Editor() {
    platform::MainActor::setShared(&actor);
    state = std::make_unique<ViziState>(std::make_shared<ExportController>(), std::make_shared<NullPreview>(),
                                        "/nonexistent/recents.json", &clock);
  }
  // The state goes first, while the shared actor is still installed. Left to member destruction,
  // it would be torn down after the pointer had been cleared.
  ~Editor() {
    state.reset();
    platform::MainActor::setShared(nullptr);
  }
};

// `setInspectorClipGeometry` on 1,000 selected clips, a new value each call, against one owned
// copy of that project timed in the same run. `ratio` ≤ 3 meets the target.
void BM_GeometryOnThousandSelectedClips(benchmark::State& state) {
  Editor e;
  e.state->installReplacementProject(bench::bigProject());
  e.state->selectAllClips();
  double setter = 0, copy = 0;
  int n = 0;
  for (auto _ : state) {
    e.clock.advance(std::chrono::seconds(1));
    const auto start = Clock::now();
    // The first call passes -0.1, the second 0.1, and so on, so no call repeats the value set just
    // before it.
    e.state->setInspectorClipGeometry(ClipTransform::ReframeField::offsetX, (n++ % 2) ? 0.1 : -0.1);
    setter += since(start);
    state.PauseTiming();
    const auto copyStart = Clock::now();
    VideoProject owned = ownedCopy(e.state->project());
    benchmark::DoNotOptimize(owned);
    // The sum is taken before the copy is destroyed, so the baseline covers making the copy and
    // not freeing it.
    copy += since(copyStart);
    { VideoProject dropped = std::move(owned); }
    state.ResumeTiming();
  }
  state.counters["setter_us"] = setter / static_cast<double>(state.iterations()) * 1e6;
  state.counters["owned_copy_us"] = copy / static_cast<double>(state.iterations()) * 1e6;
  // Both sums cover the same iterations, so the totals divide directly without averaging.
  state.counters["ratio"] = setter / copy;
}
BENCHMARK(BM_GeometryOnThousandSelectedClips)->Unit(benchmark::kMicrosecond)->Iterations(200);

// A linked video and sound, each with a 255-point ramp.
VideoProject rampedPair(platform::UUID& anchor) {
  const auto link = platform::UUID::random();
  std::vector<Keyframe<double>> keys;
  // Keys sit 10/600 s apart with values cycling 1.0, 1.5, 2.0. The last, i = 254, lands on
  // 2540/600, which is exactly the clip duration given below; change the count or spacing and that
  // duration must change too.
  for (int i = 0; i < 255; ++i) keys.emplace_back(CMTimeMake(i * 10, 600), 1.0 + (i % 3) * 0.5, KeyframeEasing::linear);
  VideoProject p;
  for (auto kind : {VideoTrack::Kind::video, VideoTrack::Kind::audio}) {
    VideoClip clip(platform::UUID::random(), MediaReference(std::nullopt, "/media/a.mov"), CMTimeMake(0, 1),
                   CMTimeMake(2540, 600), CMTimeMake(0, 1));
    clip.linkID = link;
    clip.speed = SpeedSpec(1.0, KeyframeTrack<double>(keys));
    // Reads the clip's duration and speed keys, so it has to follow the speed assignment. The
    // result is dereferenced unchecked, which relies on this ramp having a source duration.
    clip.sourceDurationOverride =
        CodableCMTime(*SpeedMap::nominalRampSourceDuration(clip.duration.cmTime(), clip.speed.keyframes->keyframes()));
    if (kind == VideoTrack::Kind::video) anchor = clip.id;
    VideoTrack track;
    track.id = platform::UUID::random();
    track.kind = kind;
    track.clips = {clip};
    p.tracks.push_back(std::move(track));
  }
  return p;
}

// `make` for `upsertPoint` on the pair against building both clips' validated maps. `ratio` ≤ 3.
void BM_UpsertPointOnRampedLinkedPair(benchmark::State& state) {
  platform::UUID anchor;
  const VideoProject p = rampedPair(anchor);
  // 15/600 falls between the keys at 10/600 and 20/600, so it matches no existing key time.
  const InspectorSpeedEditIntent intent{InspectorSpeedEditIntent::UpsertPoint{CMTimeMake(15, 600), 2.0}};
  double plan = 0, maps = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(InspectorSpeedEditPlan::make(p, {anchor}, anchor, intent));
    plan += since(start);
    state.PauseTiming();
    const auto mapStart = Clock::now();
    // The index is valid because rampedPair puts exactly one clip in each track.
    for (const auto& t : p.tracks) benchmark::DoNotOptimize(t.clips[0].validatedSpeedMap());
    maps += since(mapStart);
    state.ResumeTiming();
  }
  state.counters["plan_us"] = plan / static_cast<double>(state.iterations()) * 1e6;
  state.counters["maps_us"] = maps / static_cast<double>(state.iterations()) * 1e6;
  state.counters["ratio"] = plan / maps;
}
BENCHMARK(BM_UpsertPointOnRampedLinkedPair)->Unit(benchmark::kMicrosecond)->Iterations(20);

// Ten small H.264 + AAC files made once.
const std::vector<std::filesystem::path>& tenFiles() {
  // Built on the first call and kept for the process. Files stay in the temporary directory and
  // later runs reuse them by name alone, so a changed ffmpeg command takes effect only once the
  // old ones are removed.
  static const std::vector<std::filesystem::path> files = [] {
    const auto dir = std::filesystem::temp_directory_path() / "tamrin-speed-bench";
    std::filesystem::create_directories(dir);
    std::vector<std::filesystem::path> out;
    for (int i = 0; i < 10; ++i) {
      const auto f = dir / ("source" + std::to_string(i) + ".mp4");
      if (!std::filesystem::exists(f)) {
        const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=10 -f lavfi "
                                "-i sine=frequency=440:sample_rate=48000 -t 10 -c:v libx264 -preset ultrafast "
                                "-pix_fmt yuv420p -c:a aac '" + f.string() + "'";
        if (std::system(cmd.c_str()) != 0) std::abort();
      }
      out.push_back(f);
    }
    return out;
  }();
  return files;
}

// A constant-rate commit over 100 linked pairs cut from the ten files, the whole request from
// the command to its commit, against ten probe calls timed in the same run. `ratio` ≤ 1.2.
void BM_ConstantRateCommitOverLinkedPairs(benchmark::State& state) {
  // Fetched before any timing starts, so encoding never counts towards a commit or a probe.
  const auto& files = tenFiles();
  Editor e;
  VideoProject p;
  VideoTrack video, audio;
  video.id = platform::UUID::random();
  audio.id = platform::UUID::random();
  audio.kind = VideoTrack::Kind::audio;
  for (int i = 0; i < 100; ++i) {
    // Sources repeat every ten pairs: pairs 0, 10, 20 up to 90 all use source0.mp4. That is why
    // the baseline is ten probes and not one hundred.
    const MediaReference source(std::nullopt, files[static_cast<std::size_t>(i % 10)].string());
    VideoClip v(platform::UUID::random(), source, CMTimeMake(0, 1), CMTimeMake(1, 1), CMTimeMake(i, 1));
    // The copy keeps the source and times of its partner, then needs its own id; the link id is
    // drawn once and given to both.
    VideoClip a = v;
    a.id = platform::UUID::random();
    v.linkID = a.linkID = platform::UUID::random();
    video.clips.push_back(v);
    audio.clips.push_back(a);
  }
  p.tracks = {video, audio};
  e.state->installReplacementProject(p);
  e.state->selectAllClips();
  double commit = 0, probes = 0;
  int n = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    e.state->setInspectorSpeed((n++ % 2) ? 1.5 : 2.0);
    // The command can return before its work is finished, so the actor is run until the changing
    // flag clears, and the time is taken only after that.
    e.actor.runUntil([&] { return !e.state->isChangingInspectorSpeed(); });
    commit += since(start);
    state.PauseTiming();
    const auto probeStart = Clock::now();
    for (const auto& f : files) benchmark::DoNotOptimize(MediaSourceProbe::bounds(MediaReference(std::nullopt, f.string())));
    probes += since(probeStart);
    e.clock.advance(std::chrono::seconds(1));
    state.ResumeTiming();
  }
  state.counters["commit_ms"] = commit / static_cast<double>(state.iterations()) * 1e3;
  state.counters["ten_probes_ms"] = probes / static_cast<double>(state.iterations()) * 1e3;
  state.counters["ratio"] = commit / probes;
}
BENCHMARK(BM_ConstantRateCommitOverLinkedPairs)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
