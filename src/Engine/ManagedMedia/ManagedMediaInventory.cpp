/*
 * Recognises managed media artefacts by name, hashes file contents and gathers the artefact names
 * a project mentions. isManagedArtifactName is the gate: names taken from a loaded project's
 * references and tokens cut from raw bytes join a result only after passing it. For a project on
 * disk, the document's bytes go through a walk of its JSON strings, Base64 decoding of the longer
 * ones and a plain byte scan, then the ".json" snapshots in its history folders get the same
 * treatment. A document that does not parse throws out of the whole scan, so the caller never
 * receives a partial set.
 */
#include "Engine/ManagedMedia/ManagedMediaInventory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "Engine/History/ProjectHistoryStore.h"
#include "Platform/Crypto/Base64.h"
#include "Platform/Crypto/Hex.h"
#include "Platform/Crypto/SHA256.h"
#include "Platform/Json/JSONReader.h"
#include "Platform/System/Bookmark.h"
#include "Platform/System/FileDescriptor.h"
#include "Platform/System/PathName.h"
#include "Platform/System/SafeFile.h"

namespace tamrin::ManagedMediaInventory {

namespace {

// Every part between separators, empty ones kept.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    if (at == std::string_view::npos) {
      // Text without a separator, even empty text, still yields one part, so callers may read the
      // first part unchecked.
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Each code point passes `test`; malformed UTF-8 never does.
template <class Test>
bool everyCodePoint(std::string_view text, Test test) {
  // Empty text passes without calling the test, so callers that need at least one character check
  // the length themselves. The index is a signed 32-bit integer because U8_NEXT signals malformed
  // input through signed values.
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
    if (c < 0 || !test(c)) return false;
  }
  return true;
}

// The mask covers every Unicode number category, not just ASCII digits, so "v²" has a valid
// version part just as "v2" does.
bool isNumber(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0; }
bool isLetterOrNumber(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

}  // namespace

const std::set<std::string, std::less<>>& consolidatedArtifactExtensions() {
  // The transparent comparator lets a string_view be looked up without building a std::string for
  // it.
  static const std::set<std::string, std::less<>> extensions{
      "mov", "mp4", "m4v", "m4a", "mp3", "wav", "aif", "aiff", "caf",  "flac",
      "png", "jpg", "jpeg", "gif", "heic", "heif", "tif", "tiff", "bmp", "webp"};
  return extensions;
}

bool isManagedArtifactName(std::string_view name) {
  const auto dotted = split(name, '.');
  // Exactly one dot is allowed: "a.b.mov" splits into three parts and is refused, and so is a name
  // without an extension.
  if (dotted.size() != 2) return false;
  const auto parts = split(dotted[0], '-');
  if (parts.size() < 2) return false;
  const auto digest = parts[0];
  if (digest.size() != 64) return false;
  for (const char c : digest) {
    if (!isLowerHex(c)) return false;
  }
  const auto tag = parts[1];
  // The size test comes first because the later read of tag[0] needs a character, and because
  // everyCodePoint would accept the empty rest of a bare "c" or "v".
  if (tag.size() < 2 || !everyCodePoint(tag.substr(1), isNumber)) return false;
  const auto extension = dotted[1];
  if (tag[0] == 'v') {
    if (extension != "mov") return false;
  } else if (tag[0] == 'c') {
    if (!consolidatedArtifactExtensions().contains(extension)) return false;
  } else {
    return false;
  }
  // Parts after the tag are qualifiers, checked for both kinds. After a valid digest, "-v1-hd.mov"
  // passes, while "-v1-.mov" fails on its empty third part.
  for (std::size_t i = 2; i < parts.size(); ++i) {
    if (parts[i].empty() || !everyCodePoint(parts[i], isLetterOrNumber)) return false;
  }
  return true;
}

std::optional<std::string> embeddedContentSHA(std::string_view artifactName) {
  if (!isManagedArtifactName(artifactName)) return std::nullopt;
  // The check above guarantees a single dot, so this cuts off just the extension:
  // "<digest>-c3.png" leaves the digest and "c3". A "v" name gives none because its leading digits
  // are a remux key, not a hash of the content.
  const auto base = artifactName.substr(0, artifactName.find('.'));
  const auto parts = split(base, '-');
  if (parts.size() < 2 || parts[1].empty() || parts[1][0] != 'c') return std::nullopt;
  return std::string(parts[0]);
}

int openRegularForReading(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before its type could
  // be checked.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat status {};
  // The type is read from the open descriptor rather than the path, so the file checked is the
  // file later read, even if the path is replaced in between.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    // Set after close, which may itself change errno.
    errno = EINVAL;
    return -1;
  }
  // The current flags are fetched first so that only O_NONBLOCK is cleared and the others stay as
  // they were.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<std::string> contentSHA256Hex(const std::filesystem::path& url) {
  const platform::FileDescriptor fd(openRegularForReading(url));
  if (!fd) return std::nullopt;
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || status.st_size < 1) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(status.st_size);
  // The buffer holds the whole file or 4 MiB, whichever is smaller; a 10 MiB file is read in at
  // least three steps, at most 4, 4 and 2 MiB. The size check above keeps the buffer from being
  // empty.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, 4u << 20)));
  platform::SHA256 hash;
  std::uint64_t done = 0;
  while (done < size) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
    const auto n = ::read(fd.get(), buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    // End of file before the size seen at the start means the file shrank, so no digest is given.
    // Bytes appended after that size was taken are not hashed.
    if (n <= 0) return std::nullopt;
    hash.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
    done += static_cast<std::uint64_t>(n);
  }
  const auto digest = hash.finalize();
  return platform::hexEncode(digest);
}

