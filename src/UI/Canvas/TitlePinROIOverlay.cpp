/*
 * Lets the user drag out a rectangle on the picture and hands it, in render pixels, to the
 * title-pin controller in the editor state. The controller's session decides what is shown: a
 * waiting notice while the anchor loads, the session's still frame once there is one, and the
 * outline of the region in effect. Pointer events build a rubber band in view points, and the
 * release converts it and commits it if the session is selecting a region at that moment. The
 * whole widget stands for the picture, so its own size serves as the video rectangle.
 */
#include "UI/Canvas/TitlePinROIOverlay.h"

#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/DesignSystem/SystemColors.h"

namespace tamrin {

using platform::CGPoint;
using platform::CGRect;
using platform::CGSize;
using Phase = TitlePinTargetController::Phase;

namespace {

constexpr double kMinimumDragDistance = 2;
// The system orange of the dark appearance.
constexpr ChromeColor kOrange{1.0, 0.624, 0.039, 1};

// The rectangle between two corners in either order: (50, 80) and (20, 100) give x 20, y 80, width
// 30 and height 20.
QRectF spanned(const QPointF& a, const QPointF& b) {
  return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y())};
}

// The small indeterminate indicator over the caption, on black 0.6 with round corners.
class WaitingBox : public QWidget {
 public:
  explicit WaitingBox(QWidget* parent) : QWidget(parent) {
    // Presses on the notice fall through to the overlay, which accepts them, so they do not reach
    // the canvas.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto* spinner = new QProgressBar(this);
    // An empty range makes Qt draw a busy indicator instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 6);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* text = new QLabel(QString::fromStdString(L10n::tr("Waiting for media…", {}, "Title pin lease wait")), this);
    text->setTextFormat(Qt::PlainText);
    text->setFont(ChromePainting::captionFont(text->font()));
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, 0.8f));
    text->setPalette(palette);
    column->addWidget(text, 0, Qt::AlignHCenter);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.6f));
  }
};

}  // namespace

// The lower edge of the view rectangle becomes the render origin, since render y runs up. With a
// video of (0, 0, 270, 480) and a render width of 1080, s is 4, and (10, 20, 50, 30) becomes x 40,
// y 4 * (480 - 50) = 1720, width 200 and height 120. A video rectangle without area gives the zero
// rectangle.
CGRect TitlePinROIOverlay::viewToRender(const CGRect& rect, const CGRect& videoRect, const CGSize& renderSize) {
  if (!(videoRect.width() > 0 && videoRect.height() > 0)) return platform::CGRectZero;
  const double s = renderSize.width / videoRect.width();
  return platform::CGRectMake(s * (rect.minX() - videoRect.minX()), s * (videoRect.maxY() - rect.maxY()),
                              s * rect.width(), s * rect.height());
}

// The way back for a single point: with the same sizes, (40, 1720) lands on (10, 50), the lower
// left corner of that view rectangle.
CGPoint TitlePinROIOverlay::renderToView(const CGPoint& point, const CGRect& videoRect, const CGSize& renderSize) {
  if (!(renderSize.width > 0)) return CGPoint{0, 0};
  const double s = videoRect.width() / renderSize.width;
  return CGPoint{videoRect.minX() + point.x * s, videoRect.maxY() - point.y * s};
}

// A drag may end outside the picture, as the pointer stays grabbed; only the part inside counts. A
// drag wholly outside, or a straight line without width or height, gives the zero rectangle.
CGRect TitlePinROIOverlay::handedOver(const QPointF& a, const QPointF& b, const CGRect& videoRect,
                                      const CGSize& renderSize) {
  const QRectF box = spanned(a, b);
  const CGRect cut =
      platform::CGRectMake(box.x(), box.y(), box.width(), box.height()).intersection(videoRect);
  if (cut.isNull() || !(cut.width() > 0 && cut.height() > 0)) return platform::CGRectZero;
  return viewToRender(cut, videoRect, renderSize);
}

TitlePinROIOverlay::TitlePinROIOverlay(ViziState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("title.pin.overlay"));
  setAttribute(Qt::WA_NoSystemBackground);
  setCursor(Qt::CrossCursor);
  // Made before the first refresh, which positions and shows it.
  waiting_ = new WaitingBox(this);
  waiting_->hide();
  posted_.hold(state_.objectWillChange.subscribe(posted_.scheduler()));
  posted_.hold(state_.pinTarget.session.subscribe([this](const auto&) { posted_.schedule(); }));
  posted_.hold(state_.pinTarget.effectiveROI.subscribe([this](const auto&) { posted_.schedule(); }));
  refresh();
}

TitlePinROIOverlay::~TitlePinROIOverlay() = default;

QWidget* TitlePinROIOverlay::waitingBox() const { return waiting_->isHidden() ? nullptr : waiting_; }

