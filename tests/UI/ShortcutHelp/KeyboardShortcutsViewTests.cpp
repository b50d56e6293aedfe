#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTest>

#include "Support/ApplicationFont.h"
#include "UI/ShortcutCatalog.h"
#include "UI/ShortcutHelp/KeyboardShortcutsView.h"
#include "UI/ShortcutHelp/ShortcutHelpController.h"
#include "UI/ShortcutHelp/ShortcutHelpLayout.h"

namespace tamrin {
namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "test_ui";
  static char* argv[] = {name, nullptr};
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class ShortcutSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controller.isOpen.set(true);
    sheet = std::make_unique<KeyboardShortcutsView>(controller);
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
  }
  void TearDown() override { controller.isOpen.set(false); }

  // The platform's font, whatever a test before left.
  QApplication& application_ = application();
  const test::ApplicationFont font_;
  ShortcutHelpController& controller = ShortcutHelpController::shared();
  std::unique_ptr<KeyboardShortcutsView> sheet;
};

TEST_F(ShortcutSheetTest, CardsSitTwoToARowOnTheDarkSheet) {
  EXPECT_EQ(sheet->size(), QSize(ShortcutHelpLayout::sheetWidth, ShortcutHelpLayout::sheetHeight));
  const QImage picture = sheet->grab().toImage();
  // White level 0.1 wherever nothing is drawn (the top right, left of the Done button's row).
  const QColor corner = picture.pixelColor(picture.width() / 2, 2);
  EXPECT_NEAR(corner.redF(), 0.1, 0.01);
  EXPECT_EQ(corner.red(), corner.green());
  EXPECT_EQ(corner.green(), corner.blue());

  QList<QFrame*> cards;
  for (QFrame* frame : sheet->findChildren<QFrame*>(QStringLiteral("shortcutCard"))) cards << frame;
  const auto groups = ShortcutCatalog::groups();
  ASSERT_EQ(static_cast<std::size_t>(cards.size()), groups.size());
  std::sort(cards.begin(), cards.end(), [](QFrame* a, QFrame* b) {
    const QPoint pa = a->mapTo(a->window(), QPoint()), pb = b->mapTo(b->window(), QPoint());
    return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
  });
  for (int i = 0; i < cards.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cards[i]->accessibleName().toStdString(), groups[static_cast<std::size_t>(i)].title);
    const QPoint at = cards[i]->mapTo(sheet.get(), QPoint());
    const QPoint first = cards[i - i % 2]->mapTo(sheet.get(), QPoint());
    EXPECT_EQ(at.y(), first.y()) << "two cards to a row";
    EXPECT_EQ(at.x() > first.x(), i % 2 == 1);
  }
  EXPECT_EQ(cards.back()->accessibleName(), QStringLiteral("View"));
  EXPECT_EQ(cards.size() % 2, 1) << "View alone in the last row";
  for (QLabel* keys : sheet->findChildren<QLabel*>(QStringLiteral("shortcutKeys"))) {
    EXPECT_EQ(keys->width(), ShortcutHelpLayout::keyColumnWidth);
  }
}

// Pixels clearly lighter than the card behind them: the strokes of white text.
int inkIn(const QImage& image) {
  int ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ink += image.pixelColor(x, y).lightness() > 110;
  return ink;
}

// Long keys ("Ctrl+Alt+C / Ctrl+Alt+V", and in German "Strg+Umschalt+S") take more lines of the
// 104-point column, never a wider one, and every key shows: a label draws as much ink in its
// place as its text drawn on one unbounded line.
TEST_F(ShortcutSheetTest, EveryKeyLabelShowsAllItsKeysInItsColumn) {
  auto* groups = sheet->findChild<QScrollArea*>(QStringLiteral("shortcutGroups"));
  ASSERT_NE(groups, nullptr);
  // The cards made as the sheet showed are laid out on the next turn, before they are drawn.
  QCoreApplication::processEvents();
  QWidget* grid = groups->widget();
  const auto labels = sheet->findChildren<QLabel*>(QStringLiteral("shortcutKeys"));
  ASSERT_FALSE(labels.isEmpty());
  int wrapped = 0;
  for (QLabel* keys : labels) {
    SCOPED_TRACE(keys->text().toStdString());
    EXPECT_EQ(keys->width(), ShortcutHelpLayout::keyColumnWidth);
    const QRect place(keys->mapTo(grid, QPoint()), keys->size());
    const QImage shown = grid->grab(place).toImage();
    const QFontMetrics metrics(keys->font());
    QImage whole(metrics.horizontalAdvance(keys->text()) + 8, metrics.height() + 8, QImage::Format_ARGB32);
    whole.fill(shown.pixelColor(shown.width() - 1, 0));
    QPainter painter(&whole);
    painter.setFont(keys->font());
    painter.setPen(keys->palette().color(keys->foregroundRole()));
    painter.drawText(QPoint(4, 4 + metrics.ascent()), keys->text());
    painter.end();
    EXPECT_GE(inkIn(shown), inkIn(whole) * 9 / 10) << "cut off";
    if (keys->height() > metrics.height() * 3 / 2) ++wrapped;
    // The row holds its keys whole: the next row starts below the last line.
    EXPECT_LE(keys->geometry().bottom(), keys->parentWidget()->height());
  }
  EXPECT_GT(wrapped, 0) << "some keys are longer than the column";
}

TEST_F(ShortcutSheetTest, RowsReadAsOneElementAndEscapeClearsTheFlag) {
  QWidget* row = sheet->findChild<QWidget*>(QStringLiteral("shortcutRow"));
  ASSERT_NE(row, nullptr);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(row);
  ASSERT_NE(accessible, nullptr);
  const auto first = ShortcutCatalog::groups().front().entries.front();
  EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(),
            ShortcutCatalog::displayKeys(first.keys) + ", " + first.action);

  for (const char* heading : {"shortcutSheetTitle", "shortcutGroupTitle"}) {
    QAccessibleInterface* title = QAccessible::queryAccessibleInterface(sheet->findChild<QLabel*>(heading));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->role(), QAccessible::Heading) << heading;
  }

  QTest::keyClick(sheet.get(), Qt::Key_Escape);
  EXPECT_FALSE(controller.isOpen.value());
  EXPECT_FALSE(sheet->isVisible());
}

}  // namespace
}  // namespace tamrin
