/*
 * Shows one ramp point and turns its controls into calls to the functions bound with it. bind()
 * replaces the inputs, decides whether a drag survives the change, and ends in show(), which
 * writes the widgets from the inputs and the draft. While the rate slider is dragged, the draft is
 * what is shown; the bound keyframe is not touched, and setRate is called at most once, when the
 * release is accepted.
 */
#include "UI/Inspector/InspectorSpeedPointRow.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

#include "Localization/L10n.h"
#include "Localization/NumberSymbols.h"
#include "Localization/StringFormat.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Inspector/InspectorSectionControls.h"
#include "UI/Inspector/InspectorSlider.h"
#include "UI/Inspector/InspectorSpeedPointAction.h"
#include "UI/TimelineA11y.h"

namespace tamrin {

namespace {
// The menu is filled in this order and its index is used to look up the easing again, so the array
// is the single place that ties the two together.
constexpr std::array<KeyframeEasing, 4> kEasings{KeyframeEasing::linear, KeyframeEasing::easeIn,
                                                 KeyframeEasing::easeOut, KeyframeEasing::easeInOut};
using InspectorControls::loc;
}  // namespace

InspectorSpeedPointRow::InspectorSpeedPointRow(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor::fromRgbF(0.14f, 0.14f, 0.14f));
  setPalette(palette);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 6, 6, 6);
  column->setSpacing(4);
  auto* line = new QHBoxLayout;
  line->setSpacing(6);
  seek_ = new QPushButton(this);
  seek_->setFlat(true);
  connect(seek_, &QPushButton::clicked, this, [this] {
    // The buttons exist before the first bind(), so the callbacks check for inputs as well as for
    // a set function.
    if (inputs_ && inputs_->seek) inputs_->seek();
  });
  rateText_ = InspectorControls::caption({}, this);
  rateText_->setWordWrap(false);
  std::vector<std::string> easings;
  for (auto e : kEasings) easings.push_back(displayName(e));
  easing_ = InspectorControls::menu(easings, this, [this](int index) {
    if (inputs_ && inputs_->setEasing) inputs_->setEasing(kEasings[static_cast<std::size_t>(index)]);
  });
  easing_->setFixedWidth(96);
  remove_ = new QPushButton(chromeSymbol(QStringLiteral("trash")), {}, this);
  remove_->setFlat(true);
  connect(remove_, &QPushButton::clicked, this, [this] {
    if (inputs_ && inputs_->remove) inputs_->remove();
  });
  line->addWidget(seek_);
  line->addStretch(1);
  line->addWidget(rateText_);
  line->addWidget(easing_);
  line->addWidget(remove_);
  column->addLayout(line);
  // Moving the slider changes the draft and the shown text, nothing else; the rate is handed on in
  // rateEditingChanged() at the release.
  slider_ = new InspectorSlider({}, {0.25, 4}, InspectorSlider::Unit::multiplier, [this](double value) {
    rateDraft_ = value;
    show();
  }, this);
  slider_->setTitleLineVisible(false);
  slider_->setOnEditing([this](bool editing) { rateEditingChanged(editing); });
  column->addWidget(slider_);
  dim_ = new QGraphicsOpacityEffect(this);
  setGraphicsEffect(dim_);
}

std::string InspectorSpeedPointRow::pointKey(const CodableCMTime& time) {
  // Built from the stored fraction, so equal instants stay apart: 1/2 gives "1.2" and 300/600
  // gives "300.600". show() uses it as the stem of the widgets' object names.
  return std::to_string(time.value) + "." + std::to_string(time.timescale);
}

double InspectorSpeedPointRow::shownRate() const {
  if (!inputs_) return rateDraft_;
  return InspectorSpeedPointRatePresentation::resolve(inputs_->keyframe.value, rateDraft_, isEditingRate_);
}

std::string InspectorSpeedPointRow::seekAccessibilityHint() const {
  // Busy is tested first, so a point that is both busy and incompatible explains the wait.
  if (inputs_ && inputs_->isBusy) return loc("Checking source bounds…", "Speed point busy accessibility hint");
  if (inputs_ && inputs_->isCompatible) {
    return loc("Click to move the playhead to this point.", "Speed point accessibility hint");
  }
  return loc("Speed ramps can only be edited for the primary clip and its linked clips. Deselect unrelated clips.",
            "Speed point incompatible selection accessibility hint");
}

// Drops the drag without committing and returns to the bound rate. Needs inputs to be set; bind()
// stores the new ones before calling it.
void InspectorSpeedPointRow::endEdit() {
  rateSession_.cancel();
  isEditingRate_ = false;
  rateDraft_ = inputs_->keyframe.value;
}

