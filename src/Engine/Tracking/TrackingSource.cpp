/*
 * Finds a source's video track, checks its timing and attaches a BGRA output to a reader. Only the
 * track lookup raises tracking errors of its own; the other helpers report trouble as false or
 * nullptr and leave the choice of failure to their caller.
 */
#include "Engine/Tracking/TrackingSource.h"

#include "Engine/Tracking/TrackingAnalyzerError.h"
#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Json/SaturatingCast.h"
#include "Platform/Media/FormatDescription.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/PixelBuffer.h"

namespace tamrin::TrackingSource {

std::shared_ptr<platform::AssetTrack> firstVideoTrack(platform::Asset& asset, const platform::Log& log,
                                                      const std::string& fileName) {
  std::vector<std::shared_ptr<platform::AssetTrack>> tracks;
  // Logs and returns the error instead of throwing it, so each handler below still shows its own
  // throw.
  const auto failed = [&](const std::string& description) {
    log.error("loadTracks(.video) threw for {}: {}", fileName, description);
    return TrackingAnalyzerError(TrackingAnalyzerError::Case::trackLoadFailed);
  };
  try {
    tracks = asset.loadTracks(platform::kCMMediaType_Video);
  } catch (const TrackingAnalyzerError&) {
    // Must stay ahead of the std::exception handler, which is a base of this type and would turn
    // the error into trackLoadFailed.
    throw;
  } catch (const platform::CancellationError&) {
    throw;
  } catch (const platform::MediaError& e) {
    // Cancellation reported as a media error is converted, so callers see a single form of it and
    // nothing is logged as a load failure.
    if (e.kind() == platform::MediaError::Kind::cancelled) throw platform::CancellationError();
    throw failed(e.errorDescription());
  } catch (const std::exception& e) {
    throw failed(e.what());
  }
  if (tracks.empty()) throw TrackingAnalyzerError(TrackingAnalyzerError::Case::noVideoTrack);
  return tracks.front();
}

bool providesPreciseTiming(platform::Asset& asset) {
  try {
    return asset.loadProvidesPreciseDurationAndTiming();
  } catch (const platform::MediaError&) {
    return false;
  }
}

std::shared_ptr<platform::AssetReaderTrackOutput> addBGRAOutput(platform::AssetReader& reader,
                                                                const std::shared_ptr<platform::AssetTrack>& track,
                                                                const std::optional<platform::CGSize>& size) {
  platform::PixelBufferAttributes attributes;
  attributes.pixelFormatType = platform::kCVPixelFormatType_32BGRA;
  if (size) {
    // A plain cast of a double too large for the integer type would be undefined behaviour, hence
    // the saturating step first.
    attributes.width = static_cast<int>(platform::saturatingInt32(size->width));
    attributes.height = static_cast<int>(platform::saturatingInt32(size->height));
  }
  auto output = platform::AssetReaderTrackOutput::make(track, attributes);
  if (!output || !reader.canAddOutput(*output)) return nullptr;
  // Without the copy, a frame's memory may be shared with the reader, so whoever receives the
  // samples must not write to them.
  output->alwaysCopiesSampleData = false;
  reader.addOutput(output);
  return output;
}

std::string readerErrorText(const platform::AssetReader& reader) {
  const auto error = reader.error();
  return error ? error->errorDescription() : std::string("none");
}

std::string fileName(const std::filesystem::path& url) { return url.filename().string(); }

}  // namespace tamrin::TrackingSource
