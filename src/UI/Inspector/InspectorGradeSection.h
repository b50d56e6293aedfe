#pragma once

#include <QWidget>

#include <array>

#include "Editor/ViziState.h"

class QButtonGroup;

namespace tamrin {

class InspectorClipMaskControls;
class InspectorHSLSection;
class InspectorSlider;
class InspectorToneCurveSection;

// The colour grade of the selected video clips: four sliders, the tone curve and the colour
// mixer, then the local grade's shape and, while the primary clip has one, its mask and its own
// sliders, curve and mixer. Values come from the primary clip; every change is one command that
// reaches every selected video clip. The local block is built anew each time it appears.
class InspectorGradeSection : public QWidget {
 public:
  explicit InspectorGradeSection(ViziState& state, QWidget* parent = nullptr);
  ~InspectorGradeSection() override;

  void refresh();

  // One grade's rows: Exposure, Contrast, Saturation, Temperature, its curve and its mixer.
  struct GradeRows {
    std::array<InspectorSlider*, 4> sliders{};
    InspectorToneCurveSection* curve = nullptr;
    InspectorHSLSection* mixer = nullptr;
  };
  const GradeRows& clipGrade() const { return clip_; }
  QButtonGroup& shapePicker() const { return *shape_; }
  // The local block while it shows.
  QWidget* localBlock() const { return localBlock_; }
  InspectorClipMaskControls* maskControls() const { return mask_; }
  const GradeRows& localGrade() const { return local_; }

 private:
  GradeRows buildGrade(QWidget* owner, QLayout& into, bool local);
  void refreshGrade(const GradeRows& rows, const std::optional<GlobalAdjustments>& grade);
  void buildLocalBlock();

  ViziState& state_;
  GradeRows clip_;
  QButtonGroup* shape_ = nullptr;
  QWidget* localHost_ = nullptr;
  QWidget* localBlock_ = nullptr;
  InspectorClipMaskControls* mask_ = nullptr;
  GradeRows local_;
};

}  // namespace tamrin
