// Block outlines and fills drawn from cached stamps match the rounded rectangle drawn directly,
// wherever the block lies between pixels, however wide it is, and under a translated painter.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdlib>

#include "UI/Timeline/TimelineOutline.h"
#include "UI/Timeline/TimelineViewFixture.h"

using namespace tamrin;
using tamrin::test::largestDifference;

namespace {

QImage background() {
  QImage image(400, 120, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(80, 80, 80));
  QPainter painter(&image);
  // A left half of another grey, so that a stamp blended twice or not at all shows.
  painter.fillRect(QRect(0, 0, 200, 120), QColor(40, 110, 115));
  return image;
}

// The outline drawn straight onto the image: a filled ring where both its edges keep the corner
// radius, else the stroke of the rounded rectangle.
void drawDirect(QImage& image, const QRectF& box, double line, const QColor& color, double shiftX) {
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(shiftX, 0);
  const double half = line / 2;
  if (box.width() > 2 * (5 + half) && box.height() > 2 * (5 + half)) {
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    ring.addRoundedRect(box.adjusted(-half, -half, half, half), 5 + half, 5 + half);
    ring.addRoundedRect(box.adjusted(half, half, -half, -half), 5 - half, 5 - half);
    painter.fillPath(ring, color);
    return;
  }
  QPen pen(color, line);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  QPainterPath shape;
  shape.addRoundedRect(box, 5, 5);
  painter.strokePath(shape, pen);
}

}  // namespace

TEST(TimelineOutline, StampsMatchADirectStrokeAtAnyPhaseAndWidth) {
  tamrin::test::timelineApplication();
  struct Case {
    double x, y, width, height, line, shiftX;
    QColor color;
  } cases[] = {
      {20.3, 20, 300.6, 68, 1.5, 0, QColor(0, 0, 0, 102)},        // wide, translucent
      {20.3, 20, 300.6, 68, 1.5, -7.45, QColor(0, 0, 0, 102)},    // under a fractional scroll
      {150.8, 30.5, 120.2, 46, 2.5, 0, QColor(255, 255, 255)},   // primary, over both greys
      {40.55, 10, 7.7, 68, 1.5, 0, QColor(0, 0, 0, 102)},         // narrower than its corners
      {60.1, 10, 11.9, 46, 1.5, 0.3, QColor(0, 0, 0, 102)},       // just past them
      {5.9, 4, 2, 46, 1.5, 0, QColor(255, 255, 255, 255)},        // the narrowest block
      {80.35, 4, 5.1, 46, 1.5, 0.2, QColor(255, 255, 255, 255)},  // corners narrowed to half
      {120.6, 4, 4.3, 46, 1.5, 0, QColor(0, 0, 0, 102)},          // narrower still: stroked
      {190.2, 40, 24.4, 46, 1.5, 0.5, QColor(255, 255, 255, 31)}, // faint, across the seam
  };
  for (const auto& c : cases) {
    const QRectF box(c.x, c.y, c.width, c.height);
    QImage direct = background();
    drawDirect(direct, box, c.line, c.color, c.shiftX);
    drawDirect(direct, box.translated(0, 50), c.line, c.color, c.shiftX);
    QImage stamps = background();
    {
      QPainter painter(&stamps);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.translate(c.shiftX, 0);
      paintRoundedOutline(painter, box, 5, c.color, c.line, QRectF(-c.shiftX, 0, 400, 120));
      // Drawn twice, the same stamps come from the cache.
      paintRoundedOutline(painter, box.translated(0, 50), 5, c.color, c.line, QRectF(-c.shiftX, 0, 400, 120));
    }
    EXPECT_LE(largestDifference(direct, stamps), 12) << c.x << " " << c.width << " " << c.shiftX;
  }
}

