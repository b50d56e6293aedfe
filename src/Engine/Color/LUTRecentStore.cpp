/*
 * Keeps the recent input LUTs as a JSON array of path and name objects. record loads the list,
 * puts the new entry in front and writes the whole array back; no lock spans these steps, so calls
 * must not overlap. The path alone identifies an entry.
 */
#include "Engine/Color/LUTRecentStore.h"

#include <algorithm>

#include "Engine/History/AppSupportJSONStore.h"

namespace tamrin {

namespace fs = std::filesystem;

nlohmann::json toJson(const LUTRecentEntry& entry) { return {{"path", entry.path}, {"name", entry.name}}; }

LUTRecentEntry lutRecentEntryFromJson(const nlohmann::json& json) {
  // The empty entry has an empty path, which makes load drop it.
  if (!json.is_object()) return {};
  LUTRecentEntry entry;
  if (auto it = json.find("path"); it != json.end() && it->is_string()) entry.path = it->get<std::string>();
  if (auto it = json.find("name"); it != json.end() && it->is_string()) {
    entry.name = it->get<std::string>();
  } else {
    // Without a name, "/luts/a.cube" is called "a.cube"; "/luts/" has no last component, so the
    // whole path becomes the name.
    const std::string last = fs::path(entry.path).filename().string();
    entry.name = last.empty() ? entry.path : last;
  }
  return entry;
}

namespace LUTRecentStore {

fs::path storeURL() { return AppSupportJSONStore::url("input-lut-recents.json"); }

std::vector<LUTRecentEntry> load(const std::optional<fs::path>& file) {
  const auto json = AppSupportJSONStore::load(file ? *file : storeURL());
  if (!json || !json->is_array()) return {};
  std::vector<LUTRecentEntry> list;
  for (const auto& element : *json) {
    auto entry = lutRecentEntryFromJson(element);
    std::error_code error;
    // The error_code form of exists returns false instead of throwing, so a path that cannot be
    // checked is skipped like a missing one.
    if (entry.path.empty() || !fs::exists(fs::path(entry.path), error)) continue;
    list.push_back(std::move(entry));
    if (list.size() == std::size_t(defaultCap)) break;
  }
  return list;
}

void save(const std::vector<LUTRecentEntry>& list, const std::optional<fs::path>& file) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& entry : list) array.push_back(toJson(entry));
  AppSupportJSONStore::save(array, file ? *file : storeURL());
}

std::vector<LUTRecentEntry> upsert(const LUTRecentEntry& entry, std::vector<LUTRecentEntry> list, int cap) {
  // Erasing the old entry first means a LUT used again moves to the front under its new name and
  // is not listed twice.
  std::erase_if(list, [&](const LUTRecentEntry& e) { return e.path == entry.path; });
  list.insert(list.begin(), entry);
  // min keeps resize from padding a short list with empty entries; a negative cap counts as 0 and
  // empties the list.
  list.resize(std::min(list.size(), std::size_t(std::max(cap, 0))));
  return list;
}

std::vector<LUTRecentEntry> record(const LUTEntry& entry, const std::optional<fs::path>& file) {
  auto list = upsert(recentEntry(entry), load(file), defaultCap);
  save(list, file);
  return list;
}

// The file is not opened here: the size is left at 0 and valid is assumed.
LUTEntry lutEntry(const LUTRecentEntry& recent) { return {recent.name, fs::path(recent.path), 0, true}; }

LUTRecentEntry recentEntry(const LUTEntry& entry) { return {entry.url.string(), entry.name}; }

}  // namespace LUTRecentStore

}  // namespace tamrin
