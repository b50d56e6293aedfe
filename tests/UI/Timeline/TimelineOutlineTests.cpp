// Block outlines and fills drawn from cached stamps match the rounded rectangle drawn directly,
// wherever the block lies between pixels, however wide it is, and under a translated painter.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdlib>

#include "UI/Timeline/TimelineOutline.h"
#include "UI/Timeline/TimelineRaster.h"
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

TEST(TimelineOutline, ABodyWrittenStraightIntoThePixelsMatchesItsFillAndOutlinePainted) {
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
      paintRoundedBody(painter, nullptr, box, 5, c.fill, c.outline, c.line, clip.translated(-c.shiftX, 0));
    }
    QImage written = background();
    {
      auto raster = TimelineRaster::of(written);
      ASSERT_TRUE(raster);
      QPainter painter(&written);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.translate(c.shiftX, 0);
      paintRoundedBody(painter, &*raster, box, 5, c.fill, c.outline, c.line, clip.translated(-c.shiftX, 0));
    }
    // The two layers blended at once round once where the painter rounds twice.
    EXPECT_LE(largestDifference(painted, written), 2) << c.x << " " << c.width << " " << c.shiftX;
    // Nothing lands outside the clip.
    EXPECT_EQ(largestDifference(painted.copy(0, 100, 400, 20), background().copy(0, 100, 400, 20)), 0) << c.x;
    EXPECT_EQ(largestDifference(written.copy(0, 100, 400, 20), background().copy(0, 100, 400, 20)), 0) << c.x;
  }
}

