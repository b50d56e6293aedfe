#pragma once

#include <optional>
#include <string>

#include "Engine/Document/MusicBed.h"
#include "UI/Popovers/PopoverContent.h"

class QCheckBox;
class QPushButton;
class QSlider;

namespace tamrin {

class MusicStartPicker;

// The project's music bed: without one, an offer to add a song; with one, its name, the in-point
// picker, its volume, ducking under dialogue with the amount, and replacing or removing it. Every
// change is an undoable edit through the editor state.
class MusicPopover : public PopoverContent {
  Q_OBJECT

 public:
  explicit MusicPopover(ViziState& state, QWidget* parent = nullptr);
  void refresh() override;

  // The reference's display name when it has a non-empty one, else the file name of its path.
  static std::string bedName(const MusicBed& bed);
  // "−70%" for 0.7 (a minus sign, U+2212).
  static std::string duckAmountLabel(std::optional<double> amount);
  // Sliders carry their 0…1 values in thousandths.
  static constexpr int sliderSteps = 1000;

  QPushButton& addButton() const { return *add_; }
  QLabel& name() const { return *name_; }
  QSlider& volume() const { return *volume_; }
  QCheckBox& ducking() const { return *ducking_; }
  QSlider& duckAmount() const { return *duckAmount_; }
  QLabel& duckAmountText() const { return *duckLabel_; }
  QPushButton& removeButton() const { return *remove_; }
  // Null without a bed.
  MusicStartPicker* picker() const { return picker_; }
  bool showsBed() const;
  bool showsDuckRow() const;

 private:
  QWidget* empty_ = nullptr;
  QWidget* bed_ = nullptr;
  QPushButton* add_ = nullptr;
  QLabel* name_ = nullptr;
  MusicStartPicker* picker_ = nullptr;
  QSlider* volume_ = nullptr;
  QCheckBox* ducking_ = nullptr;
  QWidget* duckRow_ = nullptr;
  QSlider* duckAmount_ = nullptr;
  QLabel* duckLabel_ = nullptr;
  QLabel* duckExplanation_ = nullptr;
  QPushButton* remove_ = nullptr;
};

}  // namespace tamrin
