/*
 * Turns bytes into lower-case hex and hex of either case back into bytes. A bad character anywhere
 * fails the whole decoding, so the bytes read before it are not returned.
 */
#include "Platform/Crypto/Hex.h"

namespace platform {

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hexEncode(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const auto byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> hexDecode(std::string_view text) {
  // Empty text passes this test and decodes to an empty vector, which callers can tell apart from
  // nullopt.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexDigitValue(text[i]);
    const int low = hexDigitValue(text[i + 1]);
    // Both digits must be checked before they are combined, because -1 would otherwise blend into
    // the byte. For "2f" the result is 2 * 16 + 15 = 47.
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

}  // namespace platform
