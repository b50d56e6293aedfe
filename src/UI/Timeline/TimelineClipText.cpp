/*
 * Composes the painted name and the spoken texts of a clip from its document fields and the
 * localized formats. clipLabel combines clipName with a lane label handed in by the caller, which
 * the two lane functions can supply; nothing here keeps state.
 */
#include "UI/Timeline/TimelineClipText.h"

#include <filesystem>

#include "Localization/L10n.h"
#include "UI/TimelineA11y.h"
#include "UI/Timeline/TimelineKeyframeMarks.h"

namespace tamrin::TimelineClipText {

// With neither a display name nor a path the result is an empty string, which clipLabel inserts
// unchanged.
std::string clipName(const VideoClip& clip) {
  if (clip.source.displayName && !clip.source.displayName->empty()) return *clip.source.displayName;
  if (clip.source.lastKnownPath.empty()) return {};
  return std::filesystem::path(clip.source.lastKnownPath).filename().string();
}

std::string videoLaneLabel(bool isBase, std::int64_t laneNumber) {
  if (isBase) return L10n::tr("Video", {}, "Base video lane");
  return L10n::trf("Video %lld", std::nullopt, {laneNumber}, "Video lane");
}

// The index is 0-based and the shown number 1-based, so index 1 reads "Audio 2". A negative index
// reads as the base lane.
std::string audioLaneLabel(std::int64_t laneIndex) {
  if (laneIndex <= 0) return L10n::tr("Audio", {}, "Base audio lane");
  return L10n::trf("Audio %lld", std::nullopt, {laneIndex + 1}, "Audio lane");
}

std::string clipLabel(const VideoClip& clip, const std::string& laneLabel, bool isVideo) {
  return L10n::trf("%@, clip, %@ lane", std::nullopt, {clipName(clip), laneLabel},
                   isVideo ? "VoiceOver video clip label" : "VoiceOver audio clip label");
}

std::string clipValue(const VideoClip& clip, bool isPrimary) {
  const auto start = clip.timelineStart.cmTime();
  // The end is added up as CMTime before the conversion: a start of 2 s and a duration of 3 s are
  // passed as 2 and 5.
  return TimelineA11y::clipValue(platform::CMTimeGetSeconds(start),
                                 platform::CMTimeGetSeconds(start + clip.duration.cmTime()),
                                 isPrimary,
                                 TimelineKeyframeMarks::speedRampVisiblePointCount(clip));
}

}  // namespace tamrin::TimelineClipText
