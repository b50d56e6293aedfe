#pragma once

#include <optional>
#include <span>
#include <vector>

#include "Engine/Document/ClipMask.h"
#include "Engine/Document/LumaCutDirection.h"
#include "Engine/Document/TransitionKind.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Document/ZoomPunchAnchor.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// The timeline's edit algorithms: each takes a project value and returns the next one. A request
// that cannot be carried out (an index out of range, an unknown clip, an edit that changes
// nothing, a cut too close to an edge, a speed mapping that does not validate) returns the input
// unchanged, silently; callers compare results to know whether anything happened. Requested
// times are snapped to the beat grid when one is given, then rounded to whole project frames.
// Every operation keeps the tracks it touches in `sorted` order.
namespace TimelineOps {

// Ascending timeline start; equal starts by the upper-case text of the id. Stable.
std::vector<VideoClip> sorted(std::vector<VideoClip> clips);
void sortInTrackOrder(SharedValueList<VideoClip>& clips);
// The same order on a track's own list; reordering keeps the clips shared with other copies.
// (A template, so that a braced list still means the vector form.)
template <class List>
  requires std::same_as<List, SharedValueList<VideoClip>>
List sorted(List clips) {
  sortInTrackOrder(clips);
  return clips;
}

// --- Adding and importing -------------------------------------------------------------------

// The one placement rule: a start inside a clip moves to that clip's end; when the clip then
// overlaps anything, every clip at or after its start moves later by its duration (this track
// only).
VideoProject addClip(VideoClip clip, const VideoProject& project, int trackIndex);
// A valid requested start, not before zero and rounded to a frame; else the end of the track.
platform::CMTime importPlacement(const std::optional<platform::CMTime>& requestedStart, const VideoProject& project,
                                 int trackIndex);
VideoProject importClips(const std::vector<VideoClip>& clips, const VideoProject& project, int trackIndex,
                         const std::optional<platform::CMTime>& startingAt);
// The copy a paste places at `time`: a fresh id, no link, no outgoing transition, the
// stabilization keys of its own source range only.
VideoClip clipboardClone(const VideoClip& clip, const platform::CMTime& time);
VideoProject replaceSource(const platform::UUID& clipID, const MediaReference& source,
                           const platform::CMTime& sourceStart, const VideoProject& project, int trackIndex,
                           const std::optional<platform::CGSize>& newSourceNaturalSize,
                           const std::optional<CodableCGAffineTransform>& newSourceTransform);

// --- Stabilization of pieces ----------------------------------------------------------------

// No piece of a clip holds the whole analysis its clip held. A copy (duplicate, paste, a
// template's slot) keeps the stabilization keys its own source range reads; the two pieces of a
// split each keep what the clip held on their own side of the cut, so that together they hold
// what it held.
void keepStabilizationForOwnSource(VideoClip& copy);
void splitStabilization(VideoClip& left, VideoClip& right);
// After an edit lets the clip read source beyond the keys it kept (a trim outwards, a faster
// speed), the missing keys come back from the other pieces of the same analysis the project
// still holds, as far as they reach; beyond them the clip shows as past its analysed range.
void regainStabilizationFromPieces(VideoClip& clip, const VideoProject& project);

// --- Splitting ------------------------------------------------------------------------------

// A clip with a link id is split together with its whole linked group.
VideoProject splitClip(const platform::UUID& clipID, const platform::CMTime& time, const VideoProject& project,
                       int trackIndex, const std::optional<BeatGrid>& snapTo);
VideoProject splitAll(const platform::CMTime& time, const VideoProject& project);
// The clip under the time (or else under the fallback time) of each lane; all lanes when none
// are given.
VideoProject splitLanes(const platform::CMTime& time, const VideoProject& project,
                        const std::optional<std::vector<int>>& lanes,
                        const std::optional<platform::CMTime>& fallbackTime);
VideoProject splitSingle(const platform::UUID& clipID, const platform::CMTime& time, const VideoProject& project,
                         int trackIndex, const std::optional<BeatGrid>& snapTo);
// All members or none; afterwards the left pieces keep the link id and the right pieces share a
// fresh one.
VideoProject splitLinkedGroup(const platform::UUID& linkID, const platform::CMTime& time, const VideoProject& project,
                              const std::optional<BeatGrid>& snapTo);

// --- Deleting -------------------------------------------------------------------------------

VideoProject liftDelete(const platform::UUID& clipID, const VideoProject& project, int trackIndex);
VideoProject rippleDelete(const platform::UUID& clipID, const VideoProject& project, int trackIndex);
// The clip and every clip linked to it, each of their tracks rippled.
VideoProject rippleDeleteLinked(const platform::UUID& clipID, const VideoProject& project);
// Packs the track end to end from zero.
VideoProject closeGaps(const VideoProject& project, int trackIndex);

// --- Cutting on beats -----------------------------------------------------------------------

VideoProject cutOnBeats(std::span<const platform::CMTime> beats, const VideoProject& project, int trackIndex);
VideoProject cutOnBeats(std::span<const platform::CMTime> beats, const VideoProject& project,
                        const std::vector<int>& trackIndices);

// --- Trimming and moving --------------------------------------------------------------------

// Moves the in point; the end stays. Keeps one frame, never reaches before the source's start
// or the timeline's start, keeps ramps consistent and animations fixed to the picture. Ripple
// changes nothing here: the end does not move, so no later clip has to follow.
VideoProject trimStart(const platform::UUID& clipID, const platform::CMTime& to, const VideoProject& project,
                       int trackIndex, bool ripple, const std::optional<BeatGrid>& snapTo);
// Moves the out point; the start stays. With ripple, clips from the old end follow.
VideoProject trimEnd(const platform::UUID& clipID, const platform::CMTime& to, const VideoProject& project,
                     int trackIndex, bool ripple, const std::optional<BeatGrid>& snapTo);
VideoProject move(const platform::UUID& clipID, const platform::CMTime& toTimelineStart, const VideoProject& project,
                  int trackIndex, const std::optional<BeatGrid>& snapTo);
// Only between tracks of one kind; placed with addClip. Linked clips stay where they are.
VideoProject moveToTrack(const platform::UUID& clipID, int destTrackIndex, const platform::CMTime& toTimelineStart,
                         const VideoProject& project, const std::optional<BeatGrid>& snapTo);
// Cuts every keyframe track of the clip to `window` (in the old clip's own time) and makes it
// relative to the new start; a start-to-end transform move becomes keys first.
void rebaseAnimations(VideoClip& clip, const platform::CMTime& oldDuration, const platform::CMTimeRange& window);

// --- Transitions (stored on the outgoing clip of a cut) -------------------------------------

// Nothing when the clip is last, not butted exactly against the next clip, or not found. May be
// zero or negative; callers compare it with a frame.
std::optional<platform::CMTime> maximumTransitionDuration(const platform::UUID& clipID, int trackIndex,
                                                          const VideoProject& project);
VideoProject setTransition(const platform::UUID& clipID, const platform::CMTime& duration, const VideoProject& project,
                           int trackIndex);
VideoProject setTransition(const platform::UUID& clipID, TransitionKind kind, const platform::CMTime& duration,
                           const VideoProject& project, int trackIndex);
VideoProject setTransitionKind(const platform::UUID& clipID, TransitionKind kind, const VideoProject& project,
                               int trackIndex);
VideoProject clearTransition(const platform::UUID& clipID, const VideoProject& project, int trackIndex);
VideoProject applyTransitionToAllCuts(TransitionKind kind, const platform::CMTime& duration,
                                      const VideoProject& project, int trackIndex);
VideoProject clearAllTransitions(const VideoProject& project, int trackIndex);
VideoProject setTransitionSoftness(const platform::UUID& clipID, std::optional<double> softness,
                                   const VideoProject& project, int trackIndex);
VideoProject setLumaCutDirection(const platform::UUID& clipID, std::optional<LumaCutDirection> direction,
                                 const VideoProject& project, int trackIndex);
VideoProject setTransitionMask(const platform::UUID& clipID, const std::optional<ClipMask>& mask,
                               const VideoProject& project, int trackIndex);
VideoProject setZoomPunchAnchor(const platform::UUID& clipID, const std::optional<ZoomPunchAnchor>& anchor,
                                const VideoProject& project, int trackIndex);
// Alignment, anchor, softness, direction and mask; the duration and kind stay.
void clearTransitionPayload(VideoClip& clip);

}  // namespace TimelineOps

}  // namespace tamrin
