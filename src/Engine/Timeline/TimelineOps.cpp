/*
 * Adds, imports, replaces, deletes, packs and moves clips, working on a copy of the project.
 * Adding, importing and moving between tracks all end in addClip, which lets placeAndMakeRoom
 * choose the start and shift the neighbours; a move within one track does the same placement
 * itself. An index from clipIndex holds only until the list is erased from or sorted, so whatever
 * is needed from the clip is read first and sorting comes last. rebaseAnimations serves edits that
 * change which part of a clip is kept.
 */
#include "Engine/Timeline/TimelineOps.h"

#include <algorithm>
#include <utility>

#include "Engine/Timeline/TimeMath.h"
#include "Engine/Timeline/TimelineEditing.h"

namespace tamrin::TimelineOps {

using platform::CMTime;
using platform::CMTimeCompare;
using platform::UUID;
using namespace TimelineEditing;

void sortInTrackOrder(SharedValueList<VideoClip>& clips) { clips.stableSort(inTrackOrder); }

std::vector<VideoClip> sorted(std::vector<VideoClip> clips) {
  std::stable_sort(clips.begin(), clips.end(), inTrackOrder);
  return clips;
}


VideoProject addClip(VideoClip clip, const VideoProject& project, int trackIndex) {
  if (!hasTrack(project, trackIndex)) return project;
  // A clip without a positive length would occupy no time on the track, so it is not added.
  if (CMTimeCompare(length(clip), platform::kCMTimeZero) <= 0) return project;
  VideoProject result = project;
  auto& clips = result.tracks[trackIndex].clips;
  // Room is made before the clip joins the list, so it is never treated as its own neighbour. The
  // returned start may differ from the requested one.
  const CMTime t = placeAndMakeRoom(clips, start(clip), length(clip));
  clip.timelineStart = CodableCMTime(t);
  clips.push_back(std::move(clip));
  clips = sorted(std::move(clips));
  return result;
}

CMTime importPlacement(const std::optional<CMTime>& requestedStart, const VideoProject& project, int trackIndex) {
  if (requestedStart && requestedStart->isValid()) {
    const CMTime t = platform::CMTimeMaximum(platform::kCMTimeZero, *requestedStart);
    const CMTime frame = project.frameDuration();
    // Without a positive frame length there is no grid to round to.
    if (CMTimeCompare(frame, platform::kCMTimeZero) <= 0) return t;
    return TimeMath::roundToFrame(t, frame);
  }
  if (!hasTrack(project, trackIndex)) return platform::kCMTimeZero;
  return project.tracks[trackIndex].duration();
}

VideoProject importClips(const std::vector<VideoClip>& clips, const VideoProject& project, int trackIndex,
                         const std::optional<CMTime>& startingAt) {
  if (!hasTrack(project, trackIndex) || clips.empty()) return project;
  VideoProject result = project;
  // Only the first clip uses the requested place. If a 3 s clip goes in at a cut at 5 s on a track
  // ending at 20 s, the track then ends at 23 s and the second clip starts there.
  CMTime cursor = importPlacement(startingAt, project, trackIndex);
  for (VideoClip clip : clips) {
    clip.timelineStart = CodableCMTime(cursor);
    result = addClip(std::move(clip), result, trackIndex);
    cursor = result.tracks[trackIndex].duration();
  }
  return result;
}

VideoClip clipboardClone(const VideoClip& clip, const CMTime& time) {
  VideoClip copy = clip;
  // Clips are looked up by id, so a copy sharing the id could be edited or deleted in place of its
  // model.
  copy.id = UUID::random();
  // With the link kept, rippleDeleteLinked would remove the copy along with the group it was
  // copied from.
  copy.linkID.reset();
  copy.timelineStart = CodableCMTime(time);
  copy.transitionToNext.reset();
  clearTransitionPayload(copy);
  keepStabilizationForOwnSource(copy);
  return copy;
}

VideoProject replaceSource(const UUID& clipID, const MediaReference& source, const CMTime& sourceStart,
                           const VideoProject& project, int trackIndex,
                           const std::optional<platform::CGSize>& newSourceNaturalSize,
                           const std::optional<CodableCGAffineTransform>& newSourceTransform) {
  if (!hasTrack(project, trackIndex)) return project;
  const auto index = clipIndex(project.tracks[trackIndex], clipID);
  if (!index) return project;
  VideoProject result = project;
  VideoClip& clip = result.tracks[trackIndex].clips[*index];
  // The clip keeps its id, place, duration and speed; only the media behind it changes.
  clip.source = source;
  clip.sourceStart = CodableCMTime(platform::CMTimeMaximum(platform::kCMTimeZero, sourceStart));
  // A missing size clears the old one, so the measurements of the previous media do not linger.
  clip.sourceNaturalSize =
      newSourceNaturalSize ? std::optional<CodableCGSize>(CodableCGSize(*newSourceNaturalSize)) : std::nullopt;
  clip.sourceTransform = newSourceTransform;
  // The crop is fitted after the new size and transform are stored, since it depends on the
  // display size they describe.
  clip.reconformCrop(clip.displaySize());
  return result;
}

// --- Deleting ---------------------------------------------------------------------------------

VideoProject liftDelete(const UUID& clipID, const VideoProject& project, int trackIndex) {
  if (!hasTrack(project, trackIndex)) return project;
  const auto index = clipIndex(project.tracks[trackIndex], clipID);
  if (!index) return project;
  VideoProject result = project;
  auto& clips = result.tracks[trackIndex].clips;
  // The other clips keep their starts, so the deleted clip leaves a gap.
  clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(*index));
  clips = sorted(std::move(clips));
  return pinsAfterClipRemoval(std::move(result), clipID);
}

