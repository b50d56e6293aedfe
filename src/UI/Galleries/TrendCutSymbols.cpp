/*
 * Maps a category's raw identifier to a symbol name by scanning a small fixed table, so "travel"
 * gives "airplane", while "Travel" matches no entry and falls through to the general symbol.
 */
#include "UI/Galleries/TrendCutSymbols.h"

#include <array>
#include <string_view>
#include <utility>

namespace tamrin::TrendCutSymbols {

std::string symbol(const TrendCutCategory& category) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> table{{
      {"trend", "flame"},
      {"travel", "airplane"},
      {"lifestyle", "sparkles"},
      {"sport", "figure.run"},
      {"food", "fork.knife"},
      {"fashion", "tshirt"},
  }};
  for (const auto& [raw, name] : table)
    if (category.rawValue == raw) return std::string(name);
  return "film.stack";
}

}  // namespace tamrin::TrendCutSymbols
