#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Media/AssetTrack.h"
#include "Platform/Media/MediaError.h"

namespace platform {

class MediaFile;

struct AssetOptions {
  // Scan files whose container has no index (MP3, ADTS) so duration and timing are exact.
  bool preferPreciseDurationAndTiming = false;
};

// A media file opened by path. Making one never fails; the loads do, with a MediaError, and a
// failed load is distinct from a load that finds no track. The first load reads the file; later
// loads return the same result or rethrow the same failure. Thread-safe.
class Asset : public std::enable_shared_from_this<Asset> {
 public:
  static std::shared_ptr<Asset> make(std::filesystem::path url, AssetOptions options = {});

  const std::filesystem::path& url() const { return url_; }
  const AssetOptions& options() const { return options_; }

  std::vector<std::shared_ptr<AssetTrack>> loadTracks();
  std::vector<std::shared_ptr<AssetTrack>> loadTracks(FourCharCode mediaType);
  std::shared_ptr<AssetTrack> loadTrack(std::int32_t trackID);  // nullptr when there is none
  // The end of the longest track, exact.
  CMTime loadDuration();
  bool loadProvidesPreciseDurationAndTiming();

  // For tests: every later load throws this error (nullopt restores normal loading).
  void injectLoadFailure(std::optional<MediaError> error);

  // Inside the media layer: the opened file, after a successful load.
  std::shared_ptr<MediaFile> file();

 private:
  Asset(std::filesystem::path url, AssetOptions options) : url_(std::move(url)), options_(options) {}
  void load();

  std::filesystem::path url_;
  AssetOptions options_;
  std::mutex mutex_;
  bool loaded_ = false;
  std::optional<MediaError> failure_;
  std::optional<MediaError> injected_;
  std::shared_ptr<MediaFile> file_;
  std::vector<std::shared_ptr<AssetTrack>> tracks_;
  CMTime duration_ = kCMTimeZero;
  bool precise_ = false;
};

}  // namespace platform
