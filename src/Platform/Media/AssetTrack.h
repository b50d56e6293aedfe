#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/Media/FormatDescription.h"

namespace platform {

class Asset;
class MediaFile;
class SampleCursor;

// One track of a loaded asset. Everything is read when the asset loads its tracks, so these
// are plain getters, safe from any thread.
class AssetTrack {
 public:
  struct Properties {
    std::int32_t trackID = 0;
    FourCharCode mediaType = 0;
    CMTimeRange timeRange{};          // presented range: priming hidden, an empty first edit gives a positive start
    std::int32_t naturalTimeScale = 0;
    CGSize naturalSize;               // stored size, transform not applied
    CGAffineTransform preferredTransform;
    float nominalFrameRate = 0;       // average frames per second
    CMTime minFrameDuration{};        // the shortest frame interval in the index; invalid when unknown
    float estimatedDataRate = 0;      // bit/s
    std::optional<int> bitDepth;      // from the codec configuration or parameter sets
    std::optional<std::string> chromaSubsampling;
    std::vector<std::shared_ptr<const FormatDescription>> formatDescriptions;
    bool isDecodable = false;
    bool canProvideSampleCursors = false;
    std::int64_t sampleCount = 0;     // index entries; 0 when the container has no index
  };

  AssetTrack(std::weak_ptr<Asset> asset, std::shared_ptr<MediaFile> file, int streamIndex, Properties properties)
      : asset_(std::move(asset)), file_(std::move(file)), streamIndex_(streamIndex), properties_(std::move(properties)) {}

  // nullptr once the asset is gone; the track itself stays usable.
  std::shared_ptr<Asset> asset() const { return asset_.lock(); }
  std::int32_t trackID() const { return properties_.trackID; }
  FourCharCode mediaType() const { return properties_.mediaType; }
  const CMTimeRange& timeRange() const { return properties_.timeRange; }
  std::int32_t naturalTimeScale() const { return properties_.naturalTimeScale; }
  const CGSize& naturalSize() const { return properties_.naturalSize; }
  const CGAffineTransform& preferredTransform() const { return properties_.preferredTransform; }
  float nominalFrameRate() const { return properties_.nominalFrameRate; }
  const CMTime& minFrameDuration() const { return properties_.minFrameDuration; }
  float estimatedDataRate() const { return properties_.estimatedDataRate; }
  const std::optional<int>& bitDepth() const { return properties_.bitDepth; }
  const std::optional<std::string>& chromaSubsampling() const { return properties_.chromaSubsampling; }
  const std::vector<std::shared_ptr<const FormatDescription>>& formatDescriptions() const {
    return properties_.formatDescriptions;
  }
  bool isDecodable() const { return properties_.isDecodable; }
  bool canProvideSampleCursors() const { return properties_.canProvideSampleCursors; }
  std::int64_t sampleCount() const { return properties_.sampleCount; }

  // The sample at or before the presentation time (clamped to the first and last sample);
  // nullptr when the track cannot provide cursors. Throws MediaError when the file cannot be read.
  std::unique_ptr<SampleCursor> makeSampleCursor(const CMTime& presentationTime) const;
  std::unique_ptr<SampleCursor> makeSampleCursorAtFirstSampleInDecodeOrder() const;

  // Inside the media layer: the FFmpeg stream index.
  int streamIndex() const { return streamIndex_; }

 private:
  std::weak_ptr<Asset> asset_;
  std::shared_ptr<MediaFile> file_;
  int streamIndex_;
  Properties properties_;
};

}  // namespace platform
