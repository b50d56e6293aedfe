#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Engine/Analysis/StabilizationAnalyzerError.h"
#include "Engine/Analysis/StabilizationCorrection.h"
#include "Engine/Document/ClipStabilization.h"
#include "Engine/SourceAccess/SourceReaderLeasePool.h"
#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"

namespace tamrin {

// Measures how a clip's picture shakes: reads one source range of a file under the file's
// reader lease, registers each analysed frame (at most 30 a second, at most 480 px on the longer
// side) against the previous one, sorts the shifts into motion, outliers and scene cuts, and
// turns them into the stabilization the renderer applies. Runs in the calling task and blocks its
// thread while reading; a cancellation of the task always ends as platform::CancellationError.
namespace StabilizationAnalyzer {

inline constexpr double sceneCutFraction = 0.25;
inline constexpr double outlierFraction = 0.12;
inline constexpr double analysisFrameRateCap = 30;

using MakeAsset = std::function<std::shared_ptr<platform::Asset>(const std::filesystem::path&)>;
using Progress = std::function<void(double)>;
// Waits `nanoseconds` unless the token is cancelled first; throws platform::CancellationError when
// it is (also when it already was).
using Sleep = std::function<void(std::uint64_t nanoseconds, const platform::CancellationToken&)>;

// The asset of a URL, opened through the media layer's checked open, without options.
std::shared_ptr<platform::Asset> makeURLAsset(const std::filesystem::path& url);
// The real pause.
void sleepUnlessCancelled(std::uint64_t nanoseconds, const platform::CancellationToken& token);

// The full analysis. `progress` may be called from the analysing thread; `readerLeases` must
// outlive the call.
platform::Task<ClipStabilization> analyze(std::filesystem::path url, platform::CMTimeRange sourceRange, bool tripod,
                                          double sigmaSeconds, double downscaleMaxPixel, Progress progress,
                                          MakeAsset makeAsset, std::uint64_t retryDelayNanoseconds,
                                          SourceReaderLeasing& readerLeases, Sleep sleep = sleepUnlessCancelled);
// The same with the URL asset, a 300 ms retry pause and the shared lease pool.
platform::Task<ClipStabilization> analyze(std::filesystem::path url, platform::CMTimeRange sourceRange, bool tripod,
                                          double sigmaSeconds, double downscaleMaxPixel, Progress progress);

// Runs `attempt`; when it yields nothing, waits and runs it once more. The attempt's errors and a
// cancelled wait propagate.
template <class T>
std::optional<T> retryOnceIfNil(std::uint64_t delayNanoseconds, const std::function<std::optional<T>()>& attempt,
                                const Sleep& sleep, const platform::CancellationToken& token) {
  if (auto first = attempt()) return first;
  sleep(delayNanoseconds, token);
  return attempt();
}

bool readerStartFailureIsCancellation(bool taskIsCancelled, platform::AssetReaderStatus readerStatus);

// The steps of one analysis, each a pure rule.
// The size frames are analysed at: the stored size scaled to at most `downscaleMaxPixel` on the
// longer side, never enlarged; each side rounded and at least 1. Nothing when the size is unknown.
std::optional<platform::CGSize> analysisDimensions(const platform::CGSize& stored, double downscaleMaxPixel);
enum class ShiftKind { motion, outlier, sceneCut };
// A shift beyond 25 % of the smaller analysed side is a cut; beyond 12 %, an outlier.
ShiftKind classifyShift(double tx, double ty, const platform::CGSize& downDim);
// The smoothing width in analysed frames: the nominal rate (30 when unknown), capped at 30.
double smoothingWidthFrames(float nominalFrameRate, double sigmaSeconds);

}  // namespace StabilizationAnalyzer

// What the stabilization controller starts an analysis through.
class StabilizationAnalyzing {
 public:
  virtual ~StabilizationAnalyzing() = default;
  virtual platform::Task<ClipStabilization> analyze(std::filesystem::path url, platform::CMTimeRange sourceRange,
                                                    bool tripod, StabilizationAnalyzer::Progress progress) = 0;
};

// The standard analysis: 0.5 s smoothing, 480 px frames, the shared lease pool.
class DefaultStabilizationAnalyzer final : public StabilizationAnalyzing {
 public:
  platform::Task<ClipStabilization> analyze(std::filesystem::path url, platform::CMTimeRange sourceRange, bool tripod,
                                            StabilizationAnalyzer::Progress progress) override;
};

}  // namespace tamrin
