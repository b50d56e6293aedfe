/*
 * Keeps a JSON list of project files in the store folder and works out whether a listed project
 * can still be found. Changes take the store lock, load the list, edit it in memory and replace
 * the whole file; remove and refreshBookmarks share rewrite for this, while registerProject has
 * its own path because it may also create the file or set a damaged one aside. Entries are looked
 * up by bookmark first and by stored path second, and a project counts as deleted only when both
 * fail and its folder's listing agrees.
 */
#include "Engine/ManagedMedia/StoreChecks.h"
#include "Engine/ManagedMedia/ManagedMediaProjectRegister.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Engine/ManagedMedia/ManagedMediaConsolidator.h"
#include "Engine/ManagedMedia/StoreFiles.h"
#include "Platform/Crypto/Base64.h"
#include "Platform/Json/JSONReader.h"
#include "Platform/Json/JSONWriter.h"
#include "Platform/System/Bookmark.h"
#include "Platform/System/SafeFile.h"
#include "Platform/System/UUID.h"

namespace tamrin {

namespace fs = std::filesystem;
using Register = ManagedMediaProjectRegister;

namespace {

// The register is small; anything near this is not ours.
constexpr std::size_t kMaxRegisterBytes = 64ull << 20;


}  // namespace

Register::ManagedMediaProjectRegister(fs::path storeDirectory) : storeDirectory_(std::move(storeDirectory)) {}

std::string Register::encode(const FileFormat& format) {
  nlohmann::json projects = nlohmann::json::array();
  for (const auto& entry : format.projects) {
    nlohmann::json object{{"path", entry.path}, {"registeredAt", storefiles::iso8601(entry.registeredAt)}};
    // The key is left out when there is no bookmark; decode treats a missing key and null alike.
    if (entry.bookmark) object["bookmark"] = platform::base64Encode(*entry.bookmark);
    projects.push_back(std::move(object));
  }
  return platform::encodeJSON(nlohmann::json{{"schemaVersion", format.schemaVersion}, {"projects", projects}});
}

Register::FileFormat Register::decode(std::string_view text) {
  nlohmann::json json;
  try {
    json = platform::parseJSON(text);
  } catch (const std::exception&) {
    // Parser errors are turned into the one exception type that decode promises.
    throw Unreadable();
  }
  // Each contains test must come before the [] access, which on a non-const object would insert a
  // null member for a missing key.
  if (!json.is_object() || !json.contains("schemaVersion") || !json["schemaVersion"].is_number_integer() ||
      !json.contains("projects") || !json["projects"].is_array()) {
    throw Unreadable();
  }
  FileFormat format;
  format.schemaVersion = json["schemaVersion"].get<std::int64_t>();
  for (const auto& item : json["projects"]) {
    if (!item.is_object() || !item.contains("path") || !item["path"].is_string() || !item.contains("registeredAt") ||
        !item["registeredAt"].is_string()) {
      // One malformed entry fails the whole register. Skipping it would return a shorter list, and
      // the next write would lose that project for good.
      throw Unreadable();
    }
    const auto date = storefiles::parseISO8601(item["registeredAt"].get_ref<const std::string&>());
    if (!date) throw Unreadable();
    Entry entry{item["path"].get<std::string>(), std::nullopt, *date};
    if (item.contains("bookmark") && !item["bookmark"].is_null()) {
      if (!item["bookmark"].is_string()) throw Unreadable();
      auto bytes = platform::base64Decode(item["bookmark"].get_ref<const std::string&>());
      if (!bytes) throw Unreadable();
      entry.bookmark = std::move(*bytes);
    }
    format.projects.push_back(std::move(entry));
  }
  return format;
}

// Takes no lock itself; registerProject and rewrite both hold it across their load and this write,
// so another lock holder's change is not overwritten.
bool Register::write(const FileFormat& format) const {
  FileFormat written = format;
  written.schemaVersion = 1;
  return storefiles::writeAtomically(fileURL(), encode(written));
}

bool Register::registerProject(const fs::path& projectFileURL, Date now) const {
  if (!storefiles::isFolder(storeDirectory_)) return false;
  const storefiles::StoreLock lock(storeDirectory_);
  if (!lock.held()) return false;
  // This string is the entry's identity: the search below, remove and refreshBookmarks all compare
  // it exactly.
  const std::string key = managedStoreRoot(projectFileURL).string();
  std::vector<Entry> entries;
  if (storefiles::exists(fileURL())) {
    try {
      entries = loadEntries();
    } catch (const std::exception&) {
      // Milliseconds since the epoch, rounded: 1.5 seconds becomes 1500. The UUID keeps two files
      // set aside in the same millisecond apart.
      const auto millis = std::llround(
          std::chrono::duration<double, std::milli>(now.time_since_epoch()).count());
      const auto kept = storeDirectory_ / (std::string(corruptPreservePrefix) + std::to_string(millis) + "-" +
                                           platform::makeUUIDString() + ".json");
      std::error_code error;
      // A rename would silently replace an existing file, so a taken name ends the registration
      // instead.
      if (storefiles::exists(kept)) return false;
      fs::rename(fileURL(), kept, error);
      // If the damaged file cannot be moved, give up here; going on would write over it.
      if (error) return false;
      entries.clear();
    }
  }
  auto bookmark = platform::Bookmark::makeData(projectFileURL);
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.path == key; });
  if (found != entries.end()) {
    // A known project keeps its registeredAt, and keeps its old bookmark when no new one could be
    // made.
    if (bookmark) found->bookmark = std::move(bookmark);
  } else {
    entries.push_back(Entry{key, std::move(bookmark), now});
  }
  return write(FileFormat{1, std::move(entries)});
}

