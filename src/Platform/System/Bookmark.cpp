#include "Platform/System/Bookmark.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <deque>

#include "Platform/Crypto/Base64.h"
#include "Platform/System/FileDescriptor.h"
#include "Platform/System/Folders.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// "TMBK", the version, then fixed-width little-endian fields and the path bytes.
constexpr std::array<std::uint8_t, 4> kMagic{'T', 'M', 'B', 'K'};
constexpr std::size_t kHeaderSize = 4 + 1 + 8 + 8 + 8 + 8 + 4 + 4;
// Paths longer than PATH_MAX cannot be opened anyway; a larger length means damaged bytes.
constexpr std::uint32_t kMaximumPathLength = 4096;
// Looking for a renamed file reads its old folder; a huge folder is not worth the wait.
constexpr int kMaximumFolderEntries = 20000;
// How many levels of sub-folders are searched below the recorded folder, and below each parent.
constexpr int kRecordedFolderLevels = 3;
constexpr int kParentFolderLevels = 2;

void putUnsigned(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t getUnsigned(std::span<const std::uint8_t> in, std::size_t& at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[at + i]) << (8 * i);
  at += static_cast<std::size_t>(bytes);
  return value;
}

struct Identity {
  std::uint64_t device, inode;
  std::int64_t size, seconds;
  std::uint32_t nanoseconds;
};

Identity identityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
          static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
}

bool sameFile(const Bookmark& bookmark, const Identity& identity) {
  return bookmark.device == identity.device && bookmark.inode == identity.inode;
}

bool unchanged(const Bookmark& bookmark, const Identity& identity) {
  return sameFile(bookmark, identity) && bookmark.size == identity.size &&
         bookmark.modificationSeconds == identity.seconds &&
         bookmark.modificationNanoseconds == identity.nanoseconds;
}

// The entry of the recorded folder that is the recorded file, after a rename within it.
std::optional<fs::path> findInFolder(const Bookmark& bookmark) {
  const fs::path recorded(bookmark.path);
  const fs::path folder = recorded.parent_path();
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  DIR* dir = ::fdopendir(fd.get());
  if (!dir) return std::nullopt;
  fd.release();
  std::optional<fs::path> found;
  int entries = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (++entries > kMaximumFolderEntries) break;
    if (static_cast<std::uint64_t>(entry->d_ino) != bookmark.inode) continue;
    struct stat info {};
    // A bookmark records what its path led to, never a link itself: a link with the recorded
    // number took it over after the file was deleted.
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(info.st_mode) &&
        sameFile(bookmark, identityOf(info))) {
      found = folder / entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Breadth-first through folders of the recorded volume, one budget of entries for all of them.
// File numbers are given out again soon after a file is deleted, so away from its folder the
// file must also keep the recorded size and modification time, as a moved file does.
class MoveSearch {
 public:
  MoveSearch(const Bookmark& bookmark, int maximumEntries) : bookmark_(bookmark), maximumEntries_(maximumEntries) {}
  bool cutShort() const { return cutShort_; }

  // `root` and its sub-folders `levels` deep, leaving out the sub-folder numbered `searched`
  // (a folder the search has already been through; 0 for none, which no folder has).
  std::optional<fs::path> search(const fs::path& root, int levels, std::uint64_t searched) {
    std::deque<std::pair<fs::path, int>> folders{{root, 0}};
    while (!folders.empty()) {
      auto [folder, depth] = std::move(folders.front());
      folders.pop_front();
      FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
      struct stat info {};
      // A folder that cannot be read holds no file this user could open; another volume cannot
      // hold the recorded one.
      if (!fd || ::fstat(fd.get(), &info) != 0 || static_cast<std::uint64_t>(info.st_dev) != bookmark_.device) continue;
      DIR* dir = ::fdopendir(fd.get());
      if (!dir) continue;
      fd.release();
      std::optional<fs::path> found;
      while (const dirent* entry = ::readdir(dir)) {
        if (++entries_ > maximumEntries_) {
          cutShort_ = true;
          break;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        if (static_cast<std::uint64_t>(entry->d_ino) == bookmark_.inode &&
            ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            unchanged(bookmark_, identityOf(info))) {
          found = folder / entry->d_name;
          break;
        }
        if (depth >= levels || name.front() == '.') continue;
        if (searched != 0 && static_cast<std::uint64_t>(entry->d_ino) == searched) continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
          isFolder = ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        if (isFolder) folders.emplace_back(folder / entry->d_name, depth + 1);
      }
      ::closedir(dir);
      if (found || cutShort_) return found;
    }
    return std::nullopt;
  }

 private:
  const Bookmark& bookmark_;
  const int maximumEntries_;
  int entries_ = 0;
  bool cutShort_ = false;
};

// A home folder of "/" bounds nothing: the search then stops below the root as outside a home.
bool isSameOrInside(const fs::path& folder, const fs::path& top) {
  if (top.empty() || !top.is_absolute() || top == top.root_path()) return false;
  const auto relative = folder.lexically_relative(top);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::optional<Bookmark> Bookmark::make(const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  fs::path normal = path.lexically_normal();
  if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();  // "a/b/"
  if (normal.native().size() > kMaximumPathLength) return std::nullopt;
  struct stat info {};
  if (::stat(normal.c_str(), &info) != 0) return std::nullopt;
  const auto identity = identityOf(info);
  return Bookmark{normal.native(), identity.device,  identity.inode,
                  identity.size,   identity.seconds, identity.nanoseconds};
}

bool Bookmark::describes(int fd) const {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && unchanged(*this, identityOf(info));
}

std::optional<std::vector<std::uint8_t>> Bookmark::makeData(const fs::path& path) {
  auto bookmark = make(path);
  if (!bookmark) return std::nullopt;
  return bookmark->data();
}

std::vector<std::uint8_t> Bookmark::data() const {
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  out.reserve(kHeaderSize + path.size());
  out.push_back(kFormatVersion);
  putUnsigned(out, device, 8);
  putUnsigned(out, inode, 8);
  putUnsigned(out, static_cast<std::uint64_t>(size), 8);
  putUnsigned(out, static_cast<std::uint64_t>(modificationSeconds), 8);
  putUnsigned(out, modificationNanoseconds, 4);
  putUnsigned(out, path.size(), 4);
  out.insert(out.end(), path.begin(), path.end());
  return out;
}

std::optional<Bookmark> Bookmark::decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin()) ||
      bytes[4] != kFormatVersion) {
    return std::nullopt;
  }
  std::size_t at = 5;
  Bookmark bookmark;
  bookmark.device = getUnsigned(bytes, at, 8);
  bookmark.inode = getUnsigned(bytes, at, 8);
  bookmark.size = static_cast<std::int64_t>(getUnsigned(bytes, at, 8));
  bookmark.modificationSeconds = static_cast<std::int64_t>(getUnsigned(bytes, at, 8));
  bookmark.modificationNanoseconds = static_cast<std::uint32_t>(getUnsigned(bytes, at, 4));
  const auto length = getUnsigned(bytes, at, 4);
  if (length == 0 || length > kMaximumPathLength || bytes.size() - at != length) return std::nullopt;
  bookmark.path.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
  if (bookmark.path.front() != '/' || bookmark.path.find('\0') != std::string::npos ||
      bookmark.modificationNanoseconds >= 1'000'000'000u) {
    return std::nullopt;
  }
  return bookmark;
}

