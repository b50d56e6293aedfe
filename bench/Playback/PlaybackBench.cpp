// The preview player on real media, through the product's own path (composition builder, player
// item, player, null audio output on the system clock):
//   reel: the reel reference project (two 1080p30 clips filling 1080×1920, a 1 s dissolve, a
//     grade, their sound mixed) played 20 s at rate 1. Reports frames shown, dropped, the worst
//     distance of a shown frame from its time on the audio clock, and frames per second.
//   seek: exact seeks to random frames of a 1080p30 H.264 source with 2 s key-frame spacing,
//     each timed until its frame is shown, against ffmpeg's accurate seek to the same frame.
//   reverse: the reel with a title over it, through the transport as J/K/L drive it, each run
//     started straight from the last without waiting: 10 s at 1x forwards, then J at once, back
//     to the start; J the moment a seek to the end is asked for, 10 s at -1x (frames on time,
//     late, dropped, the worst lateness); then -2x and -4x for 5 s each the same way (frames a
//     second, frames shown while the clock was in their own frame). Each beside the frames a
//     preview painted (one repaint queued at a time on the main actor, as the editor's view
//     does) and the time to the first backward frame, with the resident memory at its highest
//     in each against forward playback's.
//
//   The reverse run is made for sources with key frames 2 s, 250 frames and 10 s apart.
//   overlays: a 20 s 1080p base under 1, 4 and 8 overlay tracks of a 4K source (key frames 250
//     frames apart), and a 20 s 1080p clip with a single key frame: frames shown and the peak
//     resident memory forwards and at -1x, -2x and -4x, each against forward's.
//
//   bench_playback [reel|seek|reverse|overlays|all] [key frame interval in frames… | overlay counts…]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <atomic>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "../Support/MemoryPeak.h"

#include <QGuiApplication>

#include "Platform/Concurrency/ManualMainActor.h"
#include "Platform/Media/NullAudioOutput.h"
#include "Platform/System/ProcessMemory.h"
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

