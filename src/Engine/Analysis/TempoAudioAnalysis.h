#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Concurrency/Task.h"

// A song's reading for tempo and section analysis: its first audio track decoded and reduced to
// envelopes per hop. It knows nothing of tempo; the estimate reads through it.
namespace tamrin::TempoEstimator {

// One value per hop: the RMS of the mono signal, and its half-wave rectified first difference.
struct AudioAnalysis {
  std::vector<float> energy;
  std::vector<float> onset;
  double hopSeconds = 0;
  double durationSeconds = 0;  // frames read / sample rate
  bool operator==(const AudioAnalysis&) const = default;
};

class TempoError : public std::exception {
 public:
  enum class Case { failed, readerInitFailed, readerStartFailed, readerFailed };
  static TempoError failed(std::string text) { return TempoError(Case::failed, std::move(text)); }
  static TempoError readerInitFailed() { return TempoError(Case::readerInitFailed, {}); }
  static TempoError readerStartFailed() { return TempoError(Case::readerStartFailed, {}); }
  static TempoError readerFailed() { return TempoError(Case::readerFailed, {}); }

  Case kind() const { return kind_; }
  const std::string& text() const { return text_; }  // carried by `failed`, never shown
  std::string errorDescription() const;
  const char* what() const noexcept override { return what_.c_str(); }
  bool operator==(const TempoError& other) const { return kind_ == other.kind_ && text_ == other.text_; }

 private:
  TempoError(Case kind, std::string text);
  Case kind_;
  std::string text_;
  std::string what_;
};

// Nothing for a hop that is not positive and finite (the file is not opened), a hop too large to
// count in samples, a file without an audio track, or one that yields no audio. Throws
// TempoError, or platform::CancellationError when the task is cancelled while reading.
platform::Task<std::optional<AudioAnalysis>> audioAnalysis(std::filesystem::path url, double hopSeconds = 0.01);

}  // namespace tamrin::TempoEstimator
