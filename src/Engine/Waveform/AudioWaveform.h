#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

#include "Engine/Waveform/WaveformEnvelope.h"
#include "Platform/Concurrency/Task.h"

namespace tamrin {

// The first audio track of a media file as a fixed-length peak envelope: decoded to interleaved
// 32-bit float through our media reader, each frame's mono mix magnitude |Σ channels / n| kept
// as the loudest value of its bucket, then normalised so the loudest bucket is 1.
//
// Decodes run on a pool of three threads, so at most three decode at once in the process;
// cancelling the calling task stops a decode at its next sample buffer.
namespace AudioWaveform {

class WaveformError : public std::exception {
 public:
  enum class Case { failed, readerInitFailed };
  static WaveformError failed(std::string text) { return WaveformError(Case::failed, std::move(text)); }
  static WaveformError readerInitFailed() { return WaveformError(Case::readerInitFailed, "readerInitFailed"); }
  Case kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }
  bool operator==(const WaveformError& other) const { return kind_ == other.kind_ && text_ == other.text_; }

 private:
  WaveformError(Case kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Case kind_;
  std::string text_;
};

// The empty envelope for a file without audio or with a track of no positive duration. Load
// and reader errors (MediaError) pass through; WaveformError for the reader's own refusals;
// CancellationError when the task is cancelled before or during the decode.
platform::Task<WaveformEnvelope> extract(std::filesystem::path url, std::int64_t buckets);

// The per-bucket arithmetic, for the decode and its tests: how many frames fall into one bucket
// for a track of `frameEstimate` frames over `buckets` buckets.
std::int64_t framesPerBucket(std::int64_t frameEstimate, std::int64_t buckets);
// sample rate × seconds, rounded half away from zero, saturating at the 64-bit bounds.
std::int64_t frameEstimate(double sampleRate, double durationSeconds);

}  // namespace AudioWaveform

}  // namespace tamrin
