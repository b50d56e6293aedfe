// The safe-zone guide's label as drawn: on a picture narrower than the label it is still whole.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "UI/Canvas/SafeZoneOverlay.h"
#include "UI/Panels/PanelsFixture.h"

namespace tamrin::test {
namespace {

// The label's ink (its near-white text) on a black picture `width` points wide.
int labelInk(int width) {
  QWidget picture;
  picture.setAutoFillBackground(true);
  QPalette palette = picture.palette();
  palette.setColor(QPalette::Window, Qt::black);
  picture.setPalette(palette);
  picture.resize(width, 300);
  auto* guide = new SafeZoneOverlay(SafeZone::reels, &picture);
  guide->setGeometry(picture.rect());
  const QImage image = picture.grab().toImage();
  int ink = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 120 && c.green() > 120 && c.blue() > 120) ++ink;
    }
  }
  return ink;
}

TEST(SafeZoneLabel, ANarrowPictureShowsTheWholeLabel) {
  panelsApplication();
  const int whole = labelInk(400);
  ASSERT_GT(whole, 100);
  for (const int narrow : {150, 110, 70, 40}) {
    EXPECT_GE(labelInk(narrow), whole * 9 / 10) << narrow << " points wide";
  }
}

}  // namespace
}  // namespace tamrin::test
