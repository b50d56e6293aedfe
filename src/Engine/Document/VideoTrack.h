#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Document/SharedValueList.h"
#include "Engine/Document/VideoClip.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// One lane of the timeline with its clips and the user's four flags. The first non-overlay video
// track is the base lane; overlay tracks are composited above it.
struct VideoTrack {
  enum class Kind { video, audio };

  platform::UUID id;
  Kind kind = Kind::video;
  // Copies share unchanged clips (see SharedValueList).
  SharedValueList<VideoClip> clips;
  bool isMuted = false;
  bool isHidden = false;
  bool isSoloed = false;
  bool isOverlay = false;

  // The latest clip end; clips need not be sorted.
  platform::CMTime duration() const;

  static bool anySoloed(const std::vector<VideoTrack>& tracks);
  // A muted track stays silent even when soloed; otherwise soloing elsewhere silences it.
  static bool effectiveMute(const VideoTrack& track, bool anySoloed);

  bool operator==(const VideoTrack&) const = default;
};

std::string_view rawValue(VideoTrack::Kind kind);
std::optional<VideoTrack::Kind> videoTrackKindFromRaw(std::string_view raw);

nlohmann::json toJson(const VideoTrack& track);
// Lenient except for the clips: one clip its reader refuses fails the track.
VideoTrack videoTrackFromJson(const nlohmann::json& json);

}  // namespace tamrin
