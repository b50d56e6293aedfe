#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks): the document's byte form.
std::string base64Encode(std::span<const std::uint8_t> bytes);
// Strict: nullopt for characters outside the alphabet, white space, a length that is not a
// multiple of four, misplaced padding or non-zero bits in the padding.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace platform
