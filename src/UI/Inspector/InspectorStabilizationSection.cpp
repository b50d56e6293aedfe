/*
 * Lays out the stabilization controls once, then keeps them in step with the editor state. A
 * control's handler passes the request to the state and calls refreshNow, so the widgets show what
 * the state holds afterwards. The section stores no copy of the clip or its correction: refresh
 * reads them anew and decides from them what is visible, enabled and checked.
 */
#include "UI/Inspector/InspectorStabilizationSection.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "Platform/Json/SaturatingCast.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Inspector/InspectorStabilizationModel.h"

namespace tamrin {

namespace {
using InspectorControls::loc;
}  // namespace

// Widgets are parented to the section or to one of its containers, so Qt deletes them with it. The
// containers for progress, mode and stored correction let refresh hide or disable each group in
// one call.
InspectorStabilizationSection::InspectorStabilizationSection(ViziState& state, PlaybackController& playback,
                                                             QWidget* parent)
    : InspectorObservingSection(state, playback, parent) {
  setObjectName(QStringLiteral("inspector.stabilization"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(InspectorControls::heading(loc("Stabilize", "Stabilization heading"), this));

  analyze_ = InspectorControls::button(loc("Stabilize Clip", "Stabilization action"), this, [this] {
    // The factory is called at the click, so a makeAnalyzer replaced after construction still
    // takes effect.
    state_.analyzeStabilization(makeAnalyzer());
    refreshNow();
  });
  column->addWidget(analyze_);
  progress_ = new QWidget(this);
  auto* progressColumn = new QVBoxLayout(progress_);
  progressColumn->setContentsMargins(0, 0, 0, 0);
  progressColumn->setSpacing(4);
  progressBar_ = new QProgressBar(progress_);
  // A thousand steps match the scaling in refresh; the two have to change together.
  progressBar_->setRange(0, 1000);
  progressBar_->setTextVisible(false);
  progressColumn->addWidget(progressBar_);
  auto* progressLine = new QHBoxLayout;
  progressText_ = InspectorControls::caption({}, progress_);
  cancel_ = InspectorControls::button(loc("Cancel", "Cancel stabilization"), progress_, [this] {
    state_.cancelStabilization();
    refreshNow();
  });
  progressLine->addWidget(progressText_);
  progressLine->addStretch(1);
  progressLine->addWidget(cancel_);
  progressColumn->addLayout(progressLine);
  column->addWidget(progress_);

  modeRow_ = new QWidget(this);
  auto* modes = new QHBoxLayout(modeRow_);
  modes->setContentsMargins(0, 0, 0, 0);
  modes->setSpacing(6);
  smooth_ = new ChromeChoiceButton(QString::fromStdString(loc("Smooth Motion", "Stabilization mode")), true, [this] {
    // Hands over the factory itself, before the mode is set, so that an analysis started by the
    // mode change can create its analyser from it.
    state_.stabilization.makeAnalyzer = makeAnalyzer;
    state_.setStabilizationTripod(false);
    refreshNow();
  }, modeRow_);
  tripod_ = new ChromeChoiceButton(QString::fromStdString(loc("Tripod", "Stabilization mode")), false, [this] {
    state_.stabilization.makeAnalyzer = makeAnalyzer;
    state_.setStabilizationTripod(true);
    refreshNow();
  }, modeRow_);
  modes->addWidget(smooth_);
  modes->addWidget(tripod_);
  modes->addStretch(1);
  column->addWidget(modeRow_);

  stored_ = new QWidget(this);
  auto* storedColumn = new QVBoxLayout(stored_);
  storedColumn->setContentsMargins(0, 0, 0, 0);
  storedColumn->setSpacing(6);
  enabled_ = new QCheckBox(QString::fromStdString(loc("Enabled", "Stabilization toggle")), stored_);
  // Qt emits toggled for changes made in code as well as for clicks, so setting this box without
  // blocking its signals would write to the state.
  connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
    state_.setStabilizationEnabled(on);
    refreshNow();
  });
  storedColumn->addWidget(enabled_);
  strength_ = new InspectorSlider(
      QString::fromStdString(loc("Strength", "Stabilization slider")), {0, 1}, InspectorSlider::Unit::percent,
      [this](double value) {
        state_.setStabilizationStrength(value);
        refreshNow();
      },
      stored_);
  storedColumn->addWidget(strength_);
  cropLine_ = InspectorControls::caption({}, stored_);
  storedColumn->addWidget(cropLine_);
  coverage_ = InspectorControls::caption(
      loc("Clip extends beyond the analyzed range — re-analyze.", "Stabilization coverage warning"), stored_);
  coverage_->setStyleSheet(QStringLiteral("color: rgba(255, 165, 0, 204);"));
  storedColumn->addWidget(coverage_);
  remove_ = InspectorControls::button(loc("Remove Stabilization", "Stabilization action"), stored_, [this] {
    state_.removeStabilization();
    refreshNow();
  });
  storedColumn->addWidget(remove_);
  column->addWidget(stored_);
  explanation_ = InspectorControls::caption(
      loc("Translational stabilization (Apple Vision): one offline pass, applied as a single affine. Strength is live; "
         "Tripod re-analyzes.",
         "Stabilization explanation"),
      this);
  column->addWidget(explanation_);
  // Has to come last, since refresh dereferences the widgets created above. A virtual call inside
  // a constructor runs this class's own version.
  refresh();
}

// Derives the whole display from the state in one pass. It must cope with no selected clip, which
// is treated like a clip without a stored correction.
void InspectorStabilizationSection::refresh() {
  const auto clip = state_.selectedClip();
  const auto stored = clip ? clip->stabilization() : std::nullopt;
  const bool running = state_.isStabilizing();
  const bool onVideo = state_.selectedClipTrackKind() == VideoTrack::Kind::video;

  // The start button and the progress group are never shown together, as both follow the same flag
  // in opposite senses.
  analyze_->setVisible(!running);
  analyze_->setText(QString::fromStdString(stored ? loc("Re-analyze", "Stabilization action")
                                                  : loc("Stabilize Clip", "Stabilization action")));
  // The accessible name follows the label, which changes once a correction is stored.
  analyze_->setAccessibleName(analyze_->text());
  analyze_->setEnabled(state_.canStabilize());
  progress_->setVisible(running);
  const double progress = state_.stabilizationProgress();
  // Clamped before scaling, so the bar stays within its range; 0.427 becomes 427.
  progressBar_->setValue(platform::saturatingInt32(std::clamp(progress, 0.0, 1.0) * 1000));
  InspectorControls::setText(*progressText_, InspectorStabilizationModel::progressText(progress));

  // The mode saved with the clip's correction wins; the state's own setting shows only while there
  // is none.
  const bool tripod = stored ? stored->tripod : state_.stabilizationTripod();
  smooth_->setOn(!tripod);
  tripod_->setOn(tripod);
  // The mode cannot be switched during an analysis or for a clip outside a video track.
  modeRow_->setEnabled(!running && onVideo);

  stored_->setVisible(stored.has_value());
  explanation_->setVisible(!stored);
  InspectorControls::setChecked(*enabled_, stored ? stored->enabled : true);
  // The fallbacks here and for the check box are set only while their container is hidden.
  strength_->setValue(stored ? stored->strength : 0.8);
  const auto crop = stored ? InspectorStabilizationModel::cropSummary(*stored) : std::nullopt;
  cropLine_->setVisible(crop.has_value());
  // Without a crop the old text stays in the label, which is hidden by then.
  if (crop) InspectorControls::setText(*cropLine_, *crop);
  // Checked on each refresh because the clip's source range can change after the analysis.
  coverage_->setVisible(InspectorStabilizationModel::coverageExceeded(clip));
}

}  // namespace tamrin
