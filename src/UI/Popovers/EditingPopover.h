#pragma once

#include "UI/Popovers/PopoverContent.h"

class QCheckBox;

namespace tamrin {

// The three timeline editing modes as checkboxes bound to the editor state's flags (editor
// settings, not project data: toggling makes no undo step), and how dragging, the blade and
// ripple behave.
class EditingPopover : public PopoverContent {
  Q_OBJECT

 public:
  explicit EditingPopover(ViziState& state, QWidget* parent = nullptr);
  void refresh() override;

  QCheckBox& snapping() const { return *snapping_; }
  QCheckBox& blade() const { return *blade_; }
  QCheckBox& ripple() const { return *ripple_; }

 private:
  QCheckBox* snapping_ = nullptr;
  QCheckBox* blade_ = nullptr;
  QCheckBox* ripple_ = nullptr;
};

}  // namespace tamrin
