#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Media/AudioMix.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MutableComposition.h"
#include "Platform/Media/VideoComposition.h"

namespace platform {

inline constexpr const char* AVAssetExportPresetHighestQuality = "AVAssetExportPresetHighestQuality";
inline constexpr const char* AVAssetExportPresetHEVCHighestQuality = "AVAssetExportPresetHEVCHighestQuality";

// A video composition whose frames are the lowest-numbered video track's frame at each time,
// passed through `applier` (the frame as BGRA and its time; it returns the frame to show, or
// nullptr to fail the read). Size and frame duration come from the first video segment's source.
using VideoCompositionFilterApplier =
    std::function<std::shared_ptr<PixelBuffer>(const std::shared_ptr<PixelBuffer>& sourceImage, const CMTime& time)>;
std::shared_ptr<VideoComposition> makeVideoCompositionApplyingFilters(const MutableComposition& composition,
                                                                     VideoCompositionFilterApplier applier);

enum class AssetExportSessionStatus { unknown, waiting, exporting, completed, failed, cancelled };

// The simple preset paths: the composition's video (through its video composition, else the
// lowest-numbered video track as it is) and mixed audio into a movie. HighestQuality is H.264 at
// constant quality 18 with AAC; HEVCHighestQuality is 8-bit HEVC. The file is staged by the
// writer and appears only when the export completes.
class AssetExportSession : public std::enable_shared_from_this<AssetExportSession> {
 public:
  // nullptr for an unknown preset.
  static std::shared_ptr<AssetExportSession> make(std::shared_ptr<const MutableComposition> composition,
                                                  const std::string& presetName);
  ~AssetExportSession();

  std::filesystem::path outputURL;
  std::string outputFileType;
  std::shared_ptr<const VideoComposition> videoComposition;
  std::shared_ptr<const AudioMix> audioMix;
  CMTimeRange timeRange{kCMTimeZero, kCMTimePositiveInfinity};

  const std::string& presetName() const { return preset_; }
  std::vector<std::string> supportedFileTypes() const;
  // `completion` runs on the session's own thread once the status is final.
  void exportAsynchronously(std::function<void()> completion);
  void cancelExport();
  float progress() const { return progress_.load(); }
  AssetExportSessionStatus status() const;
  std::optional<MediaError> error() const;

 private:
  AssetExportSession(std::shared_ptr<const MutableComposition> composition, std::string preset)
      : composition_(std::move(composition)), preset_(std::move(preset)) {}
  void run();
  void finish(AssetExportSessionStatus status, std::optional<MediaError> error);

  std::shared_ptr<const MutableComposition> composition_;
  std::string preset_;
  mutable std::mutex mutex_;
  AssetExportSessionStatus status_ = AssetExportSessionStatus::unknown;
  std::optional<MediaError> error_;
  std::atomic<float> progress_{0};
  std::atomic<bool> cancelled_{false};
  std::thread thread_;
};

}  // namespace platform