// Takes no lock. Because the file is replaced atomically, a reader sees either the old list or the
// new one, not a mixture.
std::vector<Register::Entry> Register::loadEntries() const {
  if (!storefiles::exists(fileURL())) return {};
  return decode(platform::readFileText(fileURL(), kMaxRegisterBytes)).projects;
}

bool Register::rewrite(const std::function<bool(std::vector<Entry>&)>& change) const {
  if (!storefiles::exists(fileURL())) return false;
  const storefiles::StoreLock lock(storeDirectory_);
  if (!lock.held()) return false;
  std::vector<Entry> entries;
  try {
    // Loaded only once the lock is held, so the edit applies to the current list. An unreadable
    // register is left in place; setting it aside is registerProject's task.
    entries = loadEntries();
  } catch (const std::exception&) {
    return false;
  }
  return change(entries) && write(FileFormat{1, std::move(entries)});
}

void Register::remove(const std::set<std::string>& paths) const {
  if (paths.empty()) return;
  rewrite([&](std::vector<Entry>& entries) {
    // The number erased decides whether rewrite saves: paths that match nothing leave the file
    // untouched.
    return std::erase_if(entries, [&](const Entry& e) { return paths.contains(e.path); }) > 0;
  });
}

void Register::refreshBookmarks(const std::map<std::string, Bytes>& bookmarks) const {
  if (bookmarks.empty()) return;
  rewrite([&](std::vector<Entry>& entries) {
    bool changed = false;
    for (auto& entry : entries) {
      const auto found = bookmarks.find(entry.path);
      // An identical bookmark is not a change, so a refresh that brings nothing new causes no
      // write.
      if (found == bookmarks.end() || entry.bookmark == found->second) continue;
      // Made a moment ago, yet a save may have replaced its file since: a sweep's bookmark of
      // the older file must not take the place of the save's own.
      const auto resolved = platform::Bookmark::resolve(found->second);
      if (!resolved || resolved->isStale) continue;
      entry.bookmark = found->second;
      changed = true;
    }
    return changed;
  });
}

std::vector<fs::path> Register::preservedCorruptRegisters() const {
  if (!storefiles::isFolder(storeDirectory_)) return {};
  std::vector<fs::path> kept;
  for (auto& entry : storefiles::visibleEntries(storeDirectory_)) {
    if (entry.filename().string().starts_with(corruptPreservePrefix)) kept.push_back(std::move(entry));
  }
  // The names continue with a millisecond count, so while those counts have equally many digits,
  // name order is also oldest first.
  std::sort(kept.begin(), kept.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return kept;
}

namespace {

std::optional<platform::Bookmark::Search> locate(const Register::Entry& entry, std::span<const fs::path> alsoAt) {
  // No value means there was no bookmark to search with, so both callers go on to judge by the
  // path alone.
  if (!entry.bookmark || entry.bookmark->empty()) return std::nullopt;
  const auto bookmark = platform::Bookmark::decode(*entry.bookmark);
  // Bytes that are not a bookmark resolve to nothing, and nothing more can be learnt from them.
  if (!bookmark) return platform::Bookmark::Search{};
  return bookmark->locate(alsoAt);
}

}  // namespace

std::optional<fs::path> Register::Entry::resolveExisting(std::span<const fs::path> alsoAt) const {
  // The bookmark goes first so that a moved project is followed to its new place even if another
  // file now sits at the old path. A location that no longer exists falls through to the path.
  if (const auto search = locate(*this, alsoAt); search && search->found && storefiles::exists(search->found->path)) {
    return search->found->path;
  }
  if (!path.empty() && storefiles::exists(path)) return fs::path(path);
  return std::nullopt;
}

bool Register::Entry::isConfirmedDeleted(std::span<const fs::path> alsoAt) const {
  if (resolveExisting(alsoAt)) return false;
  // resolveExisting also fails when the search was cut short or found a place that does not exist
  // now. Neither proves deletion, so both answer false.
  if (const auto search = locate(*this, alsoAt); search && (search->found || !search->complete)) return false;
  if (path.empty()) return false;
  const fs::path file(path);
  std::error_code error;
  fs::directory_iterator listing(file.parent_path(), error);
  // A folder that cannot be opened, for instance on a volume that is not mounted, says nothing
  // about the file, so deletion stays unconfirmed.
  if (error) return false;
  const auto name = file.filename();
  for (; listing != fs::directory_iterator(); listing.increment(error)) {
    if (listing->path().filename() == name) return false;
  }
  // When increment fails, the iterator becomes the end iterator and the loop stops as if the
  // listing were complete; only the error code tells the two apart.
  return !error;
}

}  // namespace tamrin
