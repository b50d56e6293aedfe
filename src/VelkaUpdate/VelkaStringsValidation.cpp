/*
 * Reads a localization's strings file, proves it and fills in the one-argument texts.
 * loadAndValidateTable runs the key scanner and the property-list reader over the same bytes,
 * compares their keys and passes the map to validateTable, which compares each text's
 * printfSignature with the one its key expects. Problems end in a thrown Failure, so a table that
 * is returned has passed the checks. formatWithArgument works apart from this path, on a single
 * text, and treats what it can't read as plain text instead of throwing.
 */
#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <set>

#include "Localization/StringsTable.h"
#include "Platform/System/SafeFile.h"
#include "Platform/System/UnicodeText.h"
#include "VelkaUpdate/VelkaText.h"
#include "VelkaUpdate/VelkaUpdateL10n.h"

// Loading and proving one localization's string table: the scanner lists the keys in file
// order (so a key written twice is found), the property-list reading gives the map, and the two
// must agree before the map is checked against the module's keys and argument signatures.

namespace velka {
namespace {

using Failure = VelkaUpdateL10n::Failure;
using Signature = VelkaUpdateL10n::Signature;

constexpr std::size_t kMaxTableBytes = 1024 * 1024;
// The largest field width or precision a text may carry.
constexpr int kMaxFieldValue = 10000;

// The text as user-perceived characters (extended grapheme clusters).
class Characters {
 public:
  // The text is held as UTF-16, and bounds_ keeps one half-open pair of UTF-16 offsets per
  // character. For "e" followed by a combining accent there is one character with the bounds {0,
  // 2}, so indexes here are neither byte nor UTF-16 offsets.
  explicit Characters(std::string_view utf8)
      : text_(icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())))) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) throw std::runtime_error("no character break iterator");
    iterator->setText(text_);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
      bounds_.push_back({start, end});
    }
  }

  std::size_t size() const { return bounds_.size(); }
  // Needs i below size(), unlike is(), which answers false past the end and so lets the scanner
  // look one character ahead.
  UChar32 first(std::size_t i) const { return text_.char32At(bounds_[i].first); }
  // True only for a character of a single UTF-16 unit: a quote with a combining mark attached is
  // not a quote here.
  bool is(std::size_t i, char16_t c) const {
    return i < bounds_.size() && bounds_[i].second - bounds_[i].first == 1 && text_.charAt(bounds_[i].first) == c;
  }
  // CR LF forms one character of two units, which is() would not match; looking at its first code
  // point catches it.
  bool isLineBreak(std::size_t i) const {
    const UChar32 c = first(i);
    return c == '\n' || c == '\r';
  }
  bool isWhitespace(std::size_t i) const { return u_isUWhiteSpace(first(i)); }
  // Takes the half-open range [from, to), which must not be empty because the end comes from
  // character to - 1.
  std::string slice(std::size_t from, std::size_t to) const {
    std::string out;
    text_.tempSubStringBetween(bounds_[from].first, bounds_[to - 1].second).toUTF8String(out);
    return out;
  }

 private:
  icu::UnicodeString text_;
  std::vector<std::pair<int32_t, int32_t>> bounds_;
};

class StringsCatalogScanner {
 public:
  explicit StringsCatalogScanner(std::string_view text) : chars_(text) {}

  // Accepts only entries of the form "key" = "value"; with trivia between the tokens. A value is
  // scanned to find its end and then dropped, and keys come back decoded, in file order, repeats
  // included.
  std::vector<std::string> scanKeys() {
    std::vector<std::string> keys;
    skipTrivia();
    while (position_ < chars_.size()) {
      const std::size_t entry = position_;
      const std::string key = quotedStringToken();
      skipTrivia();
      consume(u'=', "'=' after localization key");
      skipTrivia();
      (void)quotedStringToken();
      skipTrivia();
      consume(u';', "';' after localization value");
      // The raw token still has its quotes and escapes; entry is passed along so that an error
      // points at the start of the key.
      keys.push_back(VelkaUpdateL10n::decodeKeyToken(key, entry));
      skipTrivia();
    }
    return keys;
  }

