/*
 * Creates recent-project entries, finds their documents again and converts them to and from JSON.
 * listedPath gives the path that make stores and that other code compares as a string, so both
 * sides must go through it. Reading is tolerant: each member falls back by itself, so one bad
 * value doesn't lose the rest of the entry.
 */
#include "Engine/History/RecentEntry.h"

#include "Engine/History/ProjectDocumentType.h"
#include "Platform/Crypto/Base64.h"
#include "Platform/System/Bookmark.h"

namespace tamrin {

namespace {

namespace fs = std::filesystem;

// Seconds from 1970-01-01 to 2001-01-01, the reference date of the stored form.
constexpr double kSecondsFrom1970To2001 = 978307200.0;

std::string defaultName(const std::string& lastKnownPath) {
  if (lastKnownPath.empty()) return "Untitled";
  return ProjectDocumentType::displayName(fs::path(lastKnownPath).filename().string());
}

// The error_code overload makes a failed check, such as a denied folder, count as not existing
// instead of throwing.
bool existsAt(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

}  // namespace

// weakly_canonical resolves the part of the path that exists and normalises the rest, so a
// document not yet on disk still gets a path. If it fails, links stay unresolved and only "." and
// ".." are tidied.
fs::path RecentEntry::listedPath(const fs::path& document) {
  std::error_code error;
  fs::path absolute = fs::absolute(document, error);
  if (error) absolute = document;
  fs::path resolved = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : resolved;
}

RecentEntry RecentEntry::make(const fs::path& document, const std::optional<std::string>& name,
                              RecentDate lastOpened) {
  RecentEntry entry;
  entry.id = platform::UUID::random();
  // The name comes from the path as given, so a document opened through a link shows the link's
  // name while lastKnownPath holds the target.
  entry.name = name ? *name : ProjectDocumentType::displayName(document.filename().string());
  const fs::path resolved = listedPath(document);
  entry.bookmark = platform::Bookmark::makeData(resolved);
  entry.lastKnownPath = resolved.string();
  entry.lastOpened = lastOpened;
  return entry;
}

std::optional<fs::path> RecentEntry::resolve() const {
  if (bookmark && !bookmark->empty()) {
    // A bookmark that resolves to a path with no file there falls through to lastKnownPath.
    if (auto found = platform::Bookmark::resolve(*bookmark); found && existsAt(found->path)) {
      return found->path;
    }
  }
  if (!lastKnownPath.empty() && existsAt(lastKnownPath)) return fs::path(lastKnownPath);
  return std::nullopt;
}

// The date moves from the 1970 epoch to 2001: 978307260 seconds is stored as 60. fromJSON adds the
// same constant back.
nlohmann::json RecentEntry::toJSON() const {
  nlohmann::json object = {
      {"id", id.uuidString()},
      {"name", name},
      {"lastKnownPath", lastKnownPath},
      {"lastOpened", lastOpened.time_since_epoch().count() - kSecondsFrom1970To2001},
  };
  if (bookmark) object["bookmark"] = platform::base64Encode(*bookmark);
  return object;
}

RecentEntry RecentEntry::fromJSON(const nlohmann::json& element) {
  RecentEntry entry;
  // Without a stored date the entry keeps the 1970 epoch, which sorts it behind entries with later
  // dates.
  entry.lastOpened = RecentDate{};
  if (!element.is_object()) {
    entry.id = platform::UUID::random();
    entry.name = "Untitled";
    return entry;
  }
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto member = element.find(key);
    if (member == element.end() || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
  };
  auto id = text("id");
  auto parsed = id ? platform::UUID::parse(*id) : std::nullopt;
  // A missing or malformed id gets a fresh random one, so it differs on each load until the entry
  // is saved.
  entry.id = parsed ? *parsed : platform::UUID::random();
  entry.lastKnownPath = text("lastKnownPath").value_or("");
  // Needs lastKnownPath to be read already, since the default name is derived from it.
  entry.name = text("name").value_or(defaultName(entry.lastKnownPath));
  if (auto bookmark = text("bookmark")) entry.bookmark = platform::base64Decode(*bookmark);
  if (auto opened = element.find("lastOpened"); opened != element.end() && opened->is_number()) {
    entry.lastOpened =
        RecentDate(std::chrono::duration<double>(opened->get<double>() + kSecondsFrom1970To2001));
  }
  return entry;
}

}  // namespace tamrin
