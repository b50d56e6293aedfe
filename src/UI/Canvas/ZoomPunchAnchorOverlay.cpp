/*
 * Draws the selected clip's punch anchor over the preview and turns a click into a new anchor
 * while a pick is live. Painting and clicking go through the two opposite mappings of
 * TitlePinROIOverlay, with this widget's own rectangle as the picture, so a mark appears where its
 * click landed. Clip, pick and render size are read from the shared state on each use, but the
 * mouse transparency flag is set in refresh(), which therefore has to run after a pick starts or
 * ends.
 */
#include "UI/Canvas/ZoomPunchAnchorOverlay.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "Editor/ViziState.h"
#include "UI/Canvas/TitlePinROIOverlay.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/DesignSystem/SystemColors.h"

namespace tamrin {

ZoomPunchAnchorOverlay::ZoomPunchAnchorOverlay(ViziState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setAttribute(Qt::WA_NoSystemBackground);
  setObjectName(QStringLiteral("zoomPunch.anchor.overlay"));
  refresh();
}

bool ZoomPunchAnchorOverlay::isPickingLive() const { return state_.punchPick.isLivePicking(state_.selectedClip()); }

std::optional<ZoomPunchAnchor> ZoomPunchAnchorOverlay::currentAnchor() const {
  const auto clip = state_.selectedClip();
  if (!clip) return std::nullopt;
  // During a pick a clip without an anchor shows the centre, so there is a mark to move; outside a
  // pick a missing anchor stays missing.
  if (state_.punchPick.isLivePicking(clip)) return clip->zoomPunchAnchor.value_or(ZoomPunchAnchor::center());
  if (usesPunchAnchor(clip->transitionKind)) return clip->zoomPunchAnchor;
  return std::nullopt;
}

platform::CGSize ZoomPunchAnchorOverlay::renderSize() const {
  const auto& project = state_.project();
  return {static_cast<double>(project.renderWidth()), static_cast<double>(project.renderHeight())};
}

QPointF ZoomPunchAnchorOverlay::anchorPoint(const ZoomPunchAnchor& anchor, const QSizeF& view,
                                            const platform::CGSize& renderSize) {
  // Anchors are fractions of the render size. With a 1920 by 1080 render in a 960 by 540 view,
  // (0.25, 0.75) is render pixel (480, 810) and view point (240, 135).
  const auto point = TitlePinROIOverlay::renderToView({anchor.x * renderSize.width, anchor.y * renderSize.height},
                                                      platform::CGRectMake(0, 0, view.width(), view.height()),
                                                      renderSize);
  return {point.x, point.y};
}

std::optional<ZoomPunchAnchor> ZoomPunchAnchorOverlay::anchorForClick(const QPointF& point, const QSizeF& view,
                                                                      const platform::CGSize& renderSize) {
  if (!(renderSize.width > 0 && renderSize.height > 0)) return std::nullopt;
  // The inner max keeps the upper bound from falling below 0, since std::clamp is undefined when
  // its bounds are reversed.
  const double px = std::clamp(point.x(), 0.0, std::max(0.0, view.width()));
  const double py = std::clamp(point.y(), 0.0, std::max(0.0, view.height()));
  const auto render = TitlePinROIOverlay::viewToRender(platform::CGRectMake(px, py, 0, 0),
                                                       platform::CGRectMake(0, 0, view.width(), view.height()),
                                                       renderSize);
  return ZoomPunchAnchor{render.origin.x / renderSize.width, render.origin.y / renderSize.height};
}

void ZoomPunchAnchorOverlay::punchMark(QPainter& painter, const QPointF& at, bool active) {
  const QColor colour = active ? toQColor(SystemColors::yellow) : QColor::fromRgbF(1, 1, 1, 0.85f);
  painter.save();
  painter.setBrush(Qt::NoBrush);
  QPen ring(colour, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  ring.setMiterLimit(10);
  painter.setPen(ring);
  painter.drawEllipse(at, 7, 7);
  painter.setPen(QPen(colour, 1));
  painter.drawLine(QPointF(at.x() - 8, at.y()), QPointF(at.x() + 8, at.y()));
  painter.drawLine(QPointF(at.x(), at.y() - 8), QPointF(at.x(), at.y() + 8));
  painter.restore();
}

void ZoomPunchAnchorOverlay::refresh() {
  setAttribute(Qt::WA_TransparentForMouseEvents, !isPickingLive());
  update();
}

void ZoomPunchAnchorOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool live = isPickingLive();
  if (live) {
    QPen outline(toQColor(SystemColors::withOpacity(SystemColors::yellow, 0.5)), 1, Qt::SolidLine, Qt::FlatCap,
                 Qt::MiterJoin);
    outline.setMiterLimit(10);
    painter.setPen(outline);
    // Inset by half the pen width, so the whole stroke lies inside the widget.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }
  if (const auto anchor = currentAnchor()) punchMark(painter, anchorPoint(*anchor, QSizeF(size()), renderSize()), live);
}

// An accepted press makes this widget receive the matching release; an ignored one passes on to
// the parent.
void ZoomPunchAnchorOverlay::mousePressEvent(QMouseEvent* event) { event->setAccepted(isPickingLive()); }

void ZoomPunchAnchorOverlay::mouseReleaseEvent(QMouseEvent* event) {
  // Asked again here because the pick can end between press and release.
  if (!isPickingLive()) return;
  const auto& session = state_.punchPick.session.value();
  if (!session) return;
  const auto anchor = anchorForClick(event->position(), QSizeF(size()), renderSize());
  if (!anchor) return;
  const auto clipID = session->clipID;
  state_.timelineTransitions.setZoomPunchAnchor(clipID, anchor->x, anchor->y);
  // Ends the pick after the anchor is set, as the clip ID comes from the pick's session.
  state_.punchPick.cancel();
}

}  // namespace tamrin
