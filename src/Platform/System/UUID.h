#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A random (version 4) UUID. Text form is upper case with hyphens, as the platform writes it:
// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
struct UUID {
  std::array<std::uint8_t, 16> bytes{};

  static UUID random();
  // Accepts either case; nullopt for anything that is not 8-4-4-4-12 hex digits.
  static std::optional<UUID> parse(std::string_view text);

  std::string uuidString() const;
  bool operator==(const UUID&) const = default;
  auto operator<=>(const UUID&) const = default;
};

// Shorthand for UUID::random().uuidString().
std::string makeUUIDString();

}  // namespace platform
