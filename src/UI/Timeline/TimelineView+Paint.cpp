#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

#include "Editor/ViziState.h"
#include "Platform/Json/SaturatingCast.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Panels/ExportRangeOverlay.h"
#include "UI/Timeline/TimelineClipText.h"
#include "UI/Timeline/TimelineClipTextLayout.h"
#include "UI/Timeline/TimelineGlyphs.h"
#include "UI/Timeline/TimelineOutline.h"
#include "UI/Timeline/TimelinePalette.h"
#include "UI/Timeline/TimelineView.h"
#include "UI/Timeline/WaveformShape.h"

namespace tamrin {

namespace {

namespace Palette = TimelinePalette;

// How far past the viewport shapes are still drawn, so their clipped ends never show.
constexpr double kPaintMargin = 16;
constexpr ChromeColor kAudioFill{0.15, 0.42, 0.45, 1};

QColor qColor(const ChromeColor& color) { return toQColor(color); }

QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal) {
  QFont font = QApplication::font();
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

// The stretch of [left, right] worth drawing in the frame's viewport and paint range; a start that
// is cut is moved in steps of 8 so that dashes keep their place while scrolling.
std::pair<double, double> paintedSpan(double left, double right, const TimelineView::Frame& frame) {
  const double from = std::max(frame.scrollX - kPaintMargin, frame.paintLeft);
  if (left < from) left += std::floor((from - left) / 8) * 8;
  return {left, std::min({right, frame.scrollX + frame.width + kPaintMargin, frame.paintRight})};
}

ChromeColor blockFill(bool isSelected, bool isAudio) {
  return isSelected ? Palette::withOpacity(Palette::accent, 0.85) : (isAudio ? kAudioFill : Palette::grey(0.32));
}

// `over` laid on the opaque `under`, as one opaque colour: the raster engine fills an opaque colour
// on the calling thread and a translucent one of many spans through its thread pool.
ChromeColor composited(const ChromeColor& over, const ChromeColor& under) {
  const auto mix = [&](double a, double b) { return a * over.opacity + b * (1 - over.opacity); };
  return {mix(over.red, under.red), mix(over.green, under.green), mix(over.blue, under.blue), 1};
}

// The lane area's clip in content coordinates.
QRectF laneArea(const TimelineView::Frame& frame) { return {frame.scrollX, 0, frame.width, frame.laneAreaHeight}; }

QPen strokePen(const ChromeColor& color, double width) {
  QPen pen(qColor(color), width);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setMiterLimit(10);
  return pen;
}

}  // namespace

void TimelineView::paintEvent(QPaintEvent* event) {
  const QRect exposed = event->rect();
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * ratio).toSize();
  const bool whole = exposed.contains(rect());
  if (whole && !pixels.isEmpty()) {
    // Everything under the playhead is kept as painted: the playhead's strips during playback are
    // copied back from it rather than laid out and painted again.
    if (backdrop_.size() != pixels) backdrop_ = QImage(pixels, QImage::Format_RGB32);
    backdrop_.setDevicePixelRatio(ratio);
    QPainter into(&backdrop_);
    into.setRenderHint(QPainter::Antialiasing);
    paintBackdrop(into, layoutFrame(), rect());
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (backdrop_.size() == pixels && backdrop_.devicePixelRatio() == ratio && !pixels.isEmpty()) {
    copyBackdrop(painter, event->region());
  } else if (!exposed.isEmpty()) {
    // Not painted whole at this size yet: what meets the exposed strip, laid out for it alone and
    // drawn through an image of its own, as a whole paint is.
    QImage strip((QSizeF(exposed.size()) * ratio).toSize(), QImage::Format_RGB32);
    strip.setDevicePixelRatio(ratio);
    {
      QPainter into(&strip);
      into.setRenderHint(QPainter::Antialiasing);
      into.translate(-exposed.topLeft());
      paintBackdrop(into,
                    layoutFrame(exposed.left() + view_.scrollX - kPaintMargin, exposed.right() + 1 + view_.scrollX + kPaintMargin),
                    exposed);
    }
    painter.drawImage(exposed.topLeft(), strip);
  }
  const Frame frame = frameScale();
  painter.setClipRect(QRectF(0, rulerHeight, frame.width, frame.laneAreaHeight));
  painter.translate(-frame.scrollX, rulerHeight);
  paintPlayhead(painter, frame);
  if (state_.bladeMode() && view_.bladeX) {
    painter.fillRect(QRectF(*view_.bladeX, 0, 1, frame.laneAreaHeight), qColor(Palette::withOpacity(Palette::red, 0.9)));
  }
}

void TimelineView::copyBackdrop(QPainter& painter, const QRegion& exposed) const {
  const qreal ratio = backdrop_.devicePixelRatio();
  const QRect bounds = exposed.boundingRect();
  painter.drawImage(QRectF(bounds), backdrop_,
                    QRectF(bounds.x() * ratio, bounds.y() * ratio, bounds.width() * ratio, bounds.height() * ratio));
}

void TimelineView::paintBackdrop(QPainter& painter, const Frame& frame, const QRect& exposed) const {
  painter.fillRect(exposed, qColor(Palette::grey(0.12)));

  painter.save();
  painter.setClipRect(QRectF(0, rulerHeight, frame.width, frame.laneAreaHeight));
  painter.translate(-frame.scrollX, rulerHeight);
  paintOverlayLane(painter, frame);
  for (const auto& row : frame.rows) {
    paintLaneRow(painter, frame, row);
    if (row.emptyButton) paintButton(painter, *row.emptyButton, true);
  }
  // One font for every block's name, made once per paint rather than once per block.
  const QFont nameFont = pixelFont(10);
  if (!clipText_ || clipText_->font() != nameFont) clipText_ = std::make_unique<TimelineClipTextLayout>(nameFont);
  painter.setFont(nameFont);
  // Blocks set the pen and brush they draw with; one save for all of them, not one each.
  painter.save();
  for (const auto& block : frame.blocks) paintBlock(painter, frame, block);
  painter.restore();
  // The header rows lie above the lanes' other layers.
  for (const auto& row : frame.rows) {
    const double top = row.top - 16;
    for (std::size_t i = 0; i < row.controls.size(); ++i) {
      const auto& item = row.controls[i];
      const QRectF box(row.controlX[i], top, row.controlWidth[i], 12);
      if (box.right() < frame.paintLeft || box.left() > frame.paintRight) continue;
      if (item.role == TimelineLaneControls::Role::heading) {
        painter.setFont(pixelFont(9, QFont::DemiBold));
        painter.setPen(qColor(item.color));
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(item.text));
      } else {
        paintCachedSymbol(painter, QRectF(box.center().x() - 4.5, box.center().y() - 4.5, 9, 9),
                          QString::fromStdString(item.symbol), qColor(item.color));
      }
    }
  }
  paintMarks(painter, frame);
  paintTransitionMarkers(painter, frame);
  // The export range lies over the lanes and under the playhead.
  {
    auto& exporter = state_.exportController();
    const ExportRangeOverlay range(exporter.markIn.value(), exporter.markOut.value(), frame.pps, frame.laneAreaHeight);
    range.paint(painter);
  }
  if (const auto snap = state_.activeSnapLineSeconds()) {
    painter.fillRect(QRectF(frame.pps * *snap, 0, 1, frame.laneAreaHeight), qColor(Palette::withOpacity(Palette::cyan, 0.9)));
  }
  paintDragGhost(painter, frame);
  painter.restore();

