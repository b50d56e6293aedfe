/*
 * Offers the fit mode and the backdrop as two compact pickers that mirror the selected clip. A
 * choice is written out first, the fit mode through the host's callbacks and the backdrop straight
 * to the state, and refresh then reads both back, so the pickers show what was stored and not what
 * was clicked.
 */
#include "UI/Inspector/InspectorFramingSection.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>

#include "UI/DesignSystem/Chrome.h"
#include "UI/Inspector/InspectorWidgets.h"

namespace tamrin {

using namespace InspectorWidgets;

namespace {
QLabel* symbolLabel(const QString& symbol, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(chromeSymbol(symbol).pixmap(12, 12));
  label->setAccessibleName(QString());
  return label;
}
}  // namespace

InspectorFramingSection::InspectorFramingSection(ViziState& state, FitModeBinding fitMode, QWidget* parent)
    : QWidget(parent), state_(state), fitMode_(std::move(fitMode)) {
  auto* layout = column(this, 4);
  auto* fitRow = row(6);
  fitRow->addWidget(symbolLabel(QStringLiteral("aspectratio"), this));
  QStringList fitTitles;
  for (const auto mode : allFitModes) fitTitles << qs(displayName(mode));
  fit_ = segmentedPicker(fitTitles, *fitRow, this);
  fitRow->addStretch();
  layout->addLayout(fitRow);
  connect(fit_, &QButtonGroup::idClicked, this, [this](int id) {
    // The button id serves as an index into allFitModes, the order in which the titles were added.
    // A click does not alter whether editing is allowed, so the last known flag is passed on.
    fitMode_.set(allFitModes[static_cast<std::size_t>(id)]);
    refresh(enabled_);
  });

  auto* backdropRow = row(6);
  backdropRow->addWidget(symbolLabel(QStringLiteral("square.on.square.dashed"), this));
  backdrop_ = new QComboBox(this);
  backdrop_->setFont(captionFont());
  backdrop_->setAccessibleName(loc("Backdrop", "Clip backdrop picker"));
  for (const auto fill : allFrameFills) backdrop_->addItem(qs(displayName(fill)));
  backdropRow->addWidget(backdrop_);
  backdropRow->addStretch();
  layout->addLayout(backdropRow);
  // The activated signal comes only from a user's choice, so refresh can set the index without
  // writing the fill back to the clips.
  connect(backdrop_, &QComboBox::activated, this, [this](int index) {
    const auto fill = allFrameFills[static_cast<std::size_t>(index)];
    state_.mutateInspectorSelectedClips(InspectorBatchDomain::videoOnly, std::nullopt,
                                        [fill](VideoClip& clip) { clip.frameFill() = fill; });
    refresh(enabled_);
  });
  // Installed before the first refresh, which casts and dereferences the effect without a check.
  setGraphicsEffect(new QGraphicsOpacityEffect(this));
  refresh(true);
}

void InspectorFramingSection::refresh(bool isEnabled) {
  enabled_ = isEnabled;
  const auto mode = fitMode_.get();
  // A mode that is not in the list leaves the picker's earlier choice in place.
  for (std::size_t i = 0; i < allFitModes.size(); ++i)
    if (allFitModes[i] == mode) setCheckedID(*fit_, static_cast<int>(i));
  const auto clip = state_.selectedClip();
  // With no clip selected the picker falls back to black.
  const auto fill = clip ? clip->frameFill() : ClipCompositorInstructions::FrameFill::black;
  for (std::size_t i = 0; i < allFrameFills.size(); ++i)
    if (allFrameFills[i] == fill) setCurrentIndex(*backdrop_, static_cast<int>(i));

  enableIf(*this, isEnabled);
  static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(isEnabled ? 1.0 : 0.45);
  const QString requirement =
      loc("Select a video clip as the primary clip to edit video properties.", "Inspector video-anchor requirement");
  const QString tip = isEnabled ? loc("Frame", "Quick clip framing picker") : requirement;
  const QString hint = isEnabled ? QString() : requirement;
  // Compared first, so repeated refreshes with the same text raise no change events.
  if (toolTip() != tip) setToolTip(tip);
  if (accessibleDescription() != hint) setAccessibleDescription(hint);
}

}  // namespace tamrin
