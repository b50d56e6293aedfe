#include <algorithm>
#include <utility>

#include "Engine/Document/SpeedMap.h"
#include "Engine/Timeline/TimeMath.h"
#include "Engine/Timeline/TimelineEditing.h"
#include "Engine/Timeline/TimelineOps.h"
#include "Engine/Timeline/TimelineResolver.h"

namespace tamrin::TimelineOps {

using platform::CMTime;
using platform::CMTimeCompare;
using platform::UUID;
using namespace TimelineEditing;

namespace {

struct Pieces {
  VideoClip left;
  VideoClip right;
};

bool builds(const CMTime& duration, const SpeedSpec& speed, const CMTime& sourceDuration) {
  try {
    SpeedMap(duration, speed, sourceDuration);
    return true;
  } catch (const SpeedMapError&) {
    return false;
  }
}

bool cuttableAt(const VideoClip& clip, const CMTime& t, const CMTime& frame) {
  const CMTime earliest = platform::CMTimeAdd(start(clip), frame);
  const CMTime latest = platform::CMTimeSubtract(end(clip), frame);
  return CMTimeCompare(earliest, latest) <= 0 && CMTimeCompare(t, earliest) >= 0 &&
         CMTimeCompare(t, latest) <= 0;
}

// The two pieces of `clip` cut at the already normalised time `t`; together they show the same
// source frames at the same times, at the same speed and with the same animation.
std::optional<Pieces> cut(const VideoClip& clip, const CMTime& t, const CMTime& frame) {
  if (!cuttableAt(clip, t, frame)) return std::nullopt;
  const CMTime oldDuration = length(clip);
  const CMTime leftDuration = platform::CMTimeSubtract(t, start(clip));
  const CMTime rightDuration = platform::CMTimeSubtract(end(clip), t);

  std::optional<std::pair<CMTime, CMTime>> consumed;
  try {
    consumed = clip.validatedSpeedMap().partitioned(leftDuration);
  } catch (const SpeedMapError&) {
    return std::nullopt;
  }
  if (!consumed) return std::nullopt;
  const auto [leftSource, rightSource] = *consumed;

  SpeedSpec rightSpeed = clip.speed;
  const CMTime sourceStart = clip.sourceStart.cmTime();
  const CMTime rightSourceStart = platform::CMTimeAdd(sourceStart, leftSource);
  if (clip.speed.hasRamp()) {
    auto rebased = clip.speed.rebasedPreservingAllKeys(leftDuration);
    if (!rebased) return std::nullopt;
    rightSpeed = std::move(*rebased);
    if (!builds(leftDuration, clip.speed, leftSource) || !builds(rightDuration, rightSpeed, rightSource)) {
      return std::nullopt;
    }
    if (!isUsableTime(rightSourceStart) ||
        CMTimeCompare(platform::CMTimeSubtract(rightSourceStart, leftSource), sourceStart) != 0) {
      return std::nullopt;
    }
  } else if (!clip.speed.isIdentity()) {
    if (!builds(leftDuration, clip.speed, leftSource) || !builds(rightDuration, clip.speed, rightSource)) {
      return std::nullopt;
    }
  }
  const bool identity = clip.speed.isIdentity();

  Pieces pieces{clip, clip};
  VideoClip& left = pieces.left;
  left.duration = CodableCMTime(leftDuration);
  rebaseAnimations(left, oldDuration, platform::CMTimeRange{platform::kCMTimeZero, leftDuration});
  left.sourceDurationOverride = identity ? std::nullopt : std::optional(CodableCMTime(leftSource));
  left.transitionToNext.reset();
  clearTransitionPayload(left);

  VideoClip& right = pieces.right;
  right.id = UUID::random();
  right.sourceStart = CodableCMTime(rightSourceStart);
  right.duration = CodableCMTime(rightDuration);
  right.speed = std::move(rightSpeed);
  right.sourceDurationOverride = identity ? std::nullopt : std::optional(CodableCMTime(rightSource));
  right.timelineStart = CodableCMTime(t);
  rebaseAnimations(right, oldDuration, platform::CMTimeRange{leftDuration, rightDuration});
  return pieces;
}

// Cuts clip `index` of the track in place; the right piece's id, or nothing when refused.
std::optional<UUID> cutInPlace(VideoProject& project, std::size_t trackIndex, std::size_t index, const CMTime& t) {
  auto& clips = project.tracks[trackIndex].clips;
  auto pieces = cut(clips[index], t, project.frameDuration());
  if (!pieces) return std::nullopt;
  const UUID originalID = clips[index].id;
  const UUID rightID = pieces->right.id;
  clips[index] = pieces->left;
  clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(index) + 1, pieces->right);
  clips = sorted(std::move(clips));
  project = pinsAfterSplit(std::move(project), originalID, pieces->left, pieces->right);
  return rightID;
}

// The split of a group at an already normalised time, on `project` in place; false (and the
// project in an unspecified state) when any member refuses.
bool cutLinkedGroupInPlace(VideoProject& project, const UUID& linkID, const CMTime& t) {
  struct Member {
    std::size_t track;
    UUID id;
  };
  std::vector<Member> members;
  const CMTime frame = project.frameDuration();
  for (std::size_t ti = 0; ti < project.tracks.size(); ++ti) {
    for (const auto& c : project.tracks[ti].clips) {
      if (c.linkID != linkID) continue;
      if (!cuttableAt(c, t, frame)) return false;
      members.push_back({ti, c.id});
    }
  }
  if (members.empty()) return false;
  std::vector<std::pair<std::size_t, UUID>> rightPieces;
  for (const auto& member : members) {
    const auto index = clipIndex(project.tracks[member.track], member.id);
    if (!index) return false;
    const auto rightID = cutInPlace(project, member.track, *index, t);
    if (!rightID) return false;
    rightPieces.emplace_back(member.track, *rightID);
  }
  const UUID freshLink = UUID::random();
  for (const auto& [track, id] : rightPieces) {
    auto& clips = project.tracks[track].clips;
    if (const auto index = clipIndex(project.tracks[track], id)) clips[*index].linkID = freshLink;
  }
  return true;
}

// Splits the clip with the id on the track at the normalised time, through its group when linked.
bool cutClipInPlace(VideoProject& project, std::size_t track, const UUID& clipID, const CMTime& t) {
  const auto index = clipIndex(project.tracks[track], clipID);
  if (!index) return false;
  if (const auto link = project.tracks[track].clips[*index].linkID) {
    VideoProject attempt = project;
    if (!cutLinkedGroupInPlace(attempt, *link, t)) return false;
    project = std::move(attempt);
    return true;
  }
  return cutInPlace(project, track, *index, t).has_value();
}

}  // namespace

