#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamrin {

// How the document points at a source file the user keeps elsewhere: a bookmark (our own file
// identity record, which survives renames), the path where the file was last seen, and a name
// to show when it differs from the file name. Equality and hashing ignore the display name;
// paths compare under Unicode canonical equivalence.
struct MediaReference {
  using Bytes = std::vector<std::uint8_t>;

  std::optional<Bytes> bookmark;
  std::string lastKnownPath;
  std::optional<std::string> displayName;

  MediaReference() = default;
  // The display name goes through storedDisplayName.
  MediaReference(std::optional<Bytes> bookmark, std::string lastKnownPath,
                 std::optional<std::string> displayName = std::nullopt);

  // Nothing for an absent or empty name, or one equal to the path's last component.
  static std::optional<std::string> storedDisplayName(const std::optional<std::string>& candidate,
                                                      const std::string& lastKnownPath);

  static MediaReference make(const std::filesystem::path& file,
                             const std::optional<std::string>& displayName = std::nullopt);
  // For a derived artefact (a remuxed copy) of the file the user chose: shows the origin's name.
  static MediaReference make(const std::filesystem::path& file, const std::filesystem::path& origin);

  // New references for a replacement file; the receiver is unchanged.
  MediaReference rewritingPlayableURL(const std::filesystem::path& file) const;
  MediaReference rewritingPlayableURL(const std::filesystem::path& file,
                                      const std::optional<Bytes>& bookmark) const;
  MediaReference relinkingPlayableURL(const std::filesystem::path& file,
                                      const std::optional<Bytes>& bookmark) const;

  // The file to read, or nothing when the media is offline: the bookmark's file when it
  // resolves to something that exists, else the last known path when something exists there.
  std::optional<std::filesystem::path> resolve() const;
  bool isStale() const;
  std::string fileNameForDisplay() const;
  std::filesystem::path playableFileURL() const { return lastKnownPath; }

  std::size_t hash() const;
  bool operator==(const MediaReference& other) const;
};

// "bookmark" is always written (Base64 or null), "displayName" only when present.
nlohmann::json toJson(const MediaReference& reference);
// Never fails; every key falls back on its own.
MediaReference mediaReferenceFromJson(const nlohmann::json& json);

}  // namespace tamrin

template <>
struct std::hash<tamrin::MediaReference> {
  std::size_t operator()(const tamrin::MediaReference& r) const { return r.hash(); }
};
