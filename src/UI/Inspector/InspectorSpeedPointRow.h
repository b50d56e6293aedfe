#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "Engine/Document/Keyframe.h"
#include "Engine/Document/KeyframeEasing.h"
#include "UI/Inspector/SpeedSliderEditSession.h"

class QComboBox;
class QLabel;
class QPushButton;
class QGraphicsOpacityEffect;

namespace tamrin {

class InspectorSlider;

// One point of a speed ramp: seek to it, its rate (committed once, on release, through its edit
// session), its easing and its removal. Rows are reused: binding a row to another point is a
// change of its edit context and ends a drag in progress.
class InspectorSpeedPointRow : public QWidget {
 public:
  struct Inputs {
    Keyframe<double> keyframe;
    std::size_t fullTrackCount = 0;
    SpeedSliderEditContext editContext;
    bool isBusy = false;
    bool isCompatible = false;
    std::function<void()> seek;
    std::function<void(double)> setRate;
    std::function<void(KeyframeEasing)> setEasing;
    std::function<void()> remove;
  };

  explicit InspectorSpeedPointRow(QWidget* parent = nullptr);

  // Shows the point and applies the reactions to what changed since the last binding.
  void bind(Inputs inputs);
  void rateEditingChanged(bool editing);

  // "1200.600": the point time as stored.
  static std::string pointKey(const CodableCMTime& time);
  std::string seekAccessibilityHint() const;
  double shownRate() const;

  QPushButton& seekButton() const { return *seek_; }
  QLabel& rateText() const { return *rateText_; }
  QComboBox& easingPicker() const { return *easing_; }
  QPushButton& removeButton() const { return *remove_; }
  InspectorSlider& rateSlider() const { return *slider_; }
  bool isEditingRate() const { return isEditingRate_; }
  double rateDraft() const { return rateDraft_; }

 private:
  void show();
  void endEdit();

  std::optional<Inputs> inputs_;
  double rateDraft_ = 1;
  bool isEditingRate_ = false;
  SpeedSliderEditSession rateSession_;

  QPushButton* seek_;
  QLabel* rateText_;
  QComboBox* easing_;
  QPushButton* remove_;
  InspectorSlider* slider_;
  QGraphicsOpacityEffect* dim_;
};

}  // namespace tamrin
