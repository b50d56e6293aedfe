#pragma once

#include <QLabel>
#include <QWidget>

#include <string>

#include "UI/EditorView/EditorChromeButton.h"
#include "UI/EditorView/EditorView.h"

namespace tamrin {

// The row under the preview: frame steps and play/pause, the playhead against the preview's
// length, the timeline zoom buttons, the safe-zone guides toggle, Split and Ripple Delete. It
// keeps nothing of its own: `refresh` re-reads the state and the player.
class EditorView::TransportBar : public QWidget {
  Q_OBJECT

 public:
  TransportBar(EditorView& view, QWidget* parent = nullptr);

  // "mm:ss.ff" of `time` at the editor's frame rate.
  static std::string timecode(const platform::CMTime& time, double fps);

  void refresh();
  void stepFrame(int direction);
  // Multiplies the timeline zoom by `factor`; 0 zooms to fit.
  void zoom(double factor);

  EditorChromeButton& playButton() const { return *play_; }
  EditorChromeButton& safeZonesButton() const { return *safeZones_; }
  EditorChromeButton& splitButton() const { return *split_; }
  EditorChromeButton& rippleDeleteButton() const { return *rippleDelete_; }
  const QLabel& timecodeLabel() const { return *timecode_; }

 private:
  EditorView& view_;
  EditorChromeButton* stepBack_ = nullptr;
  EditorChromeButton* play_ = nullptr;
  EditorChromeButton* stepForward_ = nullptr;
  QLabel* timecode_ = nullptr;
  EditorChromeButton* zoomOut_ = nullptr;
  EditorChromeButton* zoomFit_ = nullptr;
  EditorChromeButton* zoomIn_ = nullptr;
  EditorChromeButton* safeZones_ = nullptr;
  EditorChromeButton* split_ = nullptr;
  EditorChromeButton* rippleDelete_ = nullptr;
};

}  // namespace tamrin
