/*
 * Walks a JSON text once, front to back, and reports its values to a listener without building a
 * tree. The run loop is a small state machine: `expect` says what may come next, and a stack of
 * open containers tells whether a comma leads to a value or a key. Strings are measured rather
 * than copied, giving both their length once read and the length the writer would need. A refusal
 * by the listener and a fault in the text end the scan alike, with no error reported.
 */
#include "Platform/Json/JSONScan.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Crypto/Hex.h"
#include "Platform/Json/JSONReader.h"
#include "Platform/Json/JSONWriter.h"

namespace platform {
namespace {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The bytes of UTF-8 that hold `codePoint`.
constexpr std::size_t utf8Length(char32_t codePoint) {
  // For example, U+20AC takes 3 bytes and U+1F600 takes 4.
  return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

class Scan {
 public:
  Scan(std::string_view text, JSONTextEvents& events) : text_(text), events_(events) {}

  void run() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
    Expect expect = Expect::value;
    // Text that runs out inside a container ends the loop here, so a listener can see an open
    // without its matching close.
    while (skipSpace()) {
      const char c = text_[at_];
      switch (expect) {
        case Expect::valueOrEnd:
          if (c == ']') {
            if (!close(expect)) return;
            break;
          }
          [[fallthrough]];
        case Expect::value:
          if (!value(expect)) return;
          break;
        case Expect::keyOrEnd:
          if (c == '}') {
            if (!close(expect)) return;
            break;
          }
          [[fallthrough]];
        case Expect::key:
          if (c != '"' || !key()) return;
          expect = Expect::colon;
          break;
        case Expect::colon:
          if (c != ':') return;
          ++at_;
          expect = Expect::value;
          break;
        case Expect::commaOrEnd:
          if (c == ',') {
            ++at_;
            // After a comma the container may not end, so "[1,]" stops at the bracket. open_ is
            // not empty in this state, because after() gives it only while a container is open.
            expect = open_.back() ? Expect::value : Expect::key;
          } else if (c == (open_.back() ? ']' : '}')) {
            if (!close(expect)) return;
          } else {
            return;
          }
          break;
        case Expect::nothing: return;
      }
    }
  }

 private:
  enum class Expect { value, valueOrEnd, key, keyOrEnd, colon, commaOrEnd, nothing };

  bool skipSpace() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return true;
      ++at_;
    }
    return false;
  }

  // What follows a value: its container's next separator, or nothing after the outermost.
  Expect after() const { return open_.empty() ? Expect::nothing : Expect::commaOrEnd; }

  bool value(Expect& expect) {
    const char c = text_[at_];
    if (c == '{' || c == '[') {
      const bool isArray = c == '[';
      // The depth is tested before the listener hears of the container, so the first one past the
      // limit is not reported. The stack grows only once the listener has accepted it.
      if (open_.size() >= kJSONMaximumDepth || !events_.open(isArray)) return false;
      open_.push_back(isArray);
      ++at_;
      expect = isArray ? Expect::valueOrEnd : Expect::keyOrEnd;
      return true;
    }
    std::size_t bytes = 0;
    if (c == '"') {
      std::size_t length = 0;
      if (!string(length, bytes) || !events_.string(length, bytes)) return false;
    } else {
      bytes = c == '-' || isDigit(c) ? number() : literal();
      // Zero bytes means no token was recognised. at_ moves only after the listener accepts,
      // whereas string() has already moved it past the closing quote.
      if (bytes == 0 || !events_.scalar(bytes)) return false;
      at_ += bytes;
    }
    expect = after();
    return true;
  }

  bool close(Expect& expect) {
    ++at_;
    // Popped before after() is asked, so the next state belongs to the enclosing container: the
    // inner bracket of "[[1]]" leads to commaOrEnd, the outer one to nothing.
    open_.pop_back();
    if (!events_.close()) return false;
    expect = after();
    return true;
  }

  bool key() {
    const std::size_t start = at_;
    std::size_t length = 0, bytes = 0;
    bool escaped = false;
    if (!string(length, bytes, &escaped)) return false;
    // Without escapes the read length equals the raw length, so the name can be a view straight
    // into the text.
    if (!escaped) return events_.key(text_.substr(start + 1, length), bytes);
    // A key with escapes, which the writer never gives, is read by the reader itself.
    std::string name;
    try {
      // The slice runs from the opening quote to just past the closing one, a complete JSON text
      // in itself. The name passed on below lives only until this method returns, so a listener
      // that keeps it must copy it.
      name = nlohmann::json::parse(text_.substr(start, at_ - start)).get<std::string>();
    } catch (const nlohmann::json::exception&) {
      return false;
    }
    return events_.key(name, bytes);
  }

