#pragma once

// The store's durable list of the project files that use its artefacts: "gc-projects.json" in
// the store folder. A plain value holding only the folder; every call reads or writes the file,
// which is replaced atomically. An unreadable register is never overwritten: registration sets it
// aside as "gc-projects.corrupt-<ms>-<UUID>.json", and sweeps stay off while such a file exists.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tamrin {

class ManagedMediaProjectRegister {
 public:
  using Date = std::chrono::system_clock::time_point;
  using Bytes = std::vector<std::uint8_t>;
  static constexpr std::string_view corruptPreservePrefix = "gc-projects.corrupt-";
  static constexpr std::string_view fileName = "gc-projects.json";

  struct Entry {
    std::string path;  // links resolved at registration; the entry's identity
    std::optional<Bytes> bookmark;
    Date registeredAt;

    // Where the project file is now, when it can be found. The bookmark follows a file moved
    // within its volume; `alsoAt` are files known to be projects (the recents'), which the
    // bookmark's identity may name.
    std::optional<std::filesystem::path> resolveExisting(std::span<const std::filesystem::path> alsoAt = {}) const;
    // True only when the file has certainly gone: neither bookmark nor path finds it, the
    // bookmark's whole search found nothing, and its folder can be listed without it.
    bool isConfirmedDeleted(std::span<const std::filesystem::path> alsoAt = {}) const;
    bool operator==(const Entry&) const = default;
  };
  struct FileFormat {
    std::int64_t schemaVersion = 1;
    std::vector<Entry> projects;
    bool operator==(const FileFormat&) const = default;
  };
  struct Unreadable : std::runtime_error {
    Unreadable() : std::runtime_error("unreadable project register") {}
  };

  explicit ManagedMediaProjectRegister(std::filesystem::path storeDirectory);
  const std::filesystem::path& storeDirectory() const { return storeDirectory_; }
  std::filesystem::path fileURL() const { return storeDirectory_ / fileName; }

  // True when the register now holds an entry for the project. Never throws.
  bool registerProject(const std::filesystem::path& projectFileURL, Date now) const;
  // No file: empty. Throws Unreadable (or a file error) otherwise.
  std::vector<Entry> loadEntries() const;
  // Drops the entries with those paths; rewrites only when one was dropped; never throws.
  void remove(const std::set<std::string>& paths) const;
  // Gives the entries with those paths the new bookmarks (a project that moved, or that a save
  // replaced with a new file), each only while it still names the file at its path; rewrites
  // only when one changed; never throws.
  void refreshBookmarks(const std::map<std::string, Bytes>& bookmarks) const;
  // Sorted by name; throws std::filesystem::filesystem_error when the folder cannot be listed.
  std::vector<std::filesystem::path> preservedCorruptRegisters() const;

  static std::string encode(const FileFormat& format);
  // Throws Unreadable.
  static FileFormat decode(std::string_view text);

 private:
  bool write(const FileFormat& format) const;
  // Under the store lock: reads the entries, lets `change` edit them and writes them when it
  // answers true. Nothing happens without a readable register.
  bool rewrite(const std::function<bool(std::vector<Entry>&)>& change) const;
  std::filesystem::path storeDirectory_;
};

}  // namespace tamrin