 private:
  void skipTrivia() {
    while (position_ < chars_.size()) {
      // U+FEFF, the byte order mark, doesn't count as white space in Unicode and has to be named.
      if (chars_.isWhitespace(position_) || chars_.first(position_) == 0xFEFF) {
        ++position_;
      } else if (chars_.is(position_, u'/') && chars_.is(position_ + 1, u'*')) {
        position_ += 2;
        const std::size_t afterOpening = position_;
        while (true) {
          if (position_ >= chars_.size()) throw Failure::catalogSyntax(afterOpening, "closing '*/'");
          if (chars_.is(position_, u'*') && chars_.is(position_ + 1, u'/')) {
            position_ += 2;
            break;
          }
          ++position_;
        }
      } else if (chars_.is(position_, u'/') && chars_.is(position_ + 1, u'/')) {
        // Stops at the line break, which the next round skips as white space; a comment at the end
        // of the text needs none.
        position_ += 2;
        while (position_ < chars_.size() && !chars_.isLineBreak(position_)) ++position_;
      } else {
        return;
      }
    }
  }

  std::string quotedStringToken() {
    if (position_ >= chars_.size() || !chars_.is(position_, u'"')) throw Failure::catalogSyntax(position_, "quoted string");
    const std::size_t start = position_++;
    while (true) {
      if (position_ >= chars_.size()) throw Failure::catalogSyntax(position_, "closing quote");
      if (chars_.isLineBreak(position_)) throw Failure::catalogSyntax(position_, "closing quote before newline");
      if (chars_.is(position_, u'\\')) {
        // Skips the backslash and whatever character follows, so \" does not end the string and an
        // escaped line break passes the check above. The escape's meaning is left to the
        // property-list reader.
        ++position_;
        if (position_ >= chars_.size()) throw Failure::catalogSyntax(position_, "escaped character");
        ++position_;
        continue;
      }
      if (chars_.is(position_, u'"')) {
        ++position_;
        // The slice includes both quotes, which decodeKeyToken needs to build its entry.
        return chars_.slice(start, position_);
      }
      ++position_;
    }
  }

  void consume(char16_t c, const char* expected) {
    if (!chars_.is(position_, c)) throw Failure::catalogSyntax(position_, expected);
    ++position_;
  }

  Characters chars_;
  std::size_t position_ = 0;
};

// The property-list reading of a strings file is the application's own reader; nullopt for a
// text it refuses.
std::optional<std::map<std::string, std::string>> parsePropertyList(std::string_view text) {
  // Only the reader's own error becomes nullopt; other exceptions pass through.
  try {
    const auto table = tamrin::StringsTable::parse(text);
    return std::map<std::string, std::string>(table.entries().begin(), table.entries().end());
  } catch (const tamrin::StringsTableError&) {
    return std::nullopt;
  }
}

std::vector<std::string> sortedCopy(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

// Groups, by number: 1 value position, 2 star width, 3 its position, 4 width digits, 5 star
// precision, 6 its position, 7 precision digits, 8 length modifier, 9 conversion. In "%2$-8.3ld"
// group 1 is "2$", 4 is "8", 7 is "3", 8 is "l" and 9 is "d". The readers below use these numbers,
// so adding a capturing group shifts them.
constexpr const char16_t* kDirectivePattern =
    u"%([1-9][0-9]*\\$)?[-+#0']*(?:(\\*([1-9][0-9]*\\$)?)|([0-9]+))?(?:\\.(?:(\\*([1-9][0-9]*\\$)?)|([0-9]+)))?"
    u"(hh|h|ll|l|j|z|t|L|q)?([@diuoxXfFeEgGaAcCsSpn])";

std::string groupText(const icu::RegexMatcher& matcher, int group) {
  UErrorCode status = U_ZERO_ERROR;
  std::string out;
  matcher.group(group, status).toUTF8String(out);
  return out;
}

// ICU gives a start of -1 for a group that did not take part in the match.
bool groupTookPart(const icu::RegexMatcher& matcher, int group) {
  UErrorCode status = U_ZERO_ERROR;
  return matcher.start(group, status) >= 0 && U_SUCCESS(status);
}

// Reads a group as a bounded number; nullopt when the group did not take part.
std::optional<long long> readNumber(const icu::RegexMatcher& matcher, int group, const char* kind, long long maximum) {
  if (!groupTookPart(matcher, group)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t offset = matcher.start(group, status);
  std::string digits;
  for (const char c : groupText(matcher, group)) {
    // Drops the "$" that position groups carry, so "12$" reads as 12.
    if (c >= '0' && c <= '9') digits += c;
  }
  long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars reports a number too large for long long as an error, so overflow and a value above
  // the maximum end alike. With a maximum of 64, "64$" passes and "65$" throws.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value > maximum) {
    throw FormatSignatureError::numericFieldOutOfRange(kind, static_cast<std::size_t>(offset));
  }
  return value;
}

}  // namespace

