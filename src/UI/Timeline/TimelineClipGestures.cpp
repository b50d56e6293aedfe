/*
 * Carries a pointer gesture from press to release: taps become selection calls, background scrubs
 * become seeks, blade clicks become cuts. For a clip drag, clipDragChanged must run before
 * clipDragEnded. Changes leave either a preview project or a target track with a ghost start in
 * the view state, and the release commits what it finds there and clears it. The dragged clip's id
 * in that state doubles as a lock, since scrubbing does nothing while it is set. lastRequest_
 * links the two halves of a drag when the project's revision moves between them.
 */
#include "UI/Timeline/TimelineClipGestures.h"

#include <algorithm>
#include <cmath>

#include "Editor/ViziState.h"
#include "UI/Timeline/TimelineClipText.h"

namespace tamrin {

using platform::CMTime;
using platform::UUID;
using DragMode = TimelineGeometry::DragMode;

namespace {

double seconds(const CodableCMTime& time) { return platform::CMTimeGetSeconds(time.cmTime()); }

}  // namespace

// Built in the project's current timescale, so a time remembered during a drag keeps the timescale
// of that moment.
CMTime TimelineClipGestures::time(double seconds) const {
  return platform::CMTimeMakeWithSeconds(seconds, state_.project().timescale);
}

// Command wins when both modifiers are held, because it is tested first.
void TimelineClipGestures::selectClipOnTap(const UUID& clipID, Modifiers modifiers) {
  if (modifiers.command) {
    state_.toggleClipSelection(clipID);
  } else if (modifiers.shift) {
    state_.selectClipRange(clipID);
  } else {
    state_.setSelectedClipID(clipID);
  }
}

void TimelineClipGestures::tapClip(const UUID& clipID, bool isAudio, Modifiers modifiers) {
  selectClipOnTap(clipID, modifiers);
  if (!isAudio) return;
  state_.setClipTab(ClipTab::audio);
  // Comes last, when both the selection and the tab already have their new values.
  state_.endCropPreviewIfContextLeft();
}

void TimelineClipGestures::clipDragChanged(const VideoClip& clip, double width, double pps, const DragValue& value,
                                           Modifiers modifiers) {
  // The negated comparison also turns away NaN. Everything below divides by pps or multiplies with
  // it.
  if (!(pps > 0) || !std::isfinite(pps)) return;
  // A different id means a new drag. Until clipDragEnded clears the id, later changes for the same
  // clip keep the mode and anchor set here.
  if (view_.dragClipID != clip.id) {
    // The state's own copy is preferred; the clip passed in serves only when the state no longer
    // finds that id.
    const VideoClip anchor = state_.clip(clip.id).value_or(clip);
    // Turns the press into an offset from the block's left edge. At 50 pps a clip starting at 2 s
    // begins at 100, so a press at 110 gives 10; on a block 90 wide that is within the 16 pt edge
    // and trims the start.
    const double x = value.startLocation.x - pps * seconds(anchor.timelineStart);
    view_.dragMode = TimelineGeometry::dragModeAt(x, width);
    view_.dragClipID = clip.id;
    view_.dragAnchor = anchor;
    lastRequest_.reset();
  }
  if (!view_.dragAnchor) return;
  const VideoClip& anchor = *view_.dragAnchor;
  const double s0 = seconds(anchor.timelineStart);
  const double d0 = seconds(anchor.duration);
  // At 50 pps, a pointer 75 pt right of the press gives 1.5 s, however many changes came before.
  const double dt = value.translationX() / pps;
  const bool bypass = modifiers.command;
  auto& drag = state_.timelineDrag;
  // Stamps the request with the revision its preview was computed on; clipDragEnded compares that
  // stamp to decide whether the preview may be committed as it is.
  const auto remember = [&](CMTime t) {
    lastRequest_ = LastRequest{view_.dragMode, t, pps, bypass, state_.currentProjectRevision()};
  };

  switch (view_.dragMode) {
    case DragMode::trimStart: {
      const CMTime t = time(std::max(s0 + dt, 0.0));
      view_.previewProject = drag.snappedTrimStart(clip.id, t, pps, bypass);
      remember(t);
      return;
    }
    case DragMode::trimEnd: {
      const CMTime t = time(s0 + d0 + dt);
      view_.previewProject = drag.snappedTrimEnd(clip.id, t, pps, bypass);
      remember(t);
      return;
    }
    // Only a move goes on below the switch; both trims have returned by then.
    case DragMode::move:
      break;
  }
  const CMTime t = time(std::max(s0 + dt, 0.0));
  const auto own = state_.trackIndex(clip.id);
  const auto kind = state_.trackKind(clip.id);
  std::optional<int> target;
  // Without a kind no lane can be matched, so the drag is handled as a move within its own lane.
  if (kind) {
    const auto lane = TimelineGeometry::laneTrackIndex(state_.project(), value.location.y, *kind);
    // The clip's own lane is not a target, and neither is a gap or a lane of the other kind. In
    // those cases the clip slides in time on the track it has.
    if (lane && lane != own) target = lane;
  }
  view_.dragTargetTrack = target;
  if (!target) {
    view_.dragGhostStart.reset();
    view_.previewProject = drag.snappedMove(clip.id, t, pps, bypass, std::nullopt);
    remember(t);
    return;
  }
  // Over another lane only the ghost moves. The preview and the remembered request are dropped, so
  // a release here goes through commitMoveToTrack and cannot commit an earlier in-lane preview.
  view_.dragGhostStart = drag.snappedCrossLaneStart(clip.id, t, *target, pps, bypass);
  view_.previewProject.reset();
  lastRequest_.reset();
}

void TimelineClipGestures::clipDragEnded() {
  const auto clipID = view_.dragClipID;
  // The clip may have been removed during the drag. Both branches below then commit nothing
  // remembered for it and only take down the snap line.
  const bool clipExists = clipID && state_.clip(*clipID).has_value();
  if (view_.dragTargetTrack && clipID && view_.dragGhostStart) {
    if (clipExists) {
      state_.commitMoveToTrack(*clipID, *view_.dragTargetTrack, *view_.dragGhostStart);
    } else {
      state_.setActiveSnapLineSeconds(std::nullopt);
    }
  } else if (view_.previewProject) {
    auto& drag = state_.timelineDrag;
    // An unchanged revision means the preview still describes the current project plus this drag,
    // so it can replace the project whole.
    if (!lastRequest_ || lastRequest_->projectRevision == state_.currentProjectRevision()) {
      drag.commitDrag(std::move(*view_.previewProject));
    } else if (clipExists) {
      // The project changed under the drag (an agent's edit, an undo): the last request is made
      // again on the project as it is now, so that the other edit is kept.
      const auto& last = *lastRequest_;
      switch (last.mode) {
        case DragMode::trimStart:
          drag.commitDrag(drag.snappedTrimStart(*clipID, last.time, last.pps, last.bypass));
          break;
        case DragMode::trimEnd:
          drag.commitDrag(drag.snappedTrimEnd(*clipID, last.time, last.pps, last.bypass));
          break;
        case DragMode::move:
          drag.commitDrag(drag.snappedMove(*clipID, last.time, last.pps, last.bypass, std::nullopt));
          break;
      }
    } else {
      state_.setActiveSnapLineSeconds(std::nullopt);
    }
  }
  view_.previewProject.reset();
  // Clearing the id lets scrubbing work again and makes the next drag take a fresh anchor, even
  // for the same clip.
  view_.dragClipID.reset();
  view_.dragAnchor.reset();
  view_.dragTargetTrack.reset();
  view_.dragGhostStart.reset();
  lastRequest_.reset();
}

void TimelineClipGestures::scrubChanged(double x, double pps, double contentSeconds) {
  if (view_.dragClipID || view_.overlayDragID || state_.bladeMode()) return;
  double t = pps > 0 ? x / pps : 0;
  // The upper limit comes first and the floor last, so a negative or NaN result, or a negative
  // content length, still ends at 0. With x 500, pps 50 and 8 s of content, 10 s becomes 8 s.
  t = std::min(t, contentSeconds);
  if (!(t > 0)) t = 0;
  state_.playback().seek(time(t));
}

void TimelineClipGestures::scrubEnded(double translationX, double translationY) {
  if (view_.dragClipID || view_.overlayDragID || state_.bladeMode()) return;
  // Both distances must be small: 3 and 3 clears the selection, 3 and 5 leaves it.
  if (std::abs(translationX) < 4 && std::abs(translationY) < 4) state_.clearSelection();
}

void TimelineClipGestures::bladeCut(double x, double y, double pps) {
  if (!(pps > 0)) return;
  const auto target = TimelineGeometry::bladeTarget(state_.project(), y);
  switch (target.kind) {
    case TimelineGeometry::BladeTarget::Kind::none:
      return;
    case TimelineGeometry::BladeTarget::Kind::audio:
      // The dereference relies on bladeTarget giving the audio kind only together with a track. A
      // video target may have none, so that case passes the optional on.
      state_.timelineCuts.bladeCutAudio(x / pps, *target.trackIndex);
      return;
    case TimelineGeometry::BladeTarget::Kind::video:
      state_.timelineCuts.bladeCut(x / pps, target.trackIndex);
      return;
  }
}

void TimelineClipGestures::addClipToSelection(const UUID& clipID, bool isAudio) {
  // Read before the clip is added, since afterwards the answer would be true for a new clip as
  // well. Adding a clip that was already selected leaves the current tab alone.
  const bool wasSelected = state_.selectedClipIDs().contains(clipID);
  state_.addClipToSelection(clipID);
  if (!isAudio || wasSelected) return;
  state_.setClipTab(ClipTab::audio);
  state_.endCropPreviewIfContextLeft();
}

// The actions copy the clip's id, not the clip, so they may run after `clip` is gone. They hold
// the state by reference, and addToSelection holds this object, so both must outlive the config.
ClipAXConfig TimelineClipGestures::clipAXConfig(const VideoClip& clip, const std::string& laneLabel, bool isVideo,
                                                const std::optional<UUID>& primaryClipID,
                                                std::function<void()> resignFocus) {
  ClipAXConfig config;
  config.label = TimelineClipText::clipLabel(clip, laneLabel, isVideo);
  // An empty primary id compares unequal to any clip, so no clip is then described as primary.
  config.value = TimelineClipText::clipValue(clip, primaryClipID == clip.id);
  config.isSelected = state_.selectedClipIDs().contains(clip.id);
  ViziState& state = state_;
  const UUID id = clip.id;
  config.activate = [&state, id, isVideo, resignFocus = std::move(resignFocus)] {
    if (resignFocus) resignFocus();
    state.setSelectedClipID(id);
    if (isVideo) return;
    state.setClipTab(ClipTab::audio);
    state.endCropPreviewIfContextLeft();
  };
  config.addToSelection = [this, id, isVideo] { addClipToSelection(id, !isVideo); };
  // The split gets no clip id, so the selection is set first; duplicate below follows the same
  // order.
  config.splitAtPlayhead = [&state, id] {
    state.setSelectedClipID(id);
    (void)state.timelineCuts.splitAtPlayheadReportingEffect(std::nullopt, std::nullopt);
  };
  config.duplicate = [&state, id] {
    state.setSelectedClipID(id);
    state.timelineClipboard.duplicateSelected();
  };
  config.rippleDelete = [&state, id] {
    state.setSelectedClipID(id);
    // The ordered ids are read after the selection was replaced, so they come from the new
    // selection.
    state.timelineDeletion.deleteSelected(true, state.orderedSelectedClipIDs(InspectorBatchDomain::anyClip, std::nullopt));
  };
  return config;
}

}  // namespace tamrin