TEST(TimelineOutline, FillStampsMatchTheEnginesRoundedRectangle) {
  tamrin::test::timelineApplication();
  struct Case {
    double x, y, width, height, shiftX;
    QColor color;
  } cases[] = {
      {20.3, 20, 300.6, 68, 0, QColor(82, 82, 82)},            // a video block
      {20.3, 20.5, 300.6, 46, -7.45, QColor(38, 107, 115)},    // an audio block under a fractional scroll
      {150.8, 30, 120.2, 46, 0, QColor(10, 132, 255, 217)},    // selected: translucent, over both greys
      {40.55, 10, 7.7, 68, 0.3, QColor(82, 82, 82)},           // narrower than its corners
      {60.1, 10, 12.1, 46, 0, QColor(82, 82, 82)},             // just past them
      {5.9, 4, 2, 46, 0, QColor(82, 82, 82)},                  // the narrowest block
  };
  for (const auto& c : cases) {
    const QRectF box(c.x, c.y, c.width, c.height);
    QImage direct = background();
    {
      QPainter painter(&direct);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.translate(c.shiftX, 0);
      painter.setPen(Qt::NoPen);
      painter.setBrush(c.color);
      painter.drawRoundedRect(box, 5, 5);
      painter.drawRoundedRect(box.translated(0, 50), 5, 5);
    }
    QImage stamps = background();
    {
      QPainter painter(&stamps);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.translate(c.shiftX, 0);
      paintRoundedFill(painter, box, 5, c.color, QRectF(-c.shiftX, 0, 400, 120));
      paintRoundedFill(painter, box.translated(0, 50), 5, c.color, QRectF(-c.shiftX, 0, 400, 120));
    }
    // Stamps sit at sixteenths of a pixel: an edge moves by at most a thirty-second.
    EXPECT_LE(largestDifference(direct, stamps), 8) << c.x << " " << c.width << " " << c.shiftX;
  }
}

TEST(TimelineOutline, ABodyFromStampsOfFillAndOutlineMatchesTheTwoPaintedInTurn) {
  tamrin::test::timelineApplication();
  struct Case {
    double x, y, width, height, line, shiftX;
    QColor fill, outline;
  } cases[] = {
      {20.3, 20, 300.6, 68, 1.5, 0, QColor(82, 82, 82), QColor(0, 0, 0, 102)},               // wide
      {20.3, 20.5, 300.6, 46, 1.5, -7.45, QColor(38, 107, 115), QColor(0, 0, 0, 102)},       // scrolled
      {150.8, 30, 120.2, 46, 2.5, 0, QColor(10, 132, 255, 217), QColor(255, 255, 255)},      // primary
      {40.55, 10, 7.7, 68, 1.5, 0.3, QColor(82, 82, 82), QColor(0, 0, 0, 102)},              // narrow
      {60.1, 10, 12.1, 46, 1.5, 0, QColor(82, 82, 82), QColor(0, 0, 0, 102)},                // just past the corners
      {5.9, 4, 2, 46, 1.5, 0, QColor(82, 82, 82), QColor(0, 0, 0, 102)},                     // the narrowest
      {380.2, 40, 60, 46, 1.5, 0, QColor(82, 82, 82), QColor(0, 0, 0, 102)},                 // cut by the clip
  };
  const QRectF clip(0, 0, 400, 100);
  for (const auto& c : cases) {
    const QRectF box(c.x, c.y, c.width, c.height);
    QImage painted = background();
    {
      QPainter painter(&painted);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setClipRect(clip);
      painter.translate(c.shiftX, 0);
      paintRoundedFill(painter, box, 5, c.fill, clip.translated(-c.shiftX, 0));
      paintRoundedOutline(painter, box, 5, c.outline, c.line, clip.translated(-c.shiftX, 0));
    }
    QImage written = background();
    {
      QPainter painter(&written);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setClipRect(clip);
      painter.translate(c.shiftX, 0);
      paintRoundedBody(painter, box, 5, c.fill, c.outline, c.line, clip.translated(-c.shiftX, 0));
    }
    // The two layers blended at once round once where the painter rounds twice.
    EXPECT_LE(largestDifference(painted, written), 2) << c.x << " " << c.width << " " << c.shiftX;
    // Nothing lands outside the clip.
    EXPECT_EQ(largestDifference(painted.copy(0, 100, 400, 20), background().copy(0, 100, 400, 20)), 0) << c.x;
    EXPECT_EQ(largestDifference(written.copy(0, 100, 400, 20), background().copy(0, 100, 400, 20)), 0) << c.x;
  }
}
