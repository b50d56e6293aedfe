// The autosave path (encode a whole project, compare bytes) and opening a document, for a
// project of a few hundred clips; and the per-frame sampling of a pinned title's tracked path.
#include <benchmark/benchmark.h>

#include "Engine/Document/VideoProject.h"
#include "Engine/Titles/TextAnimator.h"

namespace {

using namespace tamrin;

// Builds 4 tracks of 100 clips, 400 in all, plus 200 markers. The ids are random, so the encoded
// bytes differ from run to run while the counts stay the same.
VideoProject largeProject() {
  VideoProject p;
  for (int t = 0; t < 4; ++t) {
    VideoTrack track;
    track.id = platform::UUID::random();
    for (int i = 0; i < 100; ++i) {
      // Clip i is placed at 2 * i seconds and lasts 2, so a track's clips lie end to end: clip 3
      // covers 6 to 8 s.
      VideoClip clip(platform::UUID::random(), MediaReference(std::nullopt, "/media/clip" + std::to_string(i) + ".mov"),
                     platform::kCMTimeZero, platform::CMTimeMake(2, 1), platform::CMTimeMake(2 * i, 1));
      clip.compositor.opacityKeyframes = KeyframeTrack<double>(
          {{platform::CMTimeMake(0, 1), 0.0, KeyframeEasing::easeIn}, {platform::CMTimeMake(1, 1), 1.0, KeyframeEasing::linear}});
      track.clips.push_back(std::move(clip));
    }
    p.tracks.push_back(std::move(track));
  }
  for (int i = 0; i < 200; ++i) {
    // Markers fall every half second, from 0 to 99.5 s.
    p.markers.emplace_back(platform::UUID::random(), platform::CMTimeMake(i, 2), "", MarkerKind::beat);
  }
  return p;
}

void BM_EncodeProject(benchmark::State& state) {
  // Built before the loop, so only the encoding is timed.
  const VideoProject p = largeProject();
  for (auto _ : state) benchmark::DoNotOptimize(p.encodedData());
}
BENCHMARK(BM_EncodeProject);

void BM_DecodeProject(benchmark::State& state) {
  // Encoded once up front; every pass decodes the same bytes.
  const std::string bytes = largeProject().encodedData();
  for (auto _ : state) benchmark::DoNotOptimize(VideoProject::decode(bytes));
}
BENCHMARK(BM_DecodeProject);

void BM_TrackedPathOffset(benchmark::State& state) {
  std::vector<Keyframe<TrackedOffset>> keys;
  for (int i = 0; i < 2000; ++i) {
    // Keys sit 1/600 s apart, the last at 1999/600 s, inside the range given below.
    keys.emplace_back(CodableCMTime(i, 600), TrackedOffset{i == 0 ? 0 : 0.0001 * i, 0}, KeyframeEasing::linear);
  }
  const TrackedPath path(keys, CodableCMTimeRange(CodableCMTime(0, 600), CodableCMTime(3000, 600)), std::nullopt, 0.1);
  std::int64_t frame = 0;
  for (auto _ : state) {
    // The modulo keeps the time on a key. Since 7 and 2000 share no factor, all 2000 keys are
    // visited before one repeats: 1995 is followed by 2.
    benchmark::DoNotOptimize(path.offset(platform::CMTimeMake(frame % 2000, 600)));
    frame += 7;
  }
}
BENCHMARK(BM_TrackedPathOffset);

void BM_OverlayAnimation(benchmark::State& state) {
  double t = 0;
  for (auto _ : state) {
    // Each pass makes both calls, so the reported time is their sum.
    benchmark::DoNotOptimize(TextAnimator::transform(TitleAnimation::bounceIn, t, 3, {1920, 1080}));
    benchmark::DoNotOptimize(TextAnimator::opacity(TitleAnimation::fade, t, 3));
    // Sweeps t in 1 ms steps and restarts once it has passed 0.3.
    t = t > 0.3 ? 0 : t + 0.001;
  }
}
BENCHMARK(BM_OverlayAnimation);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
