#include <algorithm>
#include <map>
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

bool cuttableAt(const VideoClip& clip, const CMTime& t, const CMTime& frame) {
  const CMTime earliest = platform::CMTimeAdd(start(clip), frame);
  const CMTime latest = platform::CMTimeSubtract(end(clip), frame);
  return CMTimeCompare(earliest, latest) <= 0 && CMTimeCompare(t, earliest) >= 0 && CMTimeCompare(t, latest) <= 0;
}

// The two pieces of `clip` cut at the already normalised time `t`; together they show the same
// source frames at the same times, at the same speed, with the same animation and stabilization.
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
    if (!speedMapBuilds(leftDuration, clip.speed, leftSource) ||
        !speedMapBuilds(rightDuration, rightSpeed, rightSource)) {
      return std::nullopt;
    }
    if (!isUsableTime(rightSourceStart) ||
        CMTimeCompare(platform::CMTimeSubtract(rightSourceStart, leftSource), sourceStart) != 0) {
      return std::nullopt;
    }
  } else if (!clip.speed.isIdentity()) {
    if (!speedMapBuilds(leftDuration, clip.speed, leftSource) ||
        !speedMapBuilds(rightDuration, clip.speed, rightSource)) {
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
  splitStabilization(left, right);
  return pieces;
}

// Puts the pieces in place of clip `index` of the track, restores track order and lets title
// pins follow.
void placePieces(VideoProject& project, std::size_t trackIndex, std::size_t index, Pieces pieces) {
  auto& clips = project.tracks[trackIndex].clips;
  const UUID originalID = clips[index].id;
  clips[index] = pieces.left;
  clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(index) + 1, pieces.right);
  if (!std::is_sorted(clips.begin(), clips.end(), inTrackOrder)) clips = sorted(std::move(clips));
  project = pinsAfterSplit(std::move(project), originalID, pieces.left, pieces.right);
}

// The split of a group at an already normalised time, on `project` in place: every member or,
// when any refuses, none.
bool cutLinkedGroupInPlace(VideoProject& project, const UUID& linkID, const CMTime& t) {
  // Members are found again by id: placing one member's pieces re-sorts its track, so a position
  // found before may then name another clip.
  struct Member {
    std::size_t track;
    UUID id;
  };
  std::vector<Member> members;
  std::vector<Pieces> pieces;
  const CMTime frame = project.frameDuration();
  for (std::size_t ti = 0; ti < project.tracks.size(); ++ti) {
    const auto& clips = project.tracks[ti].clips;
    for (std::size_t ci = 0; ci < clips.size(); ++ci) {
      if (clips[ci].linkID != linkID) continue;
      if (!cuttableAt(clips[ci], t, frame)) return false;
      members.push_back({ti, clips[ci].id});
    }
  }
  if (members.empty()) return false;
  for (const auto& member : members) {
    const auto index = clipIndex(project.tracks[member.track], member.id);
    if (!index) return false;
    auto cutPieces = cut(project.tracks[member.track].clips[*index], t, frame);
    if (!cutPieces) return false;
    pieces.push_back(std::move(*cutPieces));
  }
  const UUID freshLink = UUID::random();
  for (std::size_t m = 0; m < members.size(); ++m) {
    pieces[m].right.linkID = freshLink;
    const auto index = clipIndex(project.tracks[members[m].track], members[m].id);
    if (!index) return false;
    placePieces(project, members[m].track, *index, std::move(pieces[m]));
  }
  return true;
}

// Splits the clip with the id on the track at the normalised time, through its group when linked.
bool cutClipInPlace(VideoProject& project, std::size_t track, const UUID& clipID, const CMTime& t) {
  const auto index = clipIndex(project.tracks[track], clipID);
  if (!index) return false;
  if (const auto link = project.tracks[track].clips[*index].linkID) return cutLinkedGroupInPlace(project, *link, t);
  auto pieces = cut(project.tracks[track].clips[*index], t, project.frameDuration());
  if (!pieces) return false;
  placePieces(project, track, *index, std::move(*pieces));
  return true;
}

}  // namespace

