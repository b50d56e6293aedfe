#include "UI/EditorView/EditorView.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "Localization/L10n.h"
#include "UI/Canvas/PreviewCanvas.h"
#include "UI/DropImport/DropImport.h"
#include "UI/DropImport/WindowDropImport.h"
#include "UI/Popovers/BeatPopover.h"
#include "UI/Popovers/EditingPopover.h"
#include "UI/Popovers/ExportPopover.h"
#include "UI/Popovers/MusicPopover.h"
#include "UI/Popovers/ProgressOverlayPopover.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/EditorView/ClearTitlebarWindow.h"
#include "UI/EditorView/EditorBackdrop.h"
#include "UI/EditorView/EditorToolbar.h"
#include "UI/EditorView/EditorTransportBar.h"
#include "UI/EditorView/PlayerLayerView.h"
#include "UI/EditorView/ProjectBar.h"
#include "UI/EditorView/SheetInputShield.h"
#include "UI/EditorWorkspaceLayout.h"
#include "UI/MainWindow/TamrinMainWindow.h"
#include "UI/Panels/ExportAudioStatusView.h"
#include "UI/Panels/ExportPreflightSection.h"
#include "UI/Timeline/TimelineView.h"
#include "UI/ShortcutHelp/KeyboardShortcutsView.h"
#include "UI/ShortcutHelp/ShortcutHelpController.h"

namespace tamrin {
namespace {

constexpr int kPadding = 8;

// White text on the panel colour.
QPalette darkPalette(QPalette palette) {
  palette.setColor(QPalette::Window, toQColor(Theme::panelBG));
  palette.setColor(QPalette::WindowText, Qt::white);
  palette.setColor(QPalette::ButtonText, Qt::white);
  // The light button text needs a dark face (the application palette's may be light).
  palette.setColor(QPalette::Button, toQColor(Theme::panelBG).lighter(200));
  return palette;
}

QWidget* separator(QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, QColor(255, 255, 255, 30));
  line->setPalette(palette);
  return line;
}

QRect toQRect(const platform::CGRect& rect) {
  return QRect(static_cast<int>(std::lround(rect.origin.x)), static_cast<int>(std::lround(rect.origin.y)),
               static_cast<int>(std::lround(rect.size.width)), static_cast<int>(std::lround(rect.size.height)));
}

// Hidden while empty: neither hit-testable nor in the accessibility tree.
void place(QWidget& widget, const QRect& rect) {
  widget.setGeometry(rect);
  widget.setVisible(rect.width() > 0 && rect.height() > 0);
}

// An island sized by its one content widget.
void fill(QWidget& island, QWidget& content) {
  auto* layout = new QHBoxLayout(&island);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(&content);
}

// A row that keeps `island` at its ideal width however narrow the row is, 8 points in from the
// leading edge: a narrower row cuts the island at its edge instead of squeezing what it holds. Only
// what the island can spare below its ideal width (a one-line status, down to its ellipsis) gives
// way to a row narrower than the island first.
// The island's hint is read at each placement, after its own layout has taken a new text: a
// width kept from an earlier pass would be one change behind.
class IdealWidthRow final : public QLayout {
 public:
  explicit IdealWidthRow(QWidget& island) {
    setContentsMargins(kPadding, 0, kPadding, 0);
    island.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    addWidget(&island);
  }
  ~IdealWidthRow() override { delete island_; }

  void addItem(QLayoutItem* item) override {
    delete island_;
    island_ = item;
  }
  int count() const override { return island_ ? 1 : 0; }
  QLayoutItem* itemAt(int index) const override { return index == 0 ? island_ : nullptr; }
  QLayoutItem* takeAt(int index) override {
    if (index != 0) return nullptr;
    return std::exchange(island_, nullptr);
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  QSize sizeHint() const override { return ideal() + QSize(2 * kPadding, 0); }
  QSize minimumSize() const override { return {0, ideal().height()}; }
  QSize maximumSize() const override { return {QLAYOUTSIZE_MAX, ideal().height()}; }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    if (!island_) return;
    QSize size = ideal();
    const int room = rect.width() - 2 * kPadding;
    if (room < size.width()) size.setWidth(std::max(room, least()));
    island_->setGeometry(QRect(QPoint(rect.left() + kPadding, rect.top()), size));
  }

