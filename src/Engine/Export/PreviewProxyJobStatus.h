#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tamrin {

// Where the background building of preview proxies stands, as the job status shows it.
struct PreviewProxyJobStatus {
  enum class Phase { analyzing, building, completed, failed };

  Phase phase = Phase::analyzing;
  std::int64_t completedFiles = 0;
  std::int64_t totalFiles = 0;
  std::optional<std::string> currentFileName;
  std::vector<std::filesystem::path> failedURLs;  // in the order the builds failed

  // None without files to build; 1 once the job is over; otherwise the finished share, 0…1.
  std::optional<double> progress() const;
  bool canRetry() const { return phase == Phase::failed && !failedURLs.empty(); }
  std::optional<std::filesystem::path> revealURL() const;

  bool operator==(const PreviewProxyJobStatus&) const = default;
};

}  // namespace tamrin
