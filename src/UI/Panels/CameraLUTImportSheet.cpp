/*
 * Lets the user fetch, choose or drop one cube file and applies it to the selected clips. The open
 * panel and the drop zone both end in importFile(), which notes the selected clips and the project
 * epoch, then reads the file on the worker pool. The result comes back on the main actor, where it
 * is recorded, and applied only if the sheet still lives, the import was not cancelled and the
 * project is the same. What the widgets show is derived in refresh() from the chosen source, the
 * import flag, the last error and the selection, so a change to one of these needs a refresh after
 * it.
 */
#include "UI/Panels/CameraLUTImportSheet.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "Editor/ViziState.h"
#include "Engine/Color/InputLUTImport.h"
#include "Engine/Color/LUTRecentStore.h"
#include "Localization/L10n.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Panels/PanelStyle.h"
#include "UI/Panels/PanelTexts.h"
#include "UI/Panels/WebPage.h"

namespace tamrin {
namespace {

using PanelStyle::Font;

// Reading, checking, hashing and copying the file happen on the worker pool.
platform::Task<LUTEntry> importOffTheMainActor(std::filesystem::path url) {
  // The code after this line runs on a pool thread. The path is a by-value parameter, so the
  // coroutine keeps its own copy across the suspension.
  co_await platform::resumeOn(platform::WorkerPool::shared());
  co_return InputLUTImport::importFile(url);
}

std::filesystem::path localPath(const QUrl& url) {
  // Anything but a local file has no path, which the import refuses as not a cube.
  return url.isLocalFile() ? std::filesystem::path(url.toLocalFile().toStdString()) : std::filesystem::path();
}

// The drop zone: any file drop is offered to the sheet, which decides; its look never changes.
class DropZone : public QWidget {
 public:
  DropZone(CameraLUTImportSheet& sheet, QWidget* parent) : QWidget(parent), sheet_(sheet) {
    setAcceptDrops(true);
    setObjectName(QStringLiteral("lutDropZone"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(8);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(chromeSymbol(QStringLiteral("square.and.arrow.down")).pixmap(22, 22));
    symbol->setAlignment(Qt::AlignHCenter);
    column->addWidget(symbol);
    auto* title = PanelStyle::plainLabel(PanelStyle::localized("Drop a .cube file here", "Camera LUT drop target"), this, Font::body,
                                         Qt::white);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* note = PanelStyle::plainLabel(
        PanelStyle::localized("Imported LUTs stay available after you delete the download.", "Durable LUT copy explanation"), this,
        Font::caption, PanelStyle::white(0.55), false, true);
    note->setAlignment(Qt::AlignHCenter);
    column->addWidget(note);
  }

 protected:
  // Qt sends the later move and drop events only to a widget that accepted the enter. The number
  // of files is not checked until the drop.
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
  }
  void dropEvent(QDropEvent* event) override {
    // A refused drop is ignored explicitly, so the drag source learns that nothing was taken.
    if (event->mimeData()->hasUrls() && sheet_.acceptDrop(event->mimeData()->urls())) {
      event->acceptProposedAction();
    } else {
      event->ignore();
    }
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(shape, PanelStyle::white(0.08));
  }

 private:
  CameraLUTImportSheet& sheet_;
};

}  // namespace

// The epoch is noted at construction; a later difference from it means that another project was
// installed. The source starts as the first catalogue entry, which is also the row a combo box
// selects when its first item is added.
CameraLUTImportSheet::CameraLUTImportSheet(ViziState& state, QWidget* parent)
    : QDialog(parent), state_(state), source_(CameraLUTSource::all().front()),
      openedEpoch_(state.currentDocumentReplacementEpoch()) {
  setWindowTitle(PanelStyle::localized("Camera LUTs", "Camera LUT sheet title"));
  setFixedWidth(sheetWidth);
  PanelStyle::fillBackground(*this, PanelStyle::grey(0.12));
  PanelStyle::setForeground(*this, Qt::white);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  // The layout keeps the dialog at its size hint, so the sheet grows when the error label appears
  // and shrinks when it goes.
  column->setSizeConstraint(QLayout::SetFixedSize);

  column->addWidget(PanelStyle::plainLabel(PanelStyle::localized("Camera LUTs", "Camera LUT sheet title"), this, Font::title2, Qt::white, true));
  column->addWidget(PanelStyle::plainLabel(
      PanelStyle::localized("Already have a LUT? Import it below. Otherwise, get one from your camera maker.", "Camera LUT introduction"),
      this, Font::body, Qt::white, false, true));

  auto* pickerRow = new QHBoxLayout;
  auto* pickerLabel = PanelStyle::plainLabel(PanelStyle::localized("Camera maker", "Camera LUT maker picker"), this, Font::body, Qt::white);
  picker_ = new QComboBox(this);
  // Rows are added in catalogue order, so a row's index is also its index in all().
  for (const auto& entry : CameraLUTSource::all()) picker_->addItem(QString::fromStdString(entry.pickerTitle()));
  picker_->setAccessibleName(pickerLabel->text());
  pickerLabel->setBuddy(picker_);
  pickerRow->addWidget(pickerLabel);
  pickerRow->addWidget(picker_, 1);
  column->addLayout(pickerRow);

  guidance_ = PanelStyle::plainLabel({}, this, Font::callout, Qt::white, false, true);
  // The width left between the margins: 520 - 2 * 24 = 472. A change to the column's margins has
  // to be repeated in these fixed widths.
  guidance_->setFixedWidth(sheetWidth - 48);
  column->addWidget(guidance_);
  link_ = new QPushButton(chromeSymbol(QStringLiteral("arrow.up.right.square")),
                          PanelStyle::localized("Open official download", "Manufacturer website action"), this);
  link_->setFlat(true);
  link_->setCursor(Qt::PointingHandCursor);
  // The address is read at the click, so the button follows the picker without being reconnected.
  connect(link_, &QPushButton::clicked, this, [this] { openWebPage(source_.url); });
  column->addWidget(link_, 0, Qt::AlignLeft);
  auto* help = PanelStyle::plainLabel(PanelStyle::localized("Download from the manufacturer under their terms. Open ZIP files or disk "
                                           "images, then choose the .cube file for Rec.709.",
                                           "Camera LUT download help"),
                                      this, Font::caption, PanelStyle::white(0.55), false, true);
  help->setFixedWidth(sheetWidth - 48);
  column->addWidget(help);
  column->addWidget(PanelStyle::divider(this));

  dropZone_ = new DropZone(*this, this);
  dropZone_->setFixedWidth(sheetWidth - 48);
  column->addWidget(dropZone_);
  errorLabel_ = PanelStyle::plainLabel({}, this, Font::callout, QColor(255, 59, 48), false, true);
  errorLabel_->setFixedWidth(sheetWidth - 48);
  errorLabel_->hide();
  column->addWidget(errorLabel_);

  auto* actions = new QHBoxLayout;
  cancel_ = new QPushButton(PanelStyle::localized("Cancel", "Dismiss camera LUT sheet"), this);
  // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise take over the
  // Enter key from the import button.
  cancel_->setAutoDefault(false);
  // The qualified call skips the importing check in reject(); refresh() disables this button
  // during an import instead.
  connect(cancel_, &QPushButton::clicked, this, [this] { QDialog::reject(); });
  actions->addWidget(cancel_);
  actions->addStretch();
  spinner_ = new PanelStyle::Spinner(16, this);
  spinner_->hide();
  actions->addWidget(spinner_);
  import_ = new QPushButton(PanelStyle::localized("Import and apply\u2026", "Camera LUT import button"), this);
  import_->setDefault(true);
  connect(import_, &QPushButton::clicked, this, [this] { showFileImporter(); });
  actions->addWidget(import_);
  column->addLayout(actions);

  // Connected after the rows were added, so filling the picker does not call refresh() before the
  // other widgets exist. An index of -1, meaning no row, leaves the source as it was.
  connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < CameraLUTSource::all().size()) {
      source_ = CameraLUTSource::all()[static_cast<std::size_t>(index)];
    }
    refresh();
  });
  subscription_ = PanelStyle::refreshOnChange(*this, state_, [this] {
    // Another whole project: whatever was chosen for the old one no longer applies.
    if (state_.currentDocumentReplacementEpoch() != openedEpoch_) {
      // The cancelled token stops the completion from applying its result. Clearing the flag then
      // lifts the guard that reject() and closeEvent() put on closing during an import.
      if (importTask_) importTask_->cancel();
      importing_ = false;
      done(QDialog::Rejected);
      return;
    }
    refresh();
  });
  refresh();
}

