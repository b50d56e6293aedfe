// The lane area's layers around the clip lanes: the titles-and-stickers lane, the music strip,
// beat and marker lines, transition markers, snap guide, drag ghost, playhead and the ruler.

#include <QAccessible>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QStaticText>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "Platform/Concurrency/Clock.h"
#include "Platform/Json/SaturatingCast.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Timeline/TimelineClipTextLayout.h"
#include "UI/Timeline/TimelineGlyphs.h"
#include "UI/Timeline/TimelineOutline.h"
#include "UI/Timeline/TimelinePalette.h"
#include "UI/Timeline/TimelineSprites.h"
#include "UI/Timeline/TimelineView.h"
#include "UI/Timeline/TransitionTeaserOverlay.h"
#include "UI/Timeline/WaveformShape.h"

namespace tamrin {

namespace {

namespace Palette = TimelinePalette;

constexpr ChromeColor kTitleFill{0.31, 0.27, 0.46, 1};
constexpr ChromeColor kStickerFill{0.44, 0.31, 0.16, 1};
constexpr double kHeadingX = 4;
constexpr double kHeadingY = 8;
constexpr double kHeadingButton = 12;

QColor qColor(const ChromeColor& color) { return toQColor(color); }
QString qs(const std::string& text) { return QString::fromStdString(text); }

// Painting takes no position a huge or non-finite value would make meaningless.
double coordinate(double value) {
  if (!std::isfinite(value) || std::abs(value) > 1e9) return static_cast<double>(platform::saturatingInt32(value));
  return value;
}

QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal) {
  QFont font = QApplication::font();
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

double textWidth(const std::string& text, const QFont& font) {
  static std::map<std::pair<std::string, int>, double> widths;
  const auto key = std::make_pair(text, font.pixelSize() * 10 + static_cast<int>(font.weight()) / 100);
  if (const auto known = widths.find(key); known != widths.end()) return known->second;
  return widths[key] = QFontMetricsF(font).horizontalAdvance(qs(text));
}

// A one-pixel line down the lane area at column x, as rectangles of fewer rows than make the
// raster engine hand a translucent fill to its thread pool (a line is drawn a pixel at a time).
void fillColumn(QPainter& painter, double x, double height, const QColor& color) {
  constexpr double kRows = 80;
  for (double top = 0; top < height; top += kRows) {
    painter.fillRect(QRectF(x, top, 1, std::min(kRows, height - top)), color);
  }
}

// Full-height lines one pixel wide, in drawing order, composed into one row as wide as the lines
// reach and blitted down the lane area in bands of rows that stay under the rows that send a
// translucent blit to the raster engine's thread pool: hundreds of beat lines in view cost a few
// blits, where a fill per line and band costs the painter's set-up each time.
class LineBand {
 public:
  void paint(QPainter& painter, const std::vector<std::pair<double, QColor>>& lines, double height) {
    if (lines.empty() || !(height > 0)) return;
    const QTransform& device = painter.deviceTransform();
    if (device.type() > QTransform::TxTranslate) {
      for (const auto& [x, color] : lines) fillColumn(painter, x, height, color);
      return;
    }
    // The device column a one-pixel fill at x covers, as the raster engine rounds it.
    const auto column = [&](double x) { return platform::saturatingInt64(std::floor(x + device.dx() + 0.5)); };
    std::int64_t first = column(lines.front().first);
    std::int64_t last = first;
    for (const auto& line : lines) {
      first = std::min(first, column(line.first));
      last = std::max(last, column(line.first));
    }
    const std::int64_t span = last - first + 1;
    if (span > 1 << 16 || std::abs(first) > 1 << 30) {
      for (const auto& [x, color] : lines) fillColumn(painter, x, height, color);
      return;
    }
    const int width = static_cast<int>(span);
    row_.assign(static_cast<std::size_t>(width), 0u);
    for (const auto& [x, color] : lines) {
      QRgb& pixel = row_[static_cast<std::size_t>(column(x) - first)];
      const QRgb over = color.rgba64().premultiplied().toArgb32();
      const int keep = 255 - qAlpha(over);
      const auto mix = [&](int top, int under) { return top + (under * keep + 127) / 255; };
      pixel = qRgba(mix(qRed(over), qRed(pixel)), mix(qGreen(over), qGreen(pixel)), mix(qBlue(over), qBlue(pixel)),
                    mix(qAlpha(over), qAlpha(pixel)));
    }
    const int rows = static_cast<int>(std::min(kRows, std::ceil(height)));
    if (band_.width() < width || band_.height() != rows) {
      band_ = QImage(std::max(width, 256), rows, QImage::Format_ARGB32_Premultiplied);
    }
    for (int y = 0; y < rows; ++y) std::copy(row_.begin(), row_.end(), reinterpret_cast<QRgb*>(band_.scanLine(y)));
    const double left = static_cast<double>(first) - device.dx();
    for (double top = 0; top < height; top += kRows) {
      painter.drawImage(QRectF(left, top, width, std::min(kRows, height - top)), band_,
                        QRectF(0, 0, width, std::min(kRows, height - top)));
    }
  }

 private:
  static constexpr double kRows = 80;
  std::vector<QRgb> row_;
  QImage band_;
};

// A marker line's flag added to `shape` as a closed polygon, moved back by `origin`.
void addFlag(QPainterPath& shape, const TimelineMarks::MarkerLine& line, const QPointF& origin) {
  QPolygonF flag;
  for (const auto& point : line.flag) flag.append(QPointF(point.x, point.y) - origin);
  shape.addPolygon(flag);
  shape.closeSubpath();
}

// One marker: its bowtie fill, the outline over it and the cut down its middle. A long project has
// hundreds of cuts in view: each look and width is drawn once and blitted after.
void paintTransitionMarker(TimelineSprites& sprites, QPainter& painter, const platform::CGRect& rect, const QColor& fill,
                           const QColor& line) {
  const std::int64_t quarters = platform::saturatingInt64(std::round(rect.size.width * 4));
  const double width = static_cast<double>(quarters) / 4;
  const double height = rect.size.height;
  // Sprites are at most a few hundred pixels a side, so each part fits its bits; the fill's alpha
  // tells the two looks apart.
  const auto key = (static_cast<std::uint64_t>(quarters) & 0xfff) |
                   ((static_cast<std::uint64_t>(platform::saturatingInt64(height)) & 0x1ff) << 12) |
                   (static_cast<std::uint64_t>(fill.alpha()) << 21) | (static_cast<std::uint64_t>(line.rgba()) << 29);
  const QRectF reach(-1, -1, width + 2, height + 2);
  // Three layers: the fill, the outline over it, the cut over both.
  const TimelineSprites::Render render = [&](QPainter& into, int layer) {
    if (layer == 2) {
      into.fillRect(QRectF(width / 2 - 0.5, 0, 1, height), line);
      return;
    }
    QPainterPath path;
    for (const auto& triangle : TimelineMarks::Bowtie::path({{0, 0}, {width, height}})) {
      path.moveTo(triangle[0].x, triangle[0].y);
      path.lineTo(triangle[1].x, triangle[1].y);
      path.lineTo(triangle[2].x, triangle[2].y);
      path.closeSubpath();
    }
    if (layer == 0) {
      into.fillPath(path, fill);
      return;
    }
    // The outline as a shape of its own, filled once: a pen's one-pixel line is drawn segment by
    // segment, and the pixels where two segments meet would take the colour twice.
    into.fillPath(QPainterPathStroker(QPen(line, 1)).createStroke(path), line);
  };
  sprites.paint(painter, QPointF(rect.minX(), rect.minY()), reach, key, render, 3);
}

// A lane block's rounded body and its outline. In a sweep every block of one length has one
// width, so the block is drawn once per width and look and laid after; a block wider than a sprite
// is drawn in place.
void paintBlockBody(TimelineSprites& sprites, QPainter& painter, const QRectF& box,
                    const QColor& fill, const QColor& outline, const QRectF& clip) {
  constexpr double kRadius = 5;
  constexpr double kLine = 1.5;
  const std::int64_t eighths = platform::saturatingInt64(std::round(box.width() * 8));
  const std::int64_t rows = platform::saturatingInt64(std::round(box.height() * 8));
  if (box.width() + 2 > TimelineSprites::maximumSide || box.height() + 2 > TimelineSprites::maximumSide) {
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    painter.fillPath(shape, fill);
    paintRoundedOutline(painter, box, kRadius, outline, kLine, clip);
    return;
  }
  const double width = static_cast<double>(eighths) / 8;
  const double height = static_cast<double>(rows) / 8;
  // The fill names the look: only a selected block, in its own fill, has the light outline.
  const auto key = (static_cast<std::uint64_t>(eighths) & 0xfff) | ((static_cast<std::uint64_t>(rows) & 0xfff) << 12) |
                   (static_cast<std::uint64_t>(fill.rgba()) << 24);
  // Two layers: the fill, the outline over it.
  sprites.paint(
      painter, box.topLeft(), QRectF(-1, -1, width + 2, height + 2), key,
      [&](QPainter& into, int layer) {
        const QRectF body(0, 0, width, height);
        if (layer == 1) {
          paintRoundedOutline(into, body, kRadius, outline, kLine, body.adjusted(-1, -1, 1, 1));
          return;
        }
        QPainterPath shape;
        shape.addRoundedRect(body, kRadius, kRadius);
        into.fillPath(shape, fill);
      },
      2);
}

QString headingText() { return qs(L10n::tr("TITLES & STICKERS", {}, "Timeline overlay lane heading")); }

}  // namespace

struct TimelinePeripheryCache {
  TimelineSprites markers;
  TimelineSprites blocks;
  TimelineSprites flags;
  LineBand lines;
  // Block labels laid out once per name and width.
  std::optional<TimelineClipTextLayout> labels;
  // Short texts laid out once each in one font: a sweep shows the same few again and again.
  struct LaidOutTexts {
    QFont font;
    std::map<std::string, QStaticText> laidOut;
    const QStaticText& of(const std::string& label) {
      if (const auto known = laidOut.find(label); known != laidOut.end()) return known->second;
      if (laidOut.size() >= 2048) laidOut.clear();
      QStaticText text(qs(label));
      text.setTextFormat(Qt::PlainText);
      text.setPerformanceHint(QStaticText::AggressiveCaching);
      text.prepare(QTransform(), font);
      return laidOut.emplace(label, std::move(text)).first->second;
    }
  };
  LaidOutTexts rulerLabels;
  LaidOutTexts headings;
  // What the layers take from the editor's project alone, for the revision it was read at: a zoom
  // step changes the scale, never these.
  struct OfProject {
    std::uint64_t revision = 0;
    std::vector<TimelineOverlayLane::OverlayBlockItem> items;
    std::vector<TimelineMarks::TransitionCut> cuts;  // of the base track
    std::vector<double> beatSeconds;
  };
  std::optional<OfProject> ofProject;
};

namespace {

TimelinePeripheryCache& made(std::shared_ptr<TimelinePeripheryCache>& cache) {
  if (!cache) cache = std::make_shared<TimelinePeripheryCache>();
  return *cache;
}

std::vector<TimelineMarks::TransitionCut> baseCuts(const VideoProject& project) {
  const auto base = TimelineGeometry::Lanes::of(project).baseTrackIndex;
  if (!base) return {};
  return TimelineMarks::transitionCuts(project.tracks[static_cast<std::size_t>(*base)].clips);
}

const TimelinePeripheryCache::OfProject& ofProject(TimelinePeripheryCache& cache, const ViziState& state) {
  const auto revision = state.currentProjectRevision();
  if (!cache.ofProject || cache.ofProject->revision != revision) {
    const VideoProject& project = state.project();
    cache.ofProject = TimelinePeripheryCache::OfProject{revision, TimelineOverlayLane::overlayBlockItems(project),
                                                        baseCuts(project), TimelineMarks::beatLineSeconds(project)};
  }
  return *cache.ofProject;
}

}  // namespace

TimelineView::OverlayBlockLayout TimelineView::overlayBlockView(const OverlayBlockItem& item, double top,
                                                                double pps) const {
  return {item, overlayLane_.overlayBlockView(item, pps), coordinate(overlayLane_.blockX(item, pps)), top};
}

void TimelineView::layoutPeriphery(Frame& frame, const VideoProject& drawn) const {
  // A drag's preview project is read afresh; the editor's own once per edit.
  const bool isEditorProject = &drawn == &state_.project();
  const auto* known = isEditorProject ? &ofProject(made(peripheryCache_), state_) : nullptr;
  const auto fresh = known ? std::vector<OverlayBlockItem>() : TimelineOverlayLane::overlayBlockItems(drawn);
  const auto& items = known ? known->items : fresh;
  frame.overlayBlocks.reserve(items.size());
  for (const auto& item : items) {
    frame.overlayBlocks.push_back(overlayBlockView(item, TimelineOverlayLane::blockTop, frame.pps));
  }
  const double headingWidth = textWidth(headingText().toStdString(), pixelFont(9, QFont::DemiBold));
  double x = kHeadingX + headingWidth + 6;
  const auto add = [&](const char* symbol, std::string_view label, std::string_view tip, std::function<void()> press) {
    frame.headingButtons.push_back({symbol, L10n::tr(label, {}, "Editor control accessibility label"),
                                    L10n::tr(tip, {}, "Timeline overlay lane tooltip"), x, kHeadingY, kHeadingButton,
                                    kHeadingButton, std::move(press)});
    x += kHeadingButton + 6;
  };
  add("textformat", "Add Title", "Add a title (⌘Y)", [this] { state_.addTitle(); });
  add("photo.badge.plus", "Add Sticker", "Add a sticker (⌘⇧Y)", [this] { state_.presentStickerPanel(); });

  if (known) {
    frame.markers = transitionMarkers(known->cuts, frame.pps, frame.markerWindow, state_.selectedClipIDs());
  } else if (frame.lanes.baseTrackIndex) {
    const auto& clips = drawn.tracks[static_cast<std::size_t>(*frame.lanes.baseTrackIndex)].clips;
    frame.markers = transitionMarkers(clips, frame.pps, frame.markerWindow, state_.selectedClipIDs());
  }
}

TimelineTimeRuler TimelineView::timeRuler() const {
  const Frame frame = frameScale();
  return {view_.scrollX, frame.width, frame.pps, std::max(frame.scale.extentSeconds(), 0.001)};
}

double TimelineView::currentSeconds() const {
  return platform::CMTimeGetSeconds(state_.playback().currentTime.value());
}

// MARK: - Painting

void TimelineView::paintButton(QPainter& painter, const PaintedButton& button, bool withText) const {
  const QColor colour = qColor(Palette::white(withText ? 0.4 : 0.5));
  const double symbol = 9;
  const QRectF box(button.x, button.y, button.width, button.height);
  const QRectF glyph(box.left() + (withText ? 0 : (box.width() - symbol) / 2), box.center().y() - symbol / 2, symbol,
                     symbol);
  paintCachedSymbol(painter, glyph, qs(button.symbol), colour);
  if (!withText) return;
  painter.setFont(pixelFont(11));
  painter.setPen(colour);
  painter.drawText(QRectF(glyph.right() + 4, box.top(), box.width() - symbol - 4, box.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, qs(button.text));
}

void TimelineView::paintOverlayLane(QPainter& painter, const Frame& frame) const {
  // The lane body.
  const double left = std::max(0.0, frame.scrollX - 16);
  const double right = std::min(frame.contentWidth, frame.scrollX + frame.width + 16);
  const QRectF laneArea(frame.scrollX, 0, frame.width, frame.laneAreaHeight);
  if (right > left) {
    // From the cached corner images, as the lane boxes below it are drawn.
    const QRectF body(left, TimelineOverlayLane::blockTop, right - left, TimelineOverlayLane::bodyHeight);
    paintRoundedFill(painter, body, 6, qColor(Palette::grey(0.1)), laneArea);
    paintRoundedOutline(painter, body, 6, qColor(Palette::white(0.12)), 1, laneArea);
  }
  if (frame.overlayBlocks.empty()) {
    painter.setFont(pixelFont(11));
    painter.setPen(qColor(Palette::white(0.3)));
    painter.drawText(QPointF(10, 40 + QFontMetricsF(painter.font()).ascent()),
                     qs(L10n::tr("Add a title (⌘Y) or sticker (⌘⇧Y)", {}, "Timeline overlay lane empty hint")));
  }
  const QFont labelFont = pixelFont(11);
  auto& labels = made(peripheryCache_).labels;
  if (!labels || labels->font() != labelFont) labels.emplace(labelFont);
  for (const auto& layout : frame.overlayBlocks) {
    const auto& block = layout.block;
    if (layout.x > frame.scrollX + frame.width + 16 || layout.x + block.width < frame.scrollX - 16) continue;
    if (layout.x > frame.paintRight || layout.x + block.width < frame.paintLeft) continue;
    const QRectF box(layout.x, layout.y, block.width, block.height);
    const ChromeColor fill =
        block.isSelected ? Palette::withOpacity(Palette::accent, 0.85) : (block.isTitle ? kTitleFill : kStickerFill);
    paintBlockBody(made(peripheryCache_).blocks, painter, box, qColor(fill),
                   qColor(block.isSelected ? Palette::white(1) : Palette::black(0.4)), laneArea);
    const QRectF line(box.left() + 18, box.top() + 3, std::max(box.width() - 36, 0.0), labels->lineHeight());
    if (line.width() > 9) {
      paintCachedSymbol(painter, QRectF(line.left(), line.center().y() - 4.5, 9, 9),
                        block.isTitle ? QStringLiteral("textformat") : QStringLiteral("photo"), Qt::white);
      painter.setFont(labelFont);
      painter.setPen(Qt::white);
      // Plain text: a title's own characters, never markup.
      labels->draw(painter, line.adjusted(12, 0, 0, 0), qs(block.label));
    }
    if (block.isSelected || view_.hoveredClipID == layout.item.id) {
      paintTrimHandlesAt(painter, layout.x, layout.y, block.width, block.height, 5);
    }
  }
  // The heading lies over the body and the blocks.
  const QFont headingFont = pixelFont(9, QFont::DemiBold);
  auto& headings = made(peripheryCache_).headings;
  if (headings.font != headingFont) headings = {headingFont, {}};
  painter.setFont(headingFont);
  painter.setPen(qColor(Palette::white(0.4)));
  painter.drawStaticText(QPointF(kHeadingX, kHeadingY + (kHeadingButton - QFontMetricsF(headingFont).height()) / 2),
                         headings.of(headingText().toStdString()));
  for (const auto& button : frame.headingButtons) paintButton(painter, button, false);
}

void TimelineView::paintMarks(QPainter& painter, const Frame& frame) const {
  const VideoProject& project = state_.project();
  const double height = frame.laneAreaHeight;
  auto& cache = made(peripheryCache_);
  const double from = frame.scrollX - 2;
  const double to = frame.scrollX + frame.width + 2;

  if (project.music) {
    const auto& bed = *project.music;
    const auto envelope = state_.waveforms.envelope(bed.source.lastKnownPath, WaveformStore::FetchPolicy::visible(),
                                                    [source = bed.source] { return source.resolve(); });
    const double renderSeconds = platform::CMTimeGetSeconds(state_.playback().duration.value());
    if (envelope) {
      if (const auto strip = musicStrip(bed, frame.pps, renderSeconds, *envelope, frame.lanes.musicTop)) {
        const WaveformShape shape{envelope->peaks, strip->windowStart, strip->windowEnd, std::nullopt};
        const double x = coordinate(strip->frame.minX());
        const platform::CGRect area{{0, strip->frame.minY()}, strip->frame.size};
        const auto points = shape.path(area, from - x, to - x);
        if (!points.empty()) {
          QPolygonF polygon;
          polygon.reserve(static_cast<qsizetype>(points.size()));
          for (const auto& point : points) polygon.append(QPointF(x + point.x, point.y));
          painter.setPen(Qt::NoPen);
          painter.setBrush(qColor(Palette::withOpacity(Palette::purple, 0.45)));
          painter.drawPolygon(polygon);
        }
      }
    }
  }

  // Lines are batched: every line in view in one band of columns, then the flags, however many
  // lines a long project has.
  painter.setRenderHint(QPainter::Antialiasing, false);
  std::vector<std::pair<double, QColor>> columns;
  if (showsBeatLines(project, frame.pps)) {
    // The beats in view, found among the project's by time: the lines are pps times them.
    const auto& seconds = ofProject(cache, state_).beatSeconds;
    const QColor beat = qColor(Palette::white(0.18));
    const auto first = std::lower_bound(seconds.begin(), seconds.end(), from,
                                        [&](double t, double x) { return frame.pps * t < x; });
    for (auto it = first; it != seconds.end() && frame.pps * *it <= to; ++it) {
      columns.emplace_back(std::floor(frame.pps * *it), beat);
    }
  }
  const auto lines = markerLines(project, frame.pps);
  const auto colourOf = [](MarkerKind kind) {
    return kind == MarkerKind::beat ? Palette::white(0.25) : kind == MarkerKind::chapter ? Palette::orange : Palette::yellow;
  };
  // Flags by colour: of an opaque colour each a sprite, else one path for the colour.
  struct Flags {
    QColor colour;
    std::vector<const MarkerLine*> lines;
  };
  std::vector<Flags> flags;
  for (const MarkerKind kind : {MarkerKind::beat, MarkerKind::chapter, MarkerKind::generic}) {
    const ChromeColor colour = colourOf(kind);
    const QColor stroke = qColor(Palette::withOpacity(colour, colour.opacity * 0.7));
    Flags ofKind{qColor(colour), {}};
    for (const auto& line : lines) {
      if (line.kind != kind || line.x < from - 8 || line.x > to) continue;
      columns.emplace_back(std::floor(line.x), stroke);
      if (!line.flag.empty()) ofKind.lines.push_back(&line);
    }
    if (!ofKind.lines.empty()) flags.push_back(std::move(ofKind));
  }
  cache.lines.paint(painter, columns, height);
  for (const auto& ofColour : flags) {
    const QColor& colour = ofColour.colour;
    const auto& flagged = ofColour.lines;
    // Overlapping flags of one colour are one shape: only an opaque colour may lay them one by one.
    if (colour.alpha() == 255) {
      for (const MarkerLine* line : flagged) {
        const QPointF origin(line->flag.front().x, line->flag.front().y);
        // Every flag has one shape; its colour names it.
        cache.flags.paint(
            painter, origin, QRectF(-1, -1, 9, 9), colour.rgba(),
            [&](QPainter& into, int) {
              QPainterPath shape;
              addFlag(shape, *line, origin);
              into.fillPath(shape, colour);
            },
            1);
      }
      continue;
    }
    QPainterPath shapes;
    for (const MarkerLine* line : flagged) addFlag(shapes, *line, {});
    painter.fillPath(shapes, colour);
  }
  painter.setRenderHint(QPainter::Antialiasing, true);
}

void TimelineView::paintTransitionMarkers(QPainter& painter, const Frame& frame) const {
  const double top = frame.lanes.baseLaneTop();
  const auto now = (clock_ ? clock_ : &platform::Clock::system())->wallNow();
  // The lit markers over the others.
  std::vector<platform::CGRect> shown[2];
  std::vector<std::pair<const Marker*, platform::CGRect>> teasers;
  for (const auto& marker : frame.markers) {
    const platform::CGRect rect{{coordinate(marker.centerX - marker.width / 2), top}, {marker.width, markerHeight}};
    if (rect.maxX() < frame.scrollX - 2 || rect.minX() > frame.scrollX + frame.width + 2) continue;
    // A partial repaint skips markers it cannot show; a teaser may reach past its marker.
    const bool outsidePaint = rect.maxX() < frame.paintLeft || rect.minX() > frame.paintRight;
    const bool teasing = transitionTeaser.isActive(marker.leftID);
    if (outsidePaint && !teasing) continue;
    shown[marker.isActive ? 1 : 0].push_back(rect);
    if (teasing) teasers.emplace_back(&marker, rect);
  }
  auto& cache = made(peripheryCache_);
  for (const int look : {0, 1}) {
    const QColor fill = qColor(Palette::white(look == 1 ? 0.32 : 0.18));
    const QColor line = qColor(Palette::white(look == 1 ? 0.95 : 0.55));
    for (const auto& rect : shown[look]) paintTransitionMarker(cache.markers, painter, rect, fill, line);
  }
  for (const auto& [marker, rect] : teasers) {
    TransitionTeaserOverlay{const_cast<TransitionHoverTeaser&>(transitionTeaser), marker->leftID, marker->kind}.paint(
        painter, rect, now);
  }
}

void TimelineView::paintPlayhead(QPainter& painter, const Frame& frame) const {
  const double x = coordinate(playheadX(frame.pps, currentSeconds()));
  painter.fillRect(QRectF(x, 0, playheadWidth, frame.laneAreaHeight), qColor(Palette::yellow));
}

void TimelineView::paintRuler(QPainter& painter, const Frame& frame) const {
  painter.fillRect(QRectF(0, 0, frame.width, rulerHeight), qColor(Palette::grey(0.14)));
  const auto layout = timeRuler().layout(frame.width);
  if (!layout.hasBaseline) return;
  painter.setRenderHint(QPainter::Antialiasing, false);
  // The baseline's one row as a rectangle: a long line is drawn a pixel at a time.
  painter.fillRect(QRectF(0, rulerHeight - 1, frame.width, 1), qColor(Palette::white(0.18)));
  QFont font = pixelFont(9);
  font.setStyleHint(QFont::Monospace);
  font.setFamily(QStringLiteral("monospace"));
  painter.setFont(font);
  auto& labels = made(peripheryCache_).rulerLabels;
  if (labels.font != font) labels = {font, {}};
  painter.setPen(QPen(qColor(Palette::white(0.45)), 1));
  for (const auto& tick : layout.ticks) {
    const double x = std::floor(tick.x) + 0.5;
    painter.drawLine(QPointF(x, rulerHeight - 6), QPointF(x, rulerHeight));
  }
  painter.setPen(qColor(Palette::white(0.55)));
  for (const auto& tick : layout.ticks) {
    if (tick.label.empty()) continue;
    painter.drawStaticText(QPointF(tick.x + 3, 1), labels.of(tick.label));
  }
  painter.setRenderHint(QPainter::Antialiasing, true);
}

// MARK: - Hit testing and hover

const TimelineView::OverlayBlockLayout* TimelineView::overlayBlockAt(const Frame& frame, const QPointF& content) const {
  for (auto it = frame.overlayBlocks.rbegin(); it != frame.overlayBlocks.rend(); ++it) {
    const double zone = trimEdgeZoneWidth(it->block.width);
    const double left = std::min(it->x, it->x + it->block.width - zone);
    const double right = std::max(it->x + it->block.width, it->x + zone);
    if (content.x() >= left && content.x() <= right && content.y() >= it->y && content.y() <= it->y + it->block.height) {
      return &*it;
    }
  }
  return nullptr;
}

const TimelineView::PaintedButton* TimelineView::buttonAt(const Frame& frame, const QPointF& content) const {
  const auto inside = [&](const PaintedButton& b) {
    return content.x() >= b.x && content.x() <= b.x + b.width && content.y() >= b.y && content.y() <= b.y + b.height;
  };
  for (const auto& button : frame.headingButtons) {
    if (inside(button)) return &button;
  }
  for (const auto& row : frame.rows) {
    if (row.emptyButton && inside(*row.emptyButton)) return &*row.emptyButton;
  }
  return nullptr;
}

const TimelineView::Marker* TimelineView::markerAt(const Frame& frame, const QPointF& content) const {
  const double top = frame.lanes.baseLaneTop();
  for (auto it = frame.markers.rbegin(); it != frame.markers.rend(); ++it) {
    const double left = it->centerX - it->width / 2;
    if (content.x() >= left && content.x() <= left + it->width && content.y() >= top &&
        content.y() <= top + markerHeight) {
      return &*it;
    }
  }
  return nullptr;
}

void TimelineView::hoverMarker(const Marker* marker) {
  const auto id = marker ? std::optional<platform::UUID>(marker->leftID) : std::nullopt;
  if (id == hoveredMarker_) return;
  // Leaving a marker ends only its own teaser.
  if (hoveredMarker_ && transitionTeaser.isActive(*hoveredMarker_)) transitionTeaser.session.set(std::nullopt);
  hoveredMarker_ = id;
  if (marker) {
    const auto now = (clock_ ? clock_ : &platform::Clock::system())->wallNow();
    transitionTeaser.begin(marker->leftID, marker->kind, marker->seconds,
                           ChromeEnvironment::shared().settings().reduceMotion, now);
  }
  updateTeaserTimer();
  update();
}

void TimelineView::updateTeaserTimer() {
  bool animating = false;
  if (transitionTeaser.shouldAnimate()) {
    const auto now = (clock_ ? clock_ : &platform::Clock::system())->wallNow();
    const auto& session = **transitionTeaser.session;
    animating = TransitionTeaserOverlay{transitionTeaser, session.leftClipID, session.kind}.isAnimating(now);
  }
  if (animating && !teaserTimer_->isActive()) teaserTimer_->start();
  if (!animating && teaserTimer_->isActive()) teaserTimer_->stop();
}

// MARK: - Playhead

void TimelineView::playheadMoved() {
  const Frame frame = frameScale();
  const double x = coordinate(playheadX(frame.pps, currentSeconds()));
  const auto strip = [&](double at) {
    const QPointF p = widgetPoint(QPointF(at, 0));
    return QRectF(p.x() - 1, rulerHeight, playheadWidth + 2, frame.laneAreaHeight).toAlignedRect();
  };
  if (paintedPlayheadX_) update(strip(*paintedPlayheadX_));
  update(strip(x));
  paintedPlayheadX_ = x;
  if (QAccessible::isActive() && playheadElement_ != 0) {
    if (auto* element = QAccessible::accessibleInterface(playheadElement_)) {
      QAccessibleValueChangeEvent changed(element, currentSeconds());
      QAccessible::updateAccessibility(&changed);
    }
  }
}

}  // namespace tamrin
