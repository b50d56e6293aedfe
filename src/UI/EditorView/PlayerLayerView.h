#pragma once

#include <QImage>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "Engine/Document/DeliveryTarget.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/Player.h"

namespace tamrin {

// The preview player's picture: the player's latest BGRA frame, the whole frame fitted into the
// view on black (letterboxed or pillarboxed, never cropped), black before the first frame. The
// frame is drawn straight from the player's buffer, no copy per paint; each frame the player
// presents schedules one repaint. This display has no extended range: the dynamic range is
// recorded, and an HDR project arrives tone-mapped for SDR. Frames that come faster than the
// screen refreshes (a phone's slow motion at 240 fps) are painted at the screen's pace, the
// latest each time. The player composes its frames no larger than the view shows them, in
// device pixels. GUI thread only.
class PlayerLayerView : public QWidget {
  Q_OBJECT

 public:
  enum class DynamicRange { standard, high };

  explicit PlayerLayerView(QWidget* parent = nullptr);
  ~PlayerLayerView() override;

  // Re-assigning the same player changes nothing.
  void setPlayer(platform::Player* player);
  platform::Player* player() const { return player_; }
  // Applies the range rule for the target at once (no new view, no new player).
  void setDeliveryTarget(DeliveryTarget target);
  void applyEDR(bool hdr);
  DynamicRange preferredDynamicRange() const { return range_; }

  // Where the frame lands for a frame size inside `bounds`: aspect fit, centred. Pure.
  static QRectF fittedRect(const QSizeF& frame, const QRectF& bounds);
  // Frames painted so far (each is one the player presented).
  std::int64_t paintedFrameCount() const { return painted_; }
  // Draws the latest frame into `painter` over `bounds`, black around it, within `dirty` (all of
  // `bounds` when null).
  void present(QPainter& painter, const QRectF& bounds, const QRectF& dirty = {});
  // Draws `buffer` (BGRA) fitted into `bounds` on black; black alone without one.
  static void presentFrame(QPainter& painter, const QRectF& bounds, const platform::PixelBuffer* buffer,
                           const QRectF& dirty = {});
  // A frame arrived: repaints the picture (the whole view when the frame's size changed), or
  // once the screen is ready for another picture.
  void updatePicture();
  // The least time between two pictures painted: a little under the screen's refresh interval,
  // so frames at the screen's own rate are never held back.
  std::chrono::nanoseconds shortestPictureInterval() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Tells the player the pixels the picture is shown in, so that it composes no more.
  void offerShownSize();
  struct Relay;
  platform::Player* player_ = nullptr;
  DynamicRange range_ = DynamicRange::standard;
  std::shared_ptr<Relay> relay_;
  std::int64_t painted_ = 0;
  const platform::PixelBuffer* lastPainted_ = nullptr;
  platform::CMTime lastPaintedTime_ = platform::kCMTimeInvalid;
  QSize lastFrameSize_;
  std::chrono::steady_clock::time_point lastPictureUpdate_{};
  bool pictureUpdateDeferred_ = false;
};

}  // namespace tamrin
