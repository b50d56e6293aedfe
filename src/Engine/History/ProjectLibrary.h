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
  // Two lists of the same documents taken at different moments (the editor's and the file's),
  // as one: per path the later entry, the first list's on equal times; normalised.
  static std::vector<RecentEntry> merge(std::vector<RecentEntry> first, std::vector<RecentEntry> second,
                                        int cap);
};

}  // namespace tamrin
