/*
 * Reduces lists of recent projects to one sorted, capped list. Both upsert and merge only arrange
 * their input and leave the rest to normalize, so the rules for duplicates, order and length live
 * in one place. Neither asks for pruning, so they never look at the disk.
 */
#include "Engine/History/ProjectLibrary.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>

namespace tamrin {

std::vector<RecentEntry> ProjectLibrary::normalize(std::vector<RecentEntry> entries, int cap,
                                                   bool pruneMissing) {
  std::vector<RecentEntry> unique;
  std::unordered_map<std::string, std::size_t> indexByPath;
  for (auto& entry : entries) {
    // The map holds each path's index in `unique`; replacing an entry in its slot keeps the index
    // valid because the path is the same.
    auto [slot, inserted] = indexByPath.try_emplace(entry.lastKnownPath, unique.size());
    if (inserted) {
      unique.push_back(std::move(entry));
    } else if (entry.lastOpened > unique[slot->second].lastOpened) {
      unique[slot->second] = std::move(entry);
    }
  }
  // Pruned before the cap, so missing documents don't take places from ones that exist.
  if (pruneMissing) {
    std::erase_if(unique, [](const RecentEntry& entry) { return !entry.resolve(); });
  }
  std::sort(unique.begin(), unique.end(), [](const RecentEntry& a, const RecentEntry& b) {
    if (a.lastOpened != b.lastOpened) return a.lastOpened > b.lastOpened;
    return a.lastKnownPath < b.lastKnownPath;
  });
  // A negative cap counts as 0 and gives an empty list.
  unique.resize(std::min(unique.size(), static_cast<std::size_t>(std::max(cap, 0))));
  return unique;
}

std::vector<RecentEntry> ProjectLibrary::upsert(RecentEntry entry, std::vector<RecentEntry> entries,
                                                int cap) {
  // Removed first so that the new entry wins even over one with a later date; its final place
  // still comes from lastOpened.
  std::erase_if(entries, [&](const RecentEntry& existing) {
    return existing.lastKnownPath == entry.lastKnownPath;
  });
  entries.insert(entries.begin(), std::move(entry));
  return normalize(std::move(entries), cap, false);
}

std::vector<RecentEntry> ProjectLibrary::merge(std::vector<RecentEntry> first, std::vector<RecentEntry> second,
                                               int cap) {
  // `first` goes in front because normalize replaces an entry only for a strictly later time.
  first.insert(first.end(), std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()));
  return normalize(std::move(first), cap, false);
}

}  // namespace tamrin
