// A stabilized three-minute clip cut on beats at 49 BPM into 147 pieces through the editor state,
// then saved: the document's bytes and the save's time, for the pieces as the cut leaves them
// and for the same pieces each holding the whole analysis, as every cut used to leave them.
//   bench_stabilized_reel [runs]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Editor/ViziState.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Json/JSONWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace tamrin;
using Clock = std::chrono::steady_clock;

constexpr std::size_t analysedKeys = 4'799;

// What the analysis leaves for three minutes at 30 fps: a key at most frames (the path's
// simplification drops every ninth here), shifts at full precision, one zoom for the whole clip.
ClipStabilization threeMinuteAnalysis() {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> shift(-0.03, 0.03);
  std::vector<Keyframe<StabilizationSample>> keys;
  for (std::int64_t frame = 0; keys.size() < analysedKeys; ++frame) {
    if (frame % 9 == 4) continue;
    keys.emplace_back(platform::CMTimeMake(frame, 30), StabilizationSample{shift(random), shift(random), 1.0734218},
                      KeyframeEasing::linear);
  }
  ClipStabilization stabilization;
  stabilization.strength = 1;
  stabilization.correction = KeyframeTrack<StabilizationSample>(std::move(keys));
  stabilization.analyzedSourceRange =
      CodableCMTimeRange(platform::CMTimeRangeMake(platform::kCMTimeZero, platform::CMTimeMake(180, 1)));
  return stabilization;
}

struct Saved {
  std::uintmax_t bytes = 0;
  double medianSeconds = 0;
  std::string outcome;
};

Saved save(ViziState& state, platform::ManualMainActor& actor, const VideoProject& project, const fs::path& file,
           int runs) {
  state.setProject(project);
  std::vector<double> seconds;
  Saved saved;
  for (int run = 0; run < runs; ++run) {
    state.setLastError(std::nullopt);
    fs::remove(file);
    const auto start = Clock::now();
    state.saveProject(file);
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    actor.runUntilIdle();
    saved.outcome = state.lastError() ? state.lastError()->title + ": " + state.lastError()->message : "saved";
  }
  std::sort(seconds.begin(), seconds.end());
  saved.medianSeconds = seconds[seconds.size() / 2];
  // A refused save writes nothing: the bytes are those it would have written.
  saved.bytes = platform::encodeJSON(project.toJson()).size();
  return saved;
}

std::size_t keysIn(const VideoProject& project) {
  std::size_t keys = 0;
  for (const auto& clip : project.tracks[0].clips) keys += clip.stabilization()->correction.count();
  return keys;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path folder = fs::temp_directory_path() / ("tamrin-bench-stabilized-reel-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);

  platform::ManualMainActor actor;
  platform::MainActor::setShared(&actor);
  {
    ViziState state(folder / "recents.json");
    VideoClip clip(platform::UUID::random(), MediaReference(std::nullopt, "/media/shaky-three-minutes.mov"),
                   platform::kCMTimeZero, platform::CMTimeMake(180, 1), platform::kCMTimeZero);
    const ClipStabilization analysis = threeMinuteAnalysis();
    clip.stabilization() = analysis;
    VideoTrack track;
    track.id = platform::UUID::random();
    track.clips.push_back(clip);
    VideoProject uncut;
    uncut.fps = 30;
    uncut.tracks.push_back(std::move(track));
    uncut.beatGrid = BeatGrid(49, platform::kCMTimeZero, 4);

    state.setProject(uncut);
    const auto start = Clock::now();
    state.cutOnBeats(false);
    const double cutSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const VideoProject pieces = state.project();
    VideoProject wholeInEach = pieces;
    for (auto& piece : wholeInEach.tracks[0].clips) piece.stabilization() = analysis;

    std::printf("cut on beats at 49 BPM: %zu pieces of a clip of %zu keys in %.3f s\n", pieces.tracks[0].clips.size(),
                analysis.correction.count(), cutSeconds);
    const struct {
      const char* name;
      const VideoProject& project;
    } rows[] = {{"the uncut clip", uncut},
                {"the pieces, each holding the whole analysis", wholeInEach},
                {"the pieces as the cut leaves them", pieces}};
    for (const auto& row : rows) {
      const Saved saved = save(state, actor, row.project, folder / "reel.tamrin", runs);
      std::printf("%-44s %7zu keys %12ju bytes  save %.3f s (median of %d)  %s\n", row.name, keysIn(row.project),
                  saved.bytes, saved.medianSeconds, runs, saved.outcome.c_str());
    }
    actor.runUntilIdle();
  }
  platform::MainActor::setShared(nullptr);
  fs::remove_all(folder);
  return 0;
}
