// The view-independent half of the crop overlay: where the clip lies, how a grip position
// becomes a crop request, and whether a finished drag may still be written.
#include <algorithm>
#include <cmath>

#include "Editor/ViziState.h"
#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Playback/PlaybackController.h"
#include "UI/Canvas/ClipCropOverlay.h"
#include "UI/Canvas/TitlePinROIOverlay.h"

namespace tamrin {

using platform::CGPoint;
using platform::CGRect;
using platform::CGSize;
using Edge = ClipTransform::CropEdge;

namespace {

CGSize renderSizeOf(const VideoProject& project) {
  return {static_cast<double>(project.renderWidth()), static_cast<double>(project.renderHeight())};
}

}  // namespace

// The handle's numeric value is the index, so the rows must stay in the order of its enumerators.
// The table is static, which keeps the returned reference valid.
const std::vector<Edge>& ClipCropOverlay::edges(Handle handle) {
  static const std::array<std::vector<Edge>, 8> table{
      std::vector<Edge>{Edge::left},  std::vector<Edge>{Edge::right},
      std::vector<Edge>{Edge::top},   std::vector<Edge>{Edge::bottom},
      std::vector<Edge>{Edge::left, Edge::top},    std::vector<Edge>{Edge::right, Edge::top},
      std::vector<Edge>{Edge::left, Edge::bottom}, std::vector<Edge>{Edge::right, Edge::bottom}};
  return table[static_cast<std::size_t>(handle)];
}

Edge ClipCropOverlay::driving(Handle handle) {
  // Every grip moves at least one edge, so the solver always has a leader.
  return ClipTransform::CropRequest::drivingAmong(edges(handle)).value_or(Edge::left);
}

// Works in view coordinates, where y grows downwards, so minY is the top. For a rectangle at (10,
// 20) sized 100 by 50, topLeft is (10, 20) and bottomRight is (110, 70).
CGPoint ClipCropOverlay::point(Handle handle, const CGRect& r) {
  switch (handle) {
    case Handle::left: return {r.minX(), r.midY()};
    case Handle::right: return {r.maxX(), r.midY()};
    case Handle::top: return {r.midX(), r.minY()};
    case Handle::bottom: return {r.midX(), r.maxY()};
    case Handle::topLeft: return {r.minX(), r.minY()};
    case Handle::topRight: return {r.maxX(), r.minY()};
    case Handle::bottomLeft: return {r.minX(), r.maxY()};
    case Handle::bottomRight: return {r.maxX(), r.maxY()};
  }
  return {r.midX(), r.midY()};
}

// Looks the clip up in the project that the installed item was built from, not in the edited one,
// so the result describes the picture actually on screen. It is empty when another clip is visible
// at that time too, since a grip could then not be tied to one picture.
std::optional<ClipCropOverlay::InstalledPicture> ClipCropOverlay::installedPicture(const platform::UUID& clipID,
                                                                                   const platform::CMTime& at,
                                                                                   ViziState& state) {
  const auto snapshot = state.playback().installedSnapshot();
  if (!snapshot) return std::nullopt;
  if (CompositionPlan::soleVisibleClip(at, *snapshot) != std::optional<platform::UUID>(clipID)) return std::nullopt;
  const auto span = CompositionPlan::composedSpan(clipID, *snapshot);
  if (!span) return std::nullopt;
  for (const auto& track : snapshot->tracks) {
    // Audio tracks carry no picture, so a clip found there could not be cropped.
    if (track.kind == VideoTrack::Kind::audio) continue;
    for (const auto& clip : track.clips)
      if (clip.id == clipID) return InstalledPicture{clip, *span, renderSizeOf(*snapshot)};
  }
  return std::nullopt;
}

// Tells whether the edited project still matches the picture on screen. After an edit that is not
// yet installed, the clip, render size or span differs, and the overlay would be drawn over a
// frame it does not describe.
bool ClipCropOverlay::modelAgrees(const InstalledPicture& picture, const ViziState& state) {
  const auto clip = state.clip(picture.clip.id);
  if (!clip || !(*clip == picture.clip)) return false;
  if (!(renderSizeOf(state.project()) == picture.renderSize)) return false;
  // A clip without a composed span is compared by its own start and duration on the timeline.
  const auto span = CompositionPlan::composedSpan(clip->id, state.project())
                        .value_or(platform::CMTimeRange{clip->timelineStart.cmTime(), clip->duration.cmTime()});
  return span == picture.span;
}

// Gathers what the overlay needs to draw and to map a pointer, or nothing when one condition
// fails. The result holds copies, so it stays consistent while the state goes on changing.
std::optional<ClipCropOverlay::Placement> ClipCropOverlay::placement(const CGRect& videoRect) const {
  // Written as a negated comparison so that NaN sizes are turned away as well.
  if (!(videoRect.width() > 0 && videoRect.height() > 0)) return std::nullopt;
  const auto clipID = playback_.cropSuspendedClipID.value();
  if (!clipID) return std::nullopt;
  if (!state_.canAdjustCrop(*clipID)) return std::nullopt;
  const auto clip = state_.clip(*clipID);
  if (!clip) return std::nullopt;
  const auto sourceSize = state_.clipSourceSize(*clip);
  if (!sourceSize) return std::nullopt;
  const platform::CMTime time = playback_.currentTime.value();
  const auto picture = installedPicture(*clipID, time, state_);
  if (!picture || !modelAgrees(*picture, state_)) return std::nullopt;
  const CGSize renderSize = renderSizeOf(state_.project());
  if (!(renderSize.width >= 1 && renderSize.height >= 1)) return std::nullopt;
  const ClipTransform effective = state_.renderedGeometry(*clip);
  ClipTransform uncropped = effective;
  // Clears the crop but keeps the rest of the geometry, which maps the whole source frame. Crop
  // edges can then be placed, and pulled outwards again, against a frame that does not move with
  // them.
  uncropped.cropLeft = uncropped.cropRight = uncropped.cropTop = uncropped.cropBottom = 0;
  uncropped.cropAspect.reset();
  const CGRect shown = platform::CGRectMake(0, 0, sourceSize->width, sourceSize->height)
                           .applying(uncropped.affine(*sourceSize, renderSize));
  // Rejects a geometry that leaves the frame without width or height on the render.
  if (!(shown.width() > 0 && shown.height() > 0)) return std::nullopt;
  return Placement{*clipID, time, uncropped, effective, *sourceSize, renderSize, videoRect, *picture};
}

// Maps the crop rectangle from source to render to view. The one factor k serves both axes, so
// videoRect must have the render's aspect ratio.
CGRect ClipCropOverlay::viewRect(const ClipTransform& geometry, const Placement& p) {
  if (!(p.renderSize.width > 0)) return platform::CGRectZero;
  const CGRect r = geometry.cropRect(p.sourceSize).applying(p.uncropped.affine(p.sourceSize, p.renderSize));
  const double k = p.videoRect.width() / p.renderSize.width;
  const double x0 = p.videoRect.minX() + r.minX() * k;
  // Render y grows upwards and view y downwards, hence the subtraction. For a 1920 by 1080 render
  // in a 960 by 540 view at the origin, k is 0.5, and render y from 100 to 300 becomes 490 and
  // 390: a top of 390 and a height of 100.
  const double y0 = p.videoRect.maxY() - r.minY() * k;
  const double x1 = p.videoRect.minX() + r.maxX() * k;
  const double y1 = p.videoRect.maxY() - r.maxY() * k;
  return platform::CGRectMake(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0));
}

