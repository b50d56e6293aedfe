#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Remux/ImportRemuxService.h"
#include "Platform/System/UUID.h"

namespace tamrin {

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
