#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Engine/Vizi/TrendCutTemplate.h"

namespace tamrin {

// The one sentence a trend-cut card is announced with: name, category, rhythm, availability and
// what happens with the platform sound. Pure, Qt-free; without a locale identifier every part is
// in the current language. Dates are seconds since 2001-01-01 UTC.
namespace TrendCutGalleryA11y {

std::string label(const TrendCutTemplate& trendCut, double date,
                  std::optional<std::string_view> localeID = std::nullopt);

}  // namespace TrendCutGalleryA11y

}  // namespace tamrin
