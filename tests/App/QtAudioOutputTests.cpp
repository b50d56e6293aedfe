// The Qt sink against a real sound server: a private PulseAudio with a null sink, whose monitor
// is recorded while the output plays a 440 Hz tone; sox must hear the tone in the recording.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <thread>
#include <vector>

#include "App/QtAudioOutput.h"
#include "Support/ChildProcess.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using namespace std::chrono_literals;

QCoreApplication& audioApplication() {
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  return app ? *app : *QCoreApplication::instance();
}

// Waits up to `limit` of real time for a process or device to come up.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

TEST(QtAudioOutput, ATonePlayedIntoTheSoundServerIsHeardOnItsMonitor) {
  test::TempDir dir{"tamrin-pulse"};
  const std::string socket = (dir / "native").string();
  const test::EnvironmentChanges serverEnvironment = {{"PULSE_RUNTIME_PATH", dir.path().string()},
                                                      {"HOME", dir.path().string()}};
  test::BackgroundProcess server({"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                                  "-L", "module-null-sink sink_name=tamrin_null rate=48000 channels=2", "-L",
                                  "module-native-protocol-unix socket=" + socket + " auth-anonymous=1"},
                                 serverEnvironment);
  const test::EnvironmentChanges client = {{"PULSE_SERVER", "unix:" + socket}, {"HOME", dir.path().string()}};
  if (!eventually([&] { return test::runProcess({"/usr/bin/pactl", "info"}, client, 5s).exitCode == 0; }, 5000ms)) {
    GTEST_SKIP() << "pulseaudio cannot start a private server in this sandbox";
  }
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  const auto recording = dir / "monitor.wav";
  test::BackgroundProcess recorder({"/usr/bin/parec", "-d", "tamrin_null.monitor", "--rate=48000", "--channels=2",
                                    "--format=float32le", "--file-format=wav", recording.string()},
                                   client);
  (void)audioApplication();
  auto output = QtAudioOutput::make();
  ASSERT_NE(output, nullptr);

  constexpr int kRate = platform::AudioOutput::kSampleRate;
  std::vector<float> tone(2 * kRate * 2);
  for (std::size_t n = 0; n < tone.size() / 2; ++n) {
    const float v = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(n) / kRate));
    tone[2 * n] = tone[2 * n + 1] = v;
  }
  output->start();
  std::size_t written = 0;
  std::int64_t lastPlayed = 0;
  const bool heard = eventually(
      [&] {
        written += output->write(tone.data() + 2 * written, tone.size() / 2 - written);
        const auto played = output->playedFrames();
        EXPECT_GE(played, lastPlayed);
        EXPECT_LE(played, static_cast<std::int64_t>(written));
        lastPlayed = played;
        return played >= 3 * kRate / 2;
      },
      20000ms);
  ASSERT_TRUE(heard) << "played " << output->playedFrames();
  output->pause();
  const auto held = output->playedFrames();
  std::this_thread::sleep_for(100ms);
  EXPECT_LE(output->playedFrames() - held, kRate / 10);  // the sink's own buffer at most
  output.reset();
  recorder.signal(SIGINT);
  recorder.wait();

  // Measured on the sound alone and on one channel: the silence recorded around it, or a second
  // channel, would skew sox's rough frequency.
  const auto stat = test::runProcess({"/usr/bin/sox", recording.string(), "-n", "silence", "1", "0.01", "1%", "reverse",
                                      "silence", "1", "0.01", "1%", "reverse", "remix", "1", "stat"});
  std::smatch match;
  const std::regex frequency(R"(Rough\s+frequency:\s+(-?\d+))");
  ASSERT_TRUE(std::regex_search(stat.err, match, frequency)) << stat.err;
  EXPECT_NEAR(std::stoi(match[1]), 440, 10) << stat.err;
  const std::regex amplitude(R"(Maximum amplitude:\s+([0-9.]+))");
  ASSERT_TRUE(std::regex_search(stat.err, match, amplitude)) << stat.err;
  EXPECT_GT(std::stod(match[1]), 0.3) << stat.err;
}

}  // namespace
}  // namespace tamrin
