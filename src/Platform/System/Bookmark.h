#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A persistent reference to a file or folder: its absolute path and its identity (device,
// inode, size, modification time), as deterministic bytes (Base64 in documents).
// Resolving prefers the recorded path while it still names the same file, then looks for the
// file by identity in its folder (a rename), and reports the result as stale whenever the
// identity no longer matches what was recorded. Bytes that are not ours (a bookmark written on
// another system, or damaged) do not decode; callers keep them unchanged and fall back to the
// last known path.
struct Bookmark {
  static constexpr std::uint8_t kFormatVersion = 1;

  std::string path;  // absolute, as UTF-8 bytes
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modificationSeconds = 0;
  std::uint32_t modificationNanoseconds = 0;

  bool operator==(const Bookmark&) const = default;

  // None when the path is not absolute or names nothing (the platform refuses the bookmark).
  static std::optional<Bookmark> make(const std::filesystem::path& path);
  static std::optional<std::vector<std::uint8_t>> makeData(const std::filesystem::path& path);

  // Whether the open file `fd` is the recorded file, of the recorded size and modification time.
  bool describes(int fd) const;

  std::vector<std::uint8_t> data() const;
  // None for bytes that are not a bookmark of this format version.
  static std::optional<Bookmark> decode(std::span<const std::uint8_t> bytes);

  std::string base64() const;
  static std::optional<Bookmark> fromBase64(std::string_view text);

  struct Resolution {
    std::filesystem::path path;
    bool isStale = false;
    bool operator==(const Resolution&) const = default;
  };
  // None when the file is found neither at its path nor by identity.
  std::optional<Resolution> resolve() const;

  // `resolve`, and when neither the recorded path nor its folder holds the file any more, a
  // search for a regular file with the recorded identity (device, inode, and the size and
  // modification time, which a move keeps): first among `alsoAt`, then
  // through the recorded folder's sub-folders and its parents up to the home folder (up to the
  // top of the volume outside it), each with a few levels of their sub-folders. Links, hidden
  // folders and other volumes are not entered. `complete` is false when the search stopped at its
  // bound before it looked everywhere: a file not found then may still exist.
  // The search reads at most `maximumEntries` folder entries in all.
  struct Search {
    std::optional<Resolution> found;
    bool complete = true;
  };
  static constexpr int defaultSearchEntries = 200000;
  Search locate(std::span<const std::filesystem::path> alsoAt = {}, int maximumEntries = defaultSearchEntries) const;
  // None also when the bytes do not decode.
  static std::optional<Resolution> resolve(std::span<const std::uint8_t> bytes);
};

}  // namespace platform