TEST(TimelineRaster, BlendsAPictureAsThePainterDoesAndFillsColumnsByCoverage) {
  tamrin::test::timelineApplication();
  // Every kind of pixel: clear, opaque and translucent runs, over a background of many colours.
  QImage picture(23, 7, QImage::Format_ARGB32_Premultiplied);
  std::srand(7);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const int alpha = x < 3 ? 0 : x < 12 ? 255 : (std::rand() % 256);
      const auto channel = [&] { return alpha == 0 ? 0 : std::rand() % (alpha + 1); };
      picture.setPixel(x, y, qRgba(channel(), channel(), channel(), alpha));
    }
  }
  QImage under(40, 20, QImage::Format_RGB32);
  for (int y = 0; y < under.height(); ++y) {
    for (int x = 0; x < under.width(); ++x) under.setPixel(x, y, qRgb(x * 6, y * 12, (x * y) % 256));
  }
  QImage painted = under;
  {
    QPainter painter(&painted);
    painter.setClipRect(QRect(0, 0, 30, 20));
    painter.drawImage(QPoint(9, 4), picture);
    painter.drawImage(QPoint(20, -3), picture);
  }
  QImage written = under;
  {
    auto raster = TimelineRaster::of(written);
    ASSERT_TRUE(raster);
    raster->setClip(QRect(0, 0, 30, 20));
    const auto rows = TimelineRaster::rowsOf(picture);
    raster->blend(picture, rows, QPoint(9, 4));
    raster->blend(picture, rows, QPoint(20, -3));
  }
  EXPECT_EQ(largestDifference(painted, written), 0);
  // The same laid in one pass over each picture's rectangle.
  QImage wholeWritten = under;
  {
    auto raster = TimelineRaster::of(wholeWritten);
    ASSERT_TRUE(raster);
    raster->setClip(QRect(0, 0, 30, 20));
    raster->blend(picture, QPoint(9, 4));
    raster->blend(picture, QPoint(20, -3));
  }
  EXPECT_EQ(largestDifference(painted, wholeWritten), 0);

  // One row laid down many: as the painter draws that row repeated, within the clip, and the
  // pixels under its clear columns left as they were.
  QImage repeated(picture.width(), 30, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < repeated.height(); ++y) {
    std::copy_n(reinterpret_cast<const QRgb*>(picture.constScanLine(3)), picture.width(),
                reinterpret_cast<QRgb*>(repeated.scanLine(y)));
  }
  QImage rowsPainted = under;
  {
    QPainter painter(&rowsPainted);
    painter.setClipRect(QRect(0, 2, 30, 15));
    painter.drawImage(QPoint(13, -5), repeated);
  }
  QImage rowsWritten = under;
  {
    auto raster = TimelineRaster::of(rowsWritten);
    ASSERT_TRUE(raster);
    raster->setClip(QRect(0, 2, 30, 15));
    raster->layRowDown(reinterpret_cast<const QRgb*>(picture.constScanLine(3)), 13, picture.width(), -5, 25);
  }
  EXPECT_EQ(largestDifference(rowsPainted, rowsWritten), 0);
  EXPECT_EQ(rowsWritten.pixel(14, 8), under.pixel(14, 8));
  EXPECT_NE(rowsWritten.pixel(20, 8), under.pixel(20, 8));
  EXPECT_EQ(rowsWritten.pixel(20, 1), under.pixel(20, 1));
  EXPECT_EQ(rowsWritten.pixel(31, 8), under.pixel(31, 8));
  // Sparse lines, as beat lines lie: whole clear groups of eight between them, and one in the
  // columns after the last full group.
  QImage sparse(37, 20, QImage::Format_ARGB32_Premultiplied);
  sparse.fill(Qt::transparent);
  for (const int x : {2, 19, 20, 36}) {
    for (int y = 0; y < sparse.height(); ++y) sparse.setPixel(x, y, qRgba(46, 46, 46, 46));
  }
  QImage sparsePainted = under;
  QPainter(&sparsePainted).drawImage(QPoint(1, 0), sparse);
  QImage sparseWritten = under;
  {
    auto raster = TimelineRaster::of(sparseWritten);
    ASSERT_TRUE(raster);
    raster->layRowDown(reinterpret_cast<const QRgb*>(sparse.constScanLine(0)), 1, sparse.width(), 0, 20);
  }
  EXPECT_EQ(largestDifference(sparsePainted, sparseWritten), 0);
  EXPECT_NE(sparseWritten.pixel(37, 10), under.pixel(37, 10));

  // Lines over rows of one colour, as empty lanes lie under beat lines: more colours than the
  // raster keeps worked out, rows of one colour but for a pixel under a line, in the first stretch
  // of groups, a later one or past the last whole group of eight, and rows that change colour
  // midway. Rows repeat the row above them, but for one, and the row after it is the one
  // before it again.
  QImage lanes(330, 48, QImage::Format_RGB32);
  for (int y = 0; y < lanes.height(); ++y) {
    for (int x = 0; x < lanes.width(); ++x) {
      QRgb colour = y < 12 ? qRgb(26, 26, 26) : y < 24 ? qRgb(40, 35, 30) : qRgb(10 * (y - 24), 100, 250 - 10 * (y - 24));
      if (y >= 12 && y < 24 && x >= 200) colour = qRgb(90, 60, 200);
      lanes.setPixel(x, y, colour);
    }
  }
  lanes.setPixel(41, 4, qRgb(200, 0, 0));
  lanes.setPixel(297, 5, qRgb(0, 200, 0));
  lanes.setPixel(7, 16, qRgb(0, 0, 200));
  lanes.setPixel(99, 2, qRgb(200, 200, 0));
  lanes.setPixel(327, 3, qRgb(0, 200, 200));
  QImage lines(lanes.width() - 3, 1, QImage::Format_ARGB32_Premultiplied);
  lines.fill(Qt::transparent);
  for (int x = 1; x < lines.width(); x += 4) lines.setPixel(x, 0, qRgba(46, 46, 46, 46));
  lines.setPixel(38, 0, qRgba(178, 113, 0, 178));
  QImage linesDown(lines.width(), lanes.height(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < linesDown.height(); ++y) {
    std::copy_n(reinterpret_cast<const QRgb*>(lines.constScanLine(0)), lines.width(),
                reinterpret_cast<QRgb*>(linesDown.scanLine(y)));
  }
  QImage lanesPainted = lanes;
  QPainter(&lanesPainted).drawImage(QPoint(2, 0), linesDown);
  QImage lanesWritten = lanes;
  {
    auto raster = TimelineRaster::of(lanesWritten);
    ASSERT_TRUE(raster);
    raster->layRowDown(reinterpret_cast<const QRgb*>(lines.constScanLine(0)), 2, lines.width(), 0, lanes.height());
  }
  EXPECT_EQ(largestDifference(lanesPainted, lanesWritten), 0);
  EXPECT_NE(lanesWritten.pixel(41, 4), lanesWritten.pixel(41, 3));

  // The same lines held back and laid as the picture is copied to a window, at an offset, in two
  // rectangles; a later layer over some rows has the lines laid under it first.
  const QRect later(30, 8, 60, 6);
  QImage heldReference = lanes;
  {
    QPainter painter(&heldReference);
    painter.drawImage(QPoint(2, 0), linesDown);
    painter.fillRect(later, QColor(250, 240, 10, 120));
  }
  QImage held = lanes;
  QImage window(lanes.width() + 9, lanes.height() + 5, QImage::Format_ARGB32_Premultiplied);
  window.fill(Qt::black);
  TimelineLinesDown linesHeld;
  {
    auto raster = TimelineRaster::of(held);
    ASSERT_TRUE(raster);
    raster->setClip(QRect(0, 0, lanes.width(), lanes.height()));
    linesHeld.hold(*raster, reinterpret_cast<const QRgb*>(lines.constScanLine(0)), 2, lines.width(), 0, lanes.height());
    EXPECT_TRUE(linesHeld.holds());
    linesHeld.layInto(*raster, later.top(), later.bottom() + 1);
    QPainter(&held).fillRect(later, QColor(250, 240, 10, 120));
  }
  EXPECT_NE(held.pixel(3, 30), heldReference.pixel(3, 30));
  linesHeld.copy(held, QRect(0, 0, 100, lanes.height()), window, QPoint(7, 3));
  linesHeld.copy(held, QRect(100, 0, lanes.width() - 100, lanes.height()), window, QPoint(107, 3));
  EXPECT_EQ(largestDifference(window.copy(7, 3, lanes.width(), lanes.height()), heldReference), 0);
  EXPECT_EQ(window.pixel(3, 10), qRgb(0, 0, 0));
  // Laid in full, nothing is held and a copy is the picture's.
  {
    auto raster = TimelineRaster::of(held);
    ASSERT_TRUE(raster);
    linesHeld.layInto(*raster);
  }
  EXPECT_FALSE(linesHeld.holds());
  EXPECT_EQ(largestDifference(held, heldReference), 0);

  // A column from y 2.25 to 5.5: a quarter of row 2 is left out, half of row 5 covered.
  QImage column(4, 8, QImage::Format_RGB32);
  column.fill(Qt::black);
  auto raster = TimelineRaster::of(column);
  ASSERT_TRUE(raster);
  raster->fillColumn(1, 2.25, 5.5, qRgb(200, 100, 40));
  EXPECT_EQ(column.pixel(1, 1), qRgb(0, 0, 0));
  EXPECT_NEAR(qRed(column.pixel(1, 2)), 150, 1);
  EXPECT_EQ(column.pixel(1, 3), qRgb(200, 100, 40));
  EXPECT_EQ(column.pixel(1, 4), qRgb(200, 100, 40));
  EXPECT_NEAR(qRed(column.pixel(1, 5)), 100, 1);
  EXPECT_EQ(column.pixel(1, 6), qRgb(0, 0, 0));
  EXPECT_EQ(column.pixel(0, 3), qRgb(0, 0, 0));
  // Images the raster cannot write are refused.
  QImage indexed(4, 4, QImage::Format_Indexed8);
  EXPECT_FALSE(TimelineRaster::of(indexed));
}
