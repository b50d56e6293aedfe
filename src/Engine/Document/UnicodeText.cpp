/*
 * These functions apply ICU's Unicode rules to UTF-8 strings for comparing, splitting, counting
 * and searching text. Most convert the input to a UTF-16 UnicodeString, work on that and convert
 * back through utf8; trimming is handed to the platform layer. They share no state, and an ICU
 * failure is never reported: the caller gets the unchanged text or a simpler result instead.
 */
#include "Engine/Document/UnicodeText.h"

#include "Platform/System/UnicodeText.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tamrin {
namespace {

bool isSpace(UChar32 c) {
  return u_isUWhiteSpace(c) || c == 0x85 || c == 0x2028 || c == 0x2029 || (c >= 0x0A && c <= 0x0D);
}

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

std::string canonicalText(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || !nfc) return text;
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
  // Text already in composed form returns as its original bytes, without being rebuilt.
  if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return text;
  // ICU calls do nothing when handed a failed status, so it is cleared before normalizing.
  status = U_ZERO_ERROR;
  const icu::UnicodeString normalized = nfc->normalize(source, status);
  if (U_FAILURE(status)) return text;
  return utf8(normalized);
}

bool canonicallyEqual(const std::string& a, const std::string& b) {
  return a == b || canonicalText(a) == canonicalText(b);
}

std::string trimmedWhitespace(const std::string& text) { return std::string(platform::trimmingWhitespace(text)); }

std::vector<std::string> whitespaceSeparatedTokens(const std::string& text) {
  const icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
  std::vector<std::string> tokens;
  std::int32_t start = -1;
  // Steps by code point, so a surrogate pair is never split between two tokens.
  for (std::int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    if (isSpace(s.char32At(i))) {
      if (start >= 0) tokens.push_back(utf8(s.tempSubStringBetween(start, i)));
      start = -1;
    } else if (start < 0) {
      start = i;
    }
  }
  if (start >= 0) tokens.push_back(utf8(s.tempSubStringBetween(start, s.length())));
  return tokens;
}

std::size_t graphemeCount(const std::string& text) {
  const icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without a break iterator the count falls back to code points, so an e with a separate accent
  // counts as 2, not 1.
  if (U_FAILURE(status) || !it) return static_cast<std::size_t>(s.countChar32());
  it->setText(s);
  std::size_t count = 0;
  // The first next() gives the end of the first cluster, so the boundaries counted equal the
  // clusters.
  for (std::int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) ++count;
  return count;
}

std::string lowercased(const std::string& text) {
  auto s = icu::UnicodeString::fromUTF8(text);
  s.toLower(icu::Locale::getRoot());
  return utf8(s);
}

std::string searchFolded(const std::string& text) {
  icu::UnicodeString folded = icu::UnicodeString::fromUTF8(text);
  // "CAFÉ" folds to "café", decomposes to "cafe" plus U+0301, and loses that mark in the loop
  // below, leaving "cafe".
  folded.foldCase();
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_SUCCESS(status) && nfd) {
    const icu::UnicodeString decomposed = nfd->normalize(folded, status);
    if (U_SUCCESS(status)) folded = decomposed;
  }
  icu::UnicodeString kept;
  for (std::int32_t i = 0; i < folded.length(); i = folded.moveIndex32(i, 1)) {
    const UChar32 c = folded.char32At(i);
    if ((U_GET_GC_MASK(c) & U_GC_M_MASK) == 0) kept.append(c);
  }
  return utf8(kept);
}

}  // namespace tamrin