  if (exposed.top() < rulerHeight) paintRuler(painter, frame);
}

void TimelineView::paintDragGhost(QPainter& painter, const Frame& frame) const {
  if (!view_.dragTargetTrack || !view_.dragClipID || !view_.dragGhostStart) return;
  const auto clip = state_.clip(*view_.dragClipID);
  if (!clip) return;
  const VideoProject& drawn = view_.previewProject ? *view_.previewProject : state_.project();
  const auto ghost = dragGhost(drawn, *view_.dragTargetTrack, platform::CMTimeGetSeconds(*view_.dragGhostStart),
                               platform::CMTimeGetSeconds(clip->duration.cmTime()), frame.pps);
  if (!ghost) return;
  const QRectF box(ghost->minX(), ghost->minY(), ghost->size.width, ghost->size.height);
  QPainterPath shape;
  shape.addRoundedRect(box, 6, 6);
  painter.fillPath(shape, qColor(Palette::withOpacity(Palette::accent, 0.28)));
  // The border lies inside the edge.
  QPainterPath inner;
  inner.addRoundedRect(box.adjusted(1, 1, -1, -1), 5, 5);
  painter.setPen(QPen(qColor(Palette::accent), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(inner);
}

void TimelineView::paintLaneRow(QPainter& painter, const Frame& frame, const LaneRow& row) const {
  auto [left, right] = paintedSpan(0, frame.contentWidth, frame);
  // The bottom edge's dashes follow the box's length: a dashed box keeps the viewport's end.
  if (row.isEmpty) right = std::min(frame.contentWidth, frame.scrollX + frame.width + kPaintMargin);
  if (right <= left) return;
  const QRectF box(left, row.top, right - left, row.height);
  paintRoundedFill(painter, box, 6, qColor(Palette::grey(0.1)), laneArea(frame));
  ChromeColor stroke = Palette::white(0.12);
  double lineWidth = 1;
  if (row.isDropTarget) {
    stroke = Palette::accent;
    lineWidth = 2;
  } else if (!row.isAudio && !row.isBase) {
    stroke = Palette::withOpacity(Palette::orange, 0.25);
  }
  if (!row.isEmpty) {
    paintRoundedOutline(painter, box, 6, qColor(stroke), lineWidth, laneArea(frame));
    return;
  }
  QPen pen = strokePen(stroke, lineWidth);
  // Qt counts dash lengths in line widths: 4 pt on, 4 pt off.
  pen.setDashPattern({4 / lineWidth, 4 / lineWidth});
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  QPainterPath shape;
  shape.addRoundedRect(box, 6, 6);
  painter.drawPath(shape);
}

void TimelineView::paintBlock(QPainter& painter, const Frame& frame, const Block& block) const {
  if (block.x > frame.scrollX + frame.width + kPaintMargin || block.x + block.width < frame.scrollX - kPaintMargin) {
    // Built in the overscan: nothing shows, but its waveform may be prefetched.
    (void)state_.waveforms.cachedEnvelope(*block.clip, block.fetchPolicy);
    return;
  }
  const auto& clip = *block.clip;
  const bool isSelected = state_.selectedClipIDs().contains(clip.id);
  const bool isAnchor = frame.primaryClipID == clip.id;
  double opacity = (!block.isAudio && !clip.isEnabled) ? 0.4 : 1;
  if (view_.dragClipID == clip.id && view_.dragTargetTrack) opacity *= 0.3;

  const double outerOpacity = painter.opacity();
  painter.setOpacity(opacity);
  const auto [left, right] = paintedSpan(block.x, block.x + block.width, frame);
  const QRectF full(block.x, block.y, block.width, block.height);
  const QRectF box(left, block.y, right - left, block.height);
  // From cached pieces: no rounded rectangle is rasterised per block.
  const ChromeColor outline = isSelected ? Palette::white(1) : Palette::black(0.4);
  const double lineWidth = isSelected && isAnchor ? 2.5 : 1.5;
  paintRoundedBody(painter, box, 5, qColor(blockFill(isSelected, block.isAudio)), qColor(outline), lineWidth,
                   laneArea(frame));

  // Inset from top and bottom and inside the outline's width at the ends.
  paintWaveform(painter, frame, block, full, lineWidth);

  // The name: plain text from the document, one line.
  const QRectF visible = box.intersected(QRectF(frame.scrollX, block.y, frame.width, block.height));
  // Most blocks of a wide view are too narrow for their name: it is made only where it is drawn.
  const auto name = [&clip] { return QString::fromStdString(TimelineClipText::clipName(clip)); };
  painter.setPen(Qt::white);
  if (block.isAudio) {
    const QRectF line(full.left() + 18, full.top() + 3, std::max(full.width() - 36, 0.0), clipText_->lineHeight());
    if (line.width() > 9) {
      paintCachedSymbol(painter, QRectF(line.left(), line.center().y() - 4.5, 9, 9), QStringLiteral("waveform"), Qt::white);
      clipText_->draw(painter, line.adjusted(12, 0, 0, 0), name());
    }
  } else {
    const QRectF text(full.left() + 18, full.top(), std::max(full.width() - 36, 0.0), full.height());
    if (text.width() > 0 && visible.isValid()) clipText_->draw(painter, text, name());
    if (!clip.isEnabled) {
      paintCachedSymbol(painter, QRectF(full.right() - 3 - 9, full.top() + 3, 9, 9), QStringLiteral("eye.slash.fill"),
                        Qt::white);
    }
  }

  const auto marks = block.isAudio ? audioKeyframeMarks(clip) : videoKeyframeMarks(clip);
  if (!marks.empty()) {
    const double cy = full.top() + full.height() * 0.5;
    painter.setPen(strokePen(Palette::black(0.85), 1.5));
    // Only the diamonds in the painted span, and of a channel's keys closer than half a pixel the
    // first: a long clip keyed every frame would otherwise lay a million diamonds each paint.
    std::optional<std::pair<double, TimelineKeyframeChannel>> last;
    for (const auto& [x, channel] :
         tickCenters(block.durationSeconds, block.width, marks)) {
      const double cx = full.left() + x;
      if (cx + diamondRadius < left || cx - diamondRadius > right) continue;
      if (last && last->second == channel && std::abs(cx - last->first) < 0.5) continue;
      last = {cx, channel};
      const QPolygonF diamond({QPointF(cx, cy - diamondRadius), QPointF(cx + diamondRadius, cy),
                               QPointF(cx, cy + diamondRadius), QPointF(cx - diamondRadius, cy)});
      painter.setBrush(qColor(color(channel)));
      painter.drawPolygon(diamond);
    }
  }
  painter.setOpacity(outerOpacity);

  if (isSelected || view_.hoveredClipID == clip.id) paintTrimHandles(painter, block);
}

void TimelineView::paintWaveform(QPainter& painter, const Frame& frame, const Block& block, const QRectF& rect,
                                 double lineWidth) const {
  const WaveformEnvelope* envelope = state_.waveforms.cachedEnvelope(*block.clip, block.fetchPolicy);
  if (!envelope || envelope->peaks.empty()) return;
  const auto& clip = *block.clip;
  const auto [start, end] = envelope->window(clip.sourceStart.cmTime(), clip.sourceRange().end());
  std::optional<WaveformTimelineMapping> mapping;
  try {
    mapping = envelope->timelineMapping(clip.sourceStart.cmTime(), clip.validatedSpeedMap());
  } catch (const std::exception&) {
    // Speed settings that fail validation draw the waveform without the mapping.
  }
  const bool isSelected = state_.selectedClipIDs().contains(clip.id);
  const double inset = block.isAudio ? 5 : 6;
  const double opacity = block.isAudio ? (isSelected ? 0.5 : 0.4) : (isSelected ? 0.3 : 0.22);
  const platform::CGRect area{{0, rect.top() + inset}, {rect.width(), std::max(rect.height() - 2 * inset, 0.0)}};
  // Between the outline's inner edges, and no further than the viewport shows.
  const double inside = lineWidth / 2;
  const double from = std::max(inside, frame.scrollX - kPaintMargin - rect.left());
  const double to = std::min(rect.width() - inside, frame.scrollX + frame.width + kPaintMargin - rect.left());
  if (!(to > from)) return;
  const auto points =
      WaveformShape::path(envelope->peaks, start, end, mapping ? &*mapping : nullptr, area, from, to);
  if (points.size() < 3) return;
  ChromeColor colour = Palette::white(opacity);
  // Over an opaque block at full opacity the waveform's colour is known without blending.
  if (!isSelected && painter.opacity() >= 1) colour = composited(colour, blockFill(false, block.isAudio));
  QPolygonF polygon;
  polygon.reserve(static_cast<qsizetype>(points.size()));
  for (const auto& point : points) polygon.append(QPointF(rect.left() + point.x, point.y));
  painter.save();
  painter.setClipRect(QRectF(rect.left() + from, rect.top(), to - from, rect.height()), Qt::IntersectClip);
  painter.setPen(Qt::NoPen);
  painter.setBrush(qColor(colour));
  painter.drawPolygon(polygon);
  painter.restore();
}

void TimelineView::paintTrimHandles(QPainter& painter, const Block& block) const {
  paintTrimHandlesAt(painter, block.x, block.y, block.width, block.height, 6);
}

void TimelineView::paintTrimHandlesAt(QPainter& painter, double x, double y, double width, double blockHeight,
                                      double inset) const {
  const double zone = trimEdgeZoneWidth(width);
  const double top = y + inset;
  const double height = std::max(blockHeight - 2 * inset, 0.0);
  for (const double zoneLeft : {x, x + width - zone}) {
    const QRectF handle(zoneLeft + zone / 2 - 3, top, 6, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(qColor(Palette::black(0.4)));
    painter.drawRoundedRect(handle.adjusted(-1, -1, 1, 1), 3, 3);
    painter.setBrush(qColor(Palette::white(0.95)));
    painter.setPen(strokePen(Palette::black(0.35), 0.5));
    painter.drawRoundedRect(handle, 2, 2);
  }
}

}  // namespace tamrin
