#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace tamrin {

// One row of a stored enumeration: the case, its raw string in the document and its English
// display name (the localisation key).
template <class Enum>
struct RawValueEntry {
  Enum value;
  std::string_view raw;
  const char* english;
};

// Tables are listed in declaration order, so the case's index finds its row.
template <class Enum, std::size_t N>
constexpr const RawValueEntry<Enum>& rawEntry(const std::array<RawValueEntry<Enum>, N>& table, Enum value) {
  return table[static_cast<std::size_t>(value)];
}

// Exact and case-sensitive, as the document stores them.
template <class Enum, std::size_t N>
constexpr std::optional<Enum> caseFromRaw(const std::array<RawValueEntry<Enum>, N>& table,
                                          std::string_view raw) {
  for (const auto& row : table) {
    if (row.raw == raw) return row.value;
  }
  return std::nullopt;
}

template <class Enum, std::size_t N>
constexpr std::array<Enum, N> allCasesOf(const std::array<RawValueEntry<Enum>, N>& table) {
  std::array<Enum, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = table[i].value;
  return out;
}

}  // namespace tamrin
