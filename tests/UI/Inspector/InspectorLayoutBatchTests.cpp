#include <gtest/gtest.h>

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "UI/Inspector/InspectorLayoutBatch.h"
#include "UI/Inspector/InspectorSectionFixture.h"
#include "UI/Inspector/InspectorTextLabel.h"

namespace tamrin::test {
namespace {

// A window holding a block of three rows, the last two hidden, under a heading.
struct Rows {
  QApplication& application = inspectorApplication();
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  QWidget* block = new QWidget(window.get());
  QLabel* heading = new QLabel(QStringLiteral("Heading"), window.get());
  QLabel* rows[3];

  Rows() {
    auto* outer = new QVBoxLayout(window.get());
    outer->addWidget(heading);
    outer->addWidget(block);
    outer->addStretch();
    auto* column = new QVBoxLayout(block);
    for (int i = 0; i < 3; ++i) {
      rows[i] = new QLabel(QStringLiteral("Row %1").arg(i), block);
      rows[i]->setMinimumHeight(20);
      column->addWidget(rows[i]);
    }
    rows[1]->hide();
    rows[2]->hide();
    window->resize(200, 400);
    window->show();
  }
};

TEST(InspectorLayoutBatch, RowsShownInsideAreLaidOutWhenItEnds) {
  Rows w;
  {
    const InspectorLayoutBatch batch(*w.window);
    w.rows[1]->show();
    w.rows[2]->show();
    w.heading->setText(QStringLiteral("A heading much longer than before"));
  }
  // No event loop turn in between: the geometry is final at once, as after single shows.
  for (int i = 0; i < 3; ++i) EXPECT_GE(w.rows[i]->height(), 20) << i;
  EXPECT_GE(w.rows[1]->y(), w.rows[0]->y() + 20);
  EXPECT_GE(w.rows[2]->y(), w.rows[1]->y() + 20);
  EXPECT_GE(w.block->height(), 60);
}

TEST(InspectorLayoutBatch, RowsDeletedOrMovedInsideLeaveTheLayoutWhole) {
  Rows w;
  auto* elsewhere = new QWidget(w.window.get());
  {
    const InspectorLayoutBatch batch(*w.window);
    delete w.rows[0];
    w.rows[1]->setParent(elsewhere);
    w.rows[2]->show();
    // A nested batch on a part of the held tree changes nothing.
    const InspectorLayoutBatch inner(*w.block);
  }
  auto* column = w.block->layout();
  ASSERT_EQ(column->count(), 1);
  EXPECT_EQ(column->itemAt(0)->widget(), w.rows[2]);
  column->invalidate();
  column->activate();
  EXPECT_GE(w.rows[2]->height(), 20);
  EXPECT_TRUE(w.block->layout()->isEnabled());
  EXPECT_TRUE(w.window->layout()->isEnabled());
}

// The wrapped height a layout reads from the label's memory is the one a plain label lays out,
// across more widths than one pass asks at, and follows a text change.
TEST(InspectorTextLabel, RemembersWrappedHeightsAsAPlainLabelAnswersThem) {
  inspectorApplication();
  InspectorTextLabel remembering;
  QLabel plain;
  for (QLabel* label : {static_cast<QLabel*>(&remembering), &plain}) {
    label->setWordWrap(true);
    label->setText(QStringLiteral("Effects are not masked — they run on the whole frame after the grade."));
  }
  const int widths[] = {308, 281, 276, 267, 236, 228, 120, 60, 40};
  for (int round = 0; round < 3; ++round)
    for (const int width : widths) EXPECT_EQ(remembering.heightForWidth(width), plain.heightForWidth(width)) << width;
  EXPECT_GT(remembering.heightForWidth(40), remembering.heightForWidth(308));

  remembering.setText(QStringLiteral("Short"));
  plain.setText(QStringLiteral("Short"));
  for (const int width : widths) EXPECT_EQ(remembering.heightForWidth(width), plain.heightForWidth(width)) << width;
}

// A label paints what a plain label paints, and a new text or colour shows at once.
TEST(InspectorTextLabel, PaintsAsAPlainLabelAndFollowsItsText) {
  inspectorApplication();
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* remembering = new InspectorTextLabel(&window);
  auto* plain = new QLabel(&window);
  for (QLabel* label : {static_cast<QLabel*>(remembering), plain}) {
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(QStringLiteral("Fill crops to fill the frame, Fit letterboxes."));
    label->setFixedSize(160, 40);
    column->addWidget(label);
  }
  window.show();
  const auto same = [&] { return remembering->grab().toImage() == plain->grab().toImage(); };
  EXPECT_TRUE(same());
  const QImage before = remembering->grab().toImage();
  for (QLabel* label : {static_cast<QLabel*>(remembering), plain}) label->setText(QStringLiteral("Original"));
  EXPECT_TRUE(same());
  EXPECT_NE(remembering->grab().toImage(), before);
  for (QLabel* label : {static_cast<QLabel*>(remembering), plain}) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(palette);
  }
  EXPECT_TRUE(same());
  // Margin, indent and a right alignment place the text as a plain label places it.
  for (QLabel* label : {static_cast<QLabel*>(remembering), plain}) {
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    label->setMargin(3);
    label->setIndent(7);
  }
  EXPECT_TRUE(same());
}

}  // namespace
}  // namespace tamrin::test
