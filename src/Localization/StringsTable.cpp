#include "Localization/StringsTable.h"

#include "Platform/Crypto/Hex.h"
#include "Platform/System/ResourceData.h"
#include "Platform/System/UnicodeText.h"

#include <cstdint>

namespace tamrin {

namespace {

using Code = StringsTableError::Code;

// Writes one to four bytes by the size of the code point: U+00E9 becomes C3 A9. Nothing is checked
// here, so callers must rule out surrogates first.
void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

std::string utf16ToUTF8(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) throw StringsTableError(Code::badEncoding, 0, "odd number of bytes in UTF-16 text");
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t index) {
    const auto a = static_cast<unsigned char>(bytes[index * 2]);
    const auto b = static_cast<unsigned char>(bytes[index * 2 + 1]);
    return static_cast<char32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  };
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    char32_t c = unit(i);
    // Joins a high and a low half into one character: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = U+1F600. A half without its partner stays as it is and is refused below.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
      const char32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (isSurrogate(c)) throw StringsTableError(Code::badEncoding, 0, "unpaired surrogate in UTF-16 text");
    appendUTF8(out, c);
  }
  return out;
}

// UTF-16 is recognised only by its byte-order mark, which is dropped along with the UTF-8 one, so
// a mark cannot end up in the first key. Text without a mark has to be valid UTF-8.
std::string decodeText(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  else if (bytes.starts_with("\xFF\xFE")) return utf16ToUTF8(bytes.substr(2), false);
  else if (bytes.starts_with("\xFE\xFF")) return utf16ToUTF8(bytes.substr(2), true);
  if (!platform::isValidUTF8(bytes)) throw StringsTableError(Code::badEncoding, 0, "text is neither UTF-8 nor UTF-16 with a byte-order mark");
  return std::string(bytes);
}