// Offsets in these errors count UTF-16 units of one text, while the scanner's syntax errors count
// characters of the whole file.
FormatSignatureError FormatSignatureError::malformedPercent(std::size_t offset) {
  return FormatSignatureError(Case::malformedPercent,
                              "unsupported or malformed percent sequence at UTF-16 offset " + std::to_string(offset));
}
FormatSignatureError FormatSignatureError::numericFieldOutOfRange(std::string kind, std::size_t offset) {
  return FormatSignatureError(Case::numericFieldOutOfRange,
                              kind + " is out of the supported range at UTF-16 offset " + std::to_string(offset));
}
FormatSignatureError FormatSignatureError::conflictingTypes(int position, std::string first, std::string second) {
  return FormatSignatureError(Case::conflictingTypes,
                              "argument " + std::to_string(position) + " is both " + first + " and " + second);
}
FormatSignatureError FormatSignatureError::mixedPositionalAndSequentialArguments() {
  return FormatSignatureError(Case::mixedPositionalAndSequentialArguments, "mixed positional and sequential arguments");
}

std::map<std::string, std::string> VelkaUpdateL10n::loadAndValidateTable(const platform::Bundle& bundle,
                                                                          std::string_view localization) {
  const auto file = bundle.pathForResource("Localizable", "strings", std::string(localization) + ".lproj");
  if (!file) throw Failure::tableMissing(bundle.bundlePath());
  std::string bytes;
  try {
    bytes = platform::readFileText(*file, kMaxTableBytes);
  } catch (const std::exception&) {
    throw Failure::tableUnreadable();
  }
  // Checked before ICU sees the bytes, because fromUTF8 replaces invalid sequences with U+FFFD
  // instead of failing.
  if (!platform::isValidUTF8(bytes)) throw Failure::tableUnreadable();
  // Scanning comes first so that a syntax error is reported with its position and a repeated key
  // by name, not as a merely malformed table.
  const auto scanned = scanUniqueCatalogKeys(bytes);
  const auto parsed = parsePropertyList(bytes);
  if (!parsed) throw Failure::tableMalformed();
  const std::set<std::string> scannedSet(scanned.begin(), scanned.end());
  std::set<std::string> parsedSet;
  for (const auto& [key, value] : *parsed) parsedSet.insert(key);
  // A set hides repeats, so the counts are compared as well.
  if (scannedSet != parsedSet || scanned.size() != parsed->size()) throw Failure::tableMalformed();
  validateTable(*parsed);
  return *parsed;
}

std::vector<std::string> VelkaUpdateL10n::scanCatalogKeys(std::string_view text) {
  return StringsCatalogScanner(text).scanKeys();
}

// Counts decoded keys, so two spellings of one key, with and without escapes, are duplicates. For
// b, a, b it throws with b named once; otherwise the keys keep their file order.
std::vector<std::string> VelkaUpdateL10n::scanUniqueCatalogKeys(std::string_view text) {
  auto keys = scanCatalogKeys(text);
  std::map<std::string, int> counts;
  for (const auto& key : keys) ++counts[key];
  std::vector<std::string> duplicates;
  for (const auto& [key, count] : counts) {
    if (count > 1) duplicates.push_back(key);
  }
  if (!duplicates.empty()) throw Failure::duplicateKeys(sortedCopy(std::move(duplicates)));
  return keys;
}

