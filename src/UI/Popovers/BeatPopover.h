#pragma once

#include <optional>
#include <string>

#include "UI/Popovers/PopoverContent.h"

class QComboBox;
class QPushButton;
class QToolButton;

namespace tamrin {

// The beat grid's tempo (a stepper from 30 to 300 BPM, 120 without a grid), the cut interval,
// tap tempo, automatic detection, cutting on the beats and clearing the grid. No action closes
// it, so tapping, stepping and cutting can follow each other.
class BeatPopover : public PopoverContent {
  Q_OBJECT

 public:
  explicit BeatPopover(ViziState& state, QWidget* parent = nullptr);
  void refresh() override;

  static constexpr double minimumTempo = 30;
  static constexpr double maximumTempo = 300;
  // "120 BPM (tap to set)" without a grid, else the tempo without decimals.
  static std::string tempoLabel(std::optional<double> bpm);

  QLabel& tempo() const { return *tempo_; }
  QToolButton& lower() const { return *lower_; }
  QToolButton& raise() const { return *raise_; }
  QComboBox& interval() const { return *interval_; }
  QPushButton& detect() const { return *detect_; }
  // Null while the project has no grid.
  QPushButton* clearButton() const;

 private:
  void step(double by);

  QLabel* tempo_ = nullptr;
  QToolButton* lower_ = nullptr;
  QToolButton* raise_ = nullptr;
  QComboBox* interval_ = nullptr;
  QPushButton* detect_ = nullptr;
  QPushButton* clear_ = nullptr;
};

}  // namespace tamrin