VideoProject splitSingle(const UUID& clipID, const CMTime& time, const VideoProject& project, int trackIndex,
                         const std::optional<BeatGrid>& snapTo) {
  if (!hasTrack(project, trackIndex)) return project;
  const auto index = clipIndex(project.tracks[trackIndex], clipID);
  if (!index) return project;
  const CMTime t = normalizedEditTime(time, project, snapTo);
  if (!cut(project.tracks[trackIndex].clips[*index], t, project.frameDuration())) return project;
  VideoProject result = project;
  cutInPlace(result, static_cast<std::size_t>(trackIndex), *index, t);
  return result;
}

VideoProject splitLinkedGroup(const UUID& linkID, const CMTime& time, const VideoProject& project,
                              const std::optional<BeatGrid>& snapTo) {
  VideoProject result = project;
  if (!cutLinkedGroupInPlace(result, linkID, normalizedEditTime(time, project, snapTo))) return project;
  return result;
}

VideoProject splitClip(const UUID& clipID, const CMTime& time, const VideoProject& project, int trackIndex,
                       const std::optional<BeatGrid>& snapTo) {
  if (!hasTrack(project, trackIndex)) return project;
  const auto index = clipIndex(project.tracks[trackIndex], clipID);
  if (!index) return project;
  if (const auto link = project.tracks[trackIndex].clips[*index].linkID) {
    return splitLinkedGroup(*link, time, project, snapTo);
  }
  return splitSingle(clipID, time, project, trackIndex, snapTo);
}

