#pragma once

#include <vector>

#include "Engine/History/RecentEntry.h"

namespace tamrin {

// The rules of the recent-projects list: one entry per document path, newest first, capped.
struct ProjectLibrary {
  ProjectLibrary() = delete;

  static constexpr int defaultCap = 20;

  // Keeps the latest entry of each path (the first of equal times), optionally drops entries
  // whose document cannot be found, orders newest first (equal times by path) and caps.
  static std::vector<RecentEntry> normalize(std::vector<RecentEntry> entries, int cap,
                                            bool pruneMissing);
  // `entry` in front of the list, replacing any entry for the same path, then normalised.
  static std::vector<RecentEntry> upsert(RecentEntry entry, std::vector<RecentEntry> entries,
                                         int cap);
};

}  // namespace tamrin
