/*
 * Elides, lays out and draws clip names, with one cache behind both draw and elided. Both go
 * through layout, so the text reported for a width is the text painted at it.
 */
#include "UI/Timeline/TimelineClipTextLayout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>

#include <cmath>

#include "Platform/Json/SaturatingCast.h"

namespace tamrin {

namespace {

// Widths are kept in quarter points; a name is elided for the bucket's lower edge, so it always fits.
constexpr double kBuckets = 4;
// Beyond this many laid-out names the cache starts over.
constexpr std::size_t kMaximumEntries = 4096;

}  // namespace

// The font is fixed from here on, which is why the cache key holds only name and width.
TimelineClipTextLayout::TimelineClipTextLayout(QFont font) : font_(std::move(font)) {
  lineHeight_ = QFontMetricsF(font_).height();
}

QString TimelineClipTextLayout::elided(const QString& name, double width) {
  return layout(name, width).text();
}

// A width of 50.3 falls in bucket 201 and is elided for 50.25. The returned reference lasts only
// until a later call empties the cache, so use it at once.
const QStaticText& TimelineClipTextLayout::layout(const QString& name, double width) {
  const std::int64_t bucket = platform::saturatingInt64(std::floor(width * kBuckets));
  const auto key = std::make_pair(name, bucket);
  if (const auto known = laidOut_.find(key); known != laidOut_.end()) return known->second;
  if (laidOut_.size() >= kMaximumEntries) laidOut_.clear();
  const QString shown = QFontMetricsF(font_).elidedText(name, Qt::ElideRight, static_cast<double>(bucket) / kBuckets);
  QStaticText text(shown);
  // A name such as "<b>a</b>" is drawn with its tags visible instead of as rich text.
  text.setTextFormat(Qt::PlainText);
  text.setPerformanceHint(QStaticText::AggressiveCaching);
  text.prepare(QTransform(), font_);
  return laidOut_.emplace(key, std::move(text)).first->second;
}

void TimelineClipTextLayout::draw(QPainter& painter, const QRectF& box, const QString& name) {
  if (!(box.width() > 0) || name.isEmpty()) return;
  const QStaticText& text = layout(name, box.width());
  if (text.text().isEmpty()) return;
  // The painter's font is not set here, so the caller must have set it to font(). A 14 pt line in
  // a box 20 high starts 3 below the top.
  painter.drawStaticText(QPointF(box.left(), box.top() + (box.height() - lineHeight_) / 2), text);
}

}  // namespace tamrin
