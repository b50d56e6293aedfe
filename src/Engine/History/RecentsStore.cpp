/*
 * Reads and writes the recents file and combines it with the list the editor holds. Both record
 * and refreshBookmark read the file anew, merge it with `shown`, change one entry and save the
 * whole list, and the caller should go on with the returned list. Only loadForPresentation and
 * these two apply the list rules; load and save take entries as they are.
 */
#include "Engine/History/RecentsStore.h"

#include <algorithm>

#include "Engine/History/AppSupportJSONStore.h"
#include "Engine/History/ProjectLibrary.h"
#include "Platform/Json/JSONWriter.h"
#include "Platform/System/Bookmark.h"

namespace tamrin {

std::filesystem::path RecentsStore::storeURL() { return AppSupportJSONStore::url("recents.json"); }

std::vector<RecentEntry> RecentsStore::load(const std::optional<std::filesystem::path>& file) {
  auto document = AppSupportJSONStore::load(file ? *file : storeURL());
  if (!document || !document->is_array()) return {};
  std::vector<RecentEntry> entries;
  // No element is skipped: one that isn't an object still becomes an entry of defaults.
  for (const auto& element : *document) entries.push_back(RecentEntry::fromJSON(element));
  return entries;
}

void RecentsStore::save(const std::vector<RecentEntry>& entries,
                        const std::optional<std::filesystem::path>& file) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& entry : entries) {
    // An entry that cannot be written as JSON text (a name or path that is not UTF-8) is left
    // out on its own; it must not cost the file every other entry.
    nlohmann::json element = entry.toJSON();
    // A trial run whose text is discarded; only whether it throws matters.
    try {
      platform::encodeJSON(element);
    } catch (const std::exception&) {
      continue;
    }
    array.push_back(std::move(element));
  }
  AppSupportJSONStore::save(array, file ? *file : storeURL());
}

std::vector<RecentEntry> RecentsStore::loadForPresentation(
    const std::optional<std::filesystem::path>& file) {
  return ProjectLibrary::normalize(load(file), ProjectLibrary::defaultCap, false);
}

std::vector<RecentEntry> RecentsStore::record(RecentEntry entry, std::vector<RecentEntry> shown,
                                              const std::optional<std::filesystem::path>& file) {
  // `shown` is passed first, so on equal times the editor's entry wins over the file's.
  auto merged = ProjectLibrary::merge(std::move(shown), load(file), ProjectLibrary::defaultCap);
  // Comes after the merge so that `entry` replaces whatever either list held for its path, even a
  // later-dated one.
  auto list = ProjectLibrary::upsert(std::move(entry), std::move(merged), ProjectLibrary::defaultCap);
  save(list, file);
  // An entry that save left out as unwritable is still in this list.
  return list;
}

std::optional<std::vector<RecentEntry>> RecentsStore::refreshBookmark(
    const std::filesystem::path& document, std::vector<RecentEntry> shown,
    const std::optional<std::filesystem::path>& file) {
  // Same form as make stores; a raw path through a link would match no entry.
  const auto path = RecentEntry::listedPath(document);
  auto list = ProjectLibrary::merge(std::move(shown), load(file), ProjectLibrary::defaultCap);
  const auto listed = std::find_if(list.begin(), list.end(),
                                   [&](const RecentEntry& entry) { return entry.lastKnownPath == path.string(); });
  if (listed == list.end()) return std::nullopt;
  auto bookmark = platform::Bookmark::makeData(path);
  // An unchanged bookmark ends here, which avoids rewriting the file for nothing.
  if (!bookmark || listed->bookmark == bookmark) return std::nullopt;
  listed->bookmark = std::move(bookmark);
  // No new normalize is needed, because neither the date nor the path has changed.
  save(list, file);
  return list;
}

}  // namespace tamrin
