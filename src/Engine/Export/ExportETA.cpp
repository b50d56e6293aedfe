/*
 * Estimates the time left in a running export and words it for display: label() takes its number
 * from remainingSeconds(), which estimable() gates, and passes it to format().
 */
#include "Engine/Export/ExportETA.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Localization/L10n.h"
#include "Platform/Json/SaturatingCast.h"

namespace tamrin::ExportETA {

namespace {
// The bounds are exclusive, so exactly 0.02 is still refused, as is a NaN or infinity in either
// argument.
bool estimable(double progress, double elapsed) {
  return std::isfinite(progress) && progress > 0.02 && progress < 1 && std::isfinite(elapsed) && elapsed > 0;
}
}  // namespace

std::optional<double> remainingSeconds(double progress, double elapsed) {
  if (!estimable(progress, elapsed)) return std::nullopt;
  // At progress 0.25 after 10 s the whole export comes to 40 s, which leaves 30 s.
  const double remaining = elapsed / progress - elapsed;
  return std::isnan(remaining) || remaining < 0 ? 0.0 : remaining;
}

std::optional<std::string> label(double progress, double elapsed) {
  const auto remaining = remainingSeconds(progress, elapsed);
  if (!remaining) return std::nullopt;
  return L10n::trf("~%@ left", std::nullopt, {format(*remaining)}, "Export ETA label");
}

std::string format(double seconds) {
  // Rounding comes before the choice of form, so 59.6 becomes 60 and shows as "1:00", not "60s".
  const std::int64_t s = platform::saturatingCast<std::int64_t>(std::round(seconds < 0 ? 0 : seconds));
  if (s > 59) {
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    return text;
  }
  return L10n::trf("%llds", std::nullopt, {s}, "Export ETA duration");
}

}  // namespace tamrin::ExportETA