// Key frames every `keyInterval` frames, as the encoder is told (2 s by default).
std::filesystem::path makeClip(const Folder& folder, const std::string& name, const std::string& source, int tone,
                               double seconds, int keyInterval = 60) {
  const std::string g = std::to_string(keyInterval);
  const auto file = folder.path / name;
  run("ffmpeg -nostdin -v error -y -f lavfi -i " + source + "=size=1920x1080:rate=30 -f lavfi -i sine=frequency=" +
      std::to_string(tone) + ":sample_rate=48000 -t " + std::to_string(seconds) +
      " -c:v libx264 -preset veryfast -g " + g + " -keyint_min " + g +
      " -sc_threshold 0 -pix_fmt yuv420p -c:a aac -ac 2 -b:a 192k '" +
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

struct Shown {
  CMTime frame, clock;
};

// Two 10.5 s 1080p30 clips filling 1080×1920 with a 1 s dissolve and a grade.
VideoProject reelProject(const Folder& folder, int keyInterval = 60) {
  const auto a = makeClip(folder, "a.mp4", "testsrc2", 440, 10.5, keyInterval);
  const auto b = makeClip(folder, "b.mp4", "testsrc", 660, 10.5, keyInterval);
  auto first = clipOf(a, platform::kCMTimeZero, CMTimeMake(21, 2));
  auto second = clipOf(b, CMTimeMake(21, 2), CMTimeMake(21, 2));
  first.transitionToNext = CodableCMTime(CMTimeMake(1, 1));
  for (auto* clip : {&first, &second}) {
    clip->compositor.transform.fitMode = ClipTransform::FitMode::fill;
    clip->compositor.color.grade.exposureEV = 0.1;
    clip->compositor.color.grade.saturation = 0.2;
  }
  return projectOf({first, second}, 1080, 1920);
}

void reel() {
  Folder folder;
  Preview preview;
  preview.install(reelProject(folder));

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

using bench::MemoryPeak;
using bench::residentMiB;

// What a preview paints: as the editor's picture view does, each frame presented schedules one
// repaint on the main actor (at most one queued), which draws the latest frame then.
class PaintedFrames {
 public:
  explicit PaintedFrames(Preview& preview) : preview_(preview) {
    auto queued = queued_;
    auto* actor = &preview.actor;
    std::weak_ptr<std::vector<CMTime>> weak = painted_;
    auto output = preview.controller->player().videoOutput();
    output->setFrameChanged([queued, actor, weak, output = std::weak_ptr(output)] {
      if (queued->exchange(true)) return;
      actor->post([queued, weak, output] {
        *queued = false;
        const auto painted = weak.lock();
        const auto source = output.lock();
        if (!painted || !source) return;
        const auto frame = source->latestFrame();
        if (frame.buffer && (painted->empty() || platform::CMTimeCompare(painted->back(), frame.time) != 0))
          painted->push_back(frame.time);
      });
    });
  }
  ~PaintedFrames() { preview_.controller->player().videoOutput()->setFrameChanged({}); }
  std::vector<CMTime> take() { return std::exchange(*painted_, {}); }

 private:
  Preview& preview_;
  std::shared_ptr<std::atomic<bool>> queued_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::vector<CMTime>> painted_ = std::make_shared<std::vector<CMTime>>();
};

void reverse(int keyInterval) {
  std::printf("sources with key frames every %d frames (%.1f s):\n", keyInterval, keyInterval / 30.0);
  Folder folder;
  auto project = reelProject(folder, keyInterval);
  project.titles = {Title(platform::UUID::random(), "Reverse bench", platform::kCMTimeZero, CMTimeMake(20, 1))};
  Preview preview;
  preview.install(project);
  PaintedFrames painting(preview);
  auto& player = preview.controller->player();
  const CMTime frame = CMTimeMake(1, 30);
  std::vector<Shown> shown;
  std::mutex mutex;
  player.setPresentationObserver([&](const CMTime& time, const CMTime& clock) {
    std::lock_guard lock(mutex);
    shown.push_back({time, clock});
  });
  const auto take = [&] {
    std::lock_guard lock(mutex);
    return std::exchange(shown, {});
  };
  struct Result {
    std::vector<Shown> shown;
    double wall, peakMiB;
    std::int64_t dropped, painted;
    double firstBackward;  // seconds from the keys to the first frame below the start painted
  };
  // Drives the transport like the keys do, straight from the state the last run left (playing
  // on, or a seek still reading), and runs until the player's time passes `until`; `pause`
  // stops it there.
  const auto run = [&](const std::vector<PlaybackShuttle::Command>& keys, const CMTime& until, bool down,
                       bool pause) {
    take();
    painting.take();
    const CMTime from = player.currentTime();
    const auto dropsBefore = player.statistics().dropped;
    MemoryPeak peak;
    const auto start = std::chrono::steady_clock::now();
    double firstBackward = -1;
    for (const auto key : keys) preview.controller->shuttle(key);
    preview.actor.runUntil(
        [&] {
          if (down && firstBackward < 0) {
            std::lock_guard lock(mutex);
            if (!shown.empty() && platform::CMTimeCompare(shown.back().frame + frame, from) <= 0)
              firstBackward = Seconds(std::chrono::steady_clock::now() - start).count();
          }
          const int order = platform::CMTimeCompare(player.currentTime(), until);
          return down ? order <= 0 : order >= 0;
        },
        std::chrono::minutes(2));
    const double wall = Seconds(std::chrono::steady_clock::now() - start).count();
    if (pause) {
      preview.controller->shuttle(PlaybackShuttle::Command::pause);
      preview.actor.runUntil([] { return false; }, std::chrono::milliseconds(300));
    } else {
      preview.actor.runUntilIdle();
    }
    const auto painted = static_cast<std::int64_t>(painting.take().size());
    return Result{take(), wall, peak.finish(), player.statistics().dropped - dropsBefore, painted, firstBackward};
  };
  using Command = PlaybackShuttle::Command;

  const auto forward = run({Command::forward}, CMTimeMake(10, 1), false, false);
  std::printf("forward 1x: %zu frames in %.2f s (painted %lld), %lld dropped, peak resident %.0f MiB\n",
              forward.shown.size(), forward.wall, static_cast<long long>(forward.painted),
              static_cast<long long>(forward.dropped), forward.peakMiB);

  const auto reportOneX = [&](const char* when, const Result& back) {
    // Backwards a frame is due as the clock falls below the end of its frame time.
    std::int64_t late = 0;
    double worst = 0;
    for (const auto& s : back.shown) {
      const double lateness = platform::CMTimeGetSeconds(s.frame + frame - s.clock) * 30;
      worst = std::max(worst, lateness);
      if (lateness > 1) ++late;
    }
    std::printf("reverse -1x %s: %zu frames in %.2f s (%.1f fps), painted %lld, first backward frame after %.0f ms "
                "(%.1f frame times), %lld late (limit 1 in 100), %lld dropped (limit 0), worst lateness %.2f frame "
                "times (limit 2), peak resident %.0f MiB (%.2f x forward)\n",
                when, back.shown.size(), back.wall, back.shown.size() / back.wall,
                static_cast<long long>(back.painted), back.firstBackward * 1e3, back.firstBackward * 30,
                static_cast<long long>(late), static_cast<long long>(back.dropped), worst, back.peakMiB,
                back.peakMiB / forward.peakMiB);
  };
  // J the moment forward play reaches 10 s, back to the start.
  reportOneX("after forward play", run({Command::reverse}, platform::kCMTimeZero, true, true));
  // The reel ends at 20 s: J as soon as a seek there is asked for, without waiting for its frame.
  const auto toTheEnd = [&] { preview.controller->seek(CMTimeMake(20, 1)); };
  toTheEnd();
  reportOneX("after a seek", run({Command::reverse}, CMTimeMake(10, 1), true, true));

  for (const int speed : {2, 4}) {
    toTheEnd();
    std::vector<Command> keys(speed == 2 ? 2 : 3, Command::reverse);
    const auto fast = run(keys, CMTimeMake(20 - 5 * speed, 1), true, true);
    std::int64_t exact = 0;
    for (const auto& s : fast.shown) {
      if (platform::CMTimeCompare(s.frame, s.clock) <= 0 && platform::CMTimeCompare(s.clock, s.frame + frame) < 0)
        ++exact;
    }
    // The span holds 5 s of frames at the display rate.
    std::printf("reverse -%dx after a seek: %zu frames in %.2f s (%.1f fps, display 30; %.0f %% of 150, limit 90), "
                "painted %lld, first backward frame after %.0f ms, %lld in the clock's own frame, %lld dropped, peak "
                "resident %.0f MiB (%.2f x forward, limit %.2f)\n",
                speed, fast.shown.size(), fast.wall, fast.shown.size() / fast.wall, fast.shown.size() / 1.5,
                static_cast<long long>(fast.painted), fast.firstBackward * 1e3, static_cast<long long>(exact),
                static_cast<long long>(fast.dropped), fast.peakMiB, fast.peakMiB / forward.peakMiB,
                keyInterval <= 60 ? 1.25 : 1.5);
  }
  player.setPresentationObserver({});
}

// A 20 s clip of `size` at 30 fps with key frames `keyInterval` apart, without sound.
std::filesystem::path makeSilentClip(const Folder& folder, const std::string& name, const std::string& size,
                                     int keyInterval) {
  const std::string g = std::to_string(keyInterval);
  const auto file = folder.path / name;
  run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=30 -t 20 -c:v libx264 -preset veryfast "
      "-g " + g + " -keyint_min " + g + " -sc_threshold 0 -pix_fmt yuv420p '" + file.string() + "'");
  return file;
}

// Forwards from zero for 10 s, then from the end at -1x for 10 s and at -2x and -4x for 5 s
// each: frames shown (of those the span holds at the display rate) and the peak resident memory.
void backwardRows(const std::string& label, const VideoProject& project) {
  std::printf("%s:\n", label.c_str());
  Preview preview;
  preview.install(project);
  auto& player = preview.controller->player();
  std::atomic<std::int64_t> shown{0};
  player.setPresentationObserver([&](const CMTime&, const CMTime&) { ++shown; });
  using Command = PlaybackShuttle::Command;
  double forwardMiB = 0;
  for (const int speed : {0, 1, 2, 4}) {
    const CMTime end = CMTimeMake(20, 1);
    if (speed > 0) {
      preview.controller->seek(end);
      preview.actor.runUntil([&] { return preview.shows(end - CMTimeMake(1, 30)); }, std::chrono::minutes(1));
    }
    const CMTime until = speed == 0 ? CMTimeMake(10, 1) : speed == 1 ? CMTimeMake(10, 1) : end - CMTimeMake(5 * speed, 1);
    const double span = speed <= 1 ? 300 : 150;
    shown = 0;
    MemoryPeak peak;
    const std::vector<Command> keys = speed == 0 ? std::vector{Command::forward}
                                                 : std::vector<Command>(speed == 4 ? 3 : speed, Command::reverse);
    for (const auto key : keys) preview.controller->shuttle(key);
    preview.actor.runUntil(
        [&] {
          const int order = platform::CMTimeCompare(player.currentTime(), until);
          return speed == 0 ? order >= 0 : order <= 0;
        },
        std::chrono::minutes(2));
    const std::int64_t frames = shown;
    preview.controller->shuttle(Command::pause);
    preview.actor.runUntil([] { return false; }, std::chrono::milliseconds(300));
    const double mib = peak.finish();
    if (speed == 0) forwardMiB = mib;
    std::printf("  %s: %lld of %.0f frames (%.0f %%), peak resident %.0f MiB (%.2f x forward, limit 1.5)\n",
                speed == 0 ? "forward 1x" : ("reverse -" + std::to_string(speed) + "x").c_str(),
                static_cast<long long>(frames), span, frames * 100 / span, mib, mib / forwardMiB);
  }
  player.setPresentationObserver({});
}

// A 1080p base under `overlays` tracks of one 4K source, each scaled to a quarter and shifted.
void overlayRows(const std::vector<int>& counts) {
  Folder folder;
  const auto base = makeSilentClip(folder, "base.mp4", "1920x1080", 60);
  const auto ultra = makeSilentClip(folder, "uhd.mp4", "3840x2160", 250);
  for (const int overlays : counts) {
    auto project = projectOf({clipOf(base, platform::kCMTimeZero, CMTimeMake(20, 1))}, 1920, 1080);
    for (int n = 0; n < overlays; ++n) {
      auto clip = clipOf(ultra, platform::kCMTimeZero, CMTimeMake(20, 1));
      // Fitted as an import fits it (the scale counts only then), at a quarter of that.
      clip.compositor.transform.fitMode = ClipTransform::FitMode::fit;
      clip.compositor.transform.scale = 0.25;
      clip.compositor.transform.offsetX = 0.1 * n - 0.35;
      VideoTrack track;
      track.id = platform::UUID::random();
      track.isOverlay = true;
      track.clips = {clip};
      project.tracks.push_back(track);
    }
    backwardRows("1080p base under " + std::to_string(overlays) + " 4K overlays", project);
  }
  const auto single = makeSilentClip(folder, "single.mp4", "1920x1080", 900);
  backwardRows("a 20 s 1080p clip with one key frame",
               projectOf({clipOf(single, platform::kCMTimeZero, CMTimeMake(20, 1))}, 1920, 1080));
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
  // As the editor does, so memory is measured as it behaves there.
  platform::configureAllocatorForLongSessions();
  // Titles are laid out with Qt's text machinery, which needs one application object.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qtArgc = 1;
  char name[] = "bench_playback";
  char* qtArgv[] = {name, nullptr};
  QGuiApplication app(qtArgc, qtArgv);
  try {
    if (which == "reel" || which == "all") reel();
    if (which == "seek" || which == "all") seek();
    if (which == "reverse" || which == "all") {
      // Key frames 2 s apart, then ffmpeg's default spacing and the 10 s of many cameras and
      // screen recorders; or only the spacings named after the word.
      std::vector<int> intervals;
      for (int i = 2; i < argc; ++i) intervals.push_back(std::atoi(argv[i]));
      if (intervals.empty()) intervals = {60, 250, 300};
      for (const int interval : intervals) reverse(interval);
    }
    if (which == "overlays" || which == "all") {
      std::vector<int> counts;
      for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
      overlayRows(counts.empty() ? std::vector<int>{1, 4, 8} : counts);
    }
  } catch (const std::exception& error) {
    std::cerr << "playback benchmark failed: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