VideoProject rippleDelete(const UUID& clipID, const VideoProject& project, int trackIndex) {
  if (!hasTrack(project, trackIndex)) return project;
  const auto index = clipIndex(project.tracks[trackIndex], clipID);
  if (!index) return project;
  VideoProject result = project;
  auto& clips = result.tracks[trackIndex].clips;
  // Start and length are read before the erase, after which this index names another clip or none.
  const CMTime removedStart = start(clips[*index]);
  const CMTime removedLength = length(clips[*index]);
  clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(*index));
  for (auto& c : clips) {
    // Deleting a clip from 4 s to 6 s brings one at 6 s back to 4 s, while one at 3 s stays. Gaps
    // between the later clips are kept.
    if (CMTimeCompare(start(c), removedStart) >= 0) {
      c.timelineStart = CodableCMTime(platform::CMTimeSubtract(start(c), removedLength));
    }
  }
  clips = sorted(std::move(clips));
  return pinsAfterClipRemoval(std::move(result), clipID);
}

VideoProject rippleDeleteLinked(const UUID& clipID, const VideoProject& project) {
  std::optional<UUID> linkID;
  // Kept apart from linkID because a clip without a link is found too, and is then deleted alone.
  bool found = false;
  for (const auto& track : project.tracks) {
    if (const auto index = clipIndex(track, clipID)) {
      linkID = track.clips[*index].linkID;
      found = true;
      break;
    }
  }
  if (!found) return project;
  std::vector<std::pair<UUID, int>> targets;
  for (std::size_t t = 0; t < project.tracks.size(); ++t) {
    for (const auto& c : project.tracks[t].clips) {
      // The check that linkID is set matters: two empty optionals compare equal, so without it an
      // unlinked clip would take every other unlinked clip with it.
      if (c.id == clipID || (linkID && c.linkID == linkID)) targets.emplace_back(c.id, static_cast<int>(t));
    }
  }
  VideoProject result = project;
  // The targets are gathered beforehand as ids, not indices, because each deletion changes the
  // positions in its track. Each step works on the result of the previous one.
  for (const auto& [id, track] : targets) result = rippleDelete(id, result, track);
  return result;
}

VideoProject closeGaps(const VideoProject& project, int trackIndex) {
  if (!hasTrack(project, trackIndex)) return project;
  std::vector<VideoClip> packed = sorted(project.tracks[trackIndex].clips);
  CMTime cursor = platform::kCMTimeZero;
  bool moved = false;
  for (auto& c : packed) {
    // Clips at 1 to 3 s and 5 to 6 s become 0 to 2 s and 2 to 3 s. A clip overlapping the one
    // before it is pushed later by the same rule.
    if (CMTimeCompare(start(c), cursor) != 0) {
      c.timelineStart = CodableCMTime(cursor);
      moved = true;
    }
    cursor = platform::CMTimeAdd(cursor, length(c));
  }
  // A track that is already packed returns the input, so callers see that nothing happened.
  if (!moved) return project;
  VideoProject result = project;
  result.tracks[trackIndex].clips = std::move(packed);
  return result;
}

// --- Moving -----------------------------------------------------------------------------------

namespace {

// Snap, round, not before zero; nothing when the result is not a usable time.
std::optional<CMTime> requestedMoveStart(const CMTime& requested, const VideoProject& project,
                                         const std::optional<BeatGrid>& snapTo) {
  CMTime t = normalizedEditTime(requested, project, snapTo);
  // A request before zero is moved to zero rather than refused; validity is tested first because
  // an invalid time has no meaningful order.
  if (t.isValid() && CMTimeCompare(t, platform::kCMTimeZero) < 0) t = platform::kCMTimeZero;
  if (!isUsableTime(t)) return std::nullopt;
  return t;
}

}  // namespace