CameraLUTImportSheet::~CameraLUTImportSheet() {
  // The import may outlive the sheet. Its completion finds the guarded pointer null and returns
  // before touching the sheet or the editor state.
  if (importTask_) importTask_->cancel();
}

void CameraLUTImportSheet::refresh() {
  // The guidance sentence is itself the key under which its translation is looked up.
  guidance_->setText(QString::fromStdString(L10n::tr(L10n::DynamicKey(source_.guidance), std::nullopt, std::nullopt,
                                                     "Manufacturer LUT guidance")));
  errorLabel_->setVisible(error_.has_value());
  errorLabel_->setText(error_ ? QString::fromStdString(*error_) : QString());
  cancel_->setEnabled(!importing_);
  spinner_->setVisible(importing_);
  // Without a selected clip there is nothing to apply the cube to. importFile() repeats both
  // checks, because a drop does not pass through this button.
  import_->setEnabled(!importing_ && !state_.selectedClipIDs().empty());
}

void CameraLUTImportSheet::showFileImporter() {
  // The guarded pointer becomes null once the closed panel deletes itself, so this test allows one
  // panel at a time without any reset.
  if (fileImporter_) return;
  auto* panel = new QFileDialog(this);
  panel->setOption(QFileDialog::DontUseNativeDialog);
  panel->setFileMode(QFileDialog::ExistingFile);
  panel->setAttribute(Qt::WA_DeleteOnClose);
  connect(panel, &QFileDialog::fileSelected, this,
          [this](const QString& file) { importFile(std::filesystem::path(file.toStdString())); });
  fileImporter_ = panel;
  // open() returns at once, so the chosen file arrives through the signal connected above.
  panel->open();
}

