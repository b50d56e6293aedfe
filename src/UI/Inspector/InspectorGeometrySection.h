#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Document/ClipTransform.h"
#include "Engine/Document/KeyframeTrack.h"
#include "Platform/System/UUID.h"
#include "UI/Inspector/InspectorSectionControls.h"
#include "UI/Inspector/InspectorSlider.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace tamrin {

class InspectorWindowedRows;

// The Frame tab's geometry: fit and motion pickers, zoom, pan and rotation at the playhead, the
// crop block and the motion keyframe list of the primary clip. Every edit goes through the editor
// state; the host's fit-mode binding is shared with the clip card's framing row.
class InspectorGeometrySection : public InspectorObservingSection {
 public:
  struct FitModeBinding {
    std::function<ClipTransform::FitMode()> get;
    std::function<void(ClipTransform::FitMode)> set;
  };
  InspectorGeometrySection(ViziState& state, PlaybackController& playback, FitModeBinding fitMode,
                           QWidget* parent = nullptr);

  // The same edge test of every shape entry.
  static bool shapeEntryIsDisabled(bool shapeBlocked, bool refusedByASource) { return shapeBlocked || refusedByASource; }
  bool cropNeedsRetry() const;
  std::string cropHint(bool blocked) const;
  bool isLocked() const;

  // Controls, for hosts and tests.
  QComboBox& fitPicker() const { return *fitPicker_; }
  QComboBox& motionPicker() const { return *motionPicker_; }
  InspectorSlider& geometrySlider(ClipTransform::ReframeField field) const {
    return *geometry_[static_cast<std::size_t>(field)];
  }
  InspectorSlider& cropSlider(ClipTransform::CropEdge edge) const { return *crop_[static_cast<std::size_t>(edge)]; }
  QComboBox& shapePicker() const { return *shapePicker_; }
  QPushButton& handleButton() const { return *handleButton_; }
  QPushButton& measureAgainButton() const { return *measureAgain_; }
  QLabel& cropHintLabel() const { return *cropHint_; }
  QLabel& framingExplanation() const { return *explanation_; }
  QPushButton& convertButton() const { return *convert_; }
  QPushButton& clearKeyframesButton() const { return *clearKeyframes_; }
  InspectorWindowedRows& keyframeRows() const { return *keyframeRows_; }

 protected:
  void refresh() override;

 private:
  std::vector<platform::UUID> cropTargets() const;
  void sendCrop(const ClipTransform::CropRequest& request, bool ownUndoStep);
  void bindKeyframeRow(QWidget& row, std::size_t index);

  FitModeBinding fitMode_;
  QComboBox* fitPicker_;
  QComboBox* motionPicker_;
  QWidget* geometryGroup_;
  std::array<InspectorSlider*, 4> geometry_{};
  QLabel* explanation_;
  QPushButton* handleButton_;
  QComboBox* shapePicker_;
  QWidget* cropSliders_;
  std::array<InspectorSlider*, 4> crop_{};
  QPushButton* measureAgain_;
  QLabel* cropHint_;
  InspectorWindowedRows* keyframeRows_;
  QPushButton* clearKeyframes_;
  QLabel* keyedExplanation_;
  QPushButton* convert_;
  QLabel* unkeyedExplanation_;
  // The track indices of the keyframes the rows show (those within the clip).
  std::vector<std::size_t> visibleKeyIndices_;
  std::optional<KeyframeTrack<ClipTransform>> shownKeys_;
};

}  // namespace tamrin
