/*
 * Shows the rows that fit a title's current pin phase and passes button clicks on to the
 * pin-target and tracking controllers. Changes of the state or the player both lead to refresh(),
 * which asks for the phase, compares it with what is on screen and calls build() if they differ.
 * build() throws away the old rows and runs the branch for the new phase. A click does not alter
 * the rows itself; they follow when the controllers' change comes back through refresh().
 */
#include "UI/Galleries/TitlePinSectionView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "Editor/ViziState.h"
#include "Engine/Tracking/TitlePinAnchorProviding.h"
#include "Localization/L10n.h"
#include "Platform/Json/SaturatingCast.h"
#include "UI/Inspector/InspectorWidgets.h"
#include "UI/Panels/PanelStyle.h"

namespace tamrin {

using namespace InspectorWidgets;
namespace Pin = TitlePinPresentation;

namespace {

enum class Tone { grey, dim, warning };

QColor colorOf(Tone tone) {
  switch (tone) {
    case Tone::grey: return PanelStyle::white(0.5);
    case Tone::dim: return PanelStyle::white(0.6);
    case Tone::warning: return PanelStyle::orange(0.8);
  }
  // Reached only by a value outside the enumerators, as each of those returns above.
  return Qt::white;
}

// An explanation keeps its full height: it wraps over the section's width.
QLabel* note(const QString& text, Tone tone, QWidget* parent, bool wraps = true) {
  auto* label = PanelStyle::plainLabel(text, parent, PanelStyle::Font::caption2, colorOf(tone), false, wraps);
  if (wraps) label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  return label;
}

QPushButton* button(const QString& title, QWidget* parent, std::function<void()> action, bool smaller = false) {
  auto* b = new QPushButton(title, parent);
  b->setFont(smaller ? caption2Font() : captionFont());
  // The parent is the connection's context, so the action cannot run once the parent is gone. The
  // action is moved into the connection, which owns it from then on.
  QObject::connect(b, &QPushButton::clicked, parent, [action = std::move(action)] { action(); });
  return b;
}

}  // namespace

TitlePinSectionView::TitlePinSectionView(ViziState& state, PlaybackController& playback, const platform::UUID& titleID,
                                         QWidget* parent)
    : QWidget(parent), state_(state), playback_(playback), titleID_(titleID) {
  setObjectName(QStringLiteral("inspector.titlePin"));
  auto* layout = column(this, 6);
  auto* heading = PanelStyle::plainLabel(loc("Pin to Object", "Title pin heading").toUpper(), this,
                                         PanelStyle::Font::caption, PanelStyle::white(0.55), true);
  // The heading stands outside the rows and is made once; build() replaces only what is below it.
  layout->addWidget(heading);
  stateSubscription_ = PanelStyle::refreshOnChange(*this, state_, [this] { refresh(); });
  // The phase depends on the playhead, so moving it can change the rows even when the state stays
  // the same.
  playbackSubscription_ = PanelStyle::refreshOnChange(*this, playback_, [this] { refresh(); });
  // shown_ is still empty and equals no phase, so this first call always builds.
  refresh();
}

TitlePinSectionView::~TitlePinSectionView() {
  // Both callbacks capture this, so they are given up before the members they use are destroyed.
  stateSubscription_ = {};
  playbackSubscription_ = {};
}

// The fraction is dropped, not rounded: 0.999 gives 99.9 and reads 99%, so 100% does not appear
// before the work is complete.
QString TitlePinSectionView::progressText(double progress) {
  const std::int64_t percent = platform::saturatingInt64(progress * 100);
  return qs(L10n::trf("Analyzing… %lld%%", std::nullopt, {percent}, "Stabilization progress"));
}

void TitlePinSectionView::refresh() {
  auto phase = state_.titlePinPhase(titleID_);
  // Target selection also shows the controller's verdict on the dragged box.
  std::optional<Shown::Box> box;
  // build() reads these values from the controller, not from the phase. Without them in the
  // comparison, dragging a new box could leave the phase equal and the old hint and Analyze button
  // standing.
  if (std::holds_alternative<Pin::ChoosingTarget>(phase)) {
    box = Shown::Box{state_.pinTarget.roiRejection.value(), state_.pinTarget.effectiveROI.value().has_value(),
                     state_.pinTarget.canAnalyze()};
  }
  Shown next{phase, box};
  // The player can report changes often; stopping here keeps the buttons in place while nothing
  // they show has changed.
  if (shown_ == next) return;
  shown_ = next;
  // next took its own copy of the phase above, so the local one can be moved. build() then gets
  // the stored phase, which stays valid while it runs.
  phase_ = std::move(phase);
  build(*phase_);
}

void TitlePinSectionView::chooseTarget() {
  // Each selection starts with a new anchor provider, shared with the controller through the
  // pointer.
  state_.pinTarget.chooseTarget(titleID_, std::make_shared<DefaultTitlePinAnchorProvider>());
}

void TitlePinSectionView::reanalyze() {
  state_.tracking.reanalyze(titleID_, state_.trackingAnalyzer, state_.trackingIdentityProvider);
}

void TitlePinSectionView::clearPin() { state_.tracking.clear(titleID_); }

// Fills a fresh container for one phase. The small lambdas first make the row shapes that several
// phases share; then the branch for the phase's type picks among them. Button actions capture this
// and not the locals, since they run long after build() has returned.
void TitlePinSectionView::build(const Pin::Phase& phase) {
  // The rows are few: a new phase gets new ones.
  delete rows_;
  rows_ = new QWidget(this);
  // All labels and buttons are created under this container, so deleting it in the next build
  // removes them together with their layout.
  rowLayout_ = column(rows_, 6);
  layout()->addWidget(rows_);
  QWidget* into = rows_;
  auto add = [&](QWidget* widget) { rowLayout_->addWidget(widget); };
  auto addRow = [&](QHBoxLayout* row) { rowLayout_->addLayout(row); };
  // Choosing a target and tracking belong to different controllers, so each has its own cancel.
  // waitingRow() is used for both waits and must be given the matching one.
  const auto trackingCancel = [this] { state_.tracking.cancel(); };
  const auto targetCancel = [this] { state_.pinTarget.cancel(); };
  auto waitingRow = [&](std::function<void()> cancel, const char* cancelComment) {
    auto* row = InspectorWidgets::row(6);
    auto* spinner = new PanelStyle::Spinner(12, into);
    row->addWidget(spinner);
    row->addWidget(note(loc("Waiting for media…", "Title pin lease wait"), Tone::dim, into, false));
    row->addStretch();
    row->addWidget(button(loc("Cancel", cancelComment), into, std::move(cancel), true));
    addRow(row);
  };
  // Re-analyzing is offered on request, while a new target and clearing the pin are always in the
  // row.
  auto pinActions = [&](bool reanalyzeToo) {
    auto* row = InspectorWidgets::row(8);
    if (reanalyzeToo) row->addWidget(button(loc("Re-analyze", "Stabilization action"), into, [this] { reanalyze(); }));
    row->addWidget(button(loc("Choose New Target…", "Title pin action"), into, [this] { chooseTarget(); }));
    row->addWidget(button(loc("Clear Pin", "Title pin action"), into, [this] { clearPin(); }));
    row->addStretch();
    addRow(row);
  };
  auto clearRow = [&] {
    auto* row = InspectorWidgets::row(8);
    row->addWidget(button(loc("Clear Pin", "Title pin action"), into, [this] { clearPin(); }));
    row->addStretch();
    addRow(row);
  };

  if (const auto* unpinned = std::get_if<Pin::Unpinned>(&phase)) {
    auto* choose = button(loc("Choose Target…", "Title pin action"), into, [this] { chooseTarget(); });
    // The button stays visible but disabled when a target cannot be chosen, and the note below it
    // then gives the reason in place of the explanation.
    choose->setEnabled(!unpinned->chooseTargetRejection);
    auto* row = InspectorWidgets::row(8);
    row->addWidget(choose);
    row->addStretch();
    addRow(row);
    if (unpinned->chooseTargetRejection) {
      add(note(qs(Pin::acquisitionText(*unpinned->chooseTargetRejection)), Tone::warning, into));
    } else {
      add(note(loc("Pin this title to an object in the clip: it follows the tracked point.", "Title pin explanation"),
               Tone::grey, into));
    }
  } else if (const auto* choosing = std::get_if<Pin::ChoosingTarget>(&phase)) {
    if (choosing->isLoadingAnchor) {
      waitingRow(targetCancel, "Cancel title pin target selection");
    } else {
      add(note(loc("Drag a rectangle around the target in the preview.", "Title pin ROI hint"), Tone::grey, into));
      // Three cases: a rejected box shows why, an accepted one shows the confirmation, and with
      // neither, as before the first drag, the hint above stands alone.
      if (const auto& rejection = state_.pinTarget.roiRejection.value()) {
        add(note(qs(Pin::roiRejectionText(*rejection)), Tone::warning, into));
      } else if (state_.pinTarget.effectiveROI.value()) {
        add(note(loc("Target selected — the highlighted box is what will be tracked.", "Title pin ROI confirmation"),
                 Tone::grey, into));
      }
      auto* row = InspectorWidgets::row(8);
      auto* analyze = button(loc("Analyze", "Title pin action"), into, [this] { state_.pinTarget.analyze(); });
      // The same value that refresh() compares, so the button is rebuilt when the controller's
      // answer changes.
      analyze->setEnabled(state_.pinTarget.canAnalyze());
      row->addWidget(analyze);
      row->addWidget(button(loc("Cancel", "Cancel title pin target selection"), into, targetCancel));
      row->addStretch();
      addRow(row);
    }
  } else if (const auto* tracking = std::get_if<Pin::Tracking>(&phase)) {
    auto* box = new QWidget(into);
    auto* stack = column(box, 4);
    auto* bar = new QProgressBar(box);
    // A thousand steps let the bar move more finely than the text: a progress of 0.125 sets it to
    // 125 while the label reads 12%.
    bar->setRange(0, 1000);
    bar->setValue(platform::saturatingInt32(tracking->progress * 1000));
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    stack->addWidget(bar);
    auto* row = InspectorWidgets::row(6);
    row->addWidget(note(progressText(tracking->progress), Tone::dim, box, false));
    row->addStretch();
    row->addWidget(button(loc("Cancel", "Cancel title tracking"), box, trackingCancel, true));
    stack->addLayout(row);
    add(box);
  } else if (std::holds_alternative<Pin::WaitingForMedia>(phase)) {
    waitingRow(trackingCancel, "Cancel title tracking");
  } else if (const auto* pinned = std::get_if<Pin::Pinned>(&phase)) {
    const auto& info = pinned->info;
    add(note(qs(L10n::trf("Pinned to %@ · %lld keyframes", std::nullopt, {info.baseClipName, info.keyframeCount},
                          "Title pin summary")),
             Tone::dim, into, false));
    // The warning needs both the flag and a known duration; a loss without seconds shows nothing.
    // It is independent of the covered note below, so both can appear at once.
    if (info.isLostAtPlayhead && info.lossSeconds) add(note(qs(Pin::lostText(*info.lossSeconds)), Tone::warning, into));
    if (info.isCoveredAtPlayhead) {
      add(note(loc("The pinned clip is covered by another track here — the title holds still.", "Title pin covered note"),
               Tone::grey, into));
    }
    pinActions(true);
  } else if (const auto* stale = std::get_if<Pin::NeedsAnalysis>(&phase)) {
    add(note(qs(Pin::stalenessText(stale->staleness)), Tone::warning, into));
    // The reason for the stale pin is always shown, but Re-analyze appears only if the phase
    // allows it; otherwise choosing a new target or clearing remains.
    pinActions(stale->canReanalyze);
  } else if (const auto* ineligible = std::get_if<Pin::Ineligible>(&phase)) {
    add(note(qs(Pin::ineligibilityText(ineligible->reason)), Tone::warning, into));
    // Clearing is the single action here and in the dormant phase, since neither offers a new
    // analysis or target.
    clearRow();
  } else if (std::holds_alternative<Pin::Dormant>(phase)) {
    add(note(loc("Another title is active in this range — the pin resumes when this title is visible again.",
                 "Title pin dormant note"),
             Tone::grey, into));
    clearRow();
  }
  // A child created while its parent is on screen starts out hidden. Showing it last lets the rows
  // appear already filled.
  rows_->show();
}

}  // namespace tamrin
