// The analyses on real media, each against the ffmpeg command doing the same decoding in the same
// run. Counters: "vs_ffmpeg" is our time over ffmpeg's; "of_duration" our time over the media's
// length. Targets: stabilization of a 10 s 1080p30 H.264 clip at most 1.5 × `ffmpeg -vf
// scale=480:-2 -f null` and under 0.5 of the clip; tempo of a 3-minute AAC song at most 1.3 ×
// ffmpeg's decode to f32; speech recognition at most 0.5 of the audio's length.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

#include "Engine/Analysis/StabilizationAnalyzer.h"
#include "Engine/Analysis/TempoEstimator.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderTrackOutput.h"
#include "Platform/Media/GreyPixelFormat.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Speech/SpeechRecognizer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The command goes through the shell, so callers put their paths in single quotes. The call blocks
// until the command ends, and a non-zero status throws.
void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// The figure includes starting the shell and the process. A failing command throws out of run, so
// it never counts as a fast one.
double secondsOf(const std::string& command) {
  const auto start = Clock::now();
  run(command);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Media {
  fs::path folder;
  fs::path clip, song, speech;
  Media() {
    // mkdtemp writes the chosen name over the X's, hence a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/tamrin-bench-analysis-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
    folder = pattern;
    clip = folder / "shaky-1080p30.mp4";
    song = folder / "three-minutes.m4a";
    speech = folder / "speech.wav";
    // A textured picture seen through a shaking window, as a phone would film it.
    run("ffmpeg -nostdin -v error -y -f lavfi -i \"nullsrc=s=2400x1400,geq=lum='128+60*sin(X/13)*cos(Y/17)+"
        "50*(random(1)-0.5)':cb=128:cr=128\" -frames:v 1 '" + (folder / "texture.png").string() + "'");
    // The still is repeated for 10 s at 30 fps, which gives 300 frames. The window's x runs from
    // 186 to 214 and its y from 140 to 160, so its far edges reach at most 2134 and 1240 and stay
    // inside the 2400 × 1400 picture.
    run("ffmpeg -nostdin -v error -y -loop 1 -framerate 30 -t 10 -i '" + (folder / "texture.png").string() +
        "' -vf \"crop=1920:1080:x='200+floor(14*sin(2*PI*3*t)+0.5)':y='150+floor(10*sin(2*PI*4.5*t)+0.5)':exact=1\""
        " -c:v libx264 -preset fast -pix_fmt yuv420p '" + clip.string() + "'");
    // The third input is a 10 ms burst of 1 kHz every 0.5 s, 120 a minute: the beat for the
    // estimator to find under a steady tone and noise.
    run("ffmpeg -nostdin -v error -y -f lavfi -i 'sine=frequency=220:sample_rate=44100:duration=180' -f lavfi "
        "-i 'anoisesrc=sample_rate=44100:duration=180:amplitude=0.1' -f lavfi "
        "-i \"aevalsrc='0.8*sin(2*PI*1000*t)*lt(mod(t,0.5),0.01)':s=44100:d=180\" "
        "-filter_complex '[0][1][2]amix=inputs=3' -ac 2 -c:a aac -b:a 160k '" + song.string() + "'");
    // These recordings must already be installed: sox fails without them and run throws.
    const fs::path data = "/usr/share/pocketsphinx/test/data/librivox";
    std::string parts;
    for (const char* id : {"0870", "0880", "0890", "0920", "0930"}) {
      parts += " '" + (data / ("sense_and_sensibility_01_austen_64kb-" + std::string(id) + ".wav")).string() + "'";
    }
    run("sox" + parts + " '" + speech.string() + "'");
  }
  ~Media() { fs::remove_all(folder); }
};

// The first call makes all the media and later calls return the same object. Each benchmark calls
// it before its loop, so that the making stays out of the timings.
const Media& media() {
  static const Media instance;
  return instance;
}

// The analysis's own reading alone: decoding and scaling the luma to 480 × 270, nothing measured.
double readingSeconds(const fs::path& file) {
  const auto start = Clock::now();
  const auto asset = platform::Asset::make(file);
  const auto reader = platform::AssetReader::make(asset);
  // A quarter of 1920 × 1080 each way, the same size that ffmpeg's scale=480:-2 gives.
  const auto output = platform::AssetReaderTrackOutput::make(
      asset->loadTracks(platform::kCMMediaType_Video).front(),
      platform::PixelBufferAttributes{platform::kCVPixelFormatType_OneComponent8, 480, 270, {}});
  reader->addOutput(output);
  reader->startReading();
  int frames = 0;
  while (output->copyNextSampleBuffer()) ++frames;
  // 10 s at 30 fps is 300 frames. A read that ended early would otherwise pass for a fast one.
  if (frames < 300) throw std::runtime_error("frames missing");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_StabilizationOfTenSeconds1080p30(benchmark::State& state) {
  media();
  const auto range = platform::CMTimeRangeMake(platform::kCMTimeZero, platform::CMTimeMake(10, 1));
  // Best of the iterations for each: on a shared machine the fastest run is the least disturbed.
  double ours = 1e9, theirs = 1e9, reading = 1e9;
  for (auto _ : state) {
    reading = std::min(reading, readingSeconds(media().clip));
    const auto start = Clock::now();
    const auto result = platform::syncWait(tamrin::DefaultStabilizationAnalyzer().analyze(media().clip, range, false, {}));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (result.correction.isEmpty()) throw std::runtime_error("no correction");
    ours = std::min(ours, seconds);
    theirs = std::min(theirs, secondsOf("ffmpeg -nostdin -v error -i '" + media().clip.string() +
                                        "' -vf scale=480:-2 -f null -"));
    // Manual time reports the analysis alone, though each iteration also runs the bare reading and
    // ffmpeg.
    state.SetIterationTime(seconds);
  }
  // Each minimum is taken separately, so the two may come from different iterations.
  state.counters["vs_ffmpeg"] = ours / theirs;
  state.counters["of_duration"] = ours / 10;
  state.counters["reading_vs_ffmpeg"] = reading / theirs;
}
BENCHMARK(BM_StabilizationOfTenSeconds1080p30)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TempoOfThreeMinuteAac(benchmark::State& state) {
  media();
  // Sums here, not minima: both cover the same iterations, so their ratio is that of the mean
  // times.
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto result = platform::syncWait(tamrin::DefaultTempoEstimator().estimate(media().song));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!result) throw std::runtime_error("no tempo");
    ours += seconds;
    theirs += secondsOf("ffmpeg -nostdin -v error -i '" + media().song.string() +
                        "' -vn -c:a pcm_f32le -f f32le -y /dev/null");
    state.SetIterationTime(seconds);
  }
  state.counters["vs_ffmpeg"] = ours / theirs;
}
BENCHMARK(BM_TempoOfThreeMinuteAac)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The first iteration also loads the model (once per process).
void BM_SpeechRecognitionOfReadSpeech(benchmark::State& state) {
  media();
  // Fixed by hand, so it has to change along with the list of recordings joined in Media.
  const double duration = 24.73;  // the five recordings
  double ours = 0;
  for (auto _ : state) {
    const auto recognizer = platform::SpeechRecognizer::make("en_US");
    // The callback holds these locals by reference, so the iteration must not end before the final
    // call has come.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false, recognised = false;
    const auto start = Clock::now();
    recognizer->recognitionTask({media().speech, true, true},
                                [&](const std::optional<platform::SpeechRecognitionResult>& result,
                                    const std::optional<platform::SpeechRecognitionError>&) {
                                  // Partial results are passed over. A call without a result goes
                                  // on and ends the wait with recognised false, so a failure
                                  // throws below and doesn't hang.
                                  if (result && !result->isFinal) return;
                                  std::lock_guard guard(mutex);
                                  finished = true;
                                  recognised = result && !result->segments.empty();
                                  // Notifying with the lock held keeps the waiter from returning
                                  // and destroying the condition variable during this call.
                                  done.notify_all();
                                });
    std::unique_lock guard(mutex);
    // The predicate covers a final result that arrives before the wait begins, as well as spurious
    // wakeups.
    done.wait(guard, [&] { return finished; });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!recognised) throw std::runtime_error("nothing recognised");
    ours += seconds;
    state.SetIterationTime(seconds);
  }
  // Mean time over the audio's length: 30 s in total over 3 iterations would give 10 / 24.73,
  // about 0.40.
  state.counters["of_duration"] = ours / static_cast<double>(state.iterations()) / duration;
}
BENCHMARK(BM_SpeechRecognitionOfReadSpeech)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
