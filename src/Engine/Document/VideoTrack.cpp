/*
 * Derives a track's length and audibility from its clips and flags, and converts the track to and
 * from JSON. Writing stores the kind as text through rawValue, and reading maps it back through
 * videoTrackKindFromRaw, so the two must agree on the strings. Flags missing from the JSON read as
 * false.
 */
#include "Engine/Document/VideoTrack.h"

#include "Engine/Document/DocumentFields.h"
#include "Engine/Document/DocumentList.h"
#include "Engine/Document/JsonFields.h"

namespace tamrin {

// A track without clips lasts zero.
platform::CMTime VideoTrack::duration() const {
  platform::CMTime latest = platform::kCMTimeZero;
  for (const auto& clip : clips) {
    const platform::CMTime end = platform::CMTimeRangeGetEnd(clip.timelineRange());
    if (platform::CMTimeCompare(end, latest) > 0) latest = end;
  }
  return latest;
}

bool VideoTrack::anySoloed(const std::vector<VideoTrack>& tracks) {
  for (const auto& t : tracks) {
    if (t.isSoloed) return true;
  }
  return false;
}

// The track's own mute is tested first. With one track soloed, the unsoloed ones fall silent; with
// none soloed, isMuted alone decides. The anySoloed argument lets one scan of the list serve all
// tracks.
bool VideoTrack::effectiveMute(const VideoTrack& track, bool anySoloed) {
  if (track.isMuted) return true;
  return anySoloed && !track.isSoloed;
}

std::string_view rawValue(VideoTrack::Kind kind) { return kind == VideoTrack::Kind::video ? "video" : "audio"; }

std::optional<VideoTrack::Kind> videoTrackKindFromRaw(std::string_view raw) {
  if (raw == "video") return VideoTrack::Kind::video;
  if (raw == "audio") return VideoTrack::Kind::audio;
  return std::nullopt;
}

nlohmann::json toJson(const VideoTrack& track) {
  return {{"id", track.id.uuidString()},
          {"kind", std::string(rawValue(track.kind))},
          {"clips", encodeList(track.clips)},
          {"isMuted", track.isMuted},
          {"isHidden", track.isHidden},
          {"isSoloed", track.isSoloed},
          {"isOverlay", track.isOverlay}};
}

VideoTrack videoTrackFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "VideoTrack");
  VideoTrack track;
  track.id = identifierOrRandom(json, "id");
  // An unknown kind falls back to video instead of failing the track.
  if (const auto raw = fields::string(json, "kind")) track.kind = videoTrackKindFromRaw(*raw).value_or(VideoTrack::Kind::video);
  track.clips = decodeListField(json, "clips", videoClipFromJson);
  track.isMuted = fields::booleanOr(json, "isMuted", false);
  track.isHidden = fields::booleanOr(json, "isHidden", false);
  track.isSoloed = fields::booleanOr(json, "isSoloed", false);
  track.isOverlay = fields::booleanOr(json, "isOverlay", false);
  return track;
}

}  // namespace tamrin
