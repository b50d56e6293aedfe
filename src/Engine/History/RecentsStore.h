#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "Engine/History/RecentEntry.h"

namespace tamrin {

// The recent-projects file "recents.json": one JSON array of entries, as last saved.
struct RecentsStore {
  RecentsStore() = delete;

  static std::filesystem::path storeURL();
  // The entries exactly as stored (not normalised); empty when the file is missing, unreadable,
  // not JSON or not an array. Without a location, the standard file.
  static std::vector<RecentEntry> load(const std::optional<std::filesystem::path>& file = std::nullopt);
  static void save(const std::vector<RecentEntry>& entries,
                   const std::optional<std::filesystem::path>& file = std::nullopt);
  // The list the editor shows after reading the file: one entry per document, newest first, at
  // most ProjectLibrary::defaultCap, without looking at the documents themselves. Only reads, so
  // it may run off the main thread.
  static std::vector<RecentEntry> loadForPresentation(
      const std::optional<std::filesystem::path>& file = std::nullopt);
  // Records `entry` in front of what the editor shows and what the file holds, merged, and
  // saves that: a document recorded before the editor has read the file (or after another
  // writer changed it) does not drop the file's entries. Returns the list to show.
  static std::vector<RecentEntry> record(RecentEntry entry, std::vector<RecentEntry> shown,
                                         const std::optional<std::filesystem::path>& file = std::nullopt);
  // After a write put a new file in the document's place: the entry listed under the document's
  // path, in what the editor shows and what the file holds, merged, gets a bookmark of the new
  // file (its id, name, date and place stay), and the list is saved. None, and nothing saved,
  // when no entry is listed there, when no bookmark can be made or when it already has this one.
  static std::optional<std::vector<RecentEntry>> refreshBookmark(
      const std::filesystem::path& document, std::vector<RecentEntry> shown,
      const std::optional<std::filesystem::path>& file = std::nullopt);
};

}  // namespace tamrin
