/*
 * Builds the tempo, cut-interval and beat-action controls and connects them to the editor state.
 * Handlers only call into ViziState; refresh() is the one place that writes project values back to
 * the controls. Changes to the detection flag and the cut interval schedule an update through
 * posted().
 */
#include "UI/Popovers/BeatPopover.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"

namespace tamrin {
namespace {

// Both step() and refresh() start from this when there is no grid; it has to agree with the text
// in tempoLabel().
constexpr double kUnsetTempo = 120;

}  // namespace

std::string BeatPopover::tempoLabel(std::optional<double> bpm) {
  if (!bpm) return L10n::tr("120 BPM (tap to set)", {}, "Beat popover unset tempo");
  // The label rounds but the grid does not: 127.6 shows as 128 BPM, and a step up sets 128.6.
  return L10n::trf("%.0f BPM", std::nullopt, {*bpm}, "Beat popover tempo");
}

BeatPopover::BeatPopover(ViziState& state, QWidget* parent)
    : PopoverContent(state, 240, 8, "BEAT", "Beat popover heading", parent) {
  auto* stepper = new QHBoxLayout;
  stepper->setSpacing(6);
  tempo_ = label({}, this);
  stepper->addWidget(tempo_);
  stepper->addStretch(1);
  auto stepButton = [this, stepper](const QString& face, const char* spoken, double by) {
    auto* made = new QToolButton(this);
    made->setText(face);
    made->setAccessibleName(localized(spoken, "Beat popover tempo stepper"));
    connect(made, &QToolButton::clicked, this, [this, by] { step(by); });
    stepper->addWidget(made);
    return made;
  };
  lower_ = stepButton(QStringLiteral("−"), "Decrease tempo", -1);
  raise_ = stepButton(QStringLiteral("+"), "Increase tempo", 1);
  column().addLayout(stepper);

  auto* intervalRow = new QHBoxLayout;
  intervalRow->setSpacing(6);
  intervalRow->addWidget(label(localized("Cut every", "Beat interval picker"), this));
  interval_ = new QComboBox(this);
  interval_->setFont(captionFont(interval_->font()));
  interval_->setAccessibleName(localized("Cut every", "Beat interval picker"));
  // Each item carries its enum value as data, so neither the handler nor refresh() depends on the
  // order of the list.
  for (const auto choice : BeatController::allBeatCutIntervals())
    interval_->addItem(QString::fromStdString(BeatController::displayName(choice)), static_cast<int>(choice));
  // activated() fires only for a choice by the user, so refresh() setting the index does not write
  // back to the state.
  connect(interval_, &QComboBox::activated, this, [this](int index) {
    state_.setBeatCutInterval(static_cast<BeatController::BeatCutInterval>(interval_->itemData(index).toInt()));
  });
  intervalRow->addWidget(interval_, 1);
  column().addLayout(intervalRow);

  auto button = [this](const QString& title, auto action) {
    auto* made = new QPushButton(title, this);
    connect(made, &QPushButton::clicked, this, action);
    column().addWidget(made);
    return made;
  };
  button(localized("Tap Tempo (⌘K)", "Beat popover"), [this] { state_.tapTempo(); });
  // The title stays empty here because refresh() chooses it by whether detection is running; the
  // constructor must therefore end with refresh().
  detect_ = button({}, [this] { state_.autoDetectBPM(std::make_shared<DefaultTempoEstimator>()); });
  button(localized("Cut on Beats — All Lanes (⌘⇧K)", "Beat popover"), [this] { state_.cutOnBeats(false); });
  button(localized("Cut on Beats — Selected Lane", "Beat popover"), [this] { state_.cutOnBeats(true); });
  clear_ = button(localized("Clear Beat Grid", "Beat popover"), [this] { state_.clearBeatGrid(); });
  posted().hold(state_.beat.isDetectingBPM.subscribe([this](const bool&) { posted().schedule(); }));
  posted().hold(state_.beat.beatCutInterval.subscribe([this](const auto&) { posted().schedule(); }));
  refresh();
}

// isVisibleTo() tells whether the button would show along with the popover, so the answer holds
// before the popover is on screen.
QPushButton* BeatPopover::clearButton() const { return clear_->isVisibleTo(this) ? clear_ : nullptr; }

void BeatPopover::step(double by) {
  const auto& grid = state_.project().beatGrid;
  const double value = grid ? grid->bpm : kUnsetTempo;
  // Without a grid a step up gives 121. From 299.5 it stops at 300, and a step that changes
  // nothing does not reach the state.
  const double next = std::clamp(value + by, minimumTempo, maximumTempo);
  if (next != value) state_.setBPM(next);
}

void BeatPopover::refresh() {
  const auto& grid = state_.project().beatGrid;
  const double value = grid ? grid->bpm : kUnsetTempo;
  const QString text = QString::fromStdString(tempoLabel(grid ? std::optional(grid->bpm) : std::nullopt));
  tempo_->setText(text);
  tempo_->setAccessibleName(text);
  lower_->setEnabled(value > minimumTempo);
  raise_->setEnabled(value < maximumTempo);
  {
    // Blocks the combo box's index-change signals during the update. An interval that is not in
    // the list gives index -1, which leaves nothing selected.
    const QSignalBlocker quiet(interval_);
    interval_->setCurrentIndex(interval_->findData(static_cast<int>(state_.beatCutInterval())));
  }
  const bool detecting = state_.isDetectingBPM();
  detect_->setText(detecting ? localized("Detecting Tempo…", "Beat popover")
                             : localized("Auto Detect Tempo", "Beat popover"));
  // Disabled while detection runs, so a second one cannot be started from here.
  detect_->setEnabled(!detecting);
  clear_->setVisible(grid.has_value());
}

}  // namespace tamrin