 private:
  QSize ideal() const { return island_ && !island_->isEmpty() ? island_->sizeHint() : QSize(0, 0); }
  int least() const {
    const QWidget* island = island_->widget();
    return std::min(ideal().width(), island ? island->minimumSizeHint().width() : ideal().width());
  }
  QLayoutItem* island_ = nullptr;
};

// The workspace places its panes from the frames of the workspace layout whenever its size changes.
class Workspace final : public QWidget {
 public:
  Workspace(std::function<void()> onResize, QWidget* parent) : QWidget(parent), onResize_(std::move(onResize)) {}

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    onResize_();
  }

 private:
  std::function<void()> onResize_;
};

constexpr std::size_t at(EditorView::Flag flag) { return static_cast<std::size_t>(flag); }

constexpr std::array<EditorView::Flag, 4> kSheetFlags = {EditorView::Flag::showLibrary,
                                                         EditorView::Flag::showProjectHistory,
                                                         EditorView::Flag::showCreateVizi,
                                                         EditorView::Flag::showTrendGallery};

}  // namespace

EditorView::EditorView(ViziState& state, PlaybackController& playback, Slots places, QWidget* parent,
                       ShortcutHelpController* shortcutHelp)
    : QWidget(parent),
      state_(state),
      playback_(playback),
      slots_(std::move(places)),
      shortcutHelp_(shortcutHelp ? *shortcutHelp : ShortcutHelpController::shared()) {
  installDefaultPopovers();
  setAutoFillBackground(true);
  setPalette(darkPalette(palette()));
  titlebar_ = new ClearTitlebarWindow(this);
  // Made in the order they stack and take focus: the bars, then the workspace's panes.
  buildBars();
  buildWorkspace();
  stackBarsOverWorkspace();
  new WindowDropImport(*this, state_);
  setFocusPolicy(Qt::StrongFocus);
  // The hosting window leaves the shortcut sheet to this view.
  setProperty(TamrinMainWindow::contentPresentsShortcutSheet, true);
  observeChanges();
  lastProjectURL_ = state_.projectURL;
  refresh();
}

void EditorView::installDefaultPopovers() {
  auto& state = state_;
  if (!slots_.beatPopover) slots_.beatPopover = [&state](QWidget* parent) { return new BeatPopover(state, parent); };
  if (!slots_.musicPopover) slots_.musicPopover = [&state](QWidget* parent) { return new MusicPopover(state, parent); };
  if (!slots_.progressPopover)
    slots_.progressPopover = [&state](QWidget* parent) { return new ProgressOverlayPopover(state, parent); };
  if (!slots_.editingPopover)
    slots_.editingPopover = [&state](QWidget* parent) { return new EditingPopover(state, parent); };
  if (!slots_.exportPopover) slots_.exportPopover = [this](QWidget* parent) { return makeExportPopover(parent); };
}

QWidget* EditorView::makeExportPopover(QWidget* parent) {
  auto start = [view = QPointer<EditorView>(this)] {
    if (view) view->startExportFromPopover();
  };
  // One music-bed check per showing of the popover: closing it cancels the check.
  ExportPopover::Sections sections;
  sections.preflight = [](const ExportPreflightSummary& summary, QWidget* place) -> QWidget* {
    return new ExportPreflightSection(summary, place);
  };
  sections.audio = ExportAudioStatusSection::maker();
  return new ExportPopover(state_, std::move(start), std::move(sections), parent);
}

