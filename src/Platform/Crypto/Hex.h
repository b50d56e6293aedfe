#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The value of one hex digit of either case, or -1.
int hexDigitValue(char c);

// Lower-case hex, two digits per byte.
std::string hexEncode(std::span<const std::uint8_t> bytes);
// Accepts either case; nullopt for an odd length or any non-hex character.
std::optional<std::vector<std::uint8_t>> hexDecode(std::string_view text);

}  // namespace platform
