// The agent settings pane over a running tool-server service on a real endpoint folder and audit
// log: what shows while agent control is off and on, the status line through a connection and a
// tool call, a build without the bridge, and the recent activity with its problem line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QAbstractTextDocumentLayout>

#include "MCP/MCPAuditActivityPresentation.h"
#include "MCP/TamrinMCPService.h"
#include "Support/ApplicationFont.h"
#include "UI/Panels/PanelsFixture.h"
#include "UI/Settings/MCPRecentActivitySection.h"
#include "UI/Settings/MCPSettingsView.h"
#include "UI/Settings/SettingsWindow.h"

namespace tamrin::test {
namespace {

using Connection = velka::ConsentState::Connection;

platform::Task<void> markWhenSettled(TamrinMCPService& service, bool& done) {
  auto waiting = service.waitForTransition();
  co_await std::move(waiting);
  done = true;
}

class MCPSettingsPaneTest : public PanelsFixture {
 protected:
  ~MCPSettingsPaneTest() override {
    pane.reset();
    if (service) {
      service->setEnabled(false);
      transitionEnds();
      service.reset();
    }
  }
  void make(bool withLog = true) {
    if (withLog) audit = std::make_shared<velka::AuditLog>(paths.auditLogPath, velka::AuditRetentionPolicy(500, 1'048'576, 1));
    service = TamrinMCPService::make(*state, paths, std::string("1.0"), audit);
    pane = std::make_unique<MCPSettingsView>(service);
    pane->show();
    settle();
  }
  void transitionEnds() {
    bool done = false;
    platform::detach(markWhenSettled(*service, done));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    settle();
  }
  void turnOn() {
    QTest::mouseClick(pane->mainSwitch(), Qt::LeftButton);
    transitionEnds();
    ASSERT_TRUE(waitUntil([&] { return pane->mainSwitch()->isChecked(); }));
  }
  bool shown(QWidget* widget) const { return widget->isVisibleTo(pane.get()); }
  QStringList shownTexts() const {
    QStringList texts;
    for (auto* label : pane->findChildren<QLabel*>())
      if (shown(label) && !label->text().isEmpty()) texts << label->text();
    return texts;
  }
  QString symbolOf(const char* row) const {
    return pane->findChild<QWidget*>(QString::fromLatin1(row))->findChild<QLabel*>(QStringLiteral("symbol"))
        ->property("symbol").toString();
  }

