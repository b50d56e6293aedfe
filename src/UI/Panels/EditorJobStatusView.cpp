/*
 * Draws the toolbar's job button and builds the popover behind it, both from one snapshot of the
 * jobs. A change in the state leads to refresh, which takes a new snapshot through jobsOf, sets
 * text, colour, spinner and visibility, and rebuilds an open popover from scratch. The popover
 * stacks up to three blocks, each filled by a free function with the Block helper, whose buttons
 * act on the state and not on the snapshot. popover_ alone tells whether the popover is open; it
 * is cleared both when the button closes the popover and when the popover reports that the user
 * dismissed it.
 */
#include "UI/Panels/EditorJobStatusView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Panels/PanelStyle.h"

namespace tamrin {
namespace {

using namespace EditorJobStatusRules;
using PanelStyle::Font;

constexpr int kSpacing = 5;
constexpr int kSymbolSide = 14;
constexpr int kSpinnerSide = 12;
constexpr int kPopoverWidth = 320;

QString q(const std::string& text) { return QString::fromStdString(text); }

// The popover window: closes on a click outside or Escape, and tells its owner.
class JobsPopover : public QFrame {
 public:
  // Qt::Popup makes the frame a window of its own while it stays the button's child, so it is
  // placed in screen coordinates.
  JobsPopover(QWidget* anchor, std::function<void()> dismissed)
      : QFrame(anchor, Qt::Popup), dismissed_(std::move(dismissed)) {
    // Closing also destroys the frame, later from the event loop, so nobody may keep a plain
    // pointer to it past close().
    setAttribute(Qt::WA_DeleteOnClose);
    PanelStyle::fillBackground(*this, PanelStyle::grey(0.14));
    PanelStyle::setForeground(*this, Qt::white);
    setFixedWidth(kPopoverWidth);
    setObjectName(QStringLiteral("jobsPopover"));
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // The owner is told now because the deletion comes later: until then its QPointer would stay
    // set and isPresented would still answer true.
    if (dismissed_) dismissed_();
    QFrame::closeEvent(event);
  }

 private:
  std::function<void()> dismissed_;
};

// Builds one job's section: the heading, then text and bar rows in the order of the calls, then
// one row of buttons. The widgets belong to the parent, so they outlive the Block, which lives
// only as long as the function that fills it.
class Block {
 public:
  Block(QWidget* parent, QVBoxLayout& into, std::string_view name, const char* symbol) : parent_(parent) {
    layout_ = new QVBoxLayout;
    layout_->setSpacing(kSpacing);
    into.addLayout(layout_);
    auto* heading = new QWidget(parent);
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* icon = new QLabel(heading);
    icon->setPixmap(chromeSymbol(QString::fromLatin1(symbol)).pixmap(12, 12));
    row->addWidget(icon);
    row->addWidget(PanelStyle::plainLabel(q(L10n::tr(name, {}, "Editor job name")), heading, Font::caption,
                                          Qt::white, true));
    row->addStretch();
    layout_->addWidget(heading);
    actions_ = new QHBoxLayout;
    actions_->setSpacing(10);
  }
  ~Block() {
    // The button row joins the layout only when the Block ends, which puts it below every row,
    // even one added after an action. The Block must therefore end before rebuildPopover measures
    // the popover. The stretch keeps the buttons to the left.
    actions_->addStretch();
    layout_->addLayout(actions_);
  }
  void text(const std::string& text, Font font, const QColor& color, bool wraps = false, bool monospaced = false) {
    auto* label = PanelStyle::plainLabel(q(text), parent_, font, color, false, wraps);
    if (monospaced) label->setFont(PanelStyle::font(font, *label, false, true));
    layout_->addWidget(label);
  }
  void bar(double fraction) {
    auto* bar = new QProgressBar(parent_);
    bar->setRange(0, 1000);
    // A thousand steps keep tenths of a percent: 0.4567 becomes 457. A fraction below 0 or above 1
    // stops at the end of the bar.
    bar->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)));
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    layout_->addWidget(bar);
  }
  void action(std::string_view key, std::string_view comment, std::function<void()> run) {
    auto* button = new QPushButton(q(L10n::tr(key, {}, comment)), parent_);
    button->setFont(PanelStyle::font(Font::caption, *button));
    // The button is the context object as well as the sender, so the connection and the captured
    // function go when a rebuild deletes it.
    QObject::connect(button, &QPushButton::clicked, button, [run = std::move(run)] { run(); });
    actions_->addWidget(button);
  }

 private:
  QWidget* parent_;
  QVBoxLayout* layout_ = nullptr;
  QHBoxLayout* actions_ = nullptr;
};

