// The preview player on real media, through the product's own path (composition builder, player
// item, player, null audio output on the system clock):
//   reel: the reel reference project (two 1080p30 clips filling 1080×1920, a 1 s dissolve, a
//     grade, their sound mixed) played 20 s at rate 1. Reports frames shown, dropped, the worst
//     distance of a shown frame from its time on the audio clock, and frames per second.
//   seek: exact seeks to random frames of a 1080p30 H.264 source with 2 s key-frame spacing,
//     each timed until its frame is shown, against ffmpeg's accurate seek to the same frame.
//
//   bench_playback [reel|seek|all]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Media/NullAudioOutput.h"
#include "Playback/PlaybackController.h"

using namespace tamrin;
using platform::CMTime;
using platform::CMTimeMake;
using Seconds = std::chrono::duration<double>;

namespace {

struct Folder {
  std::filesystem::path path;
  Folder() {
    char pattern[] = "/tmp/tamrin-playback-bench-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
    path = pattern;
  }
  ~Folder() { std::filesystem::remove_all(path); }
};

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::filesystem::path makeClip(const Folder& folder, const std::string& name, const std::string& source, int tone,
                               double seconds) {
  const auto file = folder.path / name;
  run("ffmpeg -nostdin -v error -y -f lavfi -i " + source + "=size=1920x1080:rate=30 -f lavfi -i sine=frequency=" +
      std::to_string(tone) + ":sample_rate=48000 -t " + std::to_string(seconds) +
      " -c:v libx264 -preset veryfast -g 60 -keyint_min 60 -sc_threshold 0 -pix_fmt yuv420p -c:a aac -ac 2 -b:a 192k '" +
      file.string() + "'");
  return file;
}

VideoClip clipOf(const std::filesystem::path& file, CMTime at, CMTime duration) {
  return VideoClip(platform::UUID::random(), MediaReference::make(file), platform::kCMTimeZero, duration, at);
}

VideoProject projectOf(std::vector<VideoClip> clips, int width, int height) {
  VideoTrack track;
  track.id = platform::UUID::random();
  track.kind = VideoTrack::Kind::video;
  track.clips = std::move(clips);
  VideoProject project;
  project.fps = 30;
  project.tracks = {track};
  project.setRenderWidth(width);
  project.setRenderHeight(height);
  return project;
}

struct Preview {
  platform::ManualMainActor actor;
  std::shared_ptr<PlaybackController> controller;
  Preview() {
    platform::MainActor::setShared(&actor);
    PlaybackController::Collaborators c;
    c.player.clock = &platform::Clock::system();
    c.player.mainActor = &actor;
    c.player.audioOutput = std::make_shared<platform::NullAudioOutput>(platform::Clock::system());
    controller = std::make_shared<PlaybackController>(std::move(c));
  }
  ~Preview() {
    controller.reset();
    platform::MainActor::setShared(nullptr);
  }
  bool shows(const CMTime& time) const {
    const auto frame = controller->player().videoOutput()->latestFrame();
    return frame.buffer && platform::CMTimeCompare(frame.time, time) == 0;
  }
  void install(const VideoProject& project) {
    controller->apply(project, false);
    if (!actor.runUntil([&] { return controller->installedSnapshot().has_value() && shows(platform::kCMTimeZero); },
                        std::chrono::minutes(2))) {
      throw std::runtime_error("the preview did not install: " + controller->lastError.value().value_or("?"));
    }
  }
};

void reel() {
  Folder folder;
  const auto a = makeClip(folder, "a.mp4", "testsrc2", 440, 10.5);
  const auto b = makeClip(folder, "b.mp4", "testsrc", 660, 10.5);
  auto first = clipOf(a, platform::kCMTimeZero, CMTimeMake(21, 2));
  auto second = clipOf(b, CMTimeMake(21, 2), CMTimeMake(21, 2));
  first.transitionToNext = CodableCMTime(CMTimeMake(1, 1));
  for (auto* clip : {&first, &second}) {
    clip->compositor.transform.fitMode = ClipTransform::FitMode::fill;
    clip->compositor.color.grade.exposureEV = 0.1;
    clip->compositor.color.grade.saturation = 0.2;
  }
  Preview preview;
  preview.install(projectOf({first, second}, 1080, 1920));

  struct Shown {
    CMTime frame, clock;
  };
  std::vector<Shown> shown;
  std::mutex mutex;
  preview.controller->player().setPresentationObserver([&](const CMTime& frame, const CMTime& clock) {
    std::lock_guard lock(mutex);
    shown.push_back({frame, clock});
  });
  const CMTime span = CMTimeMake(20, 1);
  const auto dropsBefore = preview.controller->player().statistics().dropped;
  const auto start = std::chrono::steady_clock::now();
  preview.controller->play();
  preview.actor.runUntil(
      [&] { return platform::CMTimeCompare(preview.controller->player().currentTime(), span) >= 0; },
      std::chrono::minutes(2));
  const double wall = Seconds(std::chrono::steady_clock::now() - start).count();
  preview.controller->pause();
  preview.controller->player().setPresentationObserver({});

  std::lock_guard lock(mutex);
  double worst = 0;
  std::int64_t inSpan = 0;
  for (const auto& s : shown) {
    if (platform::CMTimeCompare(s.frame, span) >= 0) continue;
    ++inSpan;
    worst = std::max(worst, std::abs(platform::CMTimeGetSeconds(s.frame - s.clock)));
  }
  const auto dropped = preview.controller->player().statistics().dropped - dropsBefore;
  std::printf("reel playback: %lld of 600 frames shown in %.2f s (%.1f fps), %lld dropped, worst distance from "
              "the audio clock %.1f ms (limit 33.3)\n",
              static_cast<long long>(inSpan), wall, inSpan / wall, static_cast<long long>(dropped), worst * 1000);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void seek() {
  Folder folder;
  const auto source = makeClip(folder, "source.mp4", "testsrc2", 440, 10);
  Preview preview;
  preview.install(projectOf({clipOf(source, platform::kCMTimeZero, CMTimeMake(10, 1))}, 1920, 1080));
  std::mt19937 random(35);
  std::uniform_int_distribution<int> frames(1, 299);
  std::vector<double> ours, theirs;
  for (int n = 0; n < 21; ++n) {
    const int k = frames(random);
    const CMTime time = CMTimeMake(k, 30);
    const auto start = std::chrono::steady_clock::now();
    preview.controller->seek(time);
    if (!preview.actor.runUntil([&] { return preview.shows(time); }, std::chrono::minutes(1))) {
      throw std::runtime_error("the seek did not show its frame");
    }
    ours.push_back(Seconds(std::chrono::steady_clock::now() - start).count());

    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", k / 30.0);
    const auto ffmpegStart = std::chrono::steady_clock::now();
    run("ffmpeg -nostdin -v error -ss " + std::string(seconds) + " -i '" + source.string() +
        "' -frames:v 1 -f rawvideo -pix_fmt bgra -y /dev/null");
    theirs.push_back(Seconds(std::chrono::steady_clock::now() - ffmpegStart).count());
  }
  const double a = median(ours), b = median(theirs);
  std::printf("exact seek: median %.1f ms, ffmpeg accurate seek %.1f ms, ratio %.2f (limit 1.0)\n", a * 1000,
              b * 1000, a / b);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string which = argc > 1 ? argv[1] : "all";
  try {
    if (which == "reel" || which == "all") reel();
    if (which == "seek" || which == "all") seek();
  } catch (const std::exception& error) {
    std::cerr << "playback benchmark failed: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
