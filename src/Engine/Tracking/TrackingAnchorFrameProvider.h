#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Engine/SourceAccess/SourceReaderLeasePool.h"
#include "Engine/Tracking/TrackingAnalyzerError.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Media/PixelBuffer.h"

namespace tamrin {

// A sample's presentation time and the time to the next sample in presentation order (absent
// when unknown).
struct SampleTiming {
  platform::CMTime pts;
  std::optional<platform::CMTime> duration;
  bool operator==(const SampleTiming& other) const {
    return pts == other.pts && duration.has_value() == other.duration.has_value() &&
           (!duration || *duration == *other.duration);
  }
};

// The anchor frame: a real encoded sample whose presentation time is `sourcePTS` exactly.
struct AnchorSample {
  platform::CMTime sourcePTS;
  std::shared_ptr<const platform::PixelBuffer> image;  // BGRA, stored orientation (rotation not applied)
  std::int64_t rawWidth = 0;
  std::int64_t rawHeight = 0;
};

// Decodes the frame of a clip's source on which the user frames the object a pinned title
// follows: the sample whose interval holds the requested time, inside the clip's source range,
// and never a neighbour when that exact sample cannot be decoded. The file is read only while
// its lease is held. Failures are TrackingAnalyzerError (noVideoTrack, trackLoadFailed,
// readerInitFailed, readFailed, anchorDecodeFailed); a cancelled task ends with
// platform::CancellationError. The work runs on the shared worker pool.
struct TrackingAnchorFrameProvider {
  // An invalid duration of `sourceRange` leaves its end open.
  static platform::Task<AnchorSample> anchorSample(std::filesystem::path url, platform::CMTimeRange sourceRange,
                                                   platform::CMTime requestedSourcePTS,
                                                   SourceReaderLeasing& readerLeases);
  static platform::Task<AnchorSample> anchorSample(std::filesystem::path url, platform::CMTimeRange sourceRange,
                                                   platform::CMTime requestedSourcePTS);

  // The time of the sample whose interval holds `requested`, else the latest at or before it,
  // else the earliest; an invalid or indefinite request takes the first timing as given.
  static std::optional<platform::CMTime> selectAnchorPTS(const std::vector<SampleTiming>& samples,
                                                         const platform::CMTime& requested);
  // The visited times inside the range, each with the gap to the next visited time when that is
  // later.
  static std::vector<SampleTiming> presentationTimings(const std::vector<platform::CMTime>& visitedPTS,
                                                       const platform::CMTimeRange& range);
  // Throws anchorDecodeFailed unless `providesPreciseTiming`.
  static void validatePreciseTiming(bool providesPreciseTiming);
};

}  // namespace tamrin
