#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "UI/Canvas/PostedRefresh.h"
#include "UI/Canvas/SafeZoneOverlay.h"
#include "UI/Canvas/ZoomPunchAnchorOverlay.h"

class QLabel;
class QPushButton;

namespace tamrin {

class PlaybackController;
class PlayerLayerView;
class ViziState;

// The preview column's picture: the player's picture at the project's aspect ratio with a
// hairline frame, the overlays that edit the selection on the picture stacked over it (safe-zone
// guide, title-pin region picker, punch anchor, title position, crop — topmost), and the import
// prompt of an empty project. A click outside an active overlay takes the focus from text
// fields. It keeps nothing of its own: every refresh re-reads the editor state. GUI thread only.
class PreviewCanvas : public QWidget {
  Q_OBJECT

 public:
  // Makers of the overlays built elsewhere; each is made when its condition starts to hold and
  // discarded when it ends, so its own drag state starts empty. An empty maker leaves its place
  // empty.
  struct Overlays {
    using Maker = std::function<QWidget*(QWidget* parent)>;
    Maker titlePin, titleOffset, crop;
  };

  PreviewCanvas(ViziState& state, PlaybackController& playback, Overlays overlays = {}, QWidget* parent = nullptr);

  // The project has a clip, a title, a sticker or a caption.
  static bool hasContent(const ViziState& state);

  PlayerLayerView& playerLayer() const { return *player_; }
  // The picture stack, sized to the render aspect ratio inside the canvas.
  QWidget& picture() const { return *picture_; }
  // Present overlays; null while absent.
  SafeZoneOverlay* safeZoneOverlay() const { return safeZone_; }
  ZoomPunchAnchorOverlay* punchAnchorOverlay() const { return punch_; }
  QWidget* titlePinOverlay() const { return titlePin_; }
  QWidget* titleOffsetOverlay() const { return titleOffset_; }
  QWidget* cropOverlay() const { return crop_; }
  // The empty-project prompt while it shows.
  QWidget* emptyPrompt() const { return prompt_->isVisible() ? prompt_ : nullptr; }
  // Whether the picture stack takes pointer events now.
  bool pictureTakesPointer() const;

  void refresh();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Hairline;
  void layoutPicture();
  void syncOverlay(QPointer<QWidget>& slot, bool wanted, const Overlays::Maker& maker);
  void stackOverlays();

  ViziState& state_;
  PlaybackController& playback_;
  Overlays makers_;
  QWidget* picture_ = nullptr;
  PlayerLayerView* player_ = nullptr;
  Hairline* hairline_ = nullptr;
  QPointer<SafeZoneOverlay> safeZone_;
  QPointer<QWidget> titlePin_;
  QPointer<ZoomPunchAnchorOverlay> punch_;
  QPointer<QWidget> titleOffset_;
  QPointer<QWidget> crop_;
  QWidget* prompt_ = nullptr;
  PostedRefresh posted_{*this, [this] { refresh(); }};
};

}  // namespace tamrin
