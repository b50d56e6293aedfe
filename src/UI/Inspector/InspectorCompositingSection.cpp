/*
 * Edits the opacity and blend mode of the selection and reports on the opacity keyframes. Each
 * control's callback passes its change to the shared state first and then calls refreshNow.
 * refresh fills the controls from the selected clip in the state, so they show the stored result
 * and not the raw input. Without a clip it falls back to full opacity, no keyframes and normal
 * blending.
 */
#include "UI/Inspector/InspectorCompositingSection.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "Localization/NumberSymbols.h"
#include "Localization/StringFormat.h"
#include "Platform/Json/SaturatingCast.h"
#include "UI/DesignSystem/Chrome.h"

namespace tamrin {

namespace {
// The one list behind the menu: its order gives the entries their names, turns a chosen index into
// a mode and turns a mode back into an index.
constexpr const auto& kBlendModes = allBlendModes;
using InspectorControls::loc;
}  // namespace

InspectorCompositingSection::InspectorCompositingSection(ViziState& state, PlaybackController& playback,
                                                         QWidget* parent)
    : InspectorObservingSection(state, playback, parent) {
  setObjectName(QStringLiteral("inspector.compositing"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(InspectorControls::heading(loc("Compositing", "Clip compositing heading"), this));

  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  auto* label = InspectorControls::caption(loc("Opacity", "Clip opacity label"), this);
  label->setWordWrap(false);
  label->setFixedWidth(56);
  opacity_ = new InspectorSpokenSlider(0, 1, InspectorSliderA11y::Unit::percent, this);
  opacity_->setAccessibleName(QString::fromStdString(loc("Opacity", "Clip opacity slider")));
  opacity_->setOnChange([this](double value) {
    state_.setInspectorOpacity(value);
    refreshNow();
  });
  opacityText_ = new QLabel(this);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(10);
  opacityText_->setFont(mono);
  // A fixed width keeps the slider from changing length as the text grows from one digit to
  // "100%".
  opacityText_->setFixedWidth(38);
  opacityText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  chromeForeground(*opacityText_, ChromeTone::supportingText);
  row->addWidget(label);
  row->addWidget(opacity_, 1);
  row->addWidget(opacityText_);
  column->addLayout(row);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addWidget(InspectorControls::button(loc("Add Opacity Keyframe", "Clip opacity action"), this, [this] {
    state_.addOpacityKeyframeAtPlayhead();
    refreshNow();
  }));
  clear_ = InspectorControls::button(loc("Clear", "Clip opacity action"), this, [this] {
    state_.clearOpacityKeyframes();
    refreshNow();
  });
  buttons->addWidget(clear_);
  buttons->addStretch(1);
  column->addLayout(buttons);
  envelope_ = InspectorControls::caption({}, this);
  column->addWidget(envelope_);

  std::vector<std::string> names;
  for (auto mode : kBlendModes) names.push_back(displayName(mode));
  blend_ = InspectorControls::menu(names, this, [this](int index) {
    // Entry n was named from element n of the same list, so the index picks the mode directly.
    state_.setInspectorBlendMode(kBlendModes[static_cast<std::size_t>(index)]);
    refreshNow();
  });
  blend_->setAccessibleName(QString::fromStdString(loc("Blend", "Clip blend-mode picker")));
  column->addWidget(blend_);
  column->addWidget(InspectorControls::caption(loc("Blend modes apply when the clip is a PiP overlay.", "Clip blend-mode hint"), this));
  // Must stay at the end: it uses every control made above. Called from the constructor, it runs
  // this class's own version, even if a subclass overrides it.
  refresh();
}

void InspectorCompositingSection::refresh() {
  const auto clip = state_.selectedClip();
  const double opacity = clip ? clip->opacity() : 1.0;
  opacity_->setBoundValue(opacity);
  // The stored fraction is shown as a whole percentage: 0.256 becomes 25.6 and prints as 26%. Only
  // the text is rounded; the slider gets the full value.
  InspectorControls::setText(*opacityText_, formatString("%.0f%%", {FormatArg(opacity * 100)}, NumberSymbols()));
  // Zero stands both for no clip and for a clip without an envelope. Either way the Clear button
  // and the summary line are hidden below.
  const std::size_t keys = clip && clip->opacityKeyframes() ? clip->opacityKeyframes()->count() : 0;
  clear_->setVisible(keys > 0);
  envelope_->setVisible(keys > 0);
  // One keyframe and several have separate texts, because the wording differs. With none, neither
  // branch runs and the hidden line keeps its last text.
  if (keys == 1) {
    InspectorControls::setText(*envelope_, loc("Opacity envelope: 1 keyframe (supersedes the slider).",
                                              "Clip opacity envelope summary"));
  } else if (keys > 1) {
    InspectorControls::setText(*envelope_, L10n::trf("Opacity envelope: %lld keyframes (supersedes the slider).",
                                                     std::nullopt, {keys}, "Clip opacity envelope summary"));
  }
  const auto mode = clip ? clip->blendMode() : BlendMode::normal;
  const auto it = std::find(kBlendModes.begin(), kBlendModes.end(), mode);
  // The distance from the start of the list is the menu index, so the third mode gives 2. A mode
  // that isn't in the list shows as the first entry instead of leaving an index past the end.
  InspectorControls::setMenuIndex(*blend_, it == kBlendModes.end() ? 0 : static_cast<int>(it - kBlendModes.begin()));
}

}  // namespace tamrin