void importBlock(ViziState& state, QWidget* parent, QVBoxLayout& into, const ImportJobStatus& job) {
  Block block(parent, into, "Import", "square.and.arrow.down");
  block.text(importPhase(job), Font::caption, Qt::white);
  if (job.currentFileName) block.text(*job.currentFileName, Font::caption2, PanelStyle::white(0.55), false, true);
  // Asks whether a progress exists, not whether it is above zero, so a progress of 0.0 still shows
  // an empty bar and its file count.
  if (const auto progress = job.progress()) {
    block.bar(*progress);
    block.text(importProgressText(job), Font::caption2, PanelStyle::white(0.5));
  }
  // Shows the first message only, however many files failed; it wraps because its length is not
  // known.
  if (!job.failures.empty()) block.text(job.failures.front().message, Font::caption2, PanelStyle::orange(0.85), true);
  // The buttons copy the id because the job reference points into a snapshot that the next refresh
  // replaces. A click still names this import if a newer one has become the latest.
  const platform::UUID id = job.id;
  if (job.canCancel()) block.action("Cancel", "Cancel import", [&state, id] { state.cancelImportJob(id); });
  if (job.canRetry()) block.action("Retry", "Retry job", [&state, id] { state.retryImportJob(id); });
  if (job.revealURL()) block.action("Reveal Source", "Reveal job source", [&state, id] { state.revealImportJobSource(id); });
}

void proxyBlock(ViziState& state, QWidget* parent, QVBoxLayout& into, const PreviewProxyJobStatus& job) {
  Block block(parent, into, "Preview Proxy", "film.stack");
  block.text(proxyPhase(job), Font::caption, Qt::white);
  if (job.currentFileName) block.text(*job.currentFileName, Font::caption2, PanelStyle::white(0.55), false, true);
  // A job with files but no progress value shows an empty bar; one without files shows no bar.
  if (job.totalFiles >= 1) block.bar(job.progress().value_or(0));
  if (job.phase == PreviewProxyJobStatus::Phase::failed) {
    block.text(L10n::tr("Playback is using the original media. Retry the derived proxy or reveal its source.", {},
                        "Preview proxy recovery"),
               Font::caption2, PanelStyle::orange(0.85), true);
  }
  // Unlike the import actions, these carry no id: which proxy is meant is settled by previewProxy
  // at the time of the click.
  if (job.canRetry()) block.action("Retry", "Retry job", [&state] { state.previewProxy.retryFailedPreviewProxies(); });
  if (job.revealURL()) {
    block.action("Reveal Source", "Reveal job source", [&state] { state.previewProxy.revealFailedPreviewProxySource(); });
  }
}

// The caller must have checked that exportPhase is set, since it is dereferenced here untested.
// Phase, kind and progress come from the snapshot, while the remaining time, the error and the URL
// are not part of Jobs and are read from the controller during the rebuild.
void exportBlock(ViziState& state, QWidget* parent, QVBoxLayout& into, const Jobs& jobs) {
  auto& exporter = state.exportController();
  Block block(parent, into, "Export", "square.and.arrow.up");
  block.text(exportPhaseText(*jobs.exportPhase), Font::caption, Qt::white);
  if (jobs.isExporting && jobs.exportKind == ExportController::ExportKind::movie) {
    block.bar(jobs.exportProgress);
    if (const auto& eta = exporter.exportETA.value()) block.text(*eta, Font::caption2, PanelStyle::white(0.55), false, true);
  }
  if (jobs.exportPhase == ExportJobPhase::failed) {
    if (const auto& error = exporter.lastExportError.value()) block.text(*error, Font::caption2, PanelStyle::orange(0.85), true);
  }
  if (jobs.isExporting) block.action("Cancel", "Cancel export", [&state] { state.cancelExport(); });
  // Depends on the URL alone and not on the phase, so the button shows for as long as the
  // controller holds one, even beside a new export or a failed one.
  if (exporter.lastExportURL.value()) {
    block.action("Reveal in Finder", "Export popover", [&state] { state.exportController().revealLastExportInFinder(); });
  }
}

}  // namespace

EditorJobStatusButton::EditorJobStatusButton(ViziState& state, QWidget* parent) : QAbstractButton(parent), state_(state) {
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  spinner_ = new PanelStyle::Spinner(kSpinnerSide, this);
  connect(this, &QAbstractButton::clicked, this, [this] { setPresented(!isPresented()); });
  subscription_ = PanelStyle::refreshOnChange(*this, state_, [this] { refresh(); });
  // Called directly, so that the button has its text and visibility from the start and need not
  // wait for a first change.
  refresh();
}

EditorJobStatusButton::~EditorJobStatusButton() {
  // The subscription goes first, so that no refresh reaches a button being torn down. The popover
  // is then deleted at once, since close() would only put its deletion off.
  subscription_ = {};
  if (popover_) {
    QPointer<QFrame> closing = popover_;
    popover_ = nullptr;
    delete closing;
  }
}

EditorJobStatusRules::Jobs EditorJobStatusButton::jobsOf(ViziState& state) {
  auto& exporter = state.exportController();
  Jobs jobs;
  jobs.importJob = state.latestImportJob();
  jobs.proxyJob = state.previewProxy.jobStatus.value();
  jobs.exportPhase = exporter.jobPhase.value();
  jobs.isExporting = exporter.isExporting.value();
  jobs.exportKind = exporter.exportKind.value();
  jobs.exportProgress = exporter.exportProgress.value();
  return jobs;
}

