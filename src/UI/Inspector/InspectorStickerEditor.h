#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <optional>

#include "Editor/ViziState.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace tamrin {

class InspectorOverlayHeader;
class InspectorSlider;

// The editor of one sticker: position, size, rotation, opacity and animation, each written
// straight into the project; a sticker gone from the project makes every write a no-op.
class InspectorStickerEditor : public QWidget {
 public:
  InspectorStickerEditor(ViziState& state, std::function<void()> afterAction, QWidget* parent = nullptr);

  void setStickerID(std::optional<platform::UUID> id);
  const std::optional<platform::UUID>& stickerID() const { return stickerID_; }
  void refresh();

  InspectorOverlayHeader& header() const { return *header_; }
  QLabel& fileName() const { return *fileName_; }
  // Pos X, Pos Y, Size, Rotate, Opacity.
  InspectorSlider& slider(std::size_t row) const { return *sliders_[row]; }
  QComboBox& animationPicker() const { return *animation_; }
  QPushButton& removeButton() const { return *remove_; }

 private:
  void edit(const std::function<void(Sticker&)>& change);

  ViziState& state_;
  std::function<void()> afterAction_;
  std::optional<platform::UUID> stickerID_;
  InspectorOverlayHeader* header_ = nullptr;
  QLabel* fileName_ = nullptr;
  std::array<InspectorSlider*, 5> sliders_{};
  QComboBox* animation_ = nullptr;
  QPushButton* remove_ = nullptr;
};

}  // namespace tamrin