void EditorView::startExportFromPopover() {
  // The popover is gone before the export controller shows its save panel.
  setFlag(Flag::showExport, false);
  syncPopovers();
  if (slots_.presentExportPanel)
    slots_.presentExportPanel();
  else
    state_.exportController().presentExportPanel();
}

void EditorView::syncPopovers() { projectBar_->refresh(); }

void EditorView::buildBars() {
  toolbarIsland_ = chromeIsland(this);
  toolbar_ = new EditorToolbar(*this, toolbarIsland_);
  fill(*toolbarIsland_, *toolbar_);
  projectBarIsland_ = chromeIsland(this);
  projectBar_ = new ProjectBar(*this, projectBarIsland_);
  fill(*projectBarIsland_, *projectBar_);
}

void EditorView::buildWorkspace() {
  workspace_ = new Workspace([this] { layoutWorkspace(); }, this);
  upper_ = new QWidget(workspace_);
  buildPreviewColumn();
  verticalSeparator_ = separator(upper_);
  inspector_ = new ChromeSurface(ChromeSurfaceShape::roundedRect, upper_);
  if (slots_.inspector) fill(*inspector_, *slots_.inspector(inspector_));
  horizontalSeparator_ = separator(workspace_);
  auto* timeline = new TimelineView(state_, workspace_);
  // Files dropped on a lane go through the same sorting as a drop on the window: folders are
  // walked and only importable movies stay.
  timeline->setMediaOfDrop(DropImport::importableMediaURLs);
  timeline_ = timeline;
}

// The picture over the transport bar, which keeps its ideal width (a narrower column cuts it) and
// is padded 8 points at the sides and the bottom; the backdrop lies behind both.
void EditorView::buildPreviewColumn() {
  previewColumn_ = new QWidget(upper_);
  backdrop_ = new EditorBackdrop(playback_, previewColumn_);
  canvas_ = new PreviewCanvas(state_, playback_,
                              {slots_.titlePinOverlay, slots_.titleOffsetOverlay, slots_.cropOverlay}, previewColumn_);
  player_ = &canvas_->playerLayer();
  player_->setAccessibleName(QString::fromStdString(L10n::tr("Preview", {}, "Preview accessibility label")));
  transportIsland_ = chromeIsland(previewColumn_);
  transport_ = new TransportBar(*this, transportIsland_);
  fill(*transportIsland_, *transport_);
  auto* column = new QVBoxLayout(previewColumn_);
  // The column takes the frame it is given, however narrow.
  column->setSizeConstraint(QLayout::SetNoConstraint);
  column->setContentsMargins(0, 0, 0, kPadding);
  column->setSpacing(kPadding);
  column->addWidget(canvas_, 1);
  column->addLayout(new IdealWidthRow(*transportIsland_));
}

void EditorView::stackBarsOverWorkspace() {
  auto* stack = new QVBoxLayout(this);
  // The window may be narrower than the bars: they are cut at its edge, the window is not widened.
  stack->setSizeConstraint(QLayout::SetNoConstraint);
  stack->setContentsMargins(0, kPadding, 0, 0);
  stack->setSpacing(kPadding);
  stack->addLayout(new IdealWidthRow(*toolbarIsland_));
  stack->addLayout(new IdealWidthRow(*projectBarIsland_));
  stack->addWidget(workspace_, 1);
}

void EditorView::observeChanges() {
  const auto schedule = [this] { scheduleRefresh(); };
  subscriptions_.push_back(state_.objectWillChange.subscribe(schedule));
  subscriptions_.push_back(playback_.objectWillChange.subscribe(schedule));
  subscriptions_.push_back(state_.exportController().objectWillChange.subscribe(schedule));
  subscriptions_.push_back(shortcutHelp_.isOpen.subscribe([this](const bool&) { scheduleRefresh(); }));
}

EditorView::~EditorView() {
  *alive_ = false;
  subscriptions_.clear();
}