  // The bytes of a number's text from here: the grammar's -int[.frac][e[+-]exp], or 0.
  std::size_t number() const {
    std::size_t i = at_;
    const auto digits = [&] {
      const std::size_t from = i;
      while (i < text_.size() && isDigit(text_[i])) ++i;
      return i > from;
    };
    if (text_[i] == '-') ++i;
    // A leading zero stands alone: "01" is measured as 1 byte, and the second digit then ends the
    // scan as an unexpected byte. "-12.5e3" gives 7.
    if (i < text_.size() && text_[i] == '0') {
      ++i;
    } else if (!digits()) {
      return 0;
    }
    if (i < text_.size() && text_[i] == '.') {
      ++i;
      if (!digits()) return 0;
    }
    if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
      ++i;
      if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
      if (!digits()) return 0;
    }
    return i - at_;
  }

  std::size_t literal() const {
    for (const std::string_view word : {"true", "false", "null"}) {
      // Only the prefix is compared; in "nullx" the word is reported and the x stops the scan in
      // the next state.
      if (text_.substr(at_, word.size()) == word) return word.size();
    }
    return 0;
  }

  // The string from its opening quote here: its length once read and the bytes the writer spells
  // it with, and on past its closing quote.
  bool string(std::size_t& length, std::size_t& bytes, bool* escaped = nullptr) {
    std::size_t i = at_ + 1;
    // Starts with the two quotes. `length` is only added to, so callers pass it in as zero.
    bytes = 2;
    while (i < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[i]);
      if (c == '"') {
        at_ = i + 1;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        // Counts bytes, not characters: an unescaped two-byte é adds 2. The UTF-8 itself is not
        // validated here.
        ++length;
        bytes += jsonStringByteLength(c, true);
        ++i;
        continue;
      }
      if (escaped) *escaped = true;
      if (i + 1 >= text_.size()) return false;
      const char e = text_[i + 1];
      if (e == 'u') {
        char32_t codePoint = 0;
        if (!codeUnit(i + 2, codePoint)) return false;
        i += 6;
        // A low surrogate with no high one before it names no character; a high one must be
        // followed directly by an escaped low one.
        if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) return false;
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
          char32_t low = 0;
          if (text_.substr(i, 2) != "\\u" || !codeUnit(i + 2, low) || low < 0xDC00 || low > 0xDFFF) return false;
          i += 6;
          codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
        }
        const std::size_t units = utf8Length(codePoint);
        length += units;
        // An ASCII character may need escaping again when written, so it is measured as the
        // writer's; others count as their UTF-8 bytes.
        bytes += codePoint < 0x80 ? jsonStringByteLength(static_cast<unsigned char>(codePoint), true) : units;
        continue;
      }
      const char read = unescaped(e);
      if (read == 0) return false;
      ++length;
      bytes += jsonStringByteLength(static_cast<unsigned char>(read), true);
      i += 2;
    }
    return false;
  }

  bool codeUnit(std::size_t from, char32_t& codePoint) const {
    // Checked first, so a text cut off inside the four hex digits is refused instead of read past
    // its end.
    if (from + 4 > text_.size()) return false;
    codePoint = 0;
    for (std::size_t k = from; k < from + 4; ++k) {
      const int digit = hexDigitValue(text_[k]);
      if (digit < 0) return false;
      codePoint = codePoint * 16 + static_cast<char32_t>(digit);
    }
    return true;
  }

  // The byte a two-character escape stands for, or 0.
  static char unescaped(char e) {
    switch (e) {
      case '"': return '"';
      case '\\': return '\\';
      case '/': return '/';
      case 'b': return '\b';
      case 'f': return '\f';
      case 'n': return '\n';
      case 'r': return '\r';
      case 't': return '\t';
      default: return 0;
    }
  }

  std::string_view text_;
  JSONTextEvents& events_;
  std::size_t at_ = 0;
  std::vector<bool> open_;  // is each open container a list
};

}  // namespace

void scanJSONText(std::string_view text, JSONTextEvents& events) { Scan(text, events).run(); }

}  // namespace platform