// Wraps the token in a one-entry table and lets the property-list reader decode it, so scanned
// keys follow the same escape rules as the parsed map they are compared with.
std::string VelkaUpdateL10n::decodeKeyToken(std::string_view token, std::size_t offset) {
  const auto parsed = parsePropertyList(std::string(token) + " = \"\";");
  if (!parsed) throw Failure::catalogSyntax(offset, "valid key string escape syntax");
  if (parsed->size() != 1) throw Failure::catalogSyntax(offset, "valid localization key");
  return parsed->begin()->first;
}

void VelkaUpdateL10n::validateTable(const std::map<std::string, std::string>& table) {
  std::set<std::string> expected;
  for (const Key key : allKeys()) expected.insert(std::string(rawValue(key)));
  std::vector<std::string> missing;
  std::vector<std::string> extra;
  for (const auto& key : expected) {
    if (!table.count(key)) missing.push_back(key);
  }
  for (const auto& [key, value] : table) {
    if (!expected.count(key)) extra.push_back(key);
  }
  // Must come before the format checks: once the key sets are equal, table.at below finds every
  // key.
  if (!missing.empty() || !extra.empty()) throw Failure::keySetMismatch(sortedCopy(missing), sortedCopy(extra));

  std::vector<std::string> empty;
  for (const auto& [key, value] : table) {
    // A text of nothing but white space counts as empty.
    if (text::trimmingWhitespaceAndNewlines(value).empty()) empty.push_back(key);
  }
  if (!empty.empty()) throw Failure::emptyValues(sortedCopy(empty));

  for (const Key key : allKeys()) {
    const std::string raw(rawValue(key));
    const Signature wanted = expectedFormatSignature(key);
    Signature actual;
    try {
      // Stray percent signs are refused only for keys that expect arguments. A text without
      // arguments may say "50% off", while one with arguments has to write "50%%".
      actual = printfSignature(table.at(raw), !wanted.empty());
    } catch (const std::exception& error) {
      throw Failure::invalidFormat(raw, error.what());
    }
    if (actual != wanted) throw Failure::placeholderMismatch(raw, wanted, actual);
  }
}

// Maps each argument position to its type: "%@ of %ld" gives {1: "@", 2: "ld"}. A literal text
// gives an empty signature.
VelkaUpdateL10n::Signature VelkaUpdateL10n::printfSignature(std::string_view textUTF8, bool rejectUnmatchedPercents) {
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(textUTF8.data(), static_cast<int32_t>(textUTF8.size())));
  UErrorCode status = U_ZERO_ERROR;
  icu::RegexMatcher matcher(icu::UnicodeString(kDirectivePattern), 0, status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("the directive expression does not compile: ") + u_errorName(status));
  matcher.reset(text);

  struct Entry {
    std::optional<int> position;
    std::string type;
  };
  std::vector<Entry> entries;
  const int32_t length = text.length();
  int32_t cursor = 0;
  while (cursor < length) {
    const int32_t d = text.indexOf(u'%', cursor);
    if (d < 0) break;
    // An escaped percent is consumed as a pair, so the second sign in "%%d" can't start a
    // directive.
    if (d + 1 < length && text.charAt(d + 1) == u'%') {
      cursor = d + 2;
      continue;
    }
    status = U_ZERO_ERROR;
    // The region starts at this percent sign and lookingAt matches only there, so a directive
    // further on can't be taken for this one.
    matcher.region(d, length, status);
    const bool matched = U_SUCCESS(status) && matcher.lookingAt(status) && U_SUCCESS(status);
    if (!matched) {
      if (rejectUnmatchedPercents) throw FormatSignatureError::malformedPercent(static_cast<std::size_t>(d));
      cursor = d + 1;
      continue;
    }
    (void)readNumber(matcher, 4, "field width", kMaxFieldValue);
    (void)readNumber(matcher, 7, "precision", kMaxFieldValue);
    const auto position = [&](int group) -> std::optional<int> {
      if (auto value = readNumber(matcher, group, "argument position", 64)) return static_cast<int>(*value);
      return std::nullopt;
    };
    // A star takes an argument of its own, and width, precision, value is the order in which
    // printf consumes them. "%*.*f" therefore gives {1: "*", 2: "*", 3: "f"}.
    if (groupTookPart(matcher, 2)) entries.push_back({position(3), "*"});
    if (groupTookPart(matcher, 5)) entries.push_back({position(6), "*"});
    const auto valuePosition = position(1);
    // The length modifier is part of the type, so "%d" and "%ld" do not match each other.
    entries.push_back({valuePosition, groupText(matcher, 8) + groupText(matcher, 9)});
    status = U_ZERO_ERROR;
    cursor = matcher.end(status);
  }

  const bool anyPositional = std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.position.has_value(); });
  const bool anySequential = std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return !e.position.has_value(); });
  // The star arguments count too: "%1$*d" has a numbered value but an unnumbered width, and is
  // refused.
  if (anyPositional && anySequential) throw FormatSignatureError::mixedPositionalAndSequentialArguments();

  Signature signature;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Unnumbered arguments take their place in the list, starting at 1. Numbered ones may repeat
    // with the same type, as in "%1$@ %1$@", but "%1$@ %1$d" conflicts.
    const int position = entries[i].position.value_or(static_cast<int>(i + 1));
    const auto [it, inserted] = signature.emplace(position, entries[i].type);
    if (!inserted && it->second != entries[i].type) {
      throw FormatSignatureError::conflictingTypes(position, it->second, entries[i].type);
    }
  }
  return signature;
}

