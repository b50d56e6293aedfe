/*
 * Edits the crop of clips and measures the source size that cropping depends on. A request enters
 * through applyCropRequest, which refuses it before anything is written; preparedCropEdit then
 * works on copies of the clips, and publishCropEdit puts those copies into the document in one
 * mutation. The preview shares the preparation but stops before publishing. Measurement runs as a
 * detached task that returns to the main actor to write the size. The last methods decide when one
 * clip's crop may be adjusted and suspend playback for it.
 */
#include <algorithm>

#include "Editor/Liveness.h"
#include "Editor/ViziState.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/WorkerPool.h"

namespace tamrin {

using platform::CGSize;
using platform::CMTime;
using platform::UUID;
using CropRequest = ClipTransform::CropRequest;
using AspectKind = ClipTransform::AspectUpdate::Kind;

namespace {

constexpr auto videoOnly = InspectorBatchDomain::videoOnly;

// The task of one measurement: probe off the main actor, then stamp there unless the document,
// the clip or its source moved on meanwhile.
platform::Task<void> measureSource(ViziState* state, std::weak_ptr<bool> alive, UUID id, MediaReference source,
                                   std::uint64_t epoch, std::optional<CGSize> size) {
  auto& main = platform::MainActor::shared();
  // A size handed in by the caller skips the worker pool, so nothing is probed for it.
  if (!size) {
    co_await platform::resumeOn(platform::WorkerPool::shared());
    size = MediaSourceProbe::naturalSize(source);
    co_await platform::continueOn(main);
  }
  // The state pointer is raw, so it is used only after the weak flag shows its owner is living.
  // The check is repeated after the gate because the owner can go away during a wait.
  if (!living(alive)) co_return;
  if (state->sourceMeasurementGate) {
    const auto gate = *state->sourceMeasurementGate;
    co_await gate();
  }
  if (!living(alive) || !size) co_return;
  // The id alone is not enough: a replaced document could hold a clip with the same id, and the
  // same clip could have been given another source with another size.
  if (state->currentDocumentReplacementEpoch() != epoch) co_return;
  const auto current = state->clip(id);
  if (!current || !(current->source == source)) co_return;
  // A measurement is no edit of the user's: no undo step, the redo history stays.
  const bool wasUndoRedoing = state->isUndoRedoing;
  state->isUndoRedoing = true;
  state->mutateInspectorSelectedClips(videoOnly, std::vector<UUID>{id},
                                      [&](VideoClip& c) { c.sourceNaturalSize = CodableCGSize(*size); });
  // Restores the earlier value rather than false, so a flag that was already set stays set.
  state->isUndoRedoing = wasUndoRedoing;
}

}  // namespace

void ViziState::setInspectorClipCrop(ClipTransform::CropEdge edge, double value) {
  applyCropRequest(CropRequest::edge(edge, value), std::nullopt, false);
}

// An empty aspect asks for the lock to be dropped, which differs from leaving the aspect
// unchanged. False means the request was refused or no target clip was found.
bool ViziState::setInspectorClipCropAspect(std::optional<ClipTransform::CropAspect> aspect, const ClipIDs& ids) {
  CropRequest request;
  request.aspect = aspect ? ClipTransform::AspectUpdate::locked(*aspect) : ClipTransform::AspectUpdate::free();
  return applyCropRequest(request, ids, true);
}

void ViziState::resetInspectorClipCrop(const ClipIDs& ids) { applyCropRequest(CropRequest::reset(), ids, true); }

// Refuses as a whole: one unmeasured or unsuitable target stops the edit for all of them. An empty
// id list targets nothing; only a missing list falls back to the selection.
bool ViziState::applyCropRequest(const CropRequest& request, const ClipIDs& ids, bool ownUndoStep) {
  const auto targets = ids ? *ids : orderedSelectedClipIDs(videoOnly, std::nullopt);
  if (targets.empty() || request.namesNothing()) return false;
  if (!unmeasuredCropTargets(targets, request).empty()) return false;
  if (request.aspect.kind == AspectKind::locked && !cropTargetsRefusingAspect(targets, request.aspect.aspect).empty()) {
    return false;
  }
  return publishCropEdit(preparedCropEdit(request, targets), ownUndoStep);
}

// A size is needed only where an aspect will hold: when the request locks one, or leaves the
// aspect alone on a clip that already has one. Freeing the aspect needs no size.
std::vector<VideoClip> ViziState::unmeasuredCropTargets(const std::vector<UUID>& ids, const CropRequest& request) const {
  std::vector<VideoClip> out;
  for (const auto& id : ids) {
    const auto c = clip(id);
    if (!c) continue;
    const bool locksAspect = request.aspect.kind == AspectKind::locked ||
                             (request.aspect.kind == AspectKind::unchanged && c->transform().cropAspect);
    if (locksAspect && !clipSourceSize(*c)) out.push_back(*c);
  }
  return out;
}

// Clips without a size are skipped, so an empty result does not prove that every target can host
// the aspect. applyCropRequest looks for missing sizes first, which closes that gap.
std::vector<VideoClip> ViziState::cropTargetsRefusingAspect(const std::vector<UUID>& ids,
                                                            ClipTransform::CropAspect aspect) const {
  std::vector<VideoClip> out;
  for (const auto& id : ids) {
    const auto c = clip(id);
    if (!c) continue;
    const auto size = clipSourceSize(*c);
    if (size && !ClipTransform::canHost(aspect, *size)) out.push_back(*c);
  }
  return out;
}

std::vector<ClipTransform> ViziState::writeCropRequest(const CropRequest& request, VideoClip& clip,
                                                       const CMTime& at) const {
  const auto size = clipSourceSize(clip);
  std::vector<ClipTransform> written;
  if (request.aspect.kind != AspectKind::unchanged) {
    const CropRequest shape = request.shapeOnly();
    clip.mapGeometry([&](ClipTransform& t) { t = t.applying(shape, size); });
    written = clip.geometryValues();
  }
  if (request.edges.empty()) return written;
  // The edges start from geometry the shape step has already changed, so the values listed so far
  // are out of date.
  written.clear();
  const CropRequest edges = request.edgesOnly();
  if (request.scope == ClipTransform::CropScope::clip || !hasTransformKeyframes(clip)) {
    clip.mapGeometry([&](ClipTransform& t) {
      t = t.applying(edges, size);
      written.push_back(t);
    });
    return written;
  }
  auto& track = *clip.transformKeyframes();
  // Track times count from the start of the composed span. With a span starting at 10 s and the
  // playhead at 12.5 s, the key belongs at 2.5 s, if the clip reaches that far.
  const CodableCMTime rel(CompositionPlan::clampedRelativeTime(at, composedSpan(clip), clip.duration.cmTime()));
  const ClipTransform value = track.sample(rel.cmTime()).value_or(clip.transform()).applying(edges, size);
  written.push_back(value);
  KeyframeEasing easing = KeyframeEasing::linear;
  for (const auto& key : track.keyframes()) {
    // A key being replaced keeps its easing, and a new one is linear. The search has to come
    // before the upsert, which writes the easing along with the value.
    if (key.time == rel) easing = key.easing;
  }
  track.upsert(Keyframe<ClipTransform>(rel, value, easing));
  return written;
}

// The document stays untouched, which lets the preview use this too. The playhead is read once, so
// all clips are edited at the same instant. Ids without a clip are dropped.
ViziState::PreparedCropEdits ViziState::preparedCropEdit(const CropRequest& request,
                                                         const std::vector<UUID>& ids) const {
  const CMTime playhead = playback_->currentTime.value();
  PreparedCropEdits prepared;
  for (const auto& id : ids) {
    auto copy = clip(id);
    if (!copy) continue;
    auto written = writeCropRequest(request, *copy, playhead);
    prepared.insert_or_assign(id, PreparedCropEdit{std::move(*copy), std::move(written)});
  }
  return prepared;
}

// Each target is replaced by its whole prepared copy, so a change made to a clip between preparing
// and publishing would be lost.
bool ViziState::publishCropEdit(const PreparedCropEdits& prepared, bool ownUndoStep) {
  if (prepared.empty()) return false;
  std::vector<UUID> ids;
  ids.reserve(prepared.size());
  for (const auto& [id, edit] : prepared) ids.push_back(id);
  const auto write = [&] {
    mutateInspectorSelectedClips(videoOnly, ids, [&](VideoClip& c) {
      if (const auto found = prepared.find(c.id); found != prepared.end()) c = found->second.clip;
    });
  };
  if (ownUndoStep) {
    publishAsOwnUndoStep(write);
  } else {
    write();
  }
  return true;
}

std::optional<ClipTransform> ViziState::previewCropGeometry(const CropRequest& request, const UUID& id) const {
  const auto prepared = preparedCropEdit(request, {id});
  const auto found = prepared.find(id);
  if (found == prepared.end()) return std::nullopt;
  return renderedGeometry(found->second.clip);
}

// The source and epoch are captured here for the task to compare before it writes. An override
// entry supplies the size directly; a source missing from the map is still probed.
void ViziState::stampSourceNaturalSize(const UUID& id) {
  const auto c = clip(id);
  if (!c) return;
  std::optional<CGSize> size;
  if (mediaNaturalSizeOverride) {
    if (const auto found = mediaNaturalSizeOverride->find(c->source); found != mediaNaturalSizeOverride->end()) {
      size = found->second;
    }
  }
  platform::CancellationToken token;
  sourceMeasurementTaskForTesting = token;
  platform::detach(measureSource(this, alive_, id, c->source, documentReplacementEpoch_, size).withCancellation(token));
}

bool ViziState::isCropEditingContext(const UUID& id) const {
  return selectedClipID() == id && !selectedTitleID() && !selectedStickerID() && clipTab() == ClipTab::frame;
}

// Rotation is taken from renderedGeometry, so for an animated clip the answer can change as the
// playhead moves.
bool ViziState::canAdjustCrop(const UUID& id) {
  const auto c = clip(id);
  if (!c || !clipSourceSize(*c) || !isCropEditingContext(id)) return false;
  if (CompositionPlan::soleVisibleClip(playback_->currentTime.value(), project()) != id) return false;
  return renderedGeometry(*c).rotationDegrees == 0;
}

// Clearing always succeeds. A refused id leaves playback and an existing suspension as they were,
// because the check comes before both calls.
bool ViziState::setCropPreviewSuspension(const std::optional<UUID>& id) {
  if (!id) {
    playback_->setCropSuspension(std::nullopt);
    return true;
  }
  if (!canAdjustCrop(*id)) return false;
  playback_->pause();
  playback_->setCropSuspension(id);
  return true;
}

// Tests the editing context rather than canAdjustCrop, so a moved playhead or a rotation does not
// end the suspension here.
void ViziState::endCropPreviewIfContextLeft() {
  const auto suspended = cropPreviewSuspendedClipID();
  if (suspended && !isCropEditingContext(*suspended)) setCropPreviewSuspension(std::nullopt);
}

}  // namespace tamrin
