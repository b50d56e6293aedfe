#pragma once

#include <memory>

#include "Platform/Media/AudioOutput.h"

namespace tamrin {

// The player's audio on the system's default output through Qt Multimedia: a sink of its own
// thread pulls from a quarter-second queue. The clock is what the sink has taken from the queue
// less what it still holds, so it follows what is heard. Needs a QCoreApplication.
class QtAudioOutput final : public platform::AudioOutput {
 public:
  // nullptr when there is no output device for 48 kHz stereo float.
  static std::shared_ptr<QtAudioOutput> make();
  ~QtAudioOutput() override;

  std::size_t write(const float* samples, std::size_t frames) override;
  void start() override;
  void pause() override;
  void flush() override;
  std::int64_t playedFrames() const override;

  struct Engine;

 private:
  explicit QtAudioOutput(std::unique_ptr<Engine> engine);
  std::unique_ptr<Engine> engine_;
};

}  // namespace tamrin