void InspectorSpeedPointRow::bind(Inputs inputs) {
  // The old inputs are kept aside because the reactions below depend on what changed between the
  // two bindings.
  const auto previous = std::move(inputs_);
  inputs_ = std::move(inputs);
  const auto& now = *inputs_;
  if (!previous) {
    // The first binding has nothing to compare with and just seeds the draft.
    rateDraft_ = now.keyframe.value;
  } else if (!(previous->editContext == now.editContext) || (now.isBusy && !previous->isBusy) ||
             (!now.isCompatible && previous->isCompatible)) {
    // Another point or selection, the start of a busy phase or the loss of compatibility ends the
    // drag, so a draft made for one point cannot be released onto another.
    endEdit();
  } else if (!isEditingRate_ && (previous->keyframe.value != now.keyframe.value || previous->isBusy != now.isBusy ||
                                 previous->isCompatible != now.isCompatible)) {
    // With no drag running, the draft follows the bound rate. During a drag, a changed rate alone
    // leaves the draft as the user has it.
    rateDraft_ = now.keyframe.value;
  }
  show();
}

void InspectorSpeedPointRow::rateEditingChanged(bool editing) {
  if (!inputs_) return;
  const auto& in = *inputs_;
  if (editing) {
    if (!in.isBusy && in.isCompatible) {
      rateDraft_ = in.keyframe.value;
      rateSession_.begin(in.editContext);
      isEditingRate_ = true;
    } else {
      // A drag that starts while the row is unusable is refused, and the slider's draft goes back
      // to the bound rate.
      endEdit();
    }
    show();
    return;
  }
  // Cleared before the commit, so from here on shownRate() gives the bound rate and no longer the
  // draft.
  isEditingRate_ = false;
  if (rateSession_.consumeRelease(in.editContext, in.isBusy, in.isCompatible)) {
    // Releasing at the starting rate sends nothing: a drag from 1.5 to 2 and back to 1.5 leaves no
    // edit behind.
    if (rateDraft_ != in.keyframe.value && in.setRate) in.setRate(rateDraft_);
  } else {
    rateDraft_ = in.keyframe.value;
  }
  show();
}

void InspectorSpeedPointRow::show() {
  if (!inputs_) return;
  const auto& in = *inputs_;
  const double seconds = in.keyframe.time.cmTime().seconds();
  const auto spoken = TimelineA11y::spokenTime(seconds);
  const auto key = "inspector.speed.point." + pointKey(in.keyframe.time);
  const bool usable = !in.isBusy && in.isCompatible;

  seek_->setText(QString::fromStdString(L10n::trf("%.3f s", std::nullopt, {seconds}, "Speed point relative time")));
  seek_->setAccessibleName(QString::fromStdString(
      L10n::trf("Speed point at %@", std::nullopt, {spoken}, "Speed point accessibility label")));
  seek_->setAccessibleDescription(QString::fromStdString(seekAccessibilityHint()));
  seek_->setObjectName(QString::fromStdString(key));
  seek_->setEnabled(usable);
  InspectorControls::setText(*rateText_, formatString("%.2f×", {FormatArg(shownRate())}, NumberSymbols()));
  const auto easingIt = std::find(kEasings.begin(), kEasings.end(), in.keyframe.easing);
  InspectorControls::setMenuIndex(*easing_, static_cast<int>(easingIt - kEasings.begin()));
  easing_->setEnabled(usable);
  easing_->setAccessibleName(QString::fromStdString(L10n::trf(
      "Easing for speed point at %@", std::nullopt, {spoken}, "Speed point easing accessibility label")));
  easing_->setObjectName(QString::fromStdString(key + ".easing"));
  // A removal has to leave two points: with 3 the button is on, with 2 it is off and its
  // description says why. The count is that of the whole track, not of the listed rows.
  remove_->setEnabled(usable && in.fullTrackCount >= 3);
  remove_->setAccessibleName(QString::fromStdString(L10n::trf(
      "Remove speed point at %@", std::nullopt, {spoken}, "Speed point remove accessibility label")));
  remove_->setAccessibleDescription(QString::fromStdString(
      in.fullTrackCount > 2 ? std::string() : loc("A speed ramp needs at least two points", "Speed ramp point minimum")));
  remove_->setObjectName(QString::fromStdString(key + ".remove"));
  // The slider's callback runs show() during a drag, so the handle is left alone while it is held
  // down; otherwise the value would be written back under the pointer.
  if (!slider_->slider().isSliderDown()) slider_->setValue(shownRate());
  slider_->setEnabled(usable);
  slider_->slider().setAccessibleName(QString::fromStdString(L10n::trf(
      "Rate for speed point at %@", std::nullopt, {spoken}, "Speed point rate accessibility label")));
  slider_->slider().setAccessibleDescription(QString::fromStdString(
      loc("The new rate is applied when you finish adjusting the slider.", "Speed point rate accessibility hint")));
  slider_->slider().setObjectName(QString::fromStdString(key + ".rate"));
  dim_->setOpacity(usable ? 1.0 : 0.55);
}

}  // namespace tamrin
