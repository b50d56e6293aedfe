/*
 * Makes, reads and writes UUIDs as 16 bytes in text order, with random bytes from
 * secureRandomBytes and digits decoded by hexDigitValue.
 */
#include "Platform/System/UUID.h"

#include "Platform/Crypto/Hex.h"
#include "Platform/Crypto/SecureRandom.h"

namespace platform {

namespace {

bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

UUID UUID::random() {
  UUID id;
  secureRandomBytes(id.bytes.data(), id.bytes.size());
  // Only the high bits are fixed, the rest stay random: 0xFF becomes 0x4F here and 0xBF in byte 8.
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);  // version 4
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return id;
}

std::optional<UUID> UUID::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  UUID id;
  std::size_t byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (isHyphenPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    // The length of 36 and the four hyphen stops leave 16 digit pairs, the last at 34, so neither
    // text[i + 1] nor bytes[byte++] runs past its end.
    const int high = hexDigitValue(text[i]);
    const int low = hexDigitValue(text[i + 1]);
    if (high < 0 || low < 0 || isHyphenPosition(i + 1)) return std::nullopt;
    id.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
    i += 2;
  }
  return id;
}

std::string UUID::uuidString() const {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0F]);
  }
  return text;
}

std::string makeUUIDString() { return UUID::random().uuidString(); }

}  // namespace platform
