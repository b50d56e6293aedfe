/*
 * Measures the footage's frame rate without holding up the main actor. A call to measure hands the
 * source to the reader, which by default moves to a worker, opens the media and snaps the rate,
 * then measure returns to the main actor to publish. The published value pairs the rate with its
 * source, so freshRate can reject a rate that belongs to footage since replaced.
 */
#include "UI/EditorView/FootageFrameRateProbe.h"

#include <cmath>

#include "Engine/Timeline/TrackOps.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/FormatDescription.h"

namespace tamrin {

std::optional<MediaReference> FootageFrameRateProbe::firstVideoSource(const VideoProject& project) {
  const auto clip = TrackOps::firstVideoClip(project);
  if (!clip) return std::nullopt;
  return clip->source;
}

std::optional<FrameRate> FootageFrameRateProbe::snapped(double measuredRate) {
  // Both bounds are inclusive: 1 and 1000 pass, while 0.5 gives no rate.
  if (std::isnan(measuredRate) || !supportedRateWindow.contains(measuredRate)) return std::nullopt;
  const auto rate = VideoProject::frameRate(measuredRate);
  return FrameRate(rate.fps, rate.ntsc);
}

platform::Task<std::optional<FrameRate>> FootageFrameRateProbe::readRate(MediaReference source) {
  co_await platform::resumeOn(platform::WorkerPool::shared());
  const auto url = source.resolve();
  if (!url) co_return std::nullopt;
  try {
    const auto tracks = platform::Asset::make(*url)->loadTracks(platform::kCMMediaType_Video);
    if (tracks.empty()) co_return std::nullopt;
    co_return snapped(tracks.front()->nominalFrameRate());
  } catch (const platform::CancellationError&) {
    // Cancellation has to leave as an exception, since the handler below would turn it into an
    // empty rate, which measure takes for a failed read.
    throw;
  } catch (...) {
    co_return std::nullopt;
  }
}

std::optional<FrameRate> FootageFrameRateProbe::taggedRate(const std::optional<Measurement>& measurement,
                                                           const std::optional<MediaReference>& source) {
  if (!measurement || !source || !(measurement->source == *source)) return std::nullopt;
  return measurement->rate;
}

std::optional<FrameRate> FootageFrameRateProbe::freshRate(const VideoProject& project,
                                                          const std::optional<Measurement>& measurement) {
  return taggedRate(measurement, firstVideoSource(project));
}

platform::Task<void> FootageFrameRateProbe::measure(std::optional<MediaReference> source) {
  const auto self = shared_from_this();  // the read may outlast the pill's own reference
  if (!source) {
    publish(measurement, std::nullopt);
    co_return;
  }
  // Compares the source alone, so an empty rate also counts as measured. Two overlapping calls for
  // one source both read, because nothing is stored until the end.
  if (measurement.value() && measurement.value()->source == *source) co_return;
  auto rate = co_await read_(*source);
  // The hop checks the task's token: a source that changed meanwhile publishes nothing.
  co_await platform::resumeOn(platform::MainActor::shared());
  publish(measurement, Measurement{std::move(*source), rate});
}

}  // namespace tamrin
