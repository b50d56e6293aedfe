#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReaderOutput.h"
#include "Platform/Media/MediaError.h"

namespace platform {

class MutableComposition;

enum class AssetReaderStatus { unknown, reading, completed, failed, cancelled };

// Reads samples from an asset through its outputs. Several readers may read one asset at once.
// status and error may be read, and cancelReading called, from any thread; a cancel stops a
// copyNextSampleBuffer that is decoding on another thread at its next packet.
class AssetReader : public std::enable_shared_from_this<AssetReader> {
 public:
  // Throws MediaError when the asset's tracks do not load.
  static std::shared_ptr<AssetReader> make(std::shared_ptr<Asset> asset);
  // A reader of a composition, for the composition outputs; throws MediaError for nullptr.
  static std::shared_ptr<AssetReader> make(std::shared_ptr<const MutableComposition> composition);

  const std::shared_ptr<Asset>& asset() const { return asset_; }
  // Set for a reader of a composition (asset() is then nullptr).
  const std::shared_ptr<const MutableComposition>& composition() const { return composition_; }
  // Default: everything. Set before startReading; later changes are ignored.
  CMTimeRange timeRange() const;
  void setTimeRange(const CMTimeRange& range);

  bool canAddOutput(const AssetReaderOutput& output) const;
  // Throws MediaError (invalidArgument) when canAddOutput is false.
  void addOutput(std::shared_ptr<AssetReaderOutput> output);
  const std::vector<std::shared_ptr<AssetReaderOutput>>& outputs() const { return outputs_; }

  bool startReading();
  void cancelReading();
  AssetReaderStatus status() const;
  std::optional<MediaError> error() const;

  // For outputs.
  const std::atomic<bool>& cancelFlag() const { return cancelled_; }
  void outputFailed(const MediaError& error);
  void outputFinished(const AssetReaderOutput& output);

 private:
  explicit AssetReader(std::shared_ptr<Asset> asset) : asset_(std::move(asset)) {}
  std::shared_ptr<Asset> asset_;
  std::shared_ptr<const MutableComposition> composition_;
  mutable std::mutex mutex_;
  CMTimeRange timeRange_{kCMTimeZero, kCMTimePositiveInfinity};
  std::vector<std::shared_ptr<AssetReaderOutput>> outputs_;
  std::vector<const AssetReaderOutput*> finished_;
  AssetReaderStatus status_ = AssetReaderStatus::unknown;
  std::optional<MediaError> error_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace platform