bool CameraLUTImportSheet::acceptDrop(const QList<QUrl>& urls) {
  if (importing_ || urls.size() != 1) return false;
  // A URL that is not a local file becomes an empty path, so its refusal reaches the user as an
  // import error rather than as a rejected drop.
  importFile(localPath(urls.front()));
  return true;
}

void CameraLUTImportSheet::importFile(const std::filesystem::path& url) {
  if (importing_) return;
  const auto& selected = state_.selectedClipIDs();
  if (selected.empty()) return;
  // The ids are copied because the selection may change while the file is read; the cube goes to
  // the clips selected now.
  std::vector<platform::UUID> ids(selected.begin(), selected.end());
  const std::uint64_t epoch = state_.currentDocumentReplacementEpoch();
  importing_ = true;
  error_.reset();
  const platform::CancellationToken token;
  // The sheet and the completion each hold the token, so a cancel through importTask_ is what the
  // completion later tests.
  importTask_ = token;
  const std::uint64_t generation = ++importGeneration_;
  refresh();
  // The completion must not capture the sheet directly, since the sheet can be deleted first. The
  // state pointer is used only after this one is known to be non-null.
  QPointer<CameraLUTImportSheet> self(this);
  ViziState* state = &state_;
  platform::detach(importOffTheMainActor(url), platform::MainActor::shared(),
                   [self, state, ids = std::move(ids), epoch, token, generation](platform::Outcome<LUTEntry> outcome) {
                     // The copy exists, so it is remembered even when nobody waits for it any more.
                     if (outcome.hasValue()) LUTRecentStore::record(outcome.value());
                     if (!self || token.isCancelled()) {
                       // A cancelled import shows no error and changes no clip; it merely ends its
                       // own busy state.
                       if (self) self->finishImport(generation);
                       return;
                     }
                     if (outcome.hasValue()) {
                       // The noted clip ids belong to the project that was open at the start. If
                       // another has replaced it, the import ends without applying the cube.
                       if (state->currentDocumentReplacementEpoch() == epoch) {
                         state->setInspectorInputSpace(InputColorSpace::logWithInputLUT(outcome.value().url.string()), ids);
                         // The busy state ends before the sheet closes, and the return keeps the
                         // code below from touching the sheet afterwards.
                         self->finishImport(generation);
                         self->done(QDialog::Accepted);
                         return;
                       }
                     } else if (auto message = PanelTexts::lutImportMessage(outcome.error())) {
                       // An error that yields no message ends the import silently, as the previous
                       // message was cleared at the start.
                       self->error_ = std::move(message);
                     }
                     self->finishImport(generation);
                   });
}

void CameraLUTImportSheet::finishImport(std::uint64_t generation) {
  // A late completion must not end a newer import. If import 1 was cancelled and import 2 has
  // begun, the call with 1 finds the counter at 2 and leaves the spinner and token alone.
  if (generation != importGeneration_) return;
  importing_ = false;
  importTask_.reset();
  refresh();
}

void CameraLUTImportSheet::reject() {
  // Escape and the window's close do nothing while an import runs.
  if (importing_) return;
  QDialog::reject();
}

void CameraLUTImportSheet::closeEvent(QCloseEvent* event) {
  if (importing_) {
    // Ignoring the event is what keeps the window open.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace tamrin
