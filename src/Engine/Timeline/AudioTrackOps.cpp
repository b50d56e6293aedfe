/*
 * Finds or adds audio tracks, and splits a video clip's sound off into an audio clip of its own.
 * detachAudio validates the clip, builds its audio twin, then chooses a track, mutes the picture
 * and places the twin, all on a working copy. The input project is not changed, so a refusal at
 * any stage can hand it back as it was.
 */
#include "Engine/Timeline/AudioTrackOps.h"

#include <cstddef>

#include "Engine/Timeline/TimeMath.h"
#include "Engine/Timeline/TimelineEditing.h"
#include "Engine/Timeline/TimelineOps.h"

namespace tamrin::AudioTrackOps {

using namespace TimelineEditing;

std::optional<int> audioTrackIndex(const VideoProject& project) {
  for (std::size_t i = 0; i < project.tracks.size(); ++i) {
    if (project.tracks[i].kind == VideoTrack::Kind::audio) return static_cast<int>(i);
  }
  return std::nullopt;
}

TrackAppendResult ensureAudioTrack(const VideoProject& project) {
  if (const auto index = audioTrackIndex(project)) return {project, *index};
  return TrackOps::appendAudioTrack(project);
}

DetachAudioResult detachAudio(const platform::UUID& clipID, const VideoProject& project) {
  const DetachAudioResult refused{project, std::nullopt};
  std::optional<std::size_t> videoTrack;
  std::optional<std::size_t> index;
  for (std::size_t t = 0; t < project.tracks.size() && !videoTrack; ++t) {
    if (project.tracks[t].kind != VideoTrack::Kind::video) continue;
    // The assignment in the condition is intended: index keeps the position found, and setting
    // videoTrack ends the loop.
    if ((index = clipIndex(project.tracks[t], clipID))) videoTrack = t;
  }
  if (!videoTrack) return refused;
  const VideoClip& video = project.tracks[*videoTrack].clips[*index];
  if (platform::CMTimeCompare(length(video), platform::kCMTimeZero) <= 0) return refused;
  // Run only for its exception: a clip whose speed cannot be mapped is refused before anything is
  // built.
  try {
    (void)video.validatedSpeedMap();
  } catch (const SpeedMapError&) {
    return refused;
  }
  // An existing link is reused, so clips that already share it stay linked to the picture.
  const platform::UUID link = video.linkID.value_or(platform::UUID::random());

  VideoClip audio(platform::UUID::random(), video.source, video.sourceStart.cmTime(), video.duration.cmTime(),
                  video.timelineStart.cmTime());
  audio.isEnabled = video.isEnabled;
  audio.speed = video.speed;
  audio.sourceDurationOverride = video.sourceDurationOverride;
  // Copied from the input clip, so the sound keeps the mute state the picture had before it is
  // muted below.
  audio.audioMix = video.audioMix;
  audio.linkID = link;

  VideoProject working = project;
  std::optional<int> target;
  for (std::size_t t = 0; t < working.tracks.size() && !target; ++t) {
    const auto& track = working.tracks[t];
    if (track.kind != VideoTrack::Kind::audio) continue;
    bool free = true;
    for (const auto& c : track.clips) {
      // Ranges that only touch do not intersect: a clip ending at 5 s leaves room for one starting
      // there.
      if (TimeMath::intersection(placedRange(c), placedRange(audio)).isValid()) {
        free = false;
        break;
      }
    }
    if (free) target = static_cast<int>(t);
  }
  if (!target) {
    auto appended = TrackOps::appendAudioTrack(working);
    working = std::move(appended.project);
    target = appended.index;
  }
  // The indexes come from the input project, so this relies on an appended track leaving the
  // earlier positions unchanged.
  VideoClip& muted = working.tracks[*videoTrack].clips[*index];
  muted.audioMix.isMuted = true;
  muted.linkID = link;

  const platform::UUID audioID = audio.id;
  VideoProject placed = TimelineOps::addClip(std::move(audio), working, *target);
  // If the new id is not on the target track, the working copy is dropped, and the muting with it.
  if (!clipIndex(placed.tracks[*target], audioID)) return refused;
  return {std::move(placed), audioID};
}

}  // namespace tamrin::AudioTrackOps