  TempDir dataHome{"mcp-pane"};
  velka::MCPLocalEndpointPaths paths{(dataHome.path() / "Tamrin").string()};
  std::shared_ptr<velka::AuditLog> audit;
  std::shared_ptr<TamrinMCPService> service;
  std::unique_ptr<MCPSettingsView> pane;
};

TEST_F(MCPSettingsPaneTest, OffShowsOnlyHeadingExplanationSwitchDividerAndActivity) {
  make();
  EXPECT_EQ(pane->size(), QSize(520, 620));
  EXPECT_EQ(symbolOf("mcpHeading"), QStringLiteral("wand.and.stars"));
  const QStringList texts = shownTexts();
  EXPECT_TRUE(texts.contains(QStringLiteral("AI agent (MCP)")));
  EXPECT_TRUE(texts.contains(QStringLiteral(
      "Off by default. Lets your own AI agent (Claude, Cursor, \u2026) read your timeline and edit this vizi over a "
      "private, local connection. Your original video files are never modified.")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Recent agent activity")));
  EXPECT_TRUE(texts.contains(QStringLiteral("No agent activity yet.")));
  EXPECT_TRUE(shown(pane->mainSwitch()));
  EXPECT_TRUE(pane->mainSwitch()->isEnabled());
  for (QWidget* hidden : {static_cast<QWidget*>(pane->writeSwitch()), static_cast<QWidget*>(pane->destructiveSwitch()),
                          pane->findChild<QWidget*>(QStringLiteral("mcpDestructiveNote")),
                          pane->findChild<QWidget*>(QStringLiteral("mcpStatus")), pane->commandField().box,
                          pane->snippetField().box, static_cast<QWidget*>(pane->noBridgeLine())}) {
    EXPECT_FALSE(shown(hidden)) << hidden->objectName().toStdString();
  }
  EXPECT_TRUE(shown(pane->findChild<QWidget*>(QStringLiteral("divider"))));
  EXPECT_TRUE(pane->activity()->exportButton().isEnabled());
  EXPECT_EQ(pane->activity()->exportButton().accessibleDescription(),
            QStringLiteral("Exports the retained activity as a private JSON file."));
  EXPECT_FALSE(shown(pane->activity()->problemLine().parentWidget()));
}

TEST_F(MCPSettingsPaneTest, OnWithoutTheBridgeSaysSoAndTheStatusFollowsTheConnection) {
  make();
  turnOn();
  EXPECT_TRUE(shown(pane->writeSwitch()));
  EXPECT_TRUE(shown(pane->findChild<QWidget*>(QStringLiteral("mcpDestructiveNote"))));
  EXPECT_EQ(pane->statusLabel()->text(), QStringLiteral("Waiting for an agent to connect"));
  EXPECT_EQ(symbolOf("mcpStatus"), QStringLiteral("dot.radiowaves.left.and.right"));
  // This test program has no bridge beside it.
  EXPECT_FALSE(service->bridgePath());
  EXPECT_TRUE(shown(pane->noBridgeLine()));
  EXPECT_EQ(pane->noBridgeLine()->text(), QStringLiteral("The bridge helper isn\u2019t bundled in this build."));
  EXPECT_FALSE(shown(pane->commandField().box));
  EXPECT_FALSE(shown(pane->snippetField().box));

  // The pane follows the service at most once a frame.
  const auto statusBecomes = [&](const QString& text) {
    waitUntil([&] { return pane->statusLabel()->text() == text; });
    return pane->statusLabel()->text();
  };
  auto& consent = service->consent();
  consent.clientConnected(7);
  EXPECT_EQ(statusBecomes(QStringLiteral("An agent is connected")), QStringLiteral("An agent is connected"));
  EXPECT_EQ(symbolOf("mcpStatus"), QStringLiteral("link"));
  consent.beginActing("split_clip", 7);
  EXPECT_EQ(statusBecomes(QStringLiteral("Agent is running \u201Csplit_clip\u201D")),
            QStringLiteral("Agent is running \u201Csplit_clip\u201D"));
  EXPECT_EQ(symbolOf("mcpStatus"), QStringLiteral("bolt.fill"));
  consent.endActing(7);
  EXPECT_EQ(statusBecomes(QStringLiteral("An agent is connected")), QStringLiteral("An agent is connected"));

  // The consent record the start wrote is the newest activity, spoken as one element.
  ASSERT_TRUE(waitUntil([&] { return !pane->activity()->rows().empty(); }));
  auto* row = pane->activity()->rows().front();
  const QStringList rowTexts = [&] {
    QStringList texts;
    for (auto* label : row->findChildren<QLabel*>()) texts << label->text();
    return texts;
  }();
  EXPECT_TRUE(rowTexts.contains(QStringLiteral("service")));
  EXPECT_TRUE(rowTexts.contains(QStringLiteral("Allowed")));
  EXPECT_TRUE(rowTexts.contains(QStringLiteral("MCP service enabled.")));
  QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(row);
  ASSERT_NE(spoken, nullptr);
  EXPECT_EQ(spoken->text(QAccessible::Name).toStdString(),
            MCPAuditActivityPresentation::accessibilityLabel(service->recentAgentActivity().front()));
  EXPECT_EQ(spoken->text(QAccessible::Value).toStdString(),
            MCPRecentActivitySection::timeText(service->recentAgentActivity().front().at()));
  EXPECT_EQ(spoken->childCount(), 0);
  EXPECT_FALSE(shown(&pane->activity()->emptyLine()));

  QTest::mouseClick(pane->mainSwitch(), Qt::LeftButton);
  transitionEnds();
  EXPECT_FALSE(shown(pane->writeSwitch()));
  EXPECT_FALSE(shown(pane->noBridgeLine()));
}

// The rows of `image` holding a pixel lighter or darker than the row's last pixel by more than
// `threshold` in any channel: where text was drawn.
int inkedRows(const QImage& image, int threshold = 60) {
  int rows = 0;
  for (int y = 0; y < image.height(); ++y) {
    const QColor background = image.pixelColor(image.width() - 1, y);
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - background.red()) > threshold || std::abs(c.green() - background.green()) > threshold ||
          std::abs(c.blue() - background.blue()) > threshold) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

TEST_F(MCPSettingsPaneTest, EachPermissionShowsItsWholeLabelWrappedInsideThePane) {
  make();
  turnOn();

  for (QCheckBox* box : {pane->writeSwitch(), pane->destructiveSwitch()}) {
    ASSERT_TRUE(box->isVisible());
    const QString label = box->text();
    const QRect inPane(box->mapTo(pane.get(), QPoint(0, 0)), box->size());
    EXPECT_LE(inPane.right(), pane->width() - 20) << label.toStdString();
    // The label's text starts 16 points in, after the indicator and its spacing.
    const int textLeft = 16 + box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
                         box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
    const QFontMetrics metrics(box->font());
    ASSERT_GT(metrics.horizontalAdvance(label), box->width() - textLeft) << "the label needs more than one line";
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, box->width() - textLeft, 10000), Qt::TextWordWrap | Qt::AlignLeft, label);
    EXPECT_LE(needed.height(), box->height()) << label.toStdString();
    EXPECT_GE(inkedRows(box->grab().toImage()), 2 * metrics.ascent()) << "at least two lines of text drawn";
  }

  // A click on the second line of the label allows the edits.
  QCheckBox* write = pane->writeSwitch();
  ASSERT_FALSE(write->isChecked());
  QTest::mouseClick(write, Qt::LeftButton, {}, QPoint(write->width() / 2, write->height() - 3));
  EXPECT_TRUE(waitUntil([&] { return write->isChecked(); }));
  EXPECT_TRUE(service->consent().allowWrites());
}

TEST_F(MCPSettingsPaneTest, WithoutAnAuditLogTheSwitchStaysOffAndTheSectionSaysWhy) {
  make(false);
  EXPECT_FALSE(pane->mainSwitch()->isEnabled());
  EXPECT_FALSE(pane->activity()->exportButton().isEnabled());
  EXPECT_TRUE(shown(pane->activity()->problemLine().parentWidget()));
  EXPECT_EQ(pane->activity()->problemLine().text(),
            QStringLiteral("Agent activity storage is unavailable. AI agent control stays off."));
  EXPECT_EQ(pane->activity()->problemLine().palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_TRUE(shown(&pane->activity()->emptyLine()));
  EXPECT_GE(pane->activity()->emptyLine().height(), 76);
  QTest::mouseClick(pane->mainSwitch(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(pane->mainSwitch()->isChecked());
  EXPECT_FALSE(service->consent().enabled());
}

TEST_F(MCPSettingsPaneTest, TwentyFiveEntriesScrollInAtMostOneHundredSixtyPoints) {
  make();
  for (int i = 0; i < 30; ++i) {
    audit->record(velka::AuditEntry(velka::AuditDate::now(), "select_clip", velka::ToolTier::write,
                                    velka::AuditPhase::completed, i % 2 ? "<b>clip</b> " + std::to_string(i) : ""));
  }
  // The section refreshes as entries arrive: wait for the one that shows the newest.
  ASSERT_TRUE(waitUntil([&] {
    const auto shownRows = pane->activity()->rows();
    const auto* detail = shownRows.size() == 25 ? shownRows[0]->findChild<QLabel*>(QStringLiteral("detail")) : nullptr;
    return detail && detail->text() == QStringLiteral("<b>clip</b> 29");
  }));
  settle();  // the rebuilt list lays out
  EXPECT_EQ(pane->activity()->dividerCount(), 24);
  EXPECT_LE(pane->activity()->list().height(), 160);
  EXPECT_GT(pane->activity()->list().widget()->height(), 160);
  // Newest first; an empty detail leaves a two-line row; audit text stays plain.
  const auto rows = pane->activity()->rows();
  EXPECT_NE(rows[0]->findChild<QLabel*>(QStringLiteral("detail")), nullptr);
  EXPECT_EQ(rows[0]->findChild<QLabel*>(QStringLiteral("detail"))->text(), QStringLiteral("<b>clip</b> 29"));
  EXPECT_EQ(rows[1]->findChild<QLabel*>(QStringLiteral("detail")), nullptr);
  for (auto* label : pane->activity()->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

// With agent control on, the pane's fixed frame leaves the list less than 160 points: it is
// shorter then, down to its tallest row, and what the frame still cannot hold scrolls. Scrolled
// to, the list shows whole in the pane, above the column's padding, with its whole scroll bar,
// and scrolled to its end it shows the oldest row. A detail longer than two lines ends its
// second line in an ellipsis.
TEST_F(MCPSettingsPaneTest, WithAgentControlOnEveryRowCanBeScrolledIntoViewInsideThePane) {
  make();
  // As in the application, the bridge lies beside it and the pane shows both registrations.
  TempDir bundle{"mcp-pane-bundle"};
  const auto bridge = bundle / "velka-mcp-bridge";
  std::ofstream(bridge) << "#!/bin/sh\n";
  std::filesystem::permissions(bridge, std::filesystem::perms::owner_all);
  service->setBridgeFolder(bundle.path());
  turnOn();
  ASSERT_TRUE(shown(pane->commandField().box));
  ASSERT_TRUE(shown(pane->snippetField().box));
  const std::string longDetail = [] {
    std::string words;
    for (int i = 0; i < 100; ++i) words += "HHHH ";
    return words + "end";
  }();
  for (int i = 0; i < 30; ++i) {
    audit->record(velka::AuditEntry(velka::AuditDate::now(), "select_clip", velka::ToolTier::write,
                                    velka::AuditPhase::completed, i == 29 ? longDetail : "clip " + std::to_string(i)));
  }
  auto& section = *pane->activity();
  ASSERT_TRUE(waitUntil([&] {
    const auto shownRows = section.rows();
    const auto* detail = shownRows.size() == 25 ? shownRows[0]->findChild<QLabel*>(QStringLiteral("detail")) : nullptr;
    return detail && detail->text() == QString::fromStdString(longDetail);
  }));
  settle();

  auto& list = section.list();
  QWidget& column = *pane->content()->widget();
  EXPECT_LE(list.mapTo(&column, QPoint(0, list.height() - 1)).y(), column.height() - 1 - 20)
      << "the list ends above the column's bottom padding";
  EXPECT_LE(list.height(), 160);
  QScrollBar* bar = list.verticalScrollBar();
  ASSERT_TRUE(bar->isVisible()) << "25 rows need more than the list's height";
  // The pane's own scroll bar may have come with the rows: the narrower column wraps the
  // connection values again (at the spaces of a bridge's path, a line more), which grows it.
  settle();
  pane->content()->ensureWidgetVisible(&list, 0, 0);
  settle();
  QWidget& shownPart = *pane->content()->viewport();
  EXPECT_TRUE(shownPart.rect().contains(QRect(list.mapTo(&shownPart, QPoint(0, 0)), list.size())))
      << "scrolled to, the list shows whole";
  EXPECT_TRUE(shownPart.rect().contains(QRect(bar->mapTo(&shownPart, QPoint(0, 0)), bar->size())))
      << "the scroll bar is whole";
  EXPECT_TRUE(list.rect().contains(QRect(bar->mapTo(&list, QPoint(0, 0)), bar->size())));

  // Scrolled to the end, the oldest row shows inside the list, and so inside the pane: whole,
  // where the list is at least a row tall.
  bar->setFocus();
  QTest::keyClick(bar, Qt::Key_End);
  settle();
  EXPECT_EQ(bar->value(), bar->maximum());
  auto* oldest = section.rows().back();
  const QRect oldestInList(oldest->mapTo(list.viewport(), QPoint(0, 0)), oldest->size());
  const QRect viewport = list.viewport()->rect();
  EXPECT_EQ(oldestInList.bottom(), viewport.bottom()) << "its end shows";
  if (oldest->height() <= viewport.height()) {
    EXPECT_TRUE(viewport.contains(oldestInList));
  }

  // The long detail: two lines, the second ending in an ellipsis, the text itself kept whole.
  QTest::keyClick(bar, Qt::Key_Home);
  settle();
  auto* detail = section.rows().front()->findChild<QLabel*>(QStringLiteral("detail"));
  ASSERT_NE(detail, nullptr);
  const QFontMetrics metrics(detail->font());
  EXPECT_EQ(detail->height(), 2 * metrics.lineSpacing());
  const QImage image = detail->grab().toImage();
  const QColor ground = image.pixelColor(image.width() - 1, 0);
  const auto inked = [&](int x, int y) { return std::abs(image.pixelColor(x, y).lightness() - ground.lightness()) > 40; };
  // The second line's last glyph: its ink sits low, on the baseline (dots), where an "H" reaches
  // the top of the line's ink.
  const int top = metrics.lineSpacing(), bottom = std::min(image.height(), 2 * metrics.lineSpacing());
  int right = -1, lineTop = bottom;
  for (int x = image.width() - 1; x >= 0; --x)
    for (int y = top; y < bottom; ++y)
      if (inked(x, y)) {
        if (right < 0) right = x;
        lineTop = std::min(lineTop, y);
      }
  ASSERT_GE(right, 0) << "the second line is drawn";
  const int span = metrics.horizontalAdvance(QString(QChar(0x2026)));
  int tailTop = bottom;
  for (int x = std::max(0, right - span / 2); x <= right; ++x)
    for (int y = top; y < bottom; ++y)
      if (inked(x, y)) tailTop = std::min(tailTop, y);
  EXPECT_GE(tailTop - lineTop, metrics.ascent() / 2) << "an ellipsis ends the second line";
}

// Collects the warnings Qt prints while it is installed.
class QtWarnings {
 public:
  QtWarnings() { previous_ = qInstallMessageHandler(&QtWarnings::collect); }
  ~QtWarnings() { qInstallMessageHandler(previous_); }
  static QStringList& seen() {
    static QStringList messages;
    return messages;
  }

 private:
  static void collect(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg || type == QtCriticalMsg) seen() << message;
  }
  QtMessageHandler previous_ = nullptr;
};

// What a person reads of the pane, in the language of the process (the ctest entry
// MCPSettingsPaneGerman runs the table again in German): each case an application font and a
// bridge deeper in folders. Every shown text is whole, every wrapped line of the connection values
// lies inside its box and is drawn, each either inside the pane or once its content is scrolled
// there; the activity list shows a whole row at least, at most 160 points, and scrolls; the empty
// state keeps its 76 points. Nothing asks Qt for a negative size.
struct Reading {
  std::optional<int> points;  // DejaVu Sans at this size; none: the platform's font
  int deeper;                 // folders of 28 characters beyond the bundle's helpers folder
};

void PrintTo(const Reading& reading, std::ostream* out) {
  *out << (reading.points ? "DejaVuSans" + std::to_string(*reading.points) : std::string("PlatformFont")) << "_deeper"
       << reading.deeper;
}

class MCPSettingsPaneReading : public MCPSettingsPaneTest, public ::testing::WithParamInterface<Reading> {
 protected:
  // What holds the pane's column, and what of it shows.
  QWidget& column() const { return *pane->content()->widget(); }
  QWidget& shownPart() const { return *pane->content()->viewport(); }
  // `area` of `widget` is inside every widget that holds it within the pane's column: nothing of
  // it is clipped but by the pane's own scrolling.
  bool unclipped(const QWidget& widget, const QRect& area) const {
    for (const QWidget* holder = &widget; holder != &column(); holder = holder->parentWidget()) {
      const QRect inHolder(widget.mapTo(holder, area.topLeft()), area.size());
      if (!holder->rect().contains(inHolder)) return false;
    }
    return true;
  }
  // Scrolls the pane's column to `area` of `widget`: whether all of it then shows in the pane.
  bool scrolledIntoView(const QWidget& widget, const QRect& area) {
    const QRect inColumn(widget.mapTo(&column(), area.topLeft()), area.size());
    pane->content()->ensureVisible(inColumn.center().x(), inColumn.center().y(), inColumn.width() / 2 + 1,
                                   inColumn.height() / 2 + 1);
    settle();
    return shownPart().rect().contains(QRect(widget.mapTo(&shownPart(), area.topLeft()), area.size()));
  }
  // Scrolled to, `area` of `widget` shows whole, and text is drawn in it.
  void expectReadable(const QWidget& widget, const QRect& area, const std::string& what) {
    EXPECT_TRUE(unclipped(widget, area)) << what;
    ASSERT_TRUE(scrolledIntoView(widget, area)) << what;
    const QImage shown = pane->grab(QRect(widget.mapTo(pane.get(), area.topLeft()), area.size())).toImage();
    EXPECT_GT(inkedRows(shown), 0) << what << " is drawn";
  }
  void expectEveryLineReadable(const MCPSettingsView::ConnectField& field) {
    QPlainTextEdit& value = *field.value;
    int lines = 0;
    for (QTextBlock block = value.document()->begin(); block.isValid(); block = block.next()) {
      for (int i = 0; i < block.layout()->lineCount(); ++i, ++lines) {
        const QTextLine line = block.layout()->lineAt(i);
        QTextCursor middle(block);
        middle.setPosition(block.position() + line.textStart() + line.textLength() / 2);
        const QRect cursor = value.cursorRect(middle);
        const QRect area(0, cursor.top(), value.viewport()->width(), cursor.height());
        expectReadable(*value.viewport(), area,
                       field.title->text().toStdString() + " line " + std::to_string(lines) + " \"" +
                           block.text().mid(line.textStart(), line.textLength()).toStdString() + "\"");
      }
    }
    EXPECT_GT(lines, value.document()->blockCount()) << "a line wraps in " << field.title->text().toStdString();
  }
  // Every shown text of the pane but the activity rows: all of its words, whole once scrolled to.
  void expectEveryTextWhole() {
    for (QWidget* widget : column().findChildren<QWidget*>()) {
      auto* label = qobject_cast<QLabel*>(widget);
      auto* button = qobject_cast<QAbstractButton*>(widget);
      if ((!label || label->text().isEmpty()) && !button) continue;
      if (!widget->isVisibleTo(pane.get()) || pane->activity()->list().isAncestorOf(widget)) continue;
      const std::string what = (label ? label->text() : button->text()).toStdString();
      if (widget->hasHeightForWidth()) {
        EXPECT_GE(widget->height(), widget->heightForWidth(widget->width())) << what;
      } else {
        EXPECT_GE(widget->height(), widget->sizeHint().height()) << what;
        if (!(label && label->wordWrap())) {
          EXPECT_GE(widget->width(), widget->sizeHint().width()) << what;
        }
      }
      EXPECT_TRUE(unclipped(*widget, widget->rect())) << what;
      EXPECT_TRUE(scrolledIntoView(*widget, widget->rect())) << what;
    }
  }
  // Each row of the list shows whole in it once scrolled to, and then in the pane.
  void expectEveryRowReadable() {
    auto& list = pane->activity()->list();
    const auto rows = pane->activity()->rows();
    ASSERT_FALSE(rows.empty());
    int tallest = 0;
    for (auto* row : rows) tallest = std::max(tallest, row->height());
    EXPECT_GE(list.viewport()->height(), tallest) << "the list holds its tallest row";
    EXPECT_LE(list.height(), 160);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      list.ensureWidgetVisible(rows[i], 0, 0);
      settle();
      expectReadable(*rows[i], rows[i]->rect(), "row " + std::to_string(i));
    }
  }
};

TEST_P(MCPSettingsPaneReading, EveryValueAndRowShowsWholeOrScrollsIntoView) {
  const Reading reading = GetParam();
  QtWarnings::seen().clear();
  const QtWarnings warnings;
  const ApplicationFont font(reading.points ? std::optional(ApplicationFont::dejaVuSans(*reading.points)) : std::nullopt);
  make();
  auto& empty = pane->activity()->emptyLine();
  ASSERT_TRUE(shown(&empty));
  EXPECT_GE(empty.height(), 76);
  EXPECT_TRUE(scrolledIntoView(empty, empty.rect()));
  expectEveryTextWhole();

  TempDir bundle{"mcp-pane-bundle"};
  auto folder = bundle / "Applications" / "Tamrin Video Editor.app" / "Contents" / "Helpers";
  for (int i = 0; i < reading.deeper; ++i) folder /= "Agent Bridge Helper Folder " + std::to_string(i % 10);
  std::filesystem::create_directories(folder);
  const auto bridge = folder / "velka-mcp-bridge";
  std::ofstream(bridge) << "#!/bin/sh\n";
  std::filesystem::permissions(bridge, std::filesystem::perms::owner_all);
  service->setBridgeFolder(folder);
  turnOn();
  ASSERT_TRUE(shown(pane->snippetField().box));
  ASSERT_EQ(pane->snippetField().value->toPlainText().toStdString(), service->configSnippet().value_or(""));
  EXPECT_EQ(pane->snippetField().value->document()->lastBlock().text(), QStringLiteral("}"));
  // Agent control on, the list holds the record of that.
  ASSERT_TRUE(waitUntil([&] { return !pane->activity()->rows().empty(); }));
  settle();
  expectEveryLineReadable(pane->commandField());
  expectEveryLineReadable(pane->snippetField());
  expectEveryTextWhole();
  expectEveryRowReadable();

  // A full list, its rows of one, two and three lines of detail.
  for (int i = 0; i < 30; ++i) {
    std::string detail = i % 3 == 0 ? "" : "clip " + std::to_string(i);
    if (i % 3 == 2) for (int word = 0; word < 40; ++word) detail += " HHHH";
    audit->record(velka::AuditEntry(velka::AuditDate::now(), "select_clip", velka::ToolTier::write,
                                    velka::AuditPhase::completed, detail));
  }
  ASSERT_TRUE(waitUntil([&] {
    const auto rows = pane->activity()->rows();
    return rows.size() == 25 && rows[0]->spokenLabel().toStdString() ==
                                    MCPAuditActivityPresentation::accessibilityLabel(service->recentAgentActivity().front());
  }));
  settle();
  EXPECT_TRUE(pane->activity()->list().verticalScrollBar()->isVisible()) << "25 rows scroll";
  expectEveryRowReadable();
  expectEveryLineReadable(pane->snippetField());

  for (const QString& message : QtWarnings::seen())
    EXPECT_FALSE(message.contains(QStringLiteral("Negative size"))) << message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(FontsAndFolders, MCPSettingsPaneReading,
                         ::testing::Values(Reading{std::nullopt, 0}, Reading{9, 0}, Reading{10, 0}, Reading{11, 0},
                                           Reading{12, 0}, Reading{std::nullopt, 1}, Reading{9, 1}, Reading{10, 1},
                                           Reading{11, 1}, Reading{12, 1}, Reading{10, 12}),
                         [](const auto& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

// A wheel turned over a connection value scrolls the pane: the value's own lines stay in their box.
TEST_F(MCPSettingsPaneTest, AWheelOverAValueScrollsThePaneAndNotTheValue) {
  make();
  TempDir bundle{"mcp-pane-bundle"};
  auto folder = bundle.path();
  for (int i = 0; i < 12; ++i) folder /= "Agent Bridge Helper Folder " + std::to_string(i);
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "velka-mcp-bridge") << "#!/bin/sh\n";
  std::filesystem::permissions(folder / "velka-mcp-bridge", std::filesystem::perms::owner_all);
  service->setBridgeFolder(folder);
  turnOn();
  QScrollBar& paneBar = *pane->content()->verticalScrollBar();
  ASSERT_GT(paneBar.maximum(), 0) << "the pane scrolls";
  for (const auto* field : {&pane->commandField(), &pane->snippetField()}) {
    QPlainTextEdit& value = *field->value;
    pane->content()->ensureWidgetVisible(&value, 0, 0);
    settle();
    const int before = paneBar.value();
    const QPointF at(value.viewport()->width() / 2.0, value.viewport()->height() / 2.0);
    QWheelEvent down(at, value.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(value.viewport(), &down);
    settle();
    EXPECT_EQ(value.verticalScrollBar()->value(), 0) << field->title->text().toStdString();
    EXPECT_TRUE(value.viewport()->rect().contains(value.cursorRect(QTextCursor(value.document()))));
    EXPECT_TRUE(paneBar.value() > before || before == paneBar.maximum()) << field->title->text().toStdString();
  }
}

TEST_F(MCPSettingsPaneTest, ANewEntryAddsItsRowAndKeepsTheOthersAndAClosedWindowCatchesUpWhenShown) {
  make();
  const auto record = [&](int i) {
    audit->record(velka::AuditEntry(velka::AuditDate::now(), "split_clip", velka::ToolTier::write,
                                    velka::AuditPhase::completed, "clip " + std::to_string(i)));
  };
  const auto newestDetail = [&] {
    const auto rows = pane->activity()->rows();
    const auto* detail = rows.empty() ? nullptr : rows[0]->findChild<QLabel*>(QStringLiteral("detail"));
    return detail ? detail->text() : QString();
  };
  for (int i = 0; i < 25; ++i) record(i);
  ASSERT_TRUE(waitUntil([&] { return pane->activity()->rows().size() == 25 && newestDetail() == "clip 24"; }));
  const auto before = pane->activity()->rows();
  record(25);
  ASSERT_TRUE(waitUntil([&] { return newestDetail() == "clip 25"; }));
  const auto after = pane->activity()->rows();
  ASSERT_EQ(after.size(), 25u);
  // The rows below the new one are the ones shown before, the oldest gone.
  EXPECT_TRUE(std::equal(after.begin() + 1, after.end(), before.begin()));
  EXPECT_EQ(pane->activity()->dividerCount(), 24);

  // Entries that arrive while the window is closed wait for it to show again.
  pane->hide();
  record(26);
  ASSERT_TRUE(waitUntil([&] { return service->recentAgentActivity().front().detail() == "clip 26"; }));
  settle();
  EXPECT_EQ(newestDetail(), QStringLiteral("clip 25"));
  pane->show();
  settle();
  EXPECT_EQ(newestDetail(), QStringLiteral("clip 26"));
  const auto caughtUp = pane->activity()->rows();
  EXPECT_TRUE(std::equal(caughtUp.begin() + 1, caughtUp.end(), after.begin()));
}

// Bursts of every size move rows from the bottom to the top: each row then tells its own entry,
// in words, spoken label and time, with a detail line exactly when its entry has a detail.
TEST_F(MCPSettingsPaneTest, AfterEachBurstEveryRowShowsItsOwnEntry) {
  make();
  int next = 0;
  const auto record = [&](int count) {
    for (int i = 0; i < count; ++i, ++next) {
      audit->record(velka::AuditEntry(velka::AuditDate::now(), next % 2 ? "seek" : "undo",
                                      next % 3 ? velka::ToolTier::write : velka::ToolTier::read,
                                      next % 2 ? velka::AuditPhase::completed : velka::AuditPhase::requested,
                                      next % 3 || i + 1 == count ? "clip " + std::to_string(next) : ""));
    }
  };
  for (const int burst : {25, 1, 2, 7, 24, 25, 3}) {
    SCOPED_TRACE("burst of " + std::to_string(burst));
    const std::string newest = "clip " + std::to_string(next + burst - 1);
    record(burst);
    const auto& entries = service->recentAgentActivity();
    // The rows follow at most a frame later.
    ASSERT_TRUE(waitUntil([&] {
      const auto rows = pane->activity()->rows();
      return !entries.empty() && entries.front().detail() == newest && !rows.empty() &&
             rows[0]->spokenLabel().toStdString() == MCPAuditActivityPresentation::accessibilityLabel(entries.front());
    }));
    settle();
    const auto rows = pane->activity()->rows();
    ASSERT_EQ(rows.size(), entries.size());
    EXPECT_EQ(pane->activity()->dividerCount(), static_cast<int>(rows.size()) - 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& entry = entries[i];
      EXPECT_EQ(rows[i]->spokenLabel().toStdString(), MCPAuditActivityPresentation::accessibilityLabel(entry));
      EXPECT_EQ(rows[i]->spokenTime().toStdString(), MCPRecentActivitySection::timeText(entry.at()));
      QStringList words;
      for (auto* label : rows[i]->findChildren<QLabel*>()) words << label->text();
      EXPECT_TRUE(words.contains(QString::fromStdString(entry.tool()))) << words.join('|').toStdString();
      EXPECT_TRUE(words.contains(QString::fromStdString(MCPAuditActivityPresentation::phase(entry.phase()))));
      const auto* detail = rows[i]->findChild<QLabel*>(QStringLiteral("detail"));
      const std::string expected = MCPAuditActivityPresentation::detail(entry);
      EXPECT_EQ(detail ? detail->text().toStdString() : std::string(), expected) << "row " << i;
      EXPECT_EQ(detail != nullptr, !expected.empty()) << "row " << i;
    }
  }
}

// The rows of new entries in the Settings window are laid out at their height and drawn, whether
// they arrive while the window is shown or while it is closed.
TEST_F(MCPSettingsPaneTest, NewEntriesShowReadableRowsWhetherTheWindowWasShownOrClosed) {
  make();
  pane.reset();
  SettingsWindow window(service);
  window.present();
  settle();
  auto& section = *window.mcpSettings()->activity();
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "recorded while closed" : "recorded while shown");
    if (closed) window.close();
    const std::size_t before = service->recentAgentActivity().size();
    for (int i = 0; i < 3; ++i) {
      audit->record(velka::AuditEntry(velka::AuditDate::now(), "get_project", velka::ToolTier::read,
                                      velka::AuditPhase::completed, "clip " + std::to_string(i)));
    }
    ASSERT_TRUE(waitUntil([&] { return service->recentAgentActivity().size() == before + 3; }));
    settle();
    window.present();
    ASSERT_TRUE(waitUntil([&] { return section.rows().size() == before + 3; }));
    settle();
    auto& list = section.list();
    ASSERT_TRUE(list.isVisibleTo(&window));
    EXPECT_GT(list.height(), 0);
    const auto rows = section.rows();
    ASSERT_EQ(rows.size(), before + 3);
    for (auto* row : rows) {
      EXPECT_TRUE(row->isVisibleTo(&window));
      EXPECT_GT(row->height(), 0);
    }
    // The words are drawn: the list's picture holds many pixels unlike its background.
    const QImage picture = list.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    const QColor ground = list.palette().color(QPalette::Window);
    int ink = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        if (std::abs(picture.pixelColor(x, y).lightness() - ground.lightness()) > 60) ++ink;
      }
    }
    EXPECT_GT(ink, 100);
  }
}

TEST(MCPSettingsStatus, EveryConnectionStateHasItsWordsAndSymbol) {
  struct Case {
    Connection connection;
    std::string text;
    std::string symbol;
  };
  for (const Case& c : std::vector<Case>{{{Connection::Kind::idle, ""}, "Not listening", "moon.zzz"},
                                         {{Connection::Kind::listening, ""}, "Waiting for an agent to connect",
                                          "dot.radiowaves.left.and.right"},
                                         {{Connection::Kind::connected, ""}, "An agent is connected", "link"},
                                         {{Connection::Kind::acting, "seek"}, "Agent is running \u201Cseek\u201D", "bolt.fill"}}) {
    EXPECT_EQ(MCPSettingsView::statusText(c.connection), c.text);
    EXPECT_EQ(MCPSettingsView::statusSymbol(c.connection), c.symbol);
  }
}

}  // namespace
}  // namespace tamrin::test
