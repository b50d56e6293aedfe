#include "Engine/Export/ExportRangeClamp.h"

#include "Engine/Timeline/TimeMath.h"

namespace tamrin::ExportRangeClamp {

namespace {
bool usable(const platform::CMTimeRange& range) {
  return platform::CMTimeRangeIsValid(range) && !platform::CMTimeRangeIsEmpty(range);
}
}  // namespace

std::optional<platform::CMTimeRange> readerTimeRange(const std::optional<platform::CMTimeRange>& requested,
                                                     const platform::CMTime& presentationEnd,
                                                     bool trimToPresentationEnd) {
  const auto span = platform::CMTimeRangeMake(platform::kCMTimeZero, presentationEnd);
  if (requested && usable(*requested)) {
    const auto overlap = TimeMath::intersection(*requested, span);
    if (usable(overlap)) return overlap;
  }
  if (trimToPresentationEnd) return span;
  return std::nullopt;
}

}  // namespace tamrin::ExportRangeClamp
