#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

// Changes the speed of interleaved float audio by `tempo` (2 = twice as fast). Pitch-keeping
// algorithms ("Spectral", "TimeDomain") stretch with FFmpeg's atempo, chained below its 0.5
// floor; "Varispeed" resamples, so the pitch follows the speed. The one place where audio speed
// changes. Not thread-safe.
class AudioTimeStretch {
 public:
  // Throws MediaError (invalidArgument) for a tempo that is not positive and finite.
  AudioTimeStretch(double tempo, int sampleRate, int channels, const std::string& algorithm);
  ~AudioTimeStretch();
  AudioTimeStretch(const AudioTimeStretch&) = delete;
  AudioTimeStretch& operator=(const AudioTimeStretch&) = delete;

  // Feeds `frames` frames and appends what comes out; an empty input drains. Throws MediaError.
  void process(const float* samples, std::size_t frames, std::vector<float>& out);
  void drain(std::vector<float>& out) { process(nullptr, 0, out); }

  // The atempo factors whose product is `tempo`, each within the filter's 0.5…100.
  static std::vector<double> atempoChain(double tempo);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
