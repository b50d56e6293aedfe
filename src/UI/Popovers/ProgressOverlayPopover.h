#pragma once

#include <QColor>

#include "UI/Popovers/PopoverContent.h"

class QCheckBox;
class QPushButton;

namespace tamrin {

class SpokenSlider;

// The progress bar along the frame's bottom: on or off, its colour and its height. Every write
// goes through the editor state's progress-overlay members (undoable edits).
class ProgressOverlayPopover : public PopoverContent {
  Q_OBJECT

 public:
  explicit ProgressOverlayPopover(ViziState& state, QWidget* parent = nullptr);
  void refresh() override;

  // The slider's integer positions are ten-thousandths of the frame height.
  static constexpr int sliderScale = 10000;
  static constexpr double unsetHeight = 0.008;

  // The colour well's choice, stored without its opacity.
  void chooseColor(const QColor& color);

  QCheckBox& toggle() const { return *toggle_; }
  QPushButton& colorWell() const { return *well_; }
  SpokenSlider& height() const { return *height_; }
  QColor shownColor() const;
  bool showsStyle() const;

 private:
  double currentHeight() const;

  QCheckBox* toggle_ = nullptr;
  QWidget* style_ = nullptr;
  QPushButton* well_ = nullptr;
  SpokenSlider* height_ = nullptr;
  QLabel* off_ = nullptr;
};

}  // namespace tamrin
