/*
 * Builds a row of three buttons around a percentage label and keeps it in step with one zoom
 * value. Control runs in a loop: a click handler only sends a new zoom to the editor state, while
 * the label, the dimming and the enabled flags change in setZoom. The constructor calls setZoom
 * once for the first picture; after that it has to be called whenever the editor's zoom changes,
 * or the row shows a stale value.
 */
#include "UI/Timeline/TimelineZoomControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <cmath>

#include "Editor/ViziState.h"
#include "Engine/Timeline/TimelineMetrics.h"
#include "Localization/L10n.h"
#include "Platform/Json/SaturatingCast.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Timeline/TimelinePalette.h"

namespace tamrin {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QString tooltip(std::string_view key) { return qs(L10n::tr(key, {}, "Timeline zoom tooltip")); }

// The opacity, from 0 to 1, becomes a style sheet alpha from 0 to 255: 0.65 gives 165.75, rounded
// to 166.
QString foreground(double opacity) {
  return QStringLiteral("color: rgba(255, 255, 255, %1); background: transparent; border: none; padding: 0px;")
      .arg(std::lround(opacity * 255));
}

QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight) {
  QFont font = base;
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

// A tinted symbol as the button's icon, dimmed with the button.
QIcon tintedSymbol(const char* name, double opacity) {
  QPixmap pixmap(18, 18);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintChromeSymbol(painter, QRectF(4.5, 4.5, 9, 9), QString::fromLatin1(name),
                    toQColor(TimelinePalette::white(opacity)));
  // The painter has to let go of the pixmap before the icon takes its copies.
  painter.end();
  QIcon icon;
  icon.addPixmap(pixmap, QIcon::Normal);
  // Without a picture of its own for the disabled state, Qt would derive a greyed one and dim the
  // symbol a second time.
  icon.addPixmap(pixmap, QIcon::Disabled);
  return icon;
}

}  // namespace

TimelineZoomControls::TimelineZoomControls(ViziState& state, QWidget* parent) : QWidget(parent), state_(state) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 1, 4, 1);
  row->setSpacing(4);
  // The handler outlives this constructor, so it holds zoomOf by value; the row reference is used
  // only while building.
  const auto button = [this, row](const QString& name, const QString& tip, auto zoomOf) {
    auto* made = new QToolButton(this);
    made->setAutoRaise(true);
    // A click leaves the keyboard focus where it was.
    made->setFocusPolicy(Qt::NoFocus);
    made->setAccessibleName(name);
    made->setToolTip(tip);
    made->setFixedHeight(14);
    connect(made, &QToolButton::clicked, this, [this, zoomOf] {
      state_.setTimelineZoom(zoomOf(state_.timelineZoom()), TimelineZoomAnchor::playheadOrCenter());
    });
    row->addWidget(made);
    return made;
  };
  zoomOut_ = button(qs(L10n::tr("Zoom Timeline Out", {}, "Editor control accessibility label")),
                    tooltip("Zoom timeline out (⌘-)"), [](double zoom) { return zoom / TimelineMetrics::zoomStep; });
  zoomOut_->setFixedSize(16, 14);
  zoomOut_->setIconSize(QSize(16, 14));

  readout_ = new QLabel(this);
  readout_->setTextFormat(Qt::PlainText);
  readout_->setAlignment(Qt::AlignCenter);
  // Short readouts keep this width, so the buttons beside them don't shift as digits come and go.
  readout_->setMinimumWidth(36);
  QFont mono = pixelFont(font(), 9, QFont::Medium);
  mono.setStyleHint(QFont::Monospace);
  mono.setFamily(QStringLiteral("monospace"));
  readout_->setFont(mono);
  readout_->setStyleSheet(foreground(0.65));
  readout_->setToolTip(tooltip("Timeline zoom"));
  row->addWidget(readout_);

  zoomIn_ = button(qs(L10n::tr("Zoom Timeline In", {}, "Editor control accessibility label")),
                   tooltip("Zoom timeline in (⌘+)"), [](double zoom) { return zoom * TimelineMetrics::zoomStep; });
  zoomIn_->setFixedSize(16, 14);
  zoomIn_->setIconSize(QSize(16, 14));

  fit_ = button(qs(L10n::tr("Fit", {}, "Timeline zoom-to-fit action")), tooltip("Zoom timeline to fit (⌘0)"),
                [](double) { return 1.0; });
  fit_->setText(fit_->accessibleName());
  fit_->setFont(pixelFont(font(), 9, QFont::DemiBold));
  fit_->setContentsMargins(4, 0, 4, 0);
  // Both zoom_ and limits_ start at -1, and computed limits run from 0 to 3, so this first call
  // also sets the icons and styles.
  setZoom(state_.timelineZoom());
}

// Rounds to a whole percent: three steps of 1.5 from 1 give 3.375, shown as 338%.
std::string TimelineZoomControls::readout(double zoom) {
  return L10n::trf("%lld%%", std::nullopt, {platform::saturatingInt64(std::round(zoom * 100))},
                   "Timeline zoom percentage");
}

void TimelineZoomControls::setZoom(double zoom) {
  if (zoom == zoom_) return;
  zoom_ = zoom;
  const bool atLeast = zoom <= TimelineMetrics::minZoom;
  const bool atMost = zoom >= TimelineMetrics::maxZoom;
  const double outOpacity = atLeast ? 0.25 : 0.7;
  // Bit 1 marks the lower limit and bit 2 the upper, so 0 means both directions are open.
  const double inOpacity = atMost ? 0.25 : 0.7;
  // Restyling is costly: only a change of limit restyles, every step only rewrites the readout.
  const int limits = (atLeast ? 1 : 0) | (atMost ? 2 : 0);
  if (limits != limits_) {
    limits_ = limits;
    zoomOut_->setEnabled(!atLeast);
    zoomOut_->setStyleSheet(foreground(outOpacity));
    zoomOut_->setIcon(tintedSymbol("minus", outOpacity));
    zoomIn_->setEnabled(!atMost);
    zoomIn_->setStyleSheet(foreground(inOpacity));
    zoomIn_->setIcon(tintedSymbol("plus", inOpacity));
    fit_->setEnabled(!atLeast);
    fit_->setStyleSheet(foreground(atLeast ? 0.3 : 0.75) + QStringLiteral(" padding-left: 4px; padding-right: 4px;"));
  }
  // Nearby zooms can round to the same percentage, as 1.501 and 1.502 both do to 150%; the label
  // is then left alone.
  const QString text = qs(readout(zoom));
  if (text != readout_->text()) readout_->setText(text);
}

void TimelineZoomControls::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a pixel of inset centres the one-pixel outline on the edge pixels, so it stays sharp and
  // inside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, 4, 4);
  painter.fillPath(shape, toQColor(TimelinePalette::withOpacity(TimelinePalette::grey(0.18), 0.92)));
  painter.setPen(QPen(toQColor(TimelinePalette::white(0.12)), 1));
  painter.drawPath(shape);
}

}  // namespace tamrin
