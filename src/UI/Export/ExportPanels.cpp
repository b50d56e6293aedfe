/*
 * Asks the user the questions of an export, each dialog blocking in its own event loop until it is
 * answered. The two destination pickers share one save dialog and differ in file type, proposed
 * name and button text; a refusal comes back as false or an empty optional. make wraps these
 * functions as callbacks bound to one window. Sharing differs from the rest, as its menu opens
 * without waiting and reports nothing back.
 */
#include "UI/Export/ExportPanels.h"

#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "Localization/L10n.h"
#include "UI/Export/ExportPreflightPresentation.h"
#include "UI/Export/SharePicker.h"
#include "UI/MainWindow/TamrinMainWindow.h"

namespace tamrin::ExportPanels {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// One allowed type, a proposed name and a confirm button; the chosen file or none.
std::optional<std::filesystem::path> save(QWidget* parent, const QString& filter, const QString& suffix,
                                          const std::string& proposedName, const std::string& prompt) {
  // Qt cannot build a widget without an application object, so this check has to come before the
  // dialog.
  if (!qApp) return std::nullopt;
  QFileDialog dialog(parent);
  dialog.setOption(QFileDialog::DontUseNativeDialog, !TamrinMainWindow::nativePanels);
  dialog.setObjectName(QStringLiteral("tamrinExportPanel"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(filter);
  // Added by the dialog when the typed name has no extension: with the suffix mp4, clip becomes
  // clip.mp4.
  dialog.setDefaultSuffix(suffix);
  dialog.setLabelText(QFileDialog::Accept, qs(prompt));
  dialog.selectFile(qs(proposedName));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return std::filesystem::path(files.front().toStdString());
}

}  // namespace

bool confirmMoviePreflight(QWidget* parent, const ExportPreflightSummary& summary) {
  if (!qApp) return false;
  QMessageBox alert(parent);
  alert.setObjectName(QStringLiteral("tamrinExportReview"));
  // Warnings change the icon and the text but do not block; the user may still go on.
  alert.setIcon(summary.warnings.empty() ? QMessageBox::Information : QMessageBox::Warning);
  alert.setText(qs(L10n::tr("Review Export", {}, "Export preflight confirmation title")));
  alert.setInformativeText(qs(ExportPreflightPresentation::confirmationText(summary)));
  QPushButton* proceed =
      alert.addButton(qs(L10n::tr("Choose Destination…", {}, "Export preflight confirmation")), QMessageBox::AcceptRole);
  alert.addButton(qs(L10n::tr("Cancel", {}, "Cancel export")), QMessageBox::RejectRole);
  alert.setDefaultButton(proceed);
  alert.exec();
  // Leaving the alert with Escape counts as clicking Cancel, so nothing but the first button
  // yields true.
  return alert.clickedButton() == proceed;
}

std::optional<std::filesystem::path> pickMovieDestination(QWidget* parent, const VideoProject& project, bool mp4) {
  const QString suffix = mp4 ? QStringLiteral("mp4") : QStringLiteral("mov");
  const QString filter = QString::fromStdString(mp4 ? L10n::tr("MPEG-4 movie (*.mp4)", {}, "Export file type")
                                                    : L10n::tr("QuickTime movie (*.mov)", {}, "Export file type"));
  // A project named Trip is proposed as Trip.mp4 or Trip.mov, in step with the filter and the
  // default suffix.
  return save(parent, filter, suffix, project.name + "." + suffix.toStdString(),
              L10n::tr("Export", {}, "Export save-panel action"));
}

std::optional<std::filesystem::path> pickFrameDestination(QWidget* parent, const VideoProject& project) {
  const QString filter = QString::fromStdString(L10n::tr("PNG image (*.png)", {}, "Export file type"));
  return save(parent, filter, QStringLiteral("png"), project.name + "-frame.png",
              L10n::tr("Export Frame", {}, "Frame export save-panel action"));
}

ExportController::Panels make(QWidget* parent) {
  ExportController::Panels panels;
  // The callbacks may be kept longer than the window lives. The guarded pointer then reads null,
  // so the dialogs open without a parent instead of touching a destroyed widget.
  QPointer<QWidget> owner(parent);
  panels.confirmMoviePreflight = [owner](const ExportPreflightSummary& summary) {
    return confirmMoviePreflight(owner, summary);
  };
  panels.pickMovieDestination = [owner](const VideoProject& project, bool mp4) {
    return pickMovieDestination(owner, project, mp4);
  };
  panels.pickFrameDestination = [owner](const VideoProject& project) { return pickFrameDestination(owner, project); };
  // Shown over the window's content, only while the window is up.
  panels.share = [owner](const std::filesystem::path& file) {
    if (!owner || !owner->isVisible()) return;
    // The menu opens at its anchor's top-left corner, so the central widget is preferred to the
    // whole window; a plain widget, or a window without a central one, serves as its own anchor.
    auto* window = qobject_cast<QMainWindow*>(owner.data());
    (void)SharePicker::show(window && window->centralWidget() ? window->centralWidget() : owner.data(), file);
  };
  return panels;
}

}  // namespace tamrin::ExportPanels
