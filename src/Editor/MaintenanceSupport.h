#pragma once

// Small helpers the editor's media maintenance jobs (relinking, consolidating, the collector's
// scheduling) share.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Localization/L10n.h"

namespace tamrin::maintenance {

// Runs its action when the job's frame ends, whichever way; a job that finds the editor state
// gone clears the action first.
struct AtExit {
  std::function<void()> action;
  ~AtExit() {
    if (action) action();
  }
};

// The localised format for the locale, or for the current one without it.
inline std::string format(std::string_view key, const std::optional<std::string>& localeID,
                          const std::vector<FormatArg>& values, std::string_view comment) {
  if (localeID) return L10n::trf(key, std::string_view(*localeID), values, comment);
  return L10n::trf(key, std::nullopt, values, comment);
}

}  // namespace tamrin::maintenance