// The way back from viewRect for a single point, passed as a rectangle of no size. It inverts the
// same uncropped mapping, so grips and pointer agree.
CGPoint ClipCropOverlay::sourcePoint(const CGPoint& view, const Placement& p) {
  const CGPoint render =
      TitlePinROIOverlay::viewToRender(platform::CGRectMake(view.x, view.y, 0, 0), p.videoRect, p.renderSize).origin;
  return render.applying(p.uncropped.affine(p.sourceSize, p.renderSize).inverted());
}

ClipTransform ClipCropOverlay::liveTransform(const Placement& p) const {
  // A live request counts only for the clip and time its drag began on; otherwise a leftover drag
  // would reshape a different picture.
  if (liveRequest_ && dragStartedOn_ && dragStartedOn_->clipID == p.clipID &&
      dragStartedOn_->compositionTime == p.compositionTime)
    return state_.previewCropGeometry(*liveRequest_, p.clipID).value_or(p.effective);
  return p.effective;
}

// Turns a grip position in source coordinates, y upwards, into the fraction cut from each edge it
// moves. In a 1920 by 1080 source, topLeft at (480, 810) gives left 0.25 and top 1 - 0.75 = 0.25.
// Nothing is clamped here: a point outside the frame gives a negative fraction.
ClipTransform::CropRequest ClipCropOverlay::request(Handle handle, const CGPoint& at, const CGSize& size) {
  ClipTransform::CropRequest request;
  request.aspect = ClipTransform::AspectUpdate::unchanged();
  request.scope = ClipTransform::CropScope::sample;
  // Without a usable size the request goes back with no edges, which also avoids a division by
  // zero.
  if (!(size.width > 0 && size.height > 0)) return request;
  for (const Edge edge : edges(handle)) {
    switch (edge) {
      case Edge::left: request.edges[edge] = at.x / size.width; break;
      case Edge::right: request.edges[edge] = 1 - at.x / size.width; break;
      case Edge::top: request.edges[edge] = 1 - at.y / size.height; break;
      case Edge::bottom: request.edges[edge] = at.y / size.height; break;
    }
  }
  request.driving = driving(handle);
  return request;
}

void ClipCropOverlay::captureStart(std::optional<DragStart>& start, const Placement& p, Handle handle) {
  // The first call of a drag wins. Later moves must not replace the start, because commitIsValid
  // compares the final state with it.
  if (start) return;
  start = DragStart{p.clipID, handle, p.compositionTime, p.picture, p.effective, p.sourceSize};
}

std::optional<ClipCropOverlay::DragStart> ClipCropOverlay::consumeStart(std::optional<DragStart>& start) {
  auto held = std::move(start);
  // Moving from an optional leaves it engaged, so the reset is what makes a second call return
  // nothing and a drag end only once.
  start.reset();
  return held;
}

// Allows the write only if what the drag began on is unchanged: the same suspended clip, playhead,
// picture, geometry and source size. A playhead moved by one frame during the drag is enough to
// drop it.
bool ClipCropOverlay::commitIsValid(const DragStart& s, ViziState& state) {
  PlaybackController& playback = state.playback();
  if (playback.cropSuspendedClipID.value() != std::optional<platform::UUID>(s.clipID)) return false;
  if (!(playback.currentTime.value() == s.compositionTime)) return false;
  if (!state.canAdjustCrop(s.clipID)) return false;
  const auto picture = installedPicture(s.clipID, s.compositionTime, state);
  // Two separate checks: the installed picture must equal the one at the start, and the edited
  // project must still agree with it.
  if (!picture || !(*picture == s.picture) || !modelAgrees(*picture, state)) return false;
  const auto clip = state.clip(s.clipID);
  // Compares the rendered geometry as well, since that is what the grips were placed from.
  if (!clip || !(state.renderedGeometry(*clip) == s.geometry)) return false;
  const auto size = state.clipSourceSize(*clip);
  return size && *size == s.sourceSize;
}

}  // namespace tamrin
