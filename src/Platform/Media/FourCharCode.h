#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A four-character code as the platform stores it: the first character in the most significant
// byte, so 'BGRA' is 0x42475241.
using FourCharCode = std::uint32_t;

// The platform's status codes: 0 is success.
using OSStatus = std::int32_t;
inline constexpr OSStatus noErr = 0;

constexpr FourCharCode makeFourCharCode(std::string_view text) {
  FourCharCode code = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto byte = i < text.size() ? static_cast<unsigned char>(text[i]) : static_cast<unsigned char>(' ');
    code = (code << 8) | byte;
  }
  return code;
}

inline std::string fourCharCodeString(FourCharCode code) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) text[static_cast<std::size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
  return text;
}

}  // namespace platform