// '/' counts as a token character, so "a//b" is one token; "//" starts a comment only where space
// is being skipped.
bool isUnquotedChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::map<std::string, std::string, std::less<>> run() {
    std::map<std::string, std::string, std::less<>> entries;
    skipSpaceAndComments();
    // Old-style property lists may wrap the pairs in braces.
    const bool braced = peek() == '{';
    if (braced) {
      ++pos_;
      skipSpaceAndComments();
    }
    // A '}' ends the loop only if a '{' opened it. Otherwise it reaches token(), which fails
    // because no key starts with it.
    while (!atEnd() && !(braced && peek() == '}')) {
      std::string key = token("a key");
      skipSpaceAndComments();
      std::string value;
      if (peek() == ';') {
        value = key;  // "key"; stands for "key" = "key";
      } else {
        expect('=');
        skipSpaceAndComments();
        value = token("a value");
        skipSpaceAndComments();
      }
      expect(';');
      // A repeated key keeps its last value.
      entries.insert_or_assign(std::move(key), std::move(value));
      skipSpaceAndComments();
    }
    if (braced) {
      expect('}');
      skipSpaceAndComments();
    }
    if (!atEnd()) fail("unexpected text after the last entry");
    return entries;
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  // The '\0' at the end lets callers compare without a bounds check. The text may contain a real
  // NUL, so loops still ask atEnd().
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }

  [[noreturn]] void fail(const std::string& what) const {
    throw StringsTableError(Code::syntax, line_, "line " + std::to_string(line_) + ": " + what);
  }

  // Needed wherever the character may be a newline. Code that moves pos_ directly must already
  // know it is not one, or the reported lines drift.
  void advance() {
    if (text_[pos_] == '\n') ++line_;
    ++pos_;
  }

  void expect(char c) {
    if (peek() != c) fail(std::string("expected '") + c + "'");
    ++pos_;
  }

  void skipSpaceAndComments() {
    while (!atEnd()) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
        advance();
      } else if (text_.substr(pos_, 2) == "//") {
        while (!atEnd() && peek() != '\n') ++pos_;
      } else if (text_.substr(pos_, 2) == "/*") {
        // Remembered so that the error names the line where the comment opens, not the last line
        // of the file.
        const std::size_t startLine = line_;
        pos_ += 2;
        while (!atEnd() && text_.substr(pos_, 2) != "*/") advance();
        if (atEnd()) {
          line_ = startLine;
          fail("comment is not closed");
        }
        pos_ += 2;
      } else {
        return;
      }
    }
  }

  // A quoted token may be empty; an unquoted one may not, which is how a missing key or value is
  // noticed.
  std::string token(const char* what) {
    if (peek() == '"') return quoted();
    std::string out;
    while (!atEnd() && isUnquotedChar(peek())) out += text_[pos_++];
    if (out.empty()) fail(std::string("expected ") + what);
    return out;
  }

  // Expects pos_ on the opening quote and leaves it after the closing one. Line breaks inside the
  // quotes are kept as part of the text.
  std::string quoted() {
    const std::size_t startLine = line_;
    ++pos_;
    std::string out;
    for (;;) {
      if (atEnd()) {
        line_ = startLine;
        fail("text is not closed by '\"'");
      }
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c != '\\') {
        out += c;
        advance();
        continue;
      }
      ++pos_;
      if (atEnd()) continue;  // reported as an unclosed text above
      // Takes over with pos_ on the character after the backslash and must leave it behind the
      // whole escape.
      escape(out);
    }
  }

  void escape(std::string& out) {
    const char c = text_[pos_];
    switch (c) {
      case 'n': out += '\n'; ++pos_; return;
      case 't': out += '\t'; ++pos_; return;
      case 'r': out += '\r'; ++pos_; return;
      case 'a': out += '\a'; ++pos_; return;
      case 'b': out += '\b'; ++pos_; return;
      case 'f': out += '\f'; ++pos_; return;
      case 'v': out += '\v'; ++pos_; return;
      case 'U':
      case 'u': {
        ++pos_;
        char32_t unit = hexDigits();
        // A character beyond U+FFFF is written as two escapes, so "\UD83D\UDE00" becomes the
        // single U+1F600. If the second is not a low half, the position goes back and the lone
        // high half is refused below.
        if (unit >= 0xD800 && unit <= 0xDBFF && text_.substr(pos_, 2) == "\\U") {
          const std::size_t save = pos_;
          pos_ += 2;
          const char32_t low = hexDigits();
          if (low >= 0xDC00 && low <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          } else {
            pos_ = save;
          }
        }
        if (isSurrogate(unit) || unit == 0) fail("\\U escape is not a character");
        appendUTF8(out, unit);
        return;
      }
      default:
        break;
    }
    // Takes up to three octal digits as a code point: "\101" is 65, "A", and "\351" is 233,
    // written as two UTF-8 bytes.
    if (c >= '0' && c <= '7') {
      unsigned value = 0;
      for (int digits = 0; digits < 3 && !atEnd() && peek() >= '0' && peek() <= '7'; ++digits) {
        value = value * 8 + static_cast<unsigned>(text_[pos_++] - '0');
      }
      if (value == 0) fail("octal escape is not a character");
      appendUTF8(out, value);
      return;
    }
    // \" \\ \' and any other escaped character stand for themselves.
    out += c;
    // Counts the line when the escaped character is itself a newline.
    advance();
  }

  // Accepts one to four digits and stops at the first other character, so "\U41" followed by a
  // quote is "A".
  char32_t hexDigits() {
    char32_t value = 0;
    int digits = 0;
    while (digits < 4 && !atEnd() && platform::hexDigitValue(peek()) >= 0) {
      value = value * 16 + static_cast<char32_t>(platform::hexDigitValue(text_[pos_++]));
      ++digits;
    }
    if (digits == 0) fail("\\U escape needs hexadecimal digits");
    return value;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

}  // namespace

StringsTableError::StringsTableError(Code code, std::size_t line, const std::string& message)
    : std::runtime_error(message), code_(code), line_(line) {}

StringsTable StringsTable::parse(std::string_view bytes) {
  // Must be a named local that outlives the parser, which holds only a view of it.
  const std::string text = decodeText(bytes);
  StringsTable table;
  table.entries_ = Parser(text).run();
  return table;
}

StringsTable StringsTable::load(const std::filesystem::path& file) {
  std::string bytes;
  try {
    bytes = platform::readResourceData(file, kMaxFileBytes);
  } catch (const platform::ResourceDataError& error) {
    // Translated so that callers of load() can handle read and parse failures as one error type,
    // told apart by code.
    throw StringsTableError(Code::unreadable, 0, error.what());
  }
  return parse(bytes);
}

// Gives a copy, so the result does not depend on the table's lifetime. An empty text is a found
// value; only an absent key gives none.
std::optional<std::string> StringsTable::value(std::string_view key) const {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

}  // namespace tamrin
