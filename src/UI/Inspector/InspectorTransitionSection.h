#pragma once

#include <QWidget>

#include <array>

#include "Editor/ViziState.h"

class QAbstractButton;
class QButtonGroup;
class QPushButton;

namespace tamrin {

class InspectorClipMaskControls;
class InspectorSlider;

// The transition on the cut after the selected clip: the grid of every kind, its duration and,
// where the kind uses them, softness, luma direction, mask geometry and punch target; then the
// first video lane's Apply to all and Clear all. Changes go through the transition controller.
class InspectorTransitionSection : public QWidget {
 public:
  explicit InspectorTransitionSection(ViziState& state, QWidget* parent = nullptr);

  void refresh();

  QAbstractButton& cell(TransitionKind kind) const { return *cells_[static_cast<std::size_t>(kind)]; }
  bool isCellActive(TransitionKind kind) const;
  InspectorSlider& duration() const { return *duration_; }
  InspectorSlider& softness() const { return *softness_; }
  QWidget& directionRow() const { return *direction_; }
  QButtonGroup& directionPicker() const { return *directionPicker_; }
  QWidget& maskRows() const { return *mask_; }
  QButtonGroup& maskShapePicker() const { return *maskShape_; }
  InspectorClipMaskControls& maskControls() const { return *maskControls_; }
  QWidget& punchRows() const { return *punch_; }
  QPushButton& punchPickButton() const { return *pick_; }
  QPushButton& punchResetButton() const { return *reset_; }
  QPushButton& applyToAllButton() const { return *applyAll_; }
  QPushButton& clearAllButton() const { return *clearAll_; }

 private:
  ClipMask shownMask() const;

  ViziState& state_;
  std::array<QAbstractButton*, transitionKindCount> cells_{};
  InspectorSlider* duration_ = nullptr;
  InspectorSlider* softness_ = nullptr;
  QWidget* direction_ = nullptr;
  QButtonGroup* directionPicker_ = nullptr;
  QWidget* mask_ = nullptr;
  QButtonGroup* maskShape_ = nullptr;
  InspectorClipMaskControls* maskControls_ = nullptr;
  QPushButton* adopt_ = nullptr;
  QWidget* punch_ = nullptr;
  QPushButton* pick_ = nullptr;
  QPushButton* reset_ = nullptr;
  QPushButton* applyAll_ = nullptr;
  QPushButton* clearAll_ = nullptr;
};

}  // namespace tamrin
