#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Observation/Published.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// The remux gate's queue: how many conversions run and wait, and how much source they read.
struct ImportRemuxGate {
  struct Snapshot {
    std::int64_t activeCount = 0;
    std::int64_t waitingCount = 0;
    std::int64_t activeSourceBytes = 0;
    std::int64_t waitingSourceBytes = 0;
    bool operator==(const Snapshot&) const = default;
  };
};

// The one import remux service. Only its queue-state relay exists so far: the remux jobs that
// will feed it belong to the import layer, which is not built yet, so the queue stays idle.
class ImportRemuxService {
 public:
  static ImportRemuxService& shared();
  // Sends a new snapshot on every change of the gate; may be set from any thread.
  platform::Published<ImportRemuxGate::Snapshot> queueState;
};

// One import job as the job list shows it.
struct ImportJobStatus {
  enum class Outcome { running, succeeded, partiallySucceeded, failed, cancelled };

  platform::UUID id = platform::UUID::random();
  std::vector<std::filesystem::path> sourceURLs;
  std::string phase;
  Outcome outcome = Outcome::running;
  std::int64_t completedFiles = 0;
  std::int64_t importedFiles = 0;
  std::optional<std::string> currentFileName;
  std::vector<std::string> failures;
  bool cancellationRequested = false;

  bool operator==(const ImportJobStatus&) const = default;
};

}  // namespace tamrin
