/*
 * Builds, resolves, compares and stores references to media files. A reference is found through
 * its bookmark first and its last known path second. Every constructed or decoded reference passes
 * its name through storedDisplayName, so a name is kept only when it says more than the path does.
 * Replacing the file builds a new reference, and the two ways to do so differ in which name
 * survives.
 */
#include "Engine/Document/MediaReference.h"

#include <functional>
#include <span>
#include <system_error>

#include "Engine/Document/UnicodeText.h"
#include "Engine/Document/JsonFields.h"
#include "Platform/Crypto/Base64.h"
#include "Platform/System/Bookmark.h"
#include "Platform/System/PathName.h"

namespace tamrin {
namespace {

bool itemExists(const std::filesystem::path& path) {
  if (path.empty()) return false;
  // The error_code overload reports a failed lookup, such as a denied folder, as false instead of
  // throwing.
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::optional<MediaReference::Bytes> bookmarkFor(const std::filesystem::path& file) {
  return platform::Bookmark::makeData(file);
}

std::optional<std::string> nameOrLastComponent(const MediaReference& r) {
  if (r.displayName && !r.displayName->empty()) return r.displayName;
  return platform::lastPathComponent(r.lastKnownPath);
}

}  // namespace

// Members are initialized in declaration order, so the path is already set when the name is
// checked against it. The check reads this->lastKnownPath because the parameter of that name has
// been moved from.
MediaReference::MediaReference(std::optional<Bytes> bookmark, std::string lastKnownPath,
                               std::optional<std::string> displayName)
    : bookmark(std::move(bookmark)),
      lastKnownPath(std::move(lastKnownPath)),
      displayName(storedDisplayName(displayName, this->lastKnownPath)) {}

std::optional<std::string> MediaReference::storedDisplayName(
    const std::optional<std::string>& candidate, const std::string& lastKnownPath) {
  if (!candidate || candidate->empty()) return std::nullopt;
  // Canonical comparison also drops a name that differs from the file name only in composed or
  // decomposed accents.
  if (canonicallyEqual(*candidate, platform::lastPathComponent(lastKnownPath))) return std::nullopt;
  return candidate;
}

MediaReference MediaReference::make(const std::filesystem::path& file,
                                    const std::optional<std::string>& displayName) {
  return MediaReference(bookmarkFor(file), file.string(), displayName);
}

MediaReference MediaReference::make(const std::filesystem::path& file,
                                    const std::filesystem::path& origin) {
  // A copy "a.mp4" made from "a.mov" shows "a.mov"; if both have the same file name, no name is
  // stored.
  return make(file, std::optional<std::string>(platform::lastPathComponent(origin.string())));
}

MediaReference MediaReference::rewritingPlayableURL(const std::filesystem::path& file) const {
  return rewritingPlayableURL(file, bookmarkFor(file));
}

MediaReference MediaReference::rewritingPlayableURL(const std::filesystem::path& file,
                                                    const std::optional<Bytes>& newBookmark) const {
  // Passes on the name shown so far, even one that came from the old path: moving from "a.mov" to
  // "b.mp4" still shows "a.mov".
  return MediaReference(newBookmark, file.string(), nameOrLastComponent(*this));
}

MediaReference MediaReference::relinkingPlayableURL(const std::filesystem::path& file,
                                                    const std::optional<Bytes>& newBookmark) const {
  // Passes on only an explicit name, so a reference without one shows the new file's name.
  return MediaReference(newBookmark, file.string(), displayName);
}

std::optional<std::filesystem::path> MediaReference::resolve() const {
  if (bookmark && !bookmark->empty()) {
    if (const auto resolved = platform::Bookmark::resolve(std::span(*bookmark))) {
      // A bookmark that resolves to a missing file does not end the search; the last known path is
      // still tried.
      if (itemExists(resolved->path)) return resolved->path;
    }
  }
  const std::filesystem::path path(lastKnownPath);
  if (itemExists(path)) return path;
  return std::nullopt;
}

bool MediaReference::isStale() const {
  if (!bookmark || bookmark->empty()) return false;
  const auto resolved = platform::Bookmark::resolve(std::span(*bookmark));
  // A bookmark that cannot be resolved counts as not stale, so false does not mean the file can be
  // found.
  return resolved && resolved->isStale;
}

std::string MediaReference::fileNameForDisplay() const {
  if (displayName && !displayName->empty()) return *displayName;
  return platform::lastPathComponent(lastKnownPath);
}

std::size_t MediaReference::hash() const {
  // Separates an absent bookmark from an empty one, which equality also tells apart.
  std::size_t h = std::hash<bool>{}(bookmark.has_value());
  const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  if (bookmark) {
    mix(std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bookmark->data()), bookmark->size())));
  }
  // Hashes the canonical form because equality compares paths canonically; hashing the raw text
  // could give equal references different hashes.
  mix(std::hash<std::string>{}(canonicalText(lastKnownPath)));
  return h;
}

bool MediaReference::operator==(const MediaReference& other) const {
  return bookmark == other.bookmark && canonicallyEqual(lastKnownPath, other.lastKnownPath);
}

nlohmann::json toJson(const MediaReference& reference) {
  nlohmann::json json = nlohmann::json::object();
  json["bookmark"] = reference.bookmark
                         ? nlohmann::json(platform::base64Encode(std::span(*reference.bookmark)))
                         : nlohmann::json(nullptr);
  json["lastKnownPath"] = reference.lastKnownPath;
  if (reference.displayName) json["displayName"] = *reference.displayName;
  return json;
}

MediaReference mediaReferenceFromJson(const nlohmann::json& json) {
  MediaReference reference;
  // Gives a reference with no bookmark and an empty path, which resolves to nothing.
  if (!json.is_object()) return reference;
  if (const auto text = fields::string(json, "bookmark")) reference.bookmark = platform::base64Decode(*text);
  reference.lastKnownPath = fields::string(json, "lastKnownPath").value_or("");
  // Must follow the path assignment, since the name is compared with the path's last component.
  reference.displayName =
      MediaReference::storedDisplayName(fields::string(json, "displayName"), reference.lastKnownPath);
  return reference;
}

}  // namespace tamrin
