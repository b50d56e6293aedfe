#include "Engine/ManagedMedia/ManagedMediaInventory.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

namespace tamrin::ManagedMediaInventory {

namespace {

// Every part between separators, empty ones kept.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    if (at == std::string_view::npos) {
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
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
    if (c < 0 || !test(c)) return false;
  }
  return true;
}

bool isNumber(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0; }
bool isLetterOrNumber(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

}  // namespace

const std::set<std::string, std::less<>>& consolidatedArtifactExtensions() {
  static const std::set<std::string, std::less<>> extensions{
      "mov", "mp4", "m4v", "m4a", "mp3", "wav", "aif", "aiff", "caf",  "flac",
      "png", "jpg", "jpeg", "gif", "heic", "heif", "tif", "tiff", "bmp", "webp"};
  return extensions;
}

bool isManagedArtifactName(std::string_view name) {
  const auto dotted = split(name, '.');
  if (dotted.size() != 2) return false;
  const auto parts = split(dotted[0], '-');
  if (parts.size() < 2) return false;
  const auto digest = parts[0];
  if (digest.size() != 64) return false;
  for (const char c : digest) {
    if (!isLowerHex(c)) return false;
  }
  const auto tag = parts[1];
  if (tag.size() < 2 || !everyCodePoint(tag.substr(1), isNumber)) return false;
  const auto extension = dotted[1];
  if (tag[0] == 'v') {
    if (extension != "mov") return false;
  } else if (tag[0] == 'c') {
    if (!consolidatedArtifactExtensions().contains(extension)) return false;
  } else {
    return false;
  }
  for (std::size_t i = 2; i < parts.size(); ++i) {
    if (parts[i].empty() || !everyCodePoint(parts[i], isLetterOrNumber)) return false;
  }
  return true;
}

std::optional<std::string> embeddedContentSHA(std::string_view artifactName) {
  if (!isManagedArtifactName(artifactName)) return std::nullopt;
  const auto base = artifactName.substr(0, artifactName.find('.'));
  const auto parts = split(base, '-');
  if (parts.size() < 2 || parts[1].empty() || parts[1][0] != 'c') return std::nullopt;
  return std::string(parts[0]);
}

}  // namespace tamrin::ManagedMediaInventory