void EditorView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (started_) return;
  started_ = true;
  std::weak_ptr<bool> alive = alive_;
  platform::detach(state_.loadRecents(), platform::MainActor::shared(), [this, alive](platform::Outcome<void>) {
    const auto live = alive.lock();
    if (!live || !*live) return;
    // A document handed over at launch may still be on its way.
    if (!state_.projectBeingOpened() && EditorViewRules::presentsLibraryAtStart(state_.projectURL, state_.project()))
      setFlag(Flag::showLibrary, true);
  });
}

void EditorView::keyPressEvent(QKeyEvent* event) {
  // The window's exit command; keys its children leave unused arrive here.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    state_.clearSelection();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void EditorView::setFlag(Flag which, bool on) {
  auto& slot = flags_[at(which)];
  if (slot == on) return;
  slot = on;
  scheduleRefresh();
}

bool EditorView::shortcutHelpPresentation() const {
  return EditorViewRules::shortcutHelpPresentation(shortcutHelp_.isOpen.value(), flag(Flag::showLibrary));
}

void EditorView::setShortcutHelpPresentation(bool on) { shortcutHelp_.isOpen.set(on); }

std::optional<EditorViewRules::AmbientPoster> EditorView::ambientPoster() const {
  return EditorViewRules::ambientPoster(state_.project());
}

double EditorView::timelineHeight() const {
  return EditorViewRules::timelineHeight(state_.videoTrackCount(), state_.audioTrackCount());
}

QDialog* EditorView::sheet(Flag which) const { return sheets_[at(which)]; }

void EditorView::scheduleRefresh() {
  if (refreshQueued_) return;
  refreshQueued_ = true;
  QTimer::singleShot(0, this, [this] { refresh(); });
}

void EditorView::refresh() {
  refreshQueued_ = false;
  titlebar_->apply();
  followProjectURL();
  toolbar_->refresh();
  projectBar_->refresh();
  transport_->refresh();
  refreshPreview();
  layoutWorkspace();
  syncSheets();
  syncShortcutSheet();
  syncAlert();
}

// The document URL is not announced: it is compared at each refresh. A project that opens takes
// the library sheet away.
void EditorView::followProjectURL() {
  if (state_.projectURL == lastProjectURL_) return;
  lastProjectURL_ = state_.projectURL;
  if (lastProjectURL_) flags_[at(Flag::showLibrary)] = false;
}

void EditorView::refreshPreview() {
  player_->setPlayer(&playback_.player());
  player_->setDeliveryTarget(state_.project().deliveryTarget);
  player_->update();
  canvas_->refresh();
  const auto poster = ambientPoster();
  backdrop_->update(poster ? std::optional(poster->url) : std::nullopt, poster ? poster->time : platform::kCMTimeZero);
}

void EditorView::layoutWorkspace() {
  if (!timeline_) return;  // a resize while the panes are still being made
  const VideoProject& project = state_.project();
  const auto frames = EditorWorkspaceLayout::frames(
      platform::CGSize{static_cast<double>(workspace_->width()), static_cast<double>(workspace_->height())},
      timelineHeight(),
      platform::CGSize{static_cast<double>(project.renderWidth()), static_cast<double>(project.renderHeight())});
  place(*upper_, toQRect(frames.upperWorkspace));
  place(*previewColumn_, toQRect(frames.previewAndTransport));
  place(*verticalSeparator_, toQRect(frames.verticalSeparator));
  const QRect inspector = toQRect(frames.inspector).adjusted(0, kPadding, -kPadding, -kPadding);
  place(*inspector_, inspector.isValid() ? inspector : QRect());
  place(*horizontalSeparator_, toQRect(frames.horizontalSeparator));
  place(*timeline_, toQRect(frames.timeline));

  backdrop_->setGeometry(QRect(QPoint(0, 0), previewColumn_->size()));
  backdrop_->lower();
}