std::string Bookmark::base64() const { return base64Encode(data()); }

std::optional<Bookmark> Bookmark::fromBase64(std::string_view text) {
  const auto bytes = base64Decode(text);
  if (!bytes) return std::nullopt;
  return decode(*bytes);
}

std::optional<Bookmark::Resolution> Bookmark::resolve() const {
  struct stat info {};
  const bool pathExists = ::stat(path.c_str(), &info) == 0;
  if (pathExists && sameFile(*this, identityOf(info))) {
    return Resolution{fs::path(path), !unchanged(*this, identityOf(info))};
  }
  if (auto moved = findInFolder(*this)) return Resolution{*moved, true};
  // Another item now has the name (the file was replaced, say by a save that writes a new
  // file): still the best answer, but the recorded identity is gone.
  if (pathExists) return Resolution{fs::path(path), true};
  return std::nullopt;
}

Bookmark::Search Bookmark::locate(std::span<const fs::path> alsoAt, int maximumEntries) const {
  struct stat info {};
  const bool pathExists = ::stat(path.c_str(), &info) == 0;
  if (pathExists && sameFile(*this, identityOf(info))) {
    return {Resolution{fs::path(path), !unchanged(*this, identityOf(info))}};
  }
  for (const auto& candidate : alsoAt) {
    if (::lstat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && unchanged(*this, identityOf(info))) {
      return {Resolution{candidate, true}};
    }
  }
  // Only a regular file is the document: a folder made later may have the freed number.
  if (auto moved = findInFolder(*this); moved && ::lstat(moved->c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    return {Resolution{*moved, true}};
  }
  if (pathExists) return {Resolution{fs::path(path), true}};

  // Moved further: into a sub-folder, up, or into a sibling of a folder on the way up.
  const fs::path home = homeDirectory().lexically_normal();
  fs::path folder = fs::path(path).parent_path();
  const bool insideHome = isSameOrInside(folder, home);
  MoveSearch search(*this, maximumEntries);
  std::uint64_t searched = 0;
  for (int levels = kRecordedFolderLevels;; levels = kParentFolderLevels) {
    if (auto found = search.search(folder, levels, searched)) return {Resolution{*found, true}};
    if (search.cutShort()) return {std::nullopt, false};
    if (insideHome && folder == home) break;
    searched = ::stat(folder.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_ino) : 0;
    folder = folder.parent_path();
    // Never the whole root folder, nor past the top of the volume.
    if (folder == folder.root_path() || (::stat(folder.c_str(), &info) == 0 &&
                                         static_cast<std::uint64_t>(info.st_dev) != device)) {
      break;
    }
  }
  return {std::nullopt, true};
}

std::optional<Bookmark::Resolution> Bookmark::resolve(std::span<const std::uint8_t> bytes) {
  const auto bookmark = decode(bytes);
  if (!bookmark) return std::nullopt;
  return bookmark->resolve();
}

}  // namespace platform
