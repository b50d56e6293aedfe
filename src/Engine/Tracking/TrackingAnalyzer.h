#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "Engine/Document/TrackedPath.h"
#include "Engine/Document/TrackingFingerprint.h"
#include "Engine/SourceAccess/SourceReaderLeasePool.h"
#include "Engine/Tracking/TrackingAnalyzerError.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Media/Asset.h"

namespace tamrin {

// What one tracking run measured. The caller records the analyzer version and the source's
// identity beside it.
struct TrackedAnalysis {
  TrackedPath path;  // from the anchor on, over the whole source range passed in
  std::int64_t rawWidth = 0;   // the decoded frame in stored orientation (rotation not applied)
  std::int64_t rawHeight = 0;
  std::int64_t analyzedFrameCount = 0;   // frames that passed the frame-rate cap, the anchor included
  std::int64_t visionRequestCount = 0;   // successful performances of the tracker
  std::int64_t acceptedObservationCount = 0;  // accepted observations plus the seed
  bool operator==(const TrackedAnalysis&) const = default;
};

// Follows the object framed on a clip's anchor frame forward through the rest of the clip's
// source range, at most 30 analysed frames per second of source, on frames scaled to at most
// `downscaleMaxPixel` on their longer side, and stops at the first loss (losing the object is a
// result, not a failure). The file is read only while the lease on it is held. Failures are
// TrackingAnalyzerError, errors of the lease provider pass through, and a cancelled task ends
// with platform::CancellationError whatever it was doing. The work runs on the shared worker
// pool, never on the calling actor.
struct TrackingAnalyzer {
  static constexpr std::int64_t analyzerVersion = 1;
  static constexpr double analysisFrameRateCap = 30;
  static constexpr double defaultDownscaleMaxPixel = 480;
  static constexpr double minimumROISidePixels = 8;
  static constexpr double rdpTolerancePixels = 0.1;

  // Called with 0…1 from the analysing thread.
  using Progress = std::function<void(double)>;
  using MakeAsset = std::function<std::shared_ptr<platform::Asset>(const std::filesystem::path&)>;

  static platform::Task<TrackedAnalysis> analyze(std::filesystem::path url, platform::CMTimeRange sourceRange,
                                                 platform::CMTime anchorFramePTS, NormalizedSourceRect roi,
                                                 double downscaleMaxPixel, Progress progress, MakeAsset makeAsset,
                                                 SourceReaderLeasing& readerLeases);
  // At the default downscale, on an asset with precise timing, under the shared lease pool.
  static platform::Task<TrackedAnalysis> analyze(std::filesystem::path url, platform::CMTimeRange sourceRange,
                                                 platform::CMTime anchorFramePTS, NormalizedSourceRect roi,
                                                 Progress progress = {});

  // Throws readerInitFailed unless `providesPreciseTiming`.
  static void validatePreciseTiming(bool providesPreciseTiming);
  // The asset the short form opens: precise duration and timing asked for.
  static std::shared_ptr<platform::Asset> makePreciseAsset(const std::filesystem::path& url);
};

}  // namespace tamrin
