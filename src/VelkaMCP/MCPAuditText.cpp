/*
 * Reduces text to a bounded single line in one pass over its code points. normalized() filters and
 * collects scalars until the input ends or one more than the limit is stored. That extra scalar
 * proves the text too long, and leadingClusters() then picks the part to keep in front of the
 * ellipsis. Input that leaves no base character yields the caller's fallback text.
 */
#include "VelkaMCP/MCPAuditText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cassert>
#include <climits>
#include <memory>
#include <vector>

namespace velka::MCPAuditText {

namespace {

constexpr UChar32 kEllipsis = 0x2026;

// Counts the bytes that are not UTF-8 continuation bytes. Only an assertion uses it, so it goes
// unused when assertions are compiled out.
[[maybe_unused]] std::size_t scalarCount(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

std::string toUTF8(const std::vector<UChar32>& scalars) {
  std::string out;
  for (UChar32 c : scalars) {
    char buffer[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, c, error);
    if (!error) out.append(buffer, static_cast<std::size_t>(length));
  }
  return out;
}

// The longest run of whole grapheme clusters of at most `budget` scalars, without trailing lone
// spaces.
std::vector<UChar32> leadingClusters(const std::vector<UChar32>& scalars, std::size_t budget) {
  icu::UnicodeString text;
  for (UChar32 c : scalars) text.append(c);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  std::vector<std::vector<UChar32>> clusters;
  // Without a break iterator each scalar counts as its own cluster, so the length limit still
  // holds.
  if (U_FAILURE(status) || !breaks) {
    for (UChar32 c : scalars) clusters.push_back({c});
  } else {
    breaks->setText(text);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
      std::vector<UChar32> cluster;
      for (int32_t i = start; i < end;) {
        UChar32 c = text.char32At(i);
        cluster.push_back(c);
        i += U16_LENGTH(c);
      }
      clusters.push_back(std::move(cluster));
    }
  }
  std::vector<UChar32> kept;
  std::size_t keptClusters = 0;
  for (const auto& cluster : clusters) {
    // A cluster that does not fit ends the run, even if a later, shorter one would fit.
    if (kept.size() + cluster.size() > budget) break;
    kept.insert(kept.end(), cluster.begin(), cluster.end());
    ++keptClusters;
  }
  while (keptClusters > 0 && clusters[keptClusters - 1].size() == 1 && clusters[keptClusters - 1][0] == 0x20) {
    kept.pop_back();
    --keptClusters;
  }
  return kept;
}

}  // namespace

std::string normalized(std::string_view text, int limit, std::string_view unavailable) {
  assert(limit >= 1 && limit <= INT_MAX - 2);
  assert(scalarCount(unavailable) <= static_cast<std::size_t>(limit));
  if (text.empty()) return std::string(unavailable);
  const std::size_t cap = static_cast<std::size_t>(limit);
  std::vector<UChar32> out;
  out.reserve(cap + 2);
  bool hasBase = false;
  bool attach = false;
  bool separator = false;
  bool overflow = false;

  auto store = [&](UChar32 c) {
    out.push_back(c);
    // True from the scalar after the limit on: with a limit of 3, the fourth one stored sets it.
    if (out.size() - 1 >= cap) overflow = true;
  };

  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // The ICU macros index with int32_t, so bytes beyond INT32_MAX are not read.
  const int32_t length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  for (int32_t i = 0; i < length && !overflow;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      attach = false;
      // The space is only remembered here and stored before the next base character, which drops
      // leading and trailing whitespace and merges runs.
      separator = !out.empty();
      continue;
    }
    switch (u_charType(c)) {
      case U_NON_SPACING_MARK:
      case U_COMBINING_SPACING_MARK:
      case U_ENCLOSING_MARK:
        // A mark needs a base directly before it, apart from dropped characters; after whitespace
        // or at the start it is discarded.
        if (attach) store(c);
        break;
      case U_FORMAT_CHAR:
        if (attach && (c == 0x200C || c == 0x200D)) store(c);
        break;
      case U_CONTROL_CHAR:
      case U_SURROGATE:
      case U_PRIVATE_USE_CHAR:
      case U_UNASSIGNED:
        break;
      default:
        if (separator) {
          store(0x20);
          if (overflow) break;
        }
        store(c);
        hasBase = true;
        attach = true;
        separator = false;
        break;
    }
  }
  if (!overflow) return hasBase ? toUTF8(out) : std::string(unavailable);
  // One scalar is reserved for the ellipsis. With a limit of 5, "abc def" overflows at "e"; the
  // budget of 4 keeps "abc ", the space is trimmed, and the result is "abc…".
  std::vector<UChar32> kept = leadingClusters(out, cap - 1);
  kept.push_back(kEllipsis);
  return toUTF8(kept);
}

}  // namespace velka::MCPAuditText