VideoProject move(const UUID& clipID, const CMTime& toTimelineStart, const VideoProject& project, int trackIndex,
                  const std::optional<BeatGrid>& snapTo) {
  if (!hasTrack(project, trackIndex)) return project;
  const auto index = clipIndex(project.tracks[trackIndex], clipID);
  if (!index) return project;
  const auto t = requestedMoveStart(toTimelineStart, project, snapTo);
  if (!t) return project;
  // Compared after snapping and rounding, so a small drag that falls back on the old start counts
  // as no change.
  if (CMTimeCompare(*t, start(project.tracks[trackIndex].clips[*index])) == 0) return project;

  VideoProject result = project;
  auto& clips = result.tracks[trackIndex].clips;
  // The clip leaves the list before room is made. Otherwise a short move would collide with the
  // clip's own old position and push it aside.
  VideoClip moving = std::move(clips[*index]);
  clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(*index));
  moving.timelineStart = CodableCMTime(placeAndMakeRoom(clips, *t, length(moving)));
  clips.push_back(std::move(moving));
  clips = sorted(std::move(clips));
  return result;
}

VideoProject moveToTrack(const UUID& clipID, int destTrackIndex, const CMTime& toTimelineStart,
                         const VideoProject& project, const std::optional<BeatGrid>& snapTo) {
  if (!hasTrack(project, destTrackIndex)) return project;
  std::optional<std::size_t> sourceTrack;
  std::optional<std::size_t> index;
  // The loop stops at the first track holding the clip, which leaves index set for that track.
  for (std::size_t t = 0; t < project.tracks.size() && !sourceTrack; ++t) {
    if ((index = clipIndex(project.tracks[t], clipID))) sourceTrack = t;
  }
  // Moves within one track are refused here and belong to move.
  if (!sourceTrack || *sourceTrack == static_cast<std::size_t>(destTrackIndex)) return project;
  if (project.tracks[*sourceTrack].kind != project.tracks[destTrackIndex].kind) return project;
  VideoClip copy = project.tracks[*sourceTrack].clips[*index];
  // Tested before the clip is taken off its track: addClip refuses such a clip, which would then
  // be gone from both tracks.
  if (CMTimeCompare(length(copy), platform::kCMTimeZero) <= 0) return project;
  const auto t = requestedMoveStart(toTimelineStart, project, snapTo);
  if (!t) return project;
  copy.timelineStart = CodableCMTime(*t);

  VideoProject result = project;
  result.tracks[*sourceTrack].clips.eraseIf( [&](const VideoClip& c) { return c.id == clipID; });
  // The clip is already off its old track here, where it leaves a gap; addClip makes room on the
  // new one.
  return addClip(std::move(copy), result, destTrackIndex);
}

// --- Rebasing ---------------------------------------------------------------------------------

namespace {

template <class Value>
void rebaseTrack(std::optional<KeyframeTrack<Value>>& track, const platform::CMTimeRange& window) {
  // An absent track stays absent, so no animation is created by trimming.
  if (track) track = track->rebased(window);
}

}  // namespace

void rebaseAnimations(VideoClip& clip, const CMTime& oldDuration, const platform::CMTimeRange& window) {
  auto& compositor = clip.compositor;
  // Existing keys take precedence; the end transform is converted only when there are none.
  if (!compositor.transformKeyframes && compositor.transformEnd) {
    // A start-to-end move becomes keys so that a window into it keeps its motion.
    compositor.transformKeyframes = KeyframeTrack<ClipTransform>(
        {Keyframe<ClipTransform>(platform::kCMTimeZero, compositor.transform, KeyframeEasing::linear),
         Keyframe<ClipTransform>(oldDuration, *compositor.transformEnd, KeyframeEasing::linear)});
    // The end transform now lives in the last key. Take a 4 s move trimmed to the window from 1 s
    // to 4 s: its keys stand at 0 and 4 s, so the kept part starts a quarter of the way through.
    compositor.transformEnd.reset();
  }
  // Runs after the conversion, so keys made from a start-to-end move are cut to the same window as
  // the others.
  rebaseTrack(compositor.transformKeyframes, window);
  rebaseTrack(compositor.opacityKeyframes, window);
  rebaseTrack(clip.audioMix.volumeKeyframes, window);
  // Each effect has its own amount keys, and these must shift with the picture as well.
  for (auto& effect : compositor.effects) rebaseTrack(effect.amountKeyframes, window);
}

}  // namespace tamrin::TimelineOps
