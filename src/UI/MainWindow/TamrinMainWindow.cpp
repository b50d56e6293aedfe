/*
 * Hosts the editor content in a main window and gives the editor state its dialogs. The
 * constructor installs callbacks and a file chooser in the state, which calls them when it needs a
 * path or an answer about untitled work; the destructor takes them out again, so the state has to
 * outlive the window. Showing the window for the first time fits it to the screen, and closing it
 * first asks the state whether untitled work may go. The shortcut sheet follows a shared flag,
 * through a queued call that reads the flag again.
 */
#include "UI/MainWindow/TamrinMainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QMetaObject>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QStringList>

#include "Editor/ViziState.h"
#include "Engine/History/ProjectDocumentType.h"
#include "Localization/L10n.h"
#include "UI/ShortcutHelp/KeyboardShortcutsView.h"
#include "UI/ShortcutHelp/ShortcutHelpController.h"

namespace tamrin {
namespace {

// Builds the form Qt parses, a label followed by patterns in parentheses with spaces between:
// extensions `a` and `b` give `Label (*.a *.b)`.
QString projectFilter() {
  QStringList patterns;
  for (const auto& extension : ProjectDocumentType::recognizedExtensions()) {
    patterns << QStringLiteral("*.") + QString::fromStdString(extension);
  }
  return QString::fromStdString(L10n::tr("Velka Video Project", {}, "Project document type")) + QStringLiteral(" (") +
         patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
}

// Matroska and WebM are read only once the import remux has turned them into movies; the
// panels whose files go to the media layer as they are offer the movie types alone.
#define PLAIN_MOVIE_PATTERNS "*.mov *.mp4 *.m4v"
// Macros, because `QStringLiteral` needs its text at compile time and adjacent literals are joined
// before that; a string variable could not be pasted in.
#define MOVIE_PATTERNS PLAIN_MOVIE_PATTERNS " *.mkv *.webm"
#define AUDIO_PATTERNS "*.m4a *.mp3 *.wav *.aif *.aiff *.aac *.flac *.ogg *.opus *.caf"

// An empty result means no restriction, and the callers then leave the dialog's name filter unset.
// The return after the switch covers a value outside the enumerators.
QString filterFor(OpenPanelRequest::Content content) {
  switch (content) {
    case OpenPanelRequest::Content::any: return {};
    case OpenPanelRequest::Content::image:
      return QStringLiteral("Images (*.png *.jpg *.jpeg *.heic *.heif *.tif *.tiff *.bmp *.gif *.webp)");
    case OpenPanelRequest::Content::cubeLUT: return QStringLiteral("Cube LUT (*.cube)");
    case OpenPanelRequest::Content::media: return QStringLiteral("Movies (" MOVIE_PATTERNS ")");
    case OpenPanelRequest::Content::audio: return QStringLiteral("Audio (" AUDIO_PATTERNS ")");
    case OpenPanelRequest::Content::audioAndMovie:
      return QStringLiteral("Audio and movies (" AUDIO_PATTERNS " " PLAIN_MOVIE_PATTERNS ")");
    case OpenPanelRequest::Content::json: return QStringLiteral("Vizi Template (*.json)");
  }
  return {};
}

// Runs the dialog modally and blocks until it closes. Cancelling and accepting with no file both
// give an empty result, so callers have one case to handle.
std::optional<std::filesystem::path> chosenPath(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return std::filesystem::path(files.front().toStdString());
}

// Call this right after constructing the dialog: Qt wants the native-dialog option set before
// other properties are changed. The object name lets the panel be found among the application's
// widgets.
void configure(QFileDialog& dialog) {
  dialog.setOption(QFileDialog::DontUseNativeDialog, !TamrinMainWindow::nativePanels);
  dialog.setObjectName(QStringLiteral("tamrinFilePanel"));
}

// Answers the state's file requests with a fresh dialog for each call. The window is borrowed as
// the dialogs' parent, so a chooser must not be used after that window is gone.
class DialogFileChooser final : public FileChooser {
 public:
  explicit DialogFileChooser(QWidget* window) : window_(window) {}
  std::optional<std::filesystem::path> chooseOpen(const OpenPanelRequest& request) override {
    QFileDialog dialog(window_);
    configure(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A `QFileDialog` mode picks either files or directories. Directory mode is therefore used
    // only when files are excluded; a request that allows both gets the file mode.
    dialog.setFileMode(request.canChooseDirectories && !request.canChooseFiles ? QFileDialog::Directory
                                                                               : QFileDialog::ExistingFile);
    if (const QString filter = filterFor(request.content); !filter.isEmpty()) dialog.setNameFilter(filter);
    if (!request.prompt.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    if (!request.message.empty()) dialog.setWindowTitle(QString::fromStdString(request.message));
    return chosenPath(dialog);
  }
  std::optional<std::filesystem::path> chooseSave(const SavePanelRequest& request) override {
    QFileDialog dialog(window_);
    configure(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (const QString filter = filterFor(request.content); !filter.isEmpty()) dialog.setNameFilter(filter);
    if (!request.prompt.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    dialog.selectFile(QString::fromStdString(request.proposedFileName));
    return chosenPath(dialog);
  }
  std::vector<std::filesystem::path> chooseOpenFiles(const OpenPanelRequest& request) override {
    // Requests for a single item or for directories alone go to the base class. The code below can
    // then assume that several files may be chosen.
    if (!request.allowsMultipleSelection || !request.canChooseFiles) return FileChooser::chooseOpenFiles(request);
    QFileDialog dialog(window_);
    configure(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (const QString filter = filterFor(request.content); !filter.isEmpty()) dialog.setNameFilter(filter);
    if (!request.prompt.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    std::vector<std::filesystem::path> chosen;
    // Cancelling gives an empty list, which callers see as nothing chosen.
    if (dialog.exec() != QDialog::Accepted) return chosen;
    for (const QString& file : dialog.selectedFiles()) chosen.emplace_back(file.toStdString());
    return chosen;
  }

 private:
  QWidget* window_;
};

}  // namespace

TamrinMainWindow::TamrinMainWindow(ViziState& state, QWidget* parent) : QMainWindow(parent), state_(state) {
  setObjectName(QStringLiteral("tamrinMainWindow"));
  setWindowTitle(QString::fromStdString(L10n::tr("Velka Video", {}, "Product identity on the start screen")));
  resize(defaultWidth, defaultHeight);
  slot_ = new QStackedWidget(this);
  slot_->setObjectName(QStringLiteral("editorContentSlot"));
  setCentralWidget(slot_);

  // This callback and the ones below capture `this`, which is why the destructor has to clear
  // them.
  state_.runOpenProjectPanel = [this]() -> std::optional<std::filesystem::path> {
    QFileDialog dialog(this);
    configure(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(projectFilter());
    dialog.setLabelText(QFileDialog::Accept,
                        QString::fromStdString(L10n::tr("Open Project", {}, "Project open-panel action")));
    return chosenPath(dialog);
  };
  state_.runSaveProjectPanel = [this](const std::string& suggestedFileName) -> std::optional<std::filesystem::path> {
    QFileDialog dialog(this);
    configure(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(projectFilter());
    // The suffix is added only when the typed name has none, so `demo` gains the preferred
    // extension. The length is passed explicitly, so the conversion does not depend on a
    // terminating zero.
    dialog.setDefaultSuffix(QString::fromUtf8(ProjectDocumentType::preferredExtension.data(),
                                              static_cast<qsizetype>(ProjectDocumentType::preferredExtension.size())));
    dialog.selectFile(QString::fromStdString(suggestedFileName));
    dialog.setLabelText(QFileDialog::Accept,
                        QString::fromStdString(L10n::tr("Save Project", {}, "Project save-panel action")));
    return chosenPath(dialog);
  };
  state_.fileChooser = std::make_shared<DialogFileChooser>(this);
  state_.askAboutUntitledWork = [this] { return askAboutUntitledWork(); };

  // The flag may be set from inside a menu action; the sheet opens once that action returned.
  shortcutHelp_ = ShortcutHelpController::shared().isOpen.subscribe([this](const bool& open) {
    // Content that sets this property presents the sheet itself; without this check the same flag
    // could open a second one over the window.
    if (const QWidget* content = editorContent(); content && content->property(contentPresentsShortcutSheet).toBool())
      return;
    // Nothing is posted when the sheet already agrees with the flag, for instance when it is set
    // to true while the sheet is showing.
    if (open == (sheet_ && sheet_->isVisible())) return;
    // With `this` as context, Qt drops the posted call if the window is destroyed before it runs.
    QMetaObject::invokeMethod(this, [this] { presentShortcutSheet(); }, Qt::QueuedConnection);
  });
}

TamrinMainWindow::~TamrinMainWindow() {
  // Cancelled first, so a change of the flag cannot call into a window that is being torn down.
  shortcutHelp_.cancel();
  // The panels show over this window; the editor state must not reach for them once it is gone.
  state_.runOpenProjectPanel = nullptr;
  state_.runSaveProjectPanel = nullptr;
  state_.askAboutUntitledWork = nullptr;
  state_.fileChooser.reset();
}

// Replaces whatever the slot holds with `content`, leaving at most one page; null leaves the slot
// empty. The window takes over the widget, and the next replacement deletes it.
void TamrinMainWindow::setEditorContent(QWidget* content) {
  while (slot_->count() > 0) {
    QWidget* old = slot_->widget(0);
    slot_->removeWidget(old);
    // `removeWidget` only takes the page out of the stack, so it has to be deleted separately.
    // `deleteLater` waits for the event loop, which lets content be replaced from within one of
    // its own handlers. Passing the current content again must not delete it, as it is added back
    // below.
    if (old != content) old->deleteLater();
  }
  if (content) slot_->addWidget(content);
}

QWidget* TamrinMainWindow::editorContent() const { return slot_->count() > 0 ? slot_->widget(0) : nullptr; }

// Returns the frame unchanged if it fits or if no screen area is known. Otherwise it shrinks the
// size to the area and centres it: a 1000x700 frame at (600, 100) on a 1280x720 area at the origin
// runs past the right edge, keeps its size and moves to (140, 10). A 1440x900 frame there becomes
// 1280x720 at (0, 0).
QRect TamrinMainWindow::keptInside(const QRect& frame, const QRect& available) {
  if (available.isEmpty() || available.contains(frame)) return frame;
  return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frame.size().boundedTo(available.size()), available);
}

void TamrinMainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Spontaneous show events come from the window system, such as on restoring a minimized window.
  // Together with `placed_` this limits the fitting to the first show by the program, so a
  // position the user chose later is kept.
  if (placed_ || event->spontaneous()) return;
  placed_ = true;
  // As a desktop keeps a new window on its screen: sent before the window is mapped, so it
  // never shows running off the screen's edges first.
  const QRect frame = frameGeometry();
  // With no screen the area is an empty rectangle, for which `keptInside` returns the frame as it
  // is.
  const QRect kept = keptInside(frame, screen() ? screen()->availableGeometry() : QRect());
  if (kept == frame) return;
  // `resize` takes the size without the window frame, while both rectangles include it, so only
  // the difference is subtracted. For a 1400x930 frame around a 1400x900 window, kept at 1280x720,
  // that is 120x210, which leaves 1280x690 for the window.
  resize(size() - (frame.size() - kept.size()));
  move(kept.topLeft());
}

void TamrinMainWindow::closeEvent(QCloseEvent* event) {
  // A project with a document is written on quitting; an untitled one would be gone unasked.
  if (!state_.mayLetUntitledWorkGo()) {
    // Ignoring the event keeps the window open. The base class must not see it in this case, since
    // it could accept it.
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

// Returns true only when the work may go: the user discarded it, or the project has a document
// after saving. Cancel, Escape and a save that did not come about return false.
bool TamrinMainWindow::askAboutUntitledWork() {
  // Over the sheet in front (the start screen's New or a recent project), else over the window.
  QWidget* over = this;
  // Climbs from the active window through its parents. Only if that chain reaches this window does
  // the alert go over the active one; an unrelated active window, or none, leaves it over the main
  // window.
  for (QWidget* active = QApplication::activeWindow(); active; active = active->parentWidget()) {
    if (active == this) {
      over = QApplication::activeWindow();
      break;
    }
  }
  const VideoProject& project = state_.project();
  QMessageBox alert(over);
  alert.setObjectName(QString::fromLatin1(saveChangesAlertName));
  alert.setWindowModality(Qt::WindowModal);
  alert.setIcon(QMessageBox::Warning);
  // The project name is the user's text, and automatic detection could read markup in it as rich
  // text.
  alert.setTextFormat(Qt::PlainText);
  alert.setText(QString::fromStdString(
      L10n::trf("Save changes to “%@”?", std::nullopt, {project.name}, "Unsaved project close question")));
  auto* save = alert.addButton(QString::fromStdString(L10n::tr("Save", {}, "Unsaved project close action")),
                               QMessageBox::AcceptRole);
  auto* discard = alert.addButton(QString::fromStdString(L10n::tr("Don't Save", {}, "Unsaved project close action")),
                                  QMessageBox::DestructiveRole);
  auto* cancel = alert.addButton(QString::fromStdString(L10n::tr("Cancel", {}, "Unsaved project close action")),
                                 QMessageBox::RejectRole);
  alert.setDefaultButton(save);
  // Escape and closing the alert count as Cancel, so dismissing the question never discards work.
  alert.setEscapeButton(cancel);
  alert.exec();
  if (alert.clickedButton() == discard) return true;
  if (alert.clickedButton() != save) return false;
  // A cancelled panel or a failed write keeps the editor open with the work in it.
  state_.presentSaveProjectPanel();
  // The outcome is read from the state after the panel has closed: a document URL is present only
  // if the project now has one.
  return state_.projectURL.has_value();
}

KeyboardShortcutsView* TamrinMainWindow::shortcutSheet() const {
  // Content may present a sheet of its own; the recursive search finds it as a descendant of the
  // window, or gives null if there is none.
  return sheet_ ? sheet_ : findChild<KeyboardShortcutsView*>();
}

void TamrinMainWindow::presentShortcutSheet() {
  // The flag may have changed again since this was posted: follow what it says now.
  if (!ShortcutHelpController::shared().isOpen.value()) {
    if (sheet_) sheet_->hide();
    return;
  }
  // Created on first use and hidden afterwards, not deleted, so later openings show the same sheet
  // again. As its parent, the window owns it.
  if (!sheet_) {
    sheet_ = new KeyboardShortcutsView(ShortcutHelpController::shared(), this);
    sheet_->setWindowModality(Qt::WindowModal);
  }
  if (!sheet_->isVisible()) sheet_->open();
  // Also done for a sheet that is already visible, to bring it to the front with the keyboard
  // focus.
  sheet_->raise();
  sheet_->activateWindow();
}

}  // namespace tamrin
