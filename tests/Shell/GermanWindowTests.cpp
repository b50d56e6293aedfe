// The running application's window in German (the ctest entry sets the language): the trend-cut
// sheet, opened from the project bar, and its detail page show their texts in German, and so does
// a file panel, Qt's own labels of it too.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "App/TamrinApp.h"
#include "AppLaunch.h"
#include "Localization/L10n.h"
#include "Localization/Localizer.h"
#include "Support/TempDir.h"
#include "UI/Galleries/TrendCutDetailView.h"
#include "UI/Galleries/TrendCutGalleryView.h"
#include "UI/EditorView/EditorView.h"
#include "UI/EditorView/ProjectBar.h"
#include "UI/MainWindow/TamrinMainWindow.h"
#include "UI/Panels/ProjectLibraryView.h"

namespace tamrin::test {
namespace {

// The first visible view of the given type, or null. Hidden ones are passed over, so a null result
// also serves as the sign that a sheet has closed.
template <class View>
View* shownIn(QWidget& window) {
  for (auto* view : window.findChildren<View*>())
    if (view->isVisible()) return view;
  return nullptr;
}

// Needs the whole text of a visible label; a label that merely contains the words does not count.
bool showsLabel(const QWidget& view, const QString& text) {
  for (auto* label : view.findChildren<QLabel*>())
    if (label->isVisible() && label->text() == text) return true;
  return false;
}

// The launched window past its start screen, with the empty project showing.
std::unique_ptr<TamrinApp> editorPastTheStartScreen(const TempDir& dir) {
  // This function returns a value, so it cannot use the ASSERT macros, which return nothing. It
  // records failures with EXPECT and goes on, and its callers ask `HasFailure()` before they use
  // the window.
  auto app = launchedApp(dir);
  QWidget& window = app->window();
  window.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(QTest::qWaitFor([&] { return shownIn<ProjectLibraryView>(window) != nullptr; }, 20'000));
  // Looked up again and tested for null, because a failed wait above does not stop the function.
  if (auto* library = shownIn<ProjectLibraryView>(window)) library->closeButton().click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return shownIn<ProjectLibraryView>(window) == nullptr; }, 5'000));
  return app;
}

TEST(GermanWindow, TheTrendCutSheetShowsGermanTexts) {
  // The language is fixed when the process starts, so a run in another language skips the test and
  // does not fail on every text.
  if (L10n::shared().currentLocalization() != std::optional<std::string>("de")) GTEST_SKIP() << "needs LANGUAGE=de";
  TempDir dir{"tamrin-german-window"};
  auto app = launchedApp(dir);
  QWidget& window = app->window();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownIn<ProjectLibraryView>(window) != nullptr; }, 20'000));
  // The start screen has to go first, since it lies in front of the project bar that the test
  // clicks next.
  shownIn<ProjectLibraryView>(window)->closeButton().click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownIn<ProjectLibraryView>(window) == nullptr; }, 5'000));

  QAbstractButton* pill = nullptr;
  // A pill may carry its name as visible text or only as its accessible name, so either one is
  // accepted.
  for (auto* button : window.findChildren<QAbstractButton*>())
    if (button->isVisible() && (button->text() == QStringLiteral("Trend-Schnitte") ||
                                button->accessibleName() == QStringLiteral("Trend-Schnitte")))
      pill = button;
  ASSERT_NE(pill, nullptr) << "the project bar's trend-cut pill, named in German";
  pill->click();
  TrendCutGalleryView* sheet = nullptr;
  // The condition also stores what it finds, so `sheet` is set for the lines below once the wait
  // succeeds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = shownIn<TrendCutGalleryView>(window)) != nullptr; }, 5'000));
  EXPECT_TRUE(showsLabel(*sheet, QStringLiteral("Trend-Schnitte")));
  EXPECT_EQ(sheet->filterField().placeholderText(), QStringLiteral("Nach Name oder Tag filtern"));
  // Guards the `front()` below, which must not be called on an empty list.
  ASSERT_FALSE(sheet->cards().empty());

