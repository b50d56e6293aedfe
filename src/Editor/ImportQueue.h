#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Editor/AppendOnlyList.h"
#include "Engine/Remux/ImportRemuxService.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// The observable record of one import job: its files, where it stands, what failed and why,
// and whether the user asked it to stop. Derived values are computed on read. Its lists are shared
// between copies, so a record is copied in constant time however many files the job has.
struct ImportJobStatus {
  enum class Phase {
    preparing,
    waitingForWorker,
    remuxing,
    convertingVariableFrameRate,
    convertingHDRToSDR,
    convertingUnsupportedCodec,
    analyzing,
    addingToTimeline,
    completed,
    failed,
    cancelled,
  };
  // Anything but `running` means the job has ended.
  enum class Outcome { running, succeeded, partiallySucceeded, failed, cancelled };

  struct Failure {
    std::filesystem::path url;
    std::string message;
    bool operator==(const Failure&) const = default;
  };

  platform::UUID id = platform::UUID::random();
  AppendOnlyList<std::filesystem::path> sourceURLs;
  Phase phase = Phase::preparing;
  Outcome outcome = Outcome::running;
  std::int64_t completedFiles = 0;
  std::int64_t importedFiles = 0;
  std::optional<std::string> currentFileName;
  AppendOnlyList<Failure> failures;
  bool cancellationRequested = false;

  ImportJobStatus() = default;
  ImportJobStatus(const platform::UUID& jobID, std::vector<std::filesystem::path> urls)
      : id(jobID), sourceURLs(std::move(urls)) {
    if (!sourceURLs.empty()) currentFileName = sourceURLs.front().filename().string();
  }

  std::int64_t totalFiles() const { return static_cast<std::int64_t>(sourceURLs.size()); }
  std::optional<double> progress() const {
    if (sourceURLs.empty()) return std::nullopt;
    return std::clamp(static_cast<double>(completedFiles) / static_cast<double>(totalFiles()), 0.0, 1.0);
  }
  bool canCancel() const { return outcome == Outcome::running && !cancellationRequested; }
  bool canRetry() const { return outcome != Outcome::running && (outcome == Outcome::cancelled || !failures.empty()); }
  // The file the job's "show" action selects: the first failed one, else the first source.
  std::optional<std::filesystem::path> revealURL() const {
    if (!failures.empty()) return failures.front().url;
    if (!sourceURLs.empty()) return sourceURLs.front();
    return std::nullopt;
  }

  static Phase phaseFor(ImportCanonicalizationPhase canonicalizing);

  bool operator==(const ImportJobStatus&) const = default;
};

inline ImportJobStatus::Phase ImportJobStatus::phaseFor(ImportCanonicalizationPhase canonicalizing) {
  switch (canonicalizing) {
    case ImportCanonicalizationPhase::waitingForWorker: return Phase::waitingForWorker;
    case ImportCanonicalizationPhase::remuxing: return Phase::remuxing;
    case ImportCanonicalizationPhase::convertingVariableFrameRate: return Phase::convertingVariableFrameRate;
    case ImportCanonicalizationPhase::convertingHDRToSDR: return Phase::convertingHDRToSDR;
    case ImportCanonicalizationPhase::convertingUnsupportedCodec: return Phase::convertingUnsupportedCodec;
  }
  return Phase::preparing;
}

}  // namespace tamrin
