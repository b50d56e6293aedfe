/*
 * Switches between two blocks built in the constructor: an offer to add music, and the controls of
 * the existing bed. The controls write to the editor state, and refresh() copies the project's
 * values back with signals blocked, so showing a value is not an edit. The in-point picker is not
 * built with the rest: refresh() creates it when a bed appears, updates it while the bed stays and
 * deletes it when the bed goes. It reaches the state only through the three callbacks it is given.
 */
#include "UI/Popovers/MusicPopover.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Editor/ViziState.h"
#include "Engine/Music/MusicSectionSuggester.h"
#include "UI/Popovers/MusicStartPicker.h"

namespace tamrin {
namespace {

// Used by duckAmountLabel() when it gets no amount: nullopt reads "−70%".
constexpr double kNewBedValue = 0.7;

QSlider* unitSlider(QWidget* parent) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setRange(0, MusicPopover::sliderSteps);
  slider->setTracking(true);
  return slider;
}

int sliderPosition(double value) {
  return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * MusicPopover::sliderSteps));
}

}  // namespace

std::string MusicPopover::bedName(const MusicBed& bed) {
  if (bed.source.displayName && !bed.source.displayName->empty()) return *bed.source.displayName;
  // The extension stays: "/songs/intro.mp3" gives "intro.mp3".
  return std::filesystem::path(bed.source.lastKnownPath).filename().string();
}

std::string MusicPopover::duckAmountLabel(std::optional<double> amount) {
  char buffer[32];
  // The doubled percent sign prints one, and the amount is rounded to whole percent: 0.256 reads
  // "−26%".
  std::snprintf(buffer, sizeof buffer, "\u2212%.0f%%", amount.value_or(kNewBedValue) * 100);
  return buffer;
}

MusicPopover::MusicPopover(ViziState& state, QWidget* parent)
    : PopoverContent(state, 280, 8, "MUSIC", "Music popover heading", parent) {
  empty_ = new QWidget(this);
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->setContentsMargins(0, 0, 0, 0);
  emptyColumn->setSpacing(8);
  add_ = new QPushButton(localized("Add Music…", "Music popover"), empty_);
  connect(add_, &QPushButton::clicked, this, [this] { state_.presentMusicPanel(); });
  emptyColumn->addWidget(add_, 0, Qt::AlignLeft);
  auto* hint = label(localized("A song under the whole vizi (⌘⇧M).", "Music popover hint"), empty_, true, true);
  hint->setWordWrap(true);
  emptyColumn->addWidget(hint);
  column().addWidget(empty_);

  bed_ = new QWidget(this);
  auto* bedColumn = new QVBoxLayout(bed_);
  bedColumn->setContentsMargins(0, 0, 0, 0);
  bedColumn->setSpacing(8);
  name_ = label({}, bed_);
  QPalette palette = name_->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, 0.8f));
  name_->setPalette(palette);
  bedColumn->addWidget(name_);
  // The picker goes here, at index 1, while there is a bed.

  auto row = [](QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    return std::pair{holder, layout};
  };
  auto [volumeRow, volumeLayout] = row(bed_);
  volumeLayout->addWidget(label(localized("Volume", "Music volume control"), volumeRow));
  volume_ = unitSlider(volumeRow);
  volume_->setAccessibleName(localized("Volume", "Music volume control"));
  // sliderSteps is an integer, so the cast is needed: integer division would turn every position
  // below 1000 into 0.
  connect(volume_, &QSlider::valueChanged, this,
          [this](int value) { state_.setMusicGain(static_cast<double>(value) / sliderSteps); });
  volumeLayout->addWidget(volume_, 1);
  bedColumn->addWidget(volumeRow);

  ducking_ = new QCheckBox(localized("Duck under dialogue", "Music ducking toggle"), bed_);
  ducking_->setFont(captionFont(ducking_->font()));
  connect(ducking_, &QCheckBox::toggled, this, [this](bool on) { state_.setMusicDucking(on); });
  bedColumn->addWidget(ducking_);

  auto [duckRow, duckLayout] = row(bed_);
  // Kept so that refresh() can hide the caption, the slider and the percentage as one row.
  duckRow_ = duckRow;
  duckLayout->addWidget(label(localized("Duck", "Music ducking amount"), duckRow));
  duckAmount_ = unitSlider(duckRow);
  duckAmount_->setAccessibleName(localized("Duck", "Music ducking amount"));
  connect(duckAmount_, &QSlider::valueChanged, this,
          [this](int value) { state_.setMusicDuckAmount(static_cast<double>(value) / sliderSteps); });
  duckLayout->addWidget(duckAmount_, 1);
  duckLabel_ = label({}, duckRow, true, true);
  duckLabel_->setFont(caption2Font(duckLabel_->font(), true));
  // A fixed width stops the slider from changing length as the text goes from "−5%" to "−100%"
  // during a drag.
  duckLabel_->setFixedWidth(42);
  duckLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  duckLayout->addWidget(duckLabel_);
  bedColumn->addWidget(duckRow);
  duckExplanation_ = label(localized("The bed dips under audio-lane clips (voiceover/dialogue).",
                                     "Music ducking explanation"),
                           bed_, true, true);
  duckExplanation_->setWordWrap(true);
  bedColumn->addWidget(duckExplanation_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  auto* replace = new QPushButton(localized("Replace…", "Music popover"), bed_);
  connect(replace, &QPushButton::clicked, this, [this] { state_.presentMusicPanel(); });
  remove_ = new QPushButton(localized("Remove", "Music popover"), bed_);
  connect(remove_, &QPushButton::clicked, this, [this] { state_.removeMusic(); });
  buttons->addStretch(1);
  buttons->addWidget(replace);
  buttons->addWidget(remove_);
  buttons->addStretch(1);
  bedColumn->addLayout(buttons);
  column().addWidget(bed_);
  refresh();
}