  QTest::mouseClick(sheet->cards().front(), Qt::LeftButton);
  // The detail page is expected as soon as the click returns, without a wait.
  ASSERT_NE(sheet->detail(), nullptr);
  EXPECT_EQ(sheet->detail()->applyButton().text(), QStringLiteral("Trend-Schnitt anwenden"));
  EXPECT_EQ(sheet->backButton().text(), QStringLiteral("Zurück"));
  // Without clips the page says why it cannot apply.
  ASSERT_NE(sheet->detail()->hint(), nullptr);
  EXPECT_EQ(sheet->detail()->hint()->text(),
            QStringLiteral("Importiere zuerst Clips und wende dann eine Vorlage an"));
  sheet->closeButton().click();
}

// Checks three pills by their text, then opens the editing popover and reads its heading, its
// check boxes and its explanation.
TEST(GermanWindow, TheEditingPopoverShowsGermanTexts) {
  if (L10n::shared().currentLocalization() != std::optional<std::string>("de")) GTEST_SKIP() << "needs LANGUAGE=de";
  TempDir dir{"tamrin-german-editing"};
  auto app = editorPastTheStartScreen(dir);
  // A failed start has already been reported; going on would only add failures that follow from
  // it.
  if (HasFailure()) return;
  auto* bar = app->window().findChild<ProjectBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->editingPill().text(), QStringLiteral("Bearbeiten"));
  EXPECT_EQ(bar->musicPill().text(), QStringLiteral("Musik"));
  EXPECT_EQ(bar->canvasPill().text(), QStringLiteral("16:9 Querformat"));

  QTest::mouseClick(&bar->editingPill(), Qt::LeftButton);
  QWidget* popover = nullptr;
  // Two waits, since the popover may exist before it is on screen, and `showsLabel` passes over
  // labels that are not visible.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (popover = bar->popover(EditorView::Flag::showEditing)) != nullptr; }, 5'000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return popover->isVisible(); }, 5'000));
  EXPECT_TRUE(showsLabel(*popover, QStringLiteral("BEARBEITEN")));
  QStringList boxes;
  for (auto* box : popover->findChildren<QCheckBox*>()) boxes << box->text();
  // Compares number, order and wording at once. The shortcuts in brackets must be German too:
  // "Strg+Umschalt" where English has "Ctrl+Shift".
  EXPECT_EQ(boxes, (QStringList{QStringLiteral("Einrasten (Strg+Umschalt+N)"), QStringLiteral("Klinge (Strg+Umschalt+B)"),
                                QStringLiteral("Ripple-Trimmen (Strg+R)")}));
  // One label that begins with this sentence is enough; the rest of its text is left open.
  bool explained = false;
  for (auto* label : popover->findChildren<QLabel*>())
    explained = explained || label->text().startsWith(QStringLiteral("Ziehe die Kanten eines Clips zum Trimmen"));
  EXPECT_TRUE(explained);
}

TEST(GermanWindow, TheOpenPanelShowsGermanTextsQtsOwnLabelsToo) {
  if (L10n::shared().currentLocalization() != std::optional<std::string>("de")) GTEST_SKIP() << "needs LANGUAGE=de";
  TempDir dir{"tamrin-german-panel"};
  auto app = editorPastTheStartScreen(dir);
  if (HasFailure()) return;
  QAction* open = nullptr;
  // Goes through the menu by its German texts, so a menu or item that was not translated leaves
  // `open` null and ends the test here. The space before "…" is part of the German text.
  for (QAction* menu : app->window().findChild<QMenuBar*>()->actions())
    if (menu->menu() && menu->text() == QStringLiteral("Datei"))
      for (QAction* action : menu->menu()->actions())
        if (action->text() == QStringLiteral("Projekt öffnen …")) open = action;
  ASSERT_NE(open, nullptr) << "Datei > Projekt öffnen …";
  QStringList texts;
  // Choosing the item blocks until the panel closes, so the panel is read from a timer that fires
  // inside the panel's event loop.
  QTimer reader;
  reader.setInterval(10);
  QObject::connect(&reader, &QTimer::timeout, [&] {
    auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // The panel may not be up yet at an early tick; the next one, 10 ms later, tries again.
    if (!panel || !panel->isVisible()) return;
    // These are the object names Qt gives the labels inside its own file dialog. A native dialog
    // has no such widgets.
    for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
      if (auto* label = panel->findChild<QLabel*>(QString::fromLatin1(name))) texts << label->text();
    for (auto* box : panel->findChildren<QDialogButtonBox*>())
      for (QAbstractButton* button : box->buttons())
        if (button->isVisible()) texts << button->text();
    // Ends the panel's event loop so that `trigger()` below can return. The panel is hidden from
    // then on, so its texts are gathered once.
    panel->reject();
  });
  reader.start();
  open->trigger();
  // The "&" in "Datei&name:" marks the keyboard mnemonic and is part of the label's text. If the
  // panel never appeared, the list is empty and the comparison fails.
  EXPECT_EQ(texts.join(u" | ").toStdString(), "Suchen in: | Datei&name: | Dateien des Typs: | Projekt öffnen | Abbrechen");
}

}  // namespace
}  // namespace tamrin::test
