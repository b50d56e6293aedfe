/*
 * Keeps the stabilization a clip carries in step with the source it reads: narrowed to the clip's
 * own source range, divided between the two pieces of a split, or joined up again from other clips
 * of the same source. Clips are changed in place, so their source start, duration and speed must
 * already be final when these functions run.
 */
#include "Engine/Timeline/TimelineOps.h"

namespace tamrin::TimelineOps {

using platform::CMTime;
using platform::CMTimeRange;

namespace {

bool covers(const ClipStabilization& stabilization, const CMTimeRange& range) {
  return platform::CMTimeRangeContainsTimeRange(stabilization.analyzedSourceRange.cmTimeRange(), range);
}

}  // namespace

void keepStabilizationForOwnSource(VideoClip& copy) {
  auto& stabilization = copy.stabilization();
  if (stabilization) *stabilization = stabilization->keptFor(copy.sourceRange());
}

void splitStabilization(VideoClip& left, VideoClip& right) {
  auto& before = left.stabilization();
  auto& after = right.stabilization();
  // An empty correction has no first or last key, so front() and back() below rely on this return.
  if (!before || !after || before->correction.isEmpty()) return;
  const auto& keys = before->correction.keyframes();
  // The outer edges reach to the outermost keys; only the inner edges are cut at the split. With
  // keys at 1…9 s and a clip reading 2…8 s cut at 5 s, the left is kept for 1…5 s and the right
  // for 5…9 s. Both edges are read before `*before` is replaced, because `keys` refers into it.
  const CMTime first = platform::CMTimeMinimum(keys.front().time.cmTime(), left.sourceStart.cmTime());
  const CMTime last = platform::CMTimeMaximum(keys.back().time.cmTime(), right.sourceRange().end());
  *before = before->keptFor(platform::CMTimeRangeFromTimeToTime(first, left.sourceRange().end()));
  *after = after->keptFor(platform::CMTimeRangeFromTimeToTime(right.sourceStart.cmTime(), last));
}

void regainStabilizationFromPieces(VideoClip& clip, const VideoProject& project) {
  auto& own = clip.stabilization();
  const CMTimeRange needed = clip.sourceRange();
  if (!own || own->correction.isEmpty() || !needed.isValid() || covers(*own, needed)) return;
  std::vector<const ClipStabilization*> pieces;
  for (const auto& track : project.tracks) {
    for (const auto& other : track.clips) {
      if (other.id != clip.id && other.stabilization() && other.source == clip.source) {
        pieces.push_back(&*other.stabilization());
      }
    }
  }
  // Joined one at a time, each piece that meets what is held so far; only those that reach on
  // towards the side still missing, so a long reel does not gather its whole analysis.
  ClipStabilization joined = *own;
  // Passes repeat because a piece that could not join may do so once another has. Used pieces are
  // nulled, so the loop ends.
  for (bool grew = true; grew && !covers(joined, needed);) {
    grew = false;
    for (auto& piece : pieces) {
      if (!piece) continue;
      const CMTimeRange held = joined.analyzedSourceRange.cmTimeRange();
      const CMTimeRange offered = piece->analyzedSourceRange.cmTimeRange();
      const bool earlier = needed.start < held.start && offered.start < held.start;
      const bool later = needed.end() > held.end() && offered.end() > held.end();
      if (!earlier && !later) continue;
      auto next = joined.joinedWith(*piece);
      if (!next) continue;
      joined = std::move(*next);
      piece = nullptr;
      grew = true;
    }
  }
  if (joined == *own) return;
  // What the clip held, and what it now reads.
  *own = joined.keptFor(platform::CMTimeRangeGetUnion(own->analyzedSourceRange.cmTimeRange(), needed));
}

}  // namespace tamrin::TimelineOps