VideoProject splitSingle(const UUID& clipID, const CMTime& time, const VideoProject& project, int trackIndex,
                         const std::optional<BeatGrid>& snapTo) {
  if (!hasTrack(project, trackIndex)) return project;
  const auto index = clipIndex(project.tracks[trackIndex], clipID);
  if (!index) return project;
  auto pieces =
      cut(project.tracks[trackIndex].clips[*index], normalizedEditTime(time, project, snapTo), project.frameDuration());
  if (!pieces) return project;
  VideoProject result = project;
  placePieces(result, static_cast<std::size_t>(trackIndex), *index, std::move(*pieces));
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

// Clips in `sorted` order that do not overlap: the clip under a time is found by walking forward.
bool isOrderedWithoutOverlap(const VideoTrack& track) {
  const auto& clips = track.clips;
  for (std::size_t i = 1; i < clips.size(); ++i) {
    if (!inTrackOrder(clips[i - 1], clips[i])) return false;
    if (CMTimeCompare(end(clips[i - 1]), start(clips[i])) > 0) return false;
  }
  return true;
}

// One track's clips taken apart while cuts sweep forward in time: the pieces already behind the
// sweep, the clip at its front, and the clips still ahead.
class Lane {
 public:
  explicit Lane(std::vector<VideoClip> clips) : ahead_(std::move(clips)) {
    behind_.reserve(ahead_.size());
    advance();
  }
  // The front clip after passing every clip that ends at or before `t`.
  VideoClip* frontAt(const CMTime& t) {
    while (front_ && CMTimeCompare(end(*front_), t) <= 0) advance();
    return front_ ? &*front_ : nullptr;
  }
  void cutFront(Pieces pieces) {
    behind_.push_back(std::move(pieces.left));
    front_ = std::move(pieces.right);
  }
  std::vector<VideoClip> finish() {
    while (front_) advance();
    return std::move(behind_);
  }

 private:
  void advance() {
    if (front_) behind_.push_back(std::move(*front_));
    front_.reset();
    if (next_ < ahead_.size()) front_ = std::move(ahead_[next_++]);
  }
  std::vector<VideoClip> ahead_;
  std::size_t next_ = 0;
  std::optional<VideoClip> front_;
  std::vector<VideoClip> behind_;
};

// Cutting beat by beat in one forward sweep. Valid when every track is ordered without overlap:
// then cut times only grow (rounding keeps the beats' order), a clip behind the sweep can never
// be cut again (it ends at or before an earlier rounded beat), and a linked group can be cut
// only when each of its tracks holds exactly one member, the one at the front there.
void sweepCuts(VideoProject& project, std::size_t beatTrack, const std::vector<CMTime>& beats) {
  std::map<UUID, std::map<std::size_t, int>> members;  // link → members per track
  for (std::size_t ti = 0; ti < project.tracks.size(); ++ti) {
    for (const auto& clip : project.tracks[ti].clips) {
      if (clip.linkID) ++members[*clip.linkID][ti];
    }
  }
  std::map<std::size_t, Lane> lanes;
  const auto lane = [&](std::size_t ti) -> Lane& {
    auto found = lanes.find(ti);
    if (found == lanes.end()) found = lanes.emplace(ti, Lane(std::move(project.tracks[ti].clips))).first;
    return found->second;
  };
  const CMTime frame = project.frameDuration();
  for (const CMTime& beat : beats) {
    if (!beat.isValid()) break;  // invalid times sort last
    VideoClip* under = lane(beatTrack).frontAt(beat);
    if (!under || CMTimeCompare(start(*under), beat) > 0) continue;
    const CMTime t = TimeMath::roundToFrame(beat, frame);
    if (!under->linkID) {
      auto pieces = cut(*under, t, frame);
      if (!pieces) continue;
      project = pinsAfterSplit(std::move(project), under->id, pieces->left, pieces->right);
      lane(beatTrack).cutFront(std::move(*pieces));
      continue;
    }
    const UUID link = *under->linkID;
    std::vector<std::pair<std::size_t, Pieces>> cuts;
    bool refused = false;
    for (const auto& [ti, count] : members[link]) {
      VideoClip* member = ti == beatTrack ? under : lane(ti).frontAt(t);
      std::optional<Pieces> pieces;
      if (count == 1 && member && member->linkID == link) pieces = cut(*member, t, frame);
      if (!pieces) {
        refused = true;
        break;
      }
      cuts.emplace_back(ti, std::move(*pieces));
    }
    if (refused) continue;
    const UUID freshLink = UUID::random();
    members[freshLink] = members[link];
    for (auto& [ti, pieces] : cuts) {
      pieces.right.linkID = freshLink;
      const UUID original = pieces.left.id;
      project = pinsAfterSplit(std::move(project), original, pieces.left, pieces.right);
      lane(ti).cutFront(std::move(pieces));
    }
  }
  for (auto& [ti, l] : lanes) project.tracks[ti].clips = l.finish();
}

}  // namespace

VideoProject cutOnBeats(std::span<const CMTime> beats, const VideoProject& project, int trackIndex) {
  if (!hasTrack(project, trackIndex) || beats.empty()) return project;
  std::vector<CMTime> ordered(beats.begin(), beats.end());
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const CMTime& a, const CMTime& b) { return CMTimeCompare(a, b) < 0; });
  VideoProject result = project;
  const auto track = static_cast<std::size_t>(trackIndex);
  if (std::all_of(result.tracks.begin(), result.tracks.end(), isOrderedWithoutOverlap)) {
    sweepCuts(result, track, ordered);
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