VideoProject splitLanes(const CMTime& time, const VideoProject& project, const std::optional<std::vector<int>>& lanes,
                        const std::optional<CMTime>& fallbackTime) {
  const CMTime frame = project.frameDuration();
  const CMTime t = TimeMath::roundToFrame(time, frame);
  const std::optional<CMTime> fallback =
      fallbackTime ? std::optional(TimeMath::roundToFrame(*fallbackTime, frame)) : std::nullopt;
  std::vector<int> order;
  if (lanes) {
    order = *lanes;
  } else {
    for (std::size_t i = 0; i < project.tracks.size(); ++i) order.push_back(static_cast<int>(i));
  }
  VideoProject result = project;
  for (const int lane : order) {
    if (!hasTrack(result, lane)) continue;
    const auto& track = result.tracks[lane];
    CMTime at = t;
    auto found = TimelineResolver::clip(track, t);
    if (!found && fallback) {
      at = *fallback;
      found = TimelineResolver::clip(track, *fallback);
    }
    if (!found) continue;
    cutClipInPlace(result, static_cast<std::size_t>(lane), found->clipID, at);
  }
  return result;
}

VideoProject splitAll(const CMTime& time, const VideoProject& project) {
  return splitLanes(time, project, std::nullopt, std::nullopt);
}

// --- Cutting on beats -------------------------------------------------------------------------

namespace {

// A track in `sorted` order whose clips do not overlap and carry no link: there the clip under a
// beat can be found by walking forward, and every cut stays inside one clip of the track.
bool isSimpleTrack(const VideoTrack& track) {
  const auto& clips = track.clips;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    if (clips[i].linkID) return false;
    if (i == 0) continue;
    const int order = CMTimeCompare(start(clips[i - 1]), start(clips[i]));
    if (order > 0 || (order == 0 && !(clips[i - 1].id < clips[i].id))) return false;
    if (CMTimeCompare(end(clips[i - 1]), start(clips[i])) > 0) return false;
  }
  return true;
}

// One forward pass over beats and clips. Equivalent to cutting beat by beat: a beat before the
// current piece lies in an earlier piece, whose end is the rounded earlier beat, so its cut would
// be refused.
void cutSimpleTrack(VideoProject& project, std::size_t trackIndex, const std::vector<CMTime>& beats) {
  std::vector<VideoClip> clips = std::move(project.tracks[trackIndex].clips);
  project.tracks[trackIndex].clips.clear();
  std::vector<VideoClip> out;
  out.reserve(clips.size() + beats.size());
  const CMTime frame = project.frameDuration();
  std::size_t next = 0;
  std::optional<VideoClip> current;
  const auto advance = [&] {
    if (current) out.push_back(std::move(*current));
    current.reset();
    if (next < clips.size()) current = std::move(clips[next++]);
  };
  advance();
  for (const CMTime& beat : beats) {
    if (!beat.isValid()) break;  // invalid times sort last
    while (current && CMTimeCompare(end(*current), beat) <= 0) advance();
    if (!current) break;
    if (CMTimeCompare(length(*current), platform::kCMTimeZero) <= 0) continue;
    if (CMTimeCompare(start(*current), beat) > 0) continue;
    auto pieces = cut(*current, TimeMath::roundToFrame(beat, frame), frame);
    if (!pieces) continue;
    const UUID originalID = current->id;
    project = pinsAfterSplit(std::move(project), originalID, pieces->left, pieces->right);
    out.push_back(std::move(pieces->left));
    current = std::move(pieces->right);
  }
  while (current) advance();
  project.tracks[trackIndex].clips = std::move(out);
}

}  // namespace

VideoProject cutOnBeats(std::span<const CMTime> beats, const VideoProject& project, int trackIndex) {
  if (!hasTrack(project, trackIndex) || beats.empty()) return project;
  std::vector<CMTime> ordered(beats.begin(), beats.end());
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const CMTime& a, const CMTime& b) { return CMTimeCompare(a, b) < 0; });
  VideoProject result = project;
  const auto track = static_cast<std::size_t>(trackIndex);
  if (isSimpleTrack(result.tracks[track])) {
    cutSimpleTrack(result, track, ordered);
    return result;
  }
  for (const CMTime& beat : ordered) {
    const auto found = TimelineResolver::clip(result.tracks[track], beat);
    if (!found) continue;
    cutClipInPlace(result, track, found->clipID, TimeMath::roundToFrame(beat, result.frameDuration()));
  }
  return result;
}

VideoProject cutOnBeats(std::span<const CMTime> beats, const VideoProject& project,
                        const std::vector<int>& trackIndices) {
  VideoProject result = project;
  for (const int index : trackIndices) {
    if (hasTrack(result, index)) result = cutOnBeats(beats, result, index);
  }
  return result;
}

}  // namespace tamrin::TimelineOps
