#pragma once

#include <QWidget>

#include <string>

class QLabel;
class QToolButton;

namespace tamrin {

class ViziState;

// The zoom capsule at the trailing end of the ruler row: zoom out, the percentage, zoom in and
// "Fit". Each button reads the zoom when pressed and asks the editor state for ÷1.5, ×1.5 or 1,
// anchored at the playhead or the middle; the state clamps, the buttons only disable themselves at
// the limits. GUI thread only.
class TimelineZoomControls : public QWidget {
 public:
  explicit TimelineZoomControls(ViziState& state, QWidget* parent = nullptr);

  // "150%" for 1.5, with the current locale.
  static std::string readout(double zoom);
  // Follows the editor's zoom.
  void setZoom(double zoom);

  QToolButton* zoomOutButton() const { return zoomOut_; }
  QToolButton* zoomInButton() const { return zoomIn_; }
  QToolButton* fitButton() const { return fit_; }
  QLabel* readoutLabel() const { return readout_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ViziState& state_;
  QToolButton* zoomOut_ = nullptr;
  QLabel* readout_ = nullptr;
  QToolButton* zoomIn_ = nullptr;
  QToolButton* fit_ = nullptr;
  double zoom_ = -1;
  int limits_ = -1;
};

}  // namespace tamrin
