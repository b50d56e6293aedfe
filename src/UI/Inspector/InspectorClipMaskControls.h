#pragma once

#include <QWidget>

#include <array>
#include <functional>

#include "Engine/Document/ClipMask.h"

class QCheckBox;

namespace tamrin {

class InspectorSlider;

// The rows that edit one mask through its host's binding: position, size (radial only), angle,
// softness and Invert. Each change writes the whole mask once; the host decides where it goes.
class InspectorClipMaskControls : public QWidget {
 public:
  struct Binding {
    std::function<ClipMask()> get;
    std::function<void(const ClipMask&)> set;
  };
  explicit InspectorClipMaskControls(Binding mask, QWidget* parent = nullptr);

  void refresh();
  // Pos X, Pos Y, Size X, Size Y, Angle, Softness.
  InspectorSlider& row(std::size_t index) const { return *rows_[index]; }
  QCheckBox& invert() const { return *invert_; }
  // The rows on screen, in order (Invert last).
  QStringList shownRows() const;

 private:
  void write(const std::function<void(ClipMask&)>& edit);

  Binding mask_;
  std::array<InspectorSlider*, 6> rows_{};
  QCheckBox* invert_ = nullptr;
};

}  // namespace tamrin
