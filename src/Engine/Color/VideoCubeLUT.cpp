/*
 * Reads cube text files into tables of RGBA floats and applies them through the colour cube
 * filter. Loading asks the access policy for an allowed root, then tries the cache, and only then
 * opens, checks and parses the file; reading contents directly skips both policy and cache. Copies
 * of a table share their samples through a pointer, so handing out cached ones is cheap. The cache
 * and its replaceable clock are process-wide, each behind its own mutex. Neither is held during
 * reading and parsing, so two threads may parse the same file, and the later insert stays.
 */
#include "Engine/Color/VideoCubeLUT.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <map>
#include <mutex>
#include <string>

#include "Engine/Color/LUTAccessPolicy.h"
#include "Platform/Image/Filter.h"
#include "Platform/System/FileDescriptor.h"
#include "Platform/System/CLocale.h"
#include "Platform/System/FileError.h"
#include "Platform/System/SafeFile.h"
#include "Platform/System/UnicodeText.h"
#include "VelkaFileAccess/NoFollowOpen.h"

namespace tamrin {

namespace {

namespace fs = std::filesystem;
using platform::FileError;

constexpr std::int64_t kMinimumSize = 2, kMaximumSize = 128;
// 128³ is 2,097,152 rows, which bounds the memory a file can claim while it is parsed.
constexpr std::size_t kMaximumEntries = std::size_t(kMaximumSize * kMaximumSize * kMaximumSize);

// Length of the line break starting at `p`, or 0.
std::size_t lineBreakLength(std::string_view text, std::size_t p) {
  // Compared as unsigned, since a plain char may be signed and would then never equal 0xC2 or
  // 0xE2.
  const unsigned char c = static_cast<unsigned char>(text[p]);
  if (c == '\n' || c == '\v' || c == '\f') return 1;
  // CR followed by LF is one break of two bytes, not two breaks.
  if (c == '\r') return p + 1 < text.size() && text[p + 1] == '\n' ? 2 : 1;
  // The multi-byte breaks are U+0085 (C2 85) and, below, U+2028 and U+2029 (E2 80 A8 and E2 80
  // A9).
  if (c == 0xC2 && p + 1 < text.size() && static_cast<unsigned char>(text[p + 1]) == 0x85) return 2;
  if (c == 0xE2 && p + 2 < text.size() && static_cast<unsigned char>(text[p + 1]) == 0x80) {
    const unsigned char d = static_cast<unsigned char>(text[p + 2]);
    if (d == 0xA8 || d == 0xA9) return 3;
  }
  return 0;
}

// Up to four tokens split at single spaces, empty ones dropped; `count` counts them all.
struct Tokens {
  // Views into the tokenized line, valid only while its text lives.
  std::string_view first[4];
  std::size_t count = 0;
};

Tokens tokenize(std::string_view line) {
  Tokens t;
  std::size_t p = 0;
  while (p < line.size()) {
    while (p < line.size() && line[p] == ' ') ++p;
    if (p == line.size()) break;
    // The last token has no space after it; the search then gives npos, which the minimum turns
    // into the line's end.
    const std::size_t end = std::min(line.find(' ', p), line.size());
    if (t.count < 4) t.first[t.count] = line.substr(p, end - p);
    // Counting goes on past the four stored tokens, so a row of five numbers is not mistaken for
    // one of three.
    ++t.count;
    p = end;
  }
  return t;
}

// Optional sign and decimal digits only; nothing on overflow.
std::optional<std::int64_t> parseInteger(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) negative = s[0] == '-', s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) {
      return std::nullopt;
    }
  }
  return negative ? -value : value;
}

