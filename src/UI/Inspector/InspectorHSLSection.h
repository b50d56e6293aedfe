#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <array>
#include <functional>

#include "Engine/Document/HSLAdjustments.h"

class QLabel;
class QToolButton;

namespace tamrin {

class InspectorSlider;

// A collapsible colour mixer for one grade: eight band swatches, the selected band's hue,
// saturation and luminance. It knows nothing of clips: its host passes the band map and the
// change function. The selected band and the disclosure are its own, kept across refreshes.
class InspectorHSLSection : public QWidget {
 public:
  using Field = double HSLBand::*;
  using Setter = std::function<void(Field, HSLAdjustments::Band, double)>;
  InspectorHSLSection(Setter set, QWidget* parent = nullptr);

  void refresh(const HSLAdjustments& hsl);
  bool isExpanded() const { return expanded_; }
  HSLAdjustments::Band selectedBand() const { return selected_; }

  QToolButton& disclosure() const { return *disclosure_; }
  QAbstractButton& swatch(HSLAdjustments::Band band) const { return *swatches_[static_cast<std::size_t>(band)]; }
  QLabel& editingLine() const { return *editing_; }
  // Hue, Saturation, Luminance.
  InspectorSlider& slider(std::size_t row) const { return *sliders_[row]; }

 private:
  void select(HSLAdjustments::Band band);

  Setter set_;
  HSLAdjustments hsl_;
  HSLAdjustments::Band selected_ = HSLAdjustments::Band::red;
  bool expanded_ = false;
  QToolButton* disclosure_ = nullptr;
  QWidget* content_ = nullptr;
  std::array<QAbstractButton*, 8> swatches_{};
  QLabel* editing_ = nullptr;
  std::array<InspectorSlider*, 3> sliders_{};
};

}  // namespace tamrin