// Copies the format byte by byte, which is sound because the byte for "%" never occurs inside a
// multi-byte UTF-8 sequence. The argument goes straight to the output and is not scanned, so
// percent signs in it stay as they are.
std::string VelkaUpdateL10n::formatWithArgument(std::string_view format, std::string_view argument) {
  const icu::UnicodeString value =
      icu::UnicodeString::fromUTF8(icu::StringPiece(argument.data(), static_cast<int32_t>(argument.size())));
  std::string out;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // %[1$][flags][width][.precision]@ — the only directive a validated text of such a key holds.
    std::size_t j = i + 1;
    // Only position 1 is known. In "%2$@" the 2 is read as a width, the "$" is then not "@", and
    // the whole sequence stays plain text.
    if (format.substr(j, 2) == "1$") j += 2;
    bool leftAlign = false;
    while (j < format.size() && std::string_view("-+#0'").find(format[j]) != std::string_view::npos) {
      // Of the flags only "-" has an effect; the others are skipped, and padding is done with
      // spaces even after "0".
      leftAlign = leftAlign || format[j] == '-';
      ++j;
    }
    // Widths and precisions are held at the bound a validated text may carry, so no text can ask
    // for more padding than that.
    const auto readBounded = [&] {
      int value = 0;
      while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) {
        // Clamping at each digit also prevents int overflow: the largest value before the clamp is
        // 10000 * 10 + 9. "99999" gives 9999 after four digits and 10000 after the fifth.
        value = std::min(kMaxFieldValue, value * 10 + (format[j++] - '0'));
      }
      return value;
    };
    const int width = readBounded();
    std::optional<int> precision;
    if (j < format.size() && format[j] == '.') {
      ++j;
      precision = readBounded();
    }
    if (j >= format.size() || format[j] != '@') {
      // Only the percent sign is copied; the characters after it are read again from the next
      // position.
      out += c;  // not a directive of ours: plain text
      ++i;
      continue;
    }
    icu::UnicodeString piece = value;
    // Precision counts code points while truncate wants a UTF-16 index; moveIndex32 converts, so a
    // surrogate pair is not cut in half.
    if (precision && piece.countChar32() > *precision) piece.truncate(piece.moveIndex32(0, *precision));
    // Measured after the cut: "%-6.3@" with "abcd" gives "abc" and three spaces. A value wider
    // than the field gets no padding and is not shortened.
    const int pad = std::max(0, width - piece.countChar32());
    std::string text;
    piece.toUTF8String(text);
    if (!leftAlign) out.append(static_cast<std::size_t>(pad), ' ');
    out += text;
    if (leftAlign) out.append(static_cast<std::size_t>(pad), ' ');
    i = j + 1;
  }
  return out;
}

}  // namespace velka