// The C library's conversion in the C locale; the whole token, of any length, must be consumed.
// "nan", "inf" and numbers beyond the float range convert, but to values that are no colour and
// blacken every pixel the table touches: they do not count as numbers.
std::optional<float> parseFloat(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // The conversion needs a terminated string, which a view does not guarantee. The fixed locale
  // keeps "0.5" from stopping at the point where the user's locale expects a comma.
  const std::string token(s);
  char* end = nullptr;
  const float value = strtof_l(token.c_str(), &end, platform::cLocale());
  if (end != token.c_str() + token.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

bool VideoCubeLUT::isValidText(const std::vector<std::uint8_t>& bytes) {
  return platform::isValidUTF8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

namespace {

// Opens without following a link (in any component, or below `root` when one is given: the
// allowed folder itself may be reached through links) and without blocking, as a regular file of
// at most the cap, then reads it under the same cap.
std::string readLUTText(const fs::path& file, const std::optional<fs::path>& root = std::nullopt) {
  platform::FileDescriptor fd;
  if (root) {
    const platform::FileDescriptor folder(::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) fd.reset(velka::openNoFollow(folder.get(), file.lexically_relative(*root).string(), velka::kFileOpenFlags));
  } else {
    fd.reset(velka::openNoFollow(AT_FDCWD, file.string(), velka::kFileOpenFlags));
  }
  if (!fd) {
    const int error = errno;
    // An open that refuses links reports ELOOP on meeting one, which gives links an error kind of
    // their own.
    const auto kind = error == ELOOP ? FileError::Kind::symbolicLink
                      : error == ENOENT || error == ENOTDIR ? FileError::Kind::notFound
                      : error == EACCES || error == EPERM   ? FileError::Kind::permissionDenied
                                                            : FileError::Kind::readFailed;
    throw FileError(kind, file, error);
  }
  struct stat info {};
  // Asks the open descriptor, not the path, so the checks concern the very file that is read even
  // if the path is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) throw FileError(FileError::Kind::readFailed, file, errno);
  if (!S_ISREG(info.st_mode)) throw FileError(FileError::Kind::notRegularFile, file);
  if (static_cast<std::uintmax_t>(info.st_size) > VideoCubeLUT::maximumFileBytes) {
    throw FileError(FileError::Kind::tooLarge, file);
  }
  // Once the file is known to be regular, non-blocking mode is switched off so that reads behave
  // normally.
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    throw FileError(FileError::Kind::readFailed, file, errno);
  }
  // The cap applies again here because the file may have grown since its size was checked.
  auto bytes = platform::readAll(fd.get(), VideoCubeLUT::maximumFileBytes, file);
  if (!VideoCubeLUT::isValidText(bytes)) throw FileError(FileError::Kind::readFailed, file, EILSEQ);
  return std::string(bytes.begin(), bytes.end());
}

double modificationTime(const fs::path& file) {
  struct stat info {};
  // A failed stat gives 0 instead of an error; the open that follows a cache miss reports the
  // cause.
  if (::stat(file.c_str(), &info) != 0) return 0;
  return double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) * 1e-9;
}

std::mutex clockLock;
// An empty function means the system clock is used.
std::function<double()>& cacheClock() {
  static std::function<double()> clock;
  return clock;
}

double secondsSinceReferenceDate() {
  {
    std::lock_guard lock(clockLock);
    // The replacement clock runs with the lock held, so it must not call setCacheClock itself.
    if (cacheClock()) return cacheClock()();
  }
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Moves the Unix epoch to one 11,323 days later. The cache uses only differences between these
  // times, so a replacement clock may start anywhere.
  return std::chrono::duration<double>(now).count() - 978307200.0;
}

struct CacheEntry {
  double modificationTime;
  VideoCubeLUT table;
  // When the entry was last matched against the file, on the cache clock; the modification time
  // above is the file's own.
  double validatedAt;
};

std::mutex& cacheLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, CacheEntry>& cache() {
  static std::map<std::string, CacheEntry> entries;
  return entries;
}

}  // namespace

VideoCubeLUT::ParseError::ParseError(Kind kind, std::int64_t expected, std::int64_t got)
    : std::runtime_error("cube LUT parse error"), kind_(kind), expected_(expected), got_(got) {}

VideoCubeLUT VideoCubeLUT::parse(std::string_view text) {
  std::int64_t n = 0;
  std::vector<float> entries;  // red, green, blue per data line, at most the largest table
  std::size_t dataLines = 0;

  auto line = [&](std::string_view raw) {
    // Line breaks are gone, so what is trimmed is horizontal white space (no-break spaces too).
    const std::string_view l = platform::trimmingWhitespace(raw);
    if (l.empty() || l.front() == '#') return;
    const Tokens t = tokenize(l);
    if (t.count == 0) return;
    const std::string_view keyword = t.first[0];
    if (keyword == "LUT_3D_SIZE") {
      if (t.count >= 2) {
        // An unreadable size leaves the earlier value, and a later readable one replaces it. With
        // none at all, n stays 0 and fails the range check at the end.
        if (auto v = parseInteger(t.first[1])) n = *v;
      }
      return;
    }
    if (keyword == "LUT_1D_SIZE") throw ParseError(ParseError::Kind::oneDimensionalNotSupported);
    if (keyword == "TITLE" || keyword == "DOMAIN_MIN" || keyword == "DOMAIN_MAX" || keyword == "LUT_3D_INPUT_RANGE") {
      return;
    }
    if (t.count != 3) return;
    const auto r = parseFloat(t.first[0]), g = parseFloat(t.first[1]), b = parseFloat(t.first[2]);
    // A bad row is skipped but not counted, so the file still fails: a table of size 2 with one
    // "nan" row reports 8 expected and 7 found.
    if (!r || !g || !b) return;
    // Storing stops at the largest table while counting goes on, so an oversized file costs no
    // more memory and its error carries the true count.
    if (dataLines < kMaximumEntries) entries.insert(entries.end(), {*r, *g, *b});
    ++dataLines;
  };

  std::size_t start = 0;
  for (std::size_t p = 0; p < text.size();) {
    // Testing byte by byte is sound in UTF-8: C2 and E2 occur only as first bytes, so no break is
    // found in the middle of another character.
    if (const std::size_t len = lineBreakLength(text, p)) {
      if (p > start) line(text.substr(start, p - start));
      p += len;
      start = p;
    } else {
      ++p;
    }
  }
  // The last line may end without a break.
  if (start < text.size()) line(text.substr(start));

  // Checked only after the whole text, so the size line may also follow the rows. It must precede
  // the cube below, which could overflow for an unbounded n.
  if (n < kMinimumSize || n > kMaximumSize) throw ParseError(ParseError::Kind::missingOrBadSize);
  const std::int64_t expected = n * n * n;
  if (static_cast<std::int64_t>(dataLines) != expected) {
    throw ParseError(ParseError::Kind::wrongEntryCount, expected, static_cast<std::int64_t>(dataLines));
  }
  auto data = std::make_shared<std::vector<float>>();
  data->reserve(static_cast<std::size_t>(expected) * 4);
  // Cube files list red fastest, the order the filter expects, so rows keep their order and only
  // gain an alpha of 1: size 2 turns 24 floats into 32.
  for (std::size_t i = 0; i < entries.size(); i += 3) {
    data->insert(data->end(), {entries[i], entries[i + 1], entries[i + 2], 1.0f});
  }
  return VideoCubeLUT{n, std::move(data)};
}

VideoCubeLUT VideoCubeLUT::contentsOf(const fs::path& file) { return parse(readLUTText(file)); }

void VideoCubeLUT::setCacheClock(std::function<double()> clock) {
  std::lock_guard lock(clockLock);
  cacheClock() = std::move(clock);
}

VideoCubeLUT VideoCubeLUT::load(const fs::path& file) {
  // The policy is asked before the cache, so a path that is no longer allowed is refused even when
  // its table is still held.
  const auto root = LUTAccessPolicy::allowedRoot(file);
  if (!root) throw FileError(FileError::Kind::permissionDenied, file);
  const std::string key = file.string();
  const double now = secondsSinceReferenceDate();
  {
    std::lock_guard lock(cacheLock());
    auto it = cache().find(key);
    // Within a second of the last check the table is returned without touching the disk, so a
    // change to the file can go unnoticed that long.
    if (it != cache().end() && now - it->second.validatedAt < 1.0) return it->second.table;
  }
  // Taken before the read: if the file changes in between, the stored time is the older one and a
  // later check parses it again.
  const double modified = modificationTime(file);
  {
    std::lock_guard lock(cacheLock());
    auto it = cache().find(key);
    if (it != cache().end() && it->second.modificationTime == modified) {
      // The file is unchanged, so the one-second window starts anew without a parse.
      it->second.validatedAt = now;
      return it->second.table;
    }
  }
  // A failure throws before the insert below, so errors are not cached and a later load tries
  // again.
  VideoCubeLUT table = parse(readLUTText(file, root));
  std::lock_guard lock(cacheLock());
  cache().insert_or_assign(key, CacheEntry{modified, table, now});
  return table;
}

std::optional<platform::Image> VideoCubeLUT::apply(const platform::Image& image,
                                                   const platform::ColorSpace& colorSpace) const {
  return applyColorCube(image, size, data, colorSpace);
}

std::optional<platform::Image> applyColorCube(const platform::Image& image, std::int64_t dimension,
                                              const std::shared_ptr<const std::vector<float>>& data,
                                              const platform::ColorSpace& colorSpace) {
  auto filter = platform::Filter::make("CIColorCubeWithColorSpace");
  if (!filter) return std::nullopt;
  filter->setValue("inputCubeDimension", static_cast<double>(dimension));
  filter->setValue("inputCubeData", platform::FilterData(data));
  filter->setValue("inputColorSpace", std::optional<platform::ColorSpace>(colorSpace));
  filter->setValue(platform::kCIInputImageKey, image);
  return filter->outputImage();
}

}  // namespace tamrin