// Asked anew on each drag move and on release, because the session can change its phase or end in
// the middle of a drag.
bool TitlePinROIOverlay::selecting() const {
  const auto& session = state_.pinTarget.session.value();
  return session && session->phase == Phase::roiSelection;
}

CGSize TitlePinROIOverlay::renderSize() const {
  const auto& project = state_.project();
  return {static_cast<double>(project.renderWidth()), static_cast<double>(project.renderHeight())};
}

void TitlePinROIOverlay::refresh() {
  const auto& session = state_.pinTarget.session.value();
  const bool loading = session && session->phase == Phase::loadingAnchor;
  if (loading) {
    // Centred from its size hint before it is shown; resizeEvent comes through here too and keeps
    // it centred.
    const QSize hint = waiting_->sizeHint();
    waiting_->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
  }
  waiting_->setVisible(loading);
  update();
}

void TitlePinROIOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF video(rect());
  painter.fillRect(video, QColor::fromRgbF(0, 0, 0, 0.001f));
  const auto& session = state_.pinTarget.session.value();
  if (session && session->displayImage) {
    const auto& frame = *session->displayImage;
    // This image borrows the frame's memory and copies nothing, so the frame must stay alive and
    // unchanged until it has been drawn. The row length is passed along because rows may carry
    // padding.
    const QImage image(frame.baseAddress(), frame.width(), frame.height(), static_cast<qsizetype>(frame.bytesPerRow()),
                       QImage::Format_ARGB32_Premultiplied);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(video, image);
  }
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(toQColor(SystemColors::withOpacity(SystemColors::yellow, 0.5)), 1));
  painter.drawRect(video.adjusted(0.5, 0.5, -0.5, -0.5));
  const CGRect videoRect = platform::CGRectMake(0, 0, width(), height());
  const auto& roi = state_.pinTarget.effectiveROI.value();
  // Drawn only with exactly four corners, joined in the order in which they are stored.
  if (roi && roi->renderQuad.size() == 4) {
    QPainterPath quad;
    for (std::size_t i = 0; i < 4; ++i) {
      const CGPoint at = renderToView(roi->renderQuad[i], videoRect, renderSize());
      if (i == 0)
        quad.moveTo(at.x, at.y);
      else
        quad.lineTo(at.x, at.y);
    }
    quad.closeSubpath();
    painter.setPen(QPen(toQColor(kOrange), 2));
    painter.drawPath(quad);
  }
  if (dragStart_ && dragCurrent_) {
    constexpr double width = 1.5;
    QPen dash(toQColor(SystemColors::yellow), width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Dash lengths count in line widths, so dividing by the width gives 4 points on and 3 off.
    dash.setDashPattern({4 / width, 3 / width});
    dash.setMiterLimit(10);
    painter.setPen(dash);
    painter.drawRect(spanned(*dragStart_, *dragCurrent_));
  }
}

void TitlePinROIOverlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refresh();
}

void TitlePinROIOverlay::mousePressEvent(QMouseEvent* event) {
  // The whole rectangle is the picker's: nothing reaches the canvas beneath.
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  pressedAt_ = event->position();
  dragging_ = false;
}

void TitlePinROIOverlay::mouseMoveEvent(QMouseEvent* event) {
  if (!pressedAt_) return;
  const QPointF at = event->position();
  // Shorter movements leave the press a plain click, which commits nothing. Once the drag has
  // begun, the distance is not tested again.
  if (!dragging_ && QLineF(*pressedAt_, at).length() < kMinimumDragDistance) return;
  dragging_ = true;
  // The drag is noted even outside the selection phase. If that phase begins while the button is
  // held, the next move shows the rubber band from the original press point.
  if (!selecting()) return;
  dragStart_ = *pressedAt_;
  dragCurrent_ = at;
  update();
}

void TitlePinROIOverlay::mouseReleaseEvent(QMouseEvent* event) {
  // Copied and cleared before the commit, so that whatever the controller changes in response
  // finds no press still pending here.
  const auto pressed = pressedAt_;
  const bool ended = dragging_;
  pressedAt_.reset();
  dragging_ = false;
  if (ended && selecting()) {
    const CGRect videoRect = platform::CGRectMake(0, 0, width(), height());
    // Uses the release position rather than that of the last move. A drag that misses the picture
    // is handed over as well, as the zero rectangle.
    state_.pinTarget.commitDrag(handedOver(*pressed, event->position(), videoRect, renderSize()));
  }
  // The rubber band goes in either case, also when the phase ended during the drag and nothing was
  // committed.
  dragStart_.reset();
  dragCurrent_.reset();
  update();
}

// Hiding abandons a drag without committing it; otherwise a stale rubber band would be painted
// when the overlay is shown again.
void TitlePinROIOverlay::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  pressedAt_.reset();
  dragging_ = false;
  dragStart_.reset();
  dragCurrent_.reset();
}

}  // namespace tamrin
