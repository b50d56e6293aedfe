#pragma once

// What the media stack sees in a source: the ranges of its first video and first audio track,
// the stored size of its video frames, whether the video decodes here, and its orientation; and
// the check that a clip's source range lies inside its media. Stateless: every call opens a
// fresh asset and loads it, blocking, so callers run it off the main actor. No cache of its own;
// `cacheKey` names a file for callers that memoise bounds over one pass.

#include <exception>
#include <optional>
#include <string>

#include "Engine/Document/MediaReference.h"
#include "Engine/Document/VideoClip.h"
#include "Engine/Import/MediaImport.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Geometry/CGSize.h"

namespace platform {
class Asset;
}

namespace tamrin {

class MediaSourceProbeError : public std::exception {
 public:
  enum class Case { offline, unreadable, missingVideoTrack, missingAudioTrack, sourceOutOfBounds };

  MediaSourceProbeError(Case kind, std::string name, std::string reason = {});

  Case kind() const noexcept { return kind_; }
  const std::string& name() const noexcept { return name_; }
  const std::string& reason() const noexcept { return reason_; }  // unreadable: the platform's words

  // "Media is offline: <name>", "The requested source range is outside <name>" …
  std::string errorDescription() const;
  const char* what() const noexcept override { return whatText_.c_str(); }
  bool operator==(const MediaSourceProbeError& other) const noexcept {
    return kind_ == other.kind_ && name_ == other.name_ && reason_ == other.reason_;
  }

 private:
  Case kind_;
  std::string name_;
  std::string reason_;
  std::string whatText_;
};

namespace MediaSourceProbe {

struct Bounds {
  std::optional<platform::CMTimeRange> video;  // first video track; none without one
  std::optional<platform::CMTimeRange> audio;  // first audio track
  std::optional<platform::CGSize> naturalSize;  // stored size (transform not applied), both sides > 0
  bool operator==(const Bounds&) const = default;
};

struct ImportProbeResult {
  std::optional<platform::CMTime> duration;
  MediaImport::VideoDecodeSupport support = MediaImport::VideoDecodeSupport::inconclusive;
  std::optional<platform::CGAffineTransform> orientation;
  std::optional<platform::CGSize> naturalSize;
  std::optional<platform::CMTimeRange> videoRange;  // first video track's presented range
};

// The stretch of the file a clip of the whole file covers, since a clip's picture cannot reach
// outside its track: from zero, or from the first video track's start when the picture starts
// later (remuxed and screen recordings let the sound lead); to the asset's end, or to the track's
// end when the picture stops sooner (phones and converters let the sound run on). None without a
// duration.
std::optional<platform::CMTimeRange> clipRange(const ImportProbeResult& probe);
// The same stretch for measured bounds, the file lasting until its last track ends. None without
// a track.
std::optional<platform::CMTimeRange> clipRange(const Bounds& bounds);

// Throws MediaSourceProbeError: offline when the reference does not resolve, unreadable when the
// tracks cannot be loaded.
Bounds bounds(const MediaReference& reference);
// None when offline, unreadable, without video or with an empty size. Never throws.
std::optional<platform::CGSize> naturalSize(const MediaReference& reference);
// Duration, decode verdict, orientation and size of an opened asset. Never throws.
ImportProbeResult importProbe(platform::Asset& asset);

// The requested range must lie inside the track ranges the flags ask for (exactly, as rational
// times; equal ends pass, an empty range never does). Throws missingVideoTrack,
// missingAudioTrack or sourceOutOfBounds, each with `sourceName`.
void validate(const platform::CMTimeRange& requested, const Bounds& bounds, const std::string& sourceName,
              bool requiresVideo, bool requiresAudio, bool validatesOptionalAudio);
// bounds(clip.source), then the check of clip.sourceRange() named by the source's last path.
void validate(const VideoClip& clip, bool requiresVideo, bool requiresAudio, bool validatesOptionalAudio);

// The resolved file's normalised path, or the last known path when it does not resolve.
std::string cacheKey(const MediaReference& reference);

}  // namespace MediaSourceProbe

}  // namespace tamrin
