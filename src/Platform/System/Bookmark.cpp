#include "Platform/System/Bookmark.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstring>

#include "Platform/Crypto/Base64.h"
#include "Platform/System/FileDescriptor.h"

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

std::optional<Bookmark::Resolution> Bookmark::resolve(std::span<const std::uint8_t> bytes) {
  const auto bookmark = decode(bytes);
  if (!bookmark) return std::nullopt;
  return bookmark->resolve();
}

}  // namespace platform
