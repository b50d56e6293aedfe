#pragma once

#include <array>
#include <optional>
#include <set>
#include <vector>

#include "Engine/Document/Keyframe.h"
#include "Engine/Document/VideoClip.h"
#include "UI/Inspector/InspectorSectionControls.h"
#include "UI/Inspector/InspectorSlider.h"
#include "UI/Inspector/InspectorSpeedModel.h"
#include "UI/Inspector/InspectorSpeedPointAction.h"
#include "UI/Inspector/SpeedSliderEditSession.h"

class QLabel;
class QPushButton;

namespace tamrin {

class InspectorWindowedRows;

// The clip's speed: constant rate or speed ramp, presets, the draft of the point at the playhead,
// the list of ramp points, the running validation and what the clip uses of its source. Speed
// changes are validated by the editor state before they are written; the sliders commit only on
// release, through their edit sessions.
class InspectorSpeedSection : public InspectorObservingSection {
 public:
  InspectorSpeedSection(ViziState& state, PlaybackController& playback, QWidget* parent = nullptr);

  // Derived from the editor state each time they are read.
  bool selectedHasSpeedRamp() const;
  double selectedEffectiveSpeed() const;
  double suggestedRampPointRate() const;
  InspectorSpeedPointAction speedPointAction() const;
  std::optional<SpeedSliderEditContext> constantSpeedSliderContext() const;
  std::optional<SpeedSliderEditContext> rampPointSliderContext() const;

  void constantSpeedSliderEditingChanged(bool editing);
  void rampPointSliderEditingChanged(bool editing);
  void cancelInspectorSpeedSliderEditsAndResync();

  // The view state of the two sliders.
  double speedDraft = 1.0;
  bool isEditingSpeedSlider = false;
  SpeedSliderEditSession speedSliderSession;
  double rampPointDraft = 1.0;
  bool isEditingRampPointSlider = false;
  SpeedSliderEditSession rampPointSliderSession;

  QPushButton& constantModeButton() const { return *constantMode_; }
  QPushButton& rampModeButton() const { return *rampMode_; }
  QPushButton& presetButton(std::size_t index) const { return *constantPresets_[index]; }
  QPushButton& rampPresetButton(std::size_t index) const { return *rampPresets_[index]; }
  InspectorSlider& constantSlider() const { return *constantSlider_; }
  InspectorSlider& pointRateSlider() const { return *pointSlider_; }
  QPushButton& addUpdateButton() const { return *addUpdate_; }
  QLabel& pointHint() const { return *pointHint_; }
  QLabel& pointDraftText() const { return *pointDraftText_; }
  QLabel& unavailableText() const { return *unavailable_; }
  QLabel& progressText() const { return *progressText_; }
  QPushButton& cancelButton() const { return *cancel_; }
  QLabel& summary() const { return *summary_; }
  InspectorWindowedRows& pointRows() const { return *pointRows_; }

 protected:
  void refresh() override;

 private:
  struct Observed {
    std::optional<VideoClip> clip;
    std::optional<platform::UUID> clipID;
    PanelSelectionSnapshot selection;
    double effectiveSpeed = 1;
    std::vector<Keyframe<double>> speedKeys;
    InspectorSpeedPointAction action;
    bool canEdit = false;
    bool busy = false;
  };
  Observed observe() const;
  void react(const Observed& before, const Observed& now);
  void bindPointRow(QWidget& row, std::size_t index);
  bool busy() const;
  bool canEdit() const;

  std::optional<Observed> observed_;
  std::vector<Keyframe<double>> listedPoints_;
  // The speed readouts of the last two clips shown (mapping a long ramp is costly).
  const InspectorSpeedModel::Readout& readoutOf(const std::optional<VideoClip>& clip) const;
  mutable std::vector<std::pair<std::optional<VideoClip>, InspectorSpeedModel::Readout>> readouts_;
  QPushButton* constantMode_;
  QPushButton* rampMode_;
  QLabel* unavailable_;
  QWidget* constantControls_;
  std::array<QPushButton*, 5> constantPresets_{};
  InspectorSlider* constantSlider_;
  QWidget* rampControls_;
  QLabel* pointDraftText_;
  std::array<QPushButton*, 5> rampPresets_{};
  InspectorSlider* pointSlider_;
  QPushButton* addUpdate_;
  QLabel* pointHint_;
  QWidget* pointList_;
  InspectorWindowedRows* pointRows_;
  QWidget* progress_;
  QLabel* progressText_;
  QPushButton* cancel_;
  QLabel* summary_;
};

}  // namespace tamrin