void EditorView::syncSheets() {
  const std::array<const Slots::SheetMaker*, 4> makers = {&slots_.library, &slots_.projectHistory, &slots_.createVizi,
                                                          &slots_.trendGallery};
  for (std::size_t i = 0; i < kSheetFlags.size(); ++i) {
    const Flag which = kSheetFlags[i];
    const bool open = sheets_[at(which)];
    if (flag(which) && !open)
      openSheet(which, *makers[i]);
    else if (!flag(which) && open)
      closeSheet(which);
  }
}

void EditorView::openSheet(Flag which, const Slots::SheetMaker& maker) {
  auto& open = sheets_[at(which)];
  std::weak_ptr<bool> alive = alive_;
  // The start screen keeps the menu bar usable, so its Help menu reaches the shortcut sheet
  // that it shows over itself; the other sheets block the whole window.
  const bool blocksWindow = which != Flag::showLibrary;
  if (maker) open = presentSheet(maker, blocksWindow, [this, alive, which] {
    if (const auto live = alive.lock(); !live || !*live) return;
    // A finished sheet is gone at once: asked for again before the next refresh, it opens anew.
    sheets_[at(which)] = nullptr;
    setFlag(which, false);
  });
  // A sheet with nothing to show is dismissed at once.
  if (!open) flags_[at(which)] = false;
}

QDialog* EditorView::presentSheet(const Slots::SheetMaker& maker, bool blocksWindow, std::function<void()> onClose) {
  QDialog* dialog = maker(this, onClose);
  if (!dialog) return nullptr;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::finished, this, [onClose = std::move(onClose)](int) { onClose(); });
  if (blocksWindow) {
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
  } else {
    dialog->setWindowModality(Qt::NonModal);
    new SheetInputShield(*this, *dialog);
    dialog->show();
    dialog->activateWindow();
  }
  return dialog;
}

void EditorView::closeSheet(Flag which) {
  QPointer<QDialog> closing = sheets_[at(which)];
  sheets_[at(which)] = nullptr;
  closing->close();
}

void EditorView::syncShortcutSheet() {
  const bool wanted = shortcutHelpPresentation();
  if (wanted && !shortcutSheet_) {
    // Its "Done", Escape and closing clear the flag themselves.
    shortcutSheet_ = new KeyboardShortcutsView(shortcutHelp_, this);
    shortcutSheet_->setWindowModality(Qt::WindowModal);
  }
  if (!shortcutSheet_) return;
  if (wanted && !shortcutSheet_->isVisible()) shortcutSheet_->open();
  // Hidden, not dismissed: under the library sheet the flag stays set.
  if (!wanted && shortcutSheet_->isVisible()) shortcutSheet_->hide();
}

// One alert for the newest error; it goes when the error does or another replaces it.
void EditorView::syncAlert() {
  const auto& error = state_.lastError();
  if (!error) {
    closeAlert();
    return;
  }
  if (alertedErrorID_ == error->id) return;
  alertedErrorID_ = error->id;
  closeAlert();
  presentAlert(*error);
}

void EditorView::closeAlert() {
  if (!alert_) return;
  QPointer<QMessageBox> closing = alert_;
  alert_ = nullptr;
  closing->close();
}

void EditorView::presentAlert(const PresentedError& error) {
  auto* box = new QMessageBox(this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Warning);
  box->setTextFormat(Qt::PlainText);
  const QString title =
      QString::fromStdString(error.title.empty() ? L10n::tr("Error", {}, "Generic alert title") : error.title);
  box->setWindowTitle(title);
  box->setText(title + QStringLiteral("\n\n") + QString::fromStdString(error.message));
  box->addButton(QString::fromStdString(L10n::tr("OK", {}, "Alert dismissal")), QMessageBox::AcceptRole);
  const platform::UUID shown = error.id;
  connect(box, &QMessageBox::finished, this, [this, shown, box](int) {
    if (alert_ != box) return;  // closed because the error went or was replaced
    alert_ = nullptr;
    const auto& current = state_.lastError();
    if (current && current->id == shown) state_.setLastError(std::nullopt);
  });
  alert_ = box;
  box->open();
}

}  // namespace tamrin