// --- References ----------------------------------------------------------------------------------

std::vector<MediaReference> mediaReferences(const VideoProject& project) {
  std::vector<MediaReference> out;
  for (const auto& track : project.tracks) {
    for (const auto& clip : track.clips) out.push_back(clip.source);
  }
  if (project.music) out.push_back(project.music->source);
  for (const auto& sticker : project.stickers) out.push_back(sticker.source);
  return out;
}

std::set<std::string> artifactNames(const MediaReference& reference) {
  std::set<std::string> names;
  if (auto name = platform::lastPathComponent(reference.lastKnownPath); isManagedArtifactName(name)) {
    names.insert(std::move(name));
  }
  // The bookmark is consulted even when the path already gave a name: the two may name different
  // artefacts, and then both are kept.
  if (reference.bookmark && !reference.bookmark->empty()) {
    if (const auto resolved = platform::Bookmark::resolve(*reference.bookmark)) {
      if (auto name = resolved->path.filename().string(); isManagedArtifactName(name)) names.insert(std::move(name));
    }
  }
  return names;
}

std::set<std::string> referencedArtifactNames(const VideoProject& project) {
  std::set<std::string> names;
  // merge moves over only the names not yet present; duplicates stay behind in the temporary set
  // and vanish with it.
  for (const auto& reference : mediaReferences(project)) names.merge(artifactNames(reference));
  return names;
}

// --- Document scan -------------------------------------------------------------------------------

