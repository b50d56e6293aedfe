/*
 * Derives a progress share and a file to reveal from the job's counters and failures.
 */
#include "Engine/Export/PreviewProxyJobStatus.h"

#include <algorithm>

namespace tamrin {

std::optional<double> PreviewProxyJobStatus::progress() const {
  // This test comes first, so a finished job without files reports no progress rather than 1, and
  // the division never sees zero.
  if (totalFiles <= 0) return std::nullopt;
  if (phase == Phase::completed || phase == Phase::failed) return 1.0;
  return std::clamp(static_cast<double>(completedFiles) / static_cast<double>(totalFiles), 0.0, 1.0);
}

std::optional<std::filesystem::path> PreviewProxyJobStatus::revealURL() const {
  if (failedURLs.empty()) return std::nullopt;
  return failedURLs.front();
}

}  // namespace tamrin
