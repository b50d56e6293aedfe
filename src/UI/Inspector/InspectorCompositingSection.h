#pragma once

#include "UI/Inspector/InspectorSectionControls.h"
#include "UI/Inspector/InspectorSpokenSlider.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace tamrin {

// Opacity, the opacity envelope and the blend mode of the primary clip; the slider and the menu
// reach every selected video clip, the envelope buttons the primary clip only.
class InspectorCompositingSection : public InspectorObservingSection {
 public:
  InspectorCompositingSection(ViziState& state, PlaybackController& playback, QWidget* parent = nullptr);

  InspectorSpokenSlider& opacitySlider() const { return *opacity_; }
  QLabel& opacityText() const { return *opacityText_; }
  QPushButton& clearButton() const { return *clear_; }
  QLabel& envelopeLine() const { return *envelope_; }
  QComboBox& blendMenu() const { return *blend_; }

 protected:
  void refresh() override;

 private:
  InspectorSpokenSlider* opacity_;
  QLabel* opacityText_;
  QPushButton* clear_;
  QLabel* envelope_;
  QComboBox* blend_;
};

}  // namespace tamrin