// Asked relative to the popover, so it is true for a bed even before the popover is on screen.
bool MusicPopover::showsBed() const { return bed_->isVisibleTo(this); }
bool MusicPopover::showsDuckRow() const { return showsBed() && duckRow_->isVisibleTo(this); }

void MusicPopover::refresh() {
  const auto& music = state_.project().music;
  empty_->setVisible(!music);
  bed_->setVisible(music.has_value());
  if (!music) {
    // Deleting null does nothing, so this also serves a project that had no bed before. The
    // picker's snap choice goes with it, and a later bed starts with a new picker.
    delete picker_;
    picker_ = nullptr;
    // Everything below dereferences the bed. The controls keep their old values, unseen, until
    // there is one again.
    return;
  }
  const QString fullName = QString::fromStdString(bedName(*music));
  // Eliding in the middle keeps the start of the name and its ending readable. The 256 stands in
  // while the popover has no width yet. Because the visible text may be shortened, the full name
  // goes to the accessible name and the tooltip.
  name_->setText(name_->fontMetrics().elidedText(fullName, Qt::ElideMiddle, width() > 0 ? width() : 256));
  name_->setAccessibleName(fullName);
  name_->setToolTip(fullName);

  // An existing picker is updated rather than replaced, since a new one would lose a drag in
  // progress and the snap choice.
  if (!picker_) {
    MusicStartPicker::Actions actions;
    actions.onSuggestSection = [this] {
      // The duration is read when the button is clicked, not when the picker is made, so edits
      // made in between count.
      state_.suggestMusicSection(state_.project().totalDuration(), std::make_shared<DefaultMusicSectionSuggester>());
    };
    actions.onCancelSuggestion = [this] { state_.invalidateMusicSectionSuggestion(); };
    actions.onSetSourceStart = [this](const platform::CMTime& start) { state_.setMusicSourceStart(start); };
    picker_ = new MusicStartPicker(*music, state_.project().beatGrid, state_.waveforms,
                                   state_.isSuggestingMusicSection(), std::move(actions), bed_);
    // The cast relies on the constructor giving bed_ a QVBoxLayout. Index 1 lies between the name
    // and the volume row.
    static_cast<QVBoxLayout*>(bed_->layout())->insertWidget(1, picker_);
  } else {
    picker_->update(*music, state_.project().beatGrid, state_.isSuggestingMusicSection());
  }
  auto setSlider = [](QSlider* slider, double value) {
    // A stored 0.7004 is shown as 700; unblocked, that would come back through the handler as 0.7
    // and make an edit nobody asked for.
    const QSignalBlocker quiet(slider);
    // A drag in progress keeps its own position.
    if (!slider->isSliderDown()) slider->setValue(sliderPosition(value));
  };
  setSlider(volume_, music->gain);
  {
    const QSignalBlocker quiet(ducking_);
    ducking_->setChecked(music->ducksUnderDialogue);
  }
  duckRow_->setVisible(music->ducksUnderDialogue);
  duckExplanation_->setVisible(music->ducksUnderDialogue);
  setSlider(duckAmount_, music->duckAmount);
  duckLabel_->setText(QString::fromStdString(duckAmountLabel(music->duckAmount)));
}

}  // namespace tamrin