void EditorJobStatusButton::refresh() {
  // The snapshot is kept because sizeHint and paintEvent read it later. It must be replaced before
  // updateGeometry and update, which lead to those two.
  jobs_ = jobsOf(state_);
  const bool shown = hasJobs(jobs_);
  const QString summary = q(toolbarSummary(jobs_));
  setAccessibleName(q(accessibilityLabel(jobs_)));
  setText(summary);
  PanelStyle::setForeground(*this, hasFailure(jobs_) ? PanelStyle::orange() : PanelStyle::white(0.75));
  spinner_->setVisible(shown && hasActiveJob(jobs_));
  spinner_->move(0, (height() - kSpinnerSide) / 2);
  setVisible(shown);
  updateGeometry();
  update();
  if (!shown) {
    // With no job left the popover would hold only its heading, so it closes along with the
    // button. The call does nothing if it was not open.
    setPresented(false);
    return;
  }
  if (popover_) rebuildPopover();
}

void EditorJobStatusButton::setPresented(bool on) {
  // A repeated call changes nothing, so a second popover cannot open over the first.
  if (on == isPresented()) return;
  if (!on) {
    // popover_ is cleared before close(), so isPresented already answers false when closeEvent
    // runs the callback, which then merely clears it again.
    QPointer<QFrame> closing = popover_;
    popover_ = nullptr;
    if (closing) closing->close();
    return;
  }
  // The callback goes through a QPointer and not through a bare this, so a close that comes after
  // the button's end touches nothing.
  QPointer<EditorJobStatusButton> self(this);
  auto* popover = new JobsPopover(this, [self] {
    if (self) self->popover_ = nullptr;
  });
  popover_ = popover;
  // popover_ must be set by now, as the rebuild works on it. Filling the frame before it is moved
  // and shown lets it open at its final size.
  rebuildPopover();
  popover->move(mapToGlobal(QPoint(0, height() + 4)));
  popover->show();
}

void EditorJobStatusButton::rebuildPopover() {
  // Takes direct children only: deleting a child deletes its own children, so a recursive list
  // would go on to pointers already freed. Since the old buttons go at once, this must not run
  // inside a click of one of them.
  for (QWidget* child : popover_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
  // A widget takes no second layout while it has one, so the old one, with its nested rows, goes
  // before the new column is made.
  delete popover_->layout();
  auto* column = new QVBoxLayout(popover_);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(12);
  column->addWidget(PanelStyle::plainLabel(q(L10n::tr("JOBS", {}, "Editor jobs heading")), popover_, Font::caption,
                                           PanelStyle::white(0.55), true));
  const bool proxyOrExport = jobs_.proxyJob || jobs_.exportPhase;
  if (jobs_.importJob) importBlock(state_, popover_, *column, *jobs_.importJob);
  // Dividers stand only between blocks: this one follows the import if anything comes after it,
  // the next parts proxy from export. Import and export alone get one line, all three jobs get
  // two.
  if (jobs_.importJob && proxyOrExport) column->addWidget(PanelStyle::divider(popover_, 0.4 * 0.3));
  if (jobs_.proxyJob) proxyBlock(state_, popover_, *column, *jobs_.proxyJob);
  if (jobs_.proxyJob && jobs_.exportPhase) column->addWidget(PanelStyle::divider(popover_, 0.4 * 0.3));
  if (jobs_.exportPhase) exportBlock(state_, popover_, *column, jobs_);
  // The rows may have changed in number; the width is fixed, so only the height follows.
  popover_->adjustSize();
}

QSize EditorJobStatusButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // Must reserve the same columns that paintEvent lays out. For a text 100 wide with a job active:
  // 14 + 5 + 100, then 12 + 5 for the spinner, then 4 spare, makes 140.
  int width = kSymbolSide + kSpacing + metrics.horizontalAdvance(text());
  if (hasActiveJob(jobs_)) width += kSpinnerSide + kSpacing;
  return {width + 4, std::max(metrics.height(), kSymbolSide) + 4};
}

void EditorJobStatusButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = palette().color(QPalette::ButtonText);
  // Leaves room for the spinner, a child widget that paints itself. The symbol starts at 17 with a
  // job active, else at 0, and the text 19 further on, at 36 or 19.
  int x = hasActiveJob(jobs_) ? kSpinnerSide + kSpacing : 0;
  const QRectF symbol(x, (height() - kSymbolSide) / 2.0, kSymbolSide, kSymbolSide);
  paintChromeSymbol(painter, symbol,
                    hasFailure(jobs_) ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("clock.arrow.circlepath"),
                    color);
  x += kSymbolSide + kSpacing;
  painter.setPen(color);
  painter.setFont(font());
  const QRect textRect(x, 0, width() - x, height());
  // A button narrower than its hint shows the summary cut with an ellipsis; text() and the
  // accessible name keep it whole.
  painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

}  // namespace tamrin
