// The update window offscreen, answered with clicks as a person would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <optional>

#include "UI/Update/UpdateOfferWindow.h"

namespace tamrin {
namespace {

// One QApplication serves the whole test process, because Qt allows a single instance and needs it
// before a widget is built. An instance that already exists is reused. argc and argv are static
// because QApplication keeps referring to them for as long as it lives.
QApplication& application() {
  static int argc = 1;
  static char name[] = "test_ui";
  static char* argv[] = {name, nullptr};
  static auto* app = QApplication::instance() ? qobject_cast<QApplication*>(QApplication::instance())
                                              : new QApplication(argc, argv);
  return *app;
}

// Matches the exact visible text and returns the first hit, or null when no button carries it, so
// changing a label in the window breaks the clicks below.
QPushButton* button(QDialog* dialog, const QString& title) {
  for (auto* candidate : dialog->findChildren<QPushButton*>()) {
    if (candidate->text() == title) return candidate;
  }
  return nullptr;
}

TEST(UpdateOfferWindow, OffersTheReleaseWithItsNotesAsPlainText) {
  application();
  QWidget window;
  window.show();
  UpdateOfferWindow offer(&window);
  platform::AppcastItem item;
  item.version = "2";
  item.releaseNotes = "<b>Faster</b> export <img src=x>";
  // An optional tells three outcomes apart: not asked yet, yes and no.
  std::optional<bool> answer;
  offer.showUpdateFound(item, [&](bool download) { answer = download; });
  QDialog* dialog = offer.current();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  auto* notes = dialog->findChild<QPlainTextEdit*>();
  ASSERT_NE(notes, nullptr);
  // Had the notes been loaded as HTML, toPlainText() would return them without the tags, so
  // getting the literal markup back proves nothing was interpreted.
  EXPECT_EQ(notes->toPlainText(), "<b>Faster</b> export <img src=x>");
  EXPECT_TRUE(notes->isReadOnly());
  QTest::mouseClick(button(dialog, "Download"), Qt::LeftButton);
  EXPECT_EQ(answer, true);

  // Declined (or closed), the answer is no, given once.
  answer.reset();
  offer.showUpdateFound(item, [&](bool download) { answer = download; });
  QTest::mouseClick(button(offer.current(), "Not Now"), Qt::LeftButton);
  EXPECT_EQ(answer, false);
}

TEST(UpdateOfferWindow, ShowInFilesRevealsTheDownloadAndOpensNothing) {
  application();
  QWidget window;
  window.show();
  UpdateOfferWindow offer(&window);
  std::optional<std::filesystem::path> revealed;
  // Replaces the reveal hook with a recorder, so no file manager is started and the path need not
  // exist.
  offer.reveal = [&](const std::filesystem::path& file) {
    revealed = file;
    return true;
  };
  offer.showDownloaded("/home/ada/Downloads/tamrin_2_all.deb");
  QDialog* dialog = offer.current();
  ASSERT_NE(dialog, nullptr);
  QTest::mouseClick(button(dialog, "Show in Files"), Qt::LeftButton);
  EXPECT_EQ(revealed, std::filesystem::path("/home/ada/Downloads/tamrin_2_all.deb"));
}

}  // namespace
}  // namespace tamrin
