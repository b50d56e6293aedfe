#pragma once

#include <QWidget>

#include <functional>

#include "Editor/ViziState.h"

class QButtonGroup;
class QComboBox;

namespace tamrin {

// The clip card's quick framing: a segmented fit-mode row and a backdrop menu. The fit mode comes
// through the host's binding (the one the geometry section shares); the backdrop is the primary
// clip's frame fill, written to every selected video clip at once. Dimmed to 0.45 and explained
// while video properties cannot be edited. GUI thread only.
class InspectorFramingSection : public QWidget {
 public:
  struct FitModeBinding {
    std::function<ClipTransform::FitMode()> get;
    std::function<void(ClipTransform::FitMode)> set;
  };
  InspectorFramingSection(ViziState& state, FitModeBinding fitMode, QWidget* parent = nullptr);

  void refresh(bool isEnabled);
  QButtonGroup& fitPicker() const { return *fit_; }
  QComboBox& backdropPicker() const { return *backdrop_; }

 private:
  ViziState& state_;
  FitModeBinding fitMode_;
  QButtonGroup* fit_ = nullptr;
  QComboBox* backdrop_ = nullptr;
  bool enabled_ = true;
};

}  // namespace tamrin