namespace {

bool isTokenByte(std::uint8_t b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.';
}

// The shortest artefact name: 64 digits, "-c1" and ".mov"-like extension of three letters.
constexpr std::size_t kShortestName = 64 + 3 + 1 + 3;

// Cuts the bytes into maximal runs of token bytes and tests each run whole. A slash or quote ends
// a run, so in "/store/<name>" the name stands alone. Two separators in a row give a run of length
// zero, which the length test drops.
void scanInto(std::span<const std::uint8_t> bytes, std::set<std::string>& names) {
  std::size_t start = 0;
  const auto flush = [&](std::size_t end) {
    if (end - start < kShortestName) return;
    const std::string_view token(reinterpret_cast<const char*>(bytes.data()) + start, end - start);
    if (isManagedArtifactName(token)) names.emplace(token);
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (isTokenByte(bytes[i])) continue;
    flush(i);
    start = i + 1;
  }
  // A token that reaches the end of the data has no separator after it to trigger the flush in the
  // loop.
  flush(bytes.size());
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool isListedJSON(const std::filesystem::path& entry) {
  std::string extension = entry.extension().string();
  // Lower-casing makes ".JSON" count as well. The parameter is unsigned char because std::tolower
  // is undefined for negative char values.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".json";
}

}  // namespace

std::set<std::string> rawTokenScan(std::span<const std::uint8_t> bytes) {
  std::set<std::string> names;
  scanInto(bytes, names);
  return names;
}

void collectStrings(const nlohmann::json& value, const std::function<void(const std::string&)>& visit) {
  if (value.is_string()) {
    visit(value.get_ref<const std::string&>());
  } else if (value.is_array()) {
    for (const auto& element : value) collectStrings(element, visit);
  } else if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      visit(key);
      collectStrings(member, visit);
    }
  }
}

namespace {

// Walks a document's strings (keys first, then values, in document order) as the parser meets
// them, without building the document; refuses what is not JSON, a bare top-level value and
// nesting deeper than the platform reader allows.
class StringWalk final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit StringWalk(std::function<void(const std::string&)> visit) : visit_(std::move(visit)) {}

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t& text) override {
    if (!value()) return false;
    visit_(text);
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(); }
  // No depth check is needed: a key can only occur inside an object that start_object has already
  // counted.
  bool key(string_t& text) override {
    visit_(text);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  // Answering false makes sax_parse return false instead of throwing, so syntax errors and refused
  // structure reach the caller the same way.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Depth is zero only outside every container, so a document that is just "x" or 5 stops here,
  // while the same value inside [ ] is accepted.
  bool value() { return depth_ > 0; }
  bool open() {
    if (depth_ == 0 && sawTop_) return false;
    sawTop_ = true;
    return ++depth_ <= platform::kJSONMaximumDepth;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::function<void(const std::string&)> visit_;
  std::size_t depth_ = 0;
  bool sawTop_ = false;
};

}  // namespace

std::set<std::string> referencedArtifactNames(std::span<const std::uint8_t> fileData) {
  std::set<std::string> names;
  StringWalk walk([&](const std::string& text) {
    scanInto(bytesOf(text), names);
    // A shorter string cannot hide a name: 64 Base64 characters decode to at most 48 bytes, and
    // the shortest name takes 71, which needs about 95 characters. The test spares needless
    // decoding.
    if (text.size() < 64) return;
    if (const auto decoded = platform::base64Decode(text)) scanInto(*decoded, names);
  });
  // A leading byte-order mark is skipped, as the platform reader does.
  auto data = fileData;
  if (data.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) data = data.subspan(3);
  if (!nlohmann::json::sax_parse(data.begin(), data.end(), &walk)) throw UnparseableProjectFile();
  scanInto(fileData, names);
  return names;
}

std::set<std::string> referencedArtifactNames(const std::filesystem::path& projectFile, std::size_t maxFileBytes) {
  namespace fs = std::filesystem;
  auto names = referencedArtifactNames(platform::readFile(projectFile, maxFileBytes));
  for (const auto& folder : ProjectHistoryStore::historyDirectoriesForReachability(projectFile)) {
    std::error_code missing;
    if (!fs::exists(folder, missing)) continue;
    // The folder is listed completely before any snapshot is read, so a listing failure surfaces
    // first.
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const auto name = entry.path().filename().string();
      if (name.empty() || name.front() == '.' || !isListedJSON(entry.path())) continue;
      entries.push_back(entry.path());
    }
    // The size limit applies to each file separately. An exception from one snapshot discards the
    // names gathered so far, since a shortened set could make an artefact in use look
    // unreferenced.
    for (const auto& snapshot : entries) names.merge(referencedArtifactNames(platform::readFile(snapshot, maxFileBytes)));
  }
  return names;
}

}  // namespace tamrin::ManagedMediaInventory
