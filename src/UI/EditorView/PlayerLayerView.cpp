#include "UI/EditorView/PlayerLayerView.h"

#include <QPaintEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <cmath>

#include "Platform/Concurrency/MainActor.h"
#include "UI/DesignSystem/RasterPainting.h"

namespace tamrin {

// Carries "a frame arrived" from the presenting thread to the GUI thread. At most one repaint is
// queued at a time; the view may be gone by the time it runs.
struct PlayerLayerView::Relay {
  PlayerLayerView* view = nullptr;  // GUI thread only; cleared when the view goes
  std::atomic<bool> queued{false};
};

PlayerLayerView::PlayerLayerView(QWidget* parent) : QWidget(parent), relay_(std::make_shared<Relay>()) {
  relay_->view = this;
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
}

PlayerLayerView::~PlayerLayerView() {
  if (player_) player_->videoOutput()->setFrameChanged(nullptr);
  relay_->view = nullptr;
}

void PlayerLayerView::setPlayer(platform::Player* player) {
  if (player == player_) return;
  if (player_) player_->videoOutput()->setFrameChanged(nullptr);
  player_ = player;
  if (player_) {
    std::weak_ptr<Relay> weak = relay_;
    platform::MainActor* main = &platform::MainActor::shared();
    player_->videoOutput()->setFrameChanged([weak, main] {
      const auto relay = weak.lock();
      if (!relay || relay->queued.exchange(true)) return;
      main->post([weak] {
        const auto alive = weak.lock();
        if (!alive) return;
        alive->queued = false;
        if (alive->view) alive->view->updatePicture();
      });
    });
  }
  offerShownSize();
  update();
}

void PlayerLayerView::offerShownSize() {
  if (!player_) return;
  const double ratio = devicePixelRatioF();
  player_->setLargestPictureSize(platform::CGSize{std::ceil(width() * ratio), std::ceil(height() * ratio)});
}

void PlayerLayerView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  offerShownSize();
}

void PlayerLayerView::setDeliveryTarget(DeliveryTarget target) { applyEDR(isHDR(target)); }

void PlayerLayerView::applyEDR(bool hdr) { range_ = hdr ? DynamicRange::high : DynamicRange::standard; }

QRectF PlayerLayerView::fittedRect(const QSizeF& frame, const QRectF& bounds) {
  if (!(frame.width() > 0) || !(frame.height() > 0) || bounds.isEmpty()) return {};
  const double scale = std::min(bounds.width() / frame.width(), bounds.height() / frame.height());
  const QSizeF size(frame.width() * scale, frame.height() * scale);
  return {bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(),
          size.height()};
}

std::chrono::nanoseconds PlayerLayerView::shortestPictureInterval() const {
  const double refresh = screen() ? screen()->refreshRate() : 0;
  // Three quarters of the interval: a frame at the screen's rate that comes a little early still
  // paints at once.
  return std::chrono::nanoseconds(static_cast<std::int64_t>(0.75e9 / (refresh >= 1 ? refresh : 60)));
}

void PlayerLayerView::updatePicture() {
  // Faster than the screen refreshes, each frame painted would only take the GUI thread's time
  // from the frames after it: the latest is painted when the screen can show another.
  const auto now = std::chrono::steady_clock::now();
  const auto next = lastPictureUpdate_ + shortestPictureInterval();
  if (now < next) {
    if (!pictureUpdateDeferred_) {
      pictureUpdateDeferred_ = true;
      QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(next - now), Qt::PreciseTimer, this, [this] {
        pictureUpdateDeferred_ = false;
        updatePicture();
      });
    }
    return;
  }
  lastPictureUpdate_ = now;
  const auto frame = player_ ? player_->videoOutput()->latestFrame().buffer : nullptr;
  const QSize size = frame ? QSize(frame->width(), frame->height()) : QSize();
  // A new frame of the same size repaints only the picture; the bars stay as they are.
  if (size.isValid() && size == lastFrameSize_) {
    update(fittedRect(QSizeF(size), QRectF(rect())).toAlignedRect());
    return;
  }
  lastFrameSize_ = size;
  update();
}

void PlayerLayerView::presentFrame(QPainter& painter, const QRectF& bounds, const platform::PixelBuffer* buffer,
                                   const QRectF& dirty) {
  const QRectF area = dirty.isNull() ? bounds : dirty.intersected(bounds);
  if (!buffer || buffer->pixelFormatType() != platform::kCVPixelFormatType_32BGRA) {
    painter.fillRect(area, Qt::black);
    return;
  }
  const QRectF target = fittedRect(QSizeF(buffer->width(), buffer->height()), bounds);
  // The bars only, where they need painting: the picture covers the rest.
  for (const QRectF& bar : {QRectF(bounds.left(), bounds.top(), bounds.width(), target.top() - bounds.top()),
                            QRectF(bounds.left(), target.bottom(), bounds.width(), bounds.bottom() - target.bottom()),
                            QRectF(bounds.left(), target.top(), target.left() - bounds.left(), target.height()),
                            QRectF(target.right(), target.top(), bounds.right() - target.right(), target.height())}) {
    const QRectF visible = bar.intersected(area);
    if (!visible.isEmpty()) painter.fillRect(visible, Qt::black);
  }
  // BGRA bytes are Qt's premultiplied 0xAARRGGBB words on this little-endian machine. A picture's
  // resampled edges may be part transparent; drawn over black they show as export writes them, and
  // what the window holds stays opaque for the overlays drawn over it (a frame at the size it is
  // shown would otherwise be copied in with its alpha). The image borrows the buffer's pixels for
  // this paint only.
  painter.fillRect(target.intersected(area), Qt::black);
  const QImage image(buffer->baseAddress(), buffer->width(), buffer->height(),
                     static_cast<qsizetype>(buffer->bytesPerRow()), QImage::Format_ARGB32_Premultiplied);
  painter.drawImage(target, image);
}

void PlayerLayerView::present(QPainter& painter, const QRectF& bounds, const QRectF& dirty) {
  platform::PlayerVideoOutput::Frame frame;
  if (player_ && player_->currentItem()) frame = player_->videoOutput()->latestFrame();
  presentFrame(painter, bounds, frame.buffer.get(), dirty);
  if (frame.buffer && (frame.buffer.get() != lastPainted_ || platform::CMTimeCompare(frame.time, lastPaintedTime_) != 0)) {
    lastPainted_ = frame.buffer.get();
    lastPaintedTime_ = frame.time;
    ++painted_;
  }
}

void PlayerLayerView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // An overlay's change over the picture exposes several small rectangles; each is drawn apart.
  paintExposed(painter, event->region(), [&](const QRect& part) { present(painter, QRectF(rect()), QRectF(part)); });
}

}  // namespace tamrin
