#pragma once

#include <QWidget>

#include <optional>

#include "Editor/ViziState.h"

class QPushButton;

namespace tamrin {

class InspectorSlider;

// One title's manual offset in percent, with Reset while it has one. The title's own setters
// clamp to -1…1 and drop a zero offset; a title gone from the project makes every write a no-op.
class TitleOffsetSection : public QWidget {
 public:
  TitleOffsetSection(ViziState& state, QWidget* parent = nullptr);

  void setTitleID(std::optional<platform::UUID> id);
  void refresh();
  InspectorSlider& offsetX() const { return *x_; }
  InspectorSlider& offsetY() const { return *y_; }
  QPushButton& resetButton() const { return *reset_; }

 private:
  using Setter = void (Title::*)(double);
  void write(Setter setter, double percent);

  ViziState& state_;
  std::optional<platform::UUID> titleID_;
  InspectorSlider* x_ = nullptr;
  InspectorSlider* y_ = nullptr;
  QPushButton* reset_ = nullptr;
};

}  // namespace tamrin
