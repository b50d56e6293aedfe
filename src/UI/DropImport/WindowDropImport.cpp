/*
 * Filters the content widget's events to turn a drag with URLs into a highlight and its drop into
 * an import. DragEnter decides: it sets the targeted flag and creates the highlight, DragMove
 * follows that flag, and DragLeave or Drop clears it and deletes the highlight. A factory
 * installed once per process recognises the highlight by its object name and gives it an
 * accessibility interface marked invisible.
 */
#include "UI/DropImport/WindowDropImport.h"

#include <QAccessibleWidget>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "Localization/L10n.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/DesignSystem/SystemColors.h"
#include "UI/DropImport/DropImport.h"

namespace tamrin {
namespace {

// Links the highlight to `hiddenFactory`: one sets this name, the other compares it.
constexpr char kHighlightName[] = "windowDrop.highlight";

class DropHighlight : public QWidget {
 public:
  explicit DropHighlight(QWidget* parent) : QWidget(parent) {
    setObjectName(QLatin1String(kHighlightName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = toQColor(SystemColors::accent);
    // The 3-point stroke drawn inside a frame inset 6 points from the content's edges.
    const QRectF frame = QRectF(rect()).adjusted(6 + 1.5, 6 + 1.5, -6 - 1.5, -6 - 1.5);
    painter.setPen(QPen(accent, 3));
    painter.setBrush(Qt::NoBrush);
    // The stroke is centred on its path, so the corner radius gives up half the stroke: the path
    // has 14.5 and the outer edge 16.
    painter.drawRoundedRect(frame, 16 - 1.5, 16 - 1.5);

    QFont headline = font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.15);
    painter.setFont(headline);
    const QString text =
        QString::fromStdString(L10n::tr("Drop to import clips or open a project", {}, "Window drop highlight"));
    const QFontMetricsF metrics(headline);
    const QSizeF size(metrics.horizontalAdvance(text) + 28, metrics.height() + 16);
    const QRectF capsule(QPointF((width() - size.width()) / 2, 6 + 10), size);
    QPainterPath path;
    path.addRoundedRect(capsule, size.height() / 2, size.height() / 2);
    painter.fillPath(path, accent);
    painter.setPen(Qt::white);
    painter.drawText(capsule, Qt::AlignCenter, text);
  }
};

// Screen readers skip the highlight: it only mirrors the drag.
class HiddenAccessible : public QAccessibleWidget {
 public:
  explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
  QAccessible::State state() const override {
    QAccessible::State hidden = QAccessibleWidget::state();
    hidden.invisible = true;
    return hidden;
  }
};

QAccessibleInterface* hiddenFactory(const QString& className, QObject* object) {
  // `DropHighlight` declares no Q_OBJECT, so Qt asks for it under the class name QWidget; the
  // object name tells it from plain widgets.
  if (className == QLatin1String("QWidget") && object && object->isWidgetType() &&
      object->objectName() == QLatin1String(kHighlightName))
    return new HiddenAccessible(static_cast<QWidget*>(object));
  // Null leaves the object to the other factories and Qt's default.
  return nullptr;
}

}  // namespace

WindowDropImport::WindowDropImport(QWidget& content, ViziState& state)
    : QObject(&content), content_(content), state_(state) {
  // A static local is initialised once, so further instances do not install the factory again.
  static const bool installed = (QAccessible::installFactory(hiddenFactory), true);
  (void)installed;
  content_.setAcceptDrops(true);
  content_.installEventFilter(this);
}

WindowDropImport::~WindowDropImport() = default;

QWidget* WindowDropImport::highlight() const { return highlight_; }

void WindowDropImport::setTargeted(bool on) {
  targeted_ = on;
  if (on && !highlight_) {
    highlight_ = new DropHighlight(&content_);
    highlight_->setGeometry(content_.rect());
    highlight_->show();
    highlight_->raise();
  } else if (!on && highlight_) {
    // Deleting the widget also clears the QPointer, so `highlight()` is null again and the next
    // drag builds a new one.
    delete highlight_.data();
  }
}

bool WindowDropImport::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &content_) return false;
  switch (event->type()) {
    case QEvent::DragEnter: {
      auto* enter = static_cast<QDragEnterEvent*>(event);
      if (!enter->mimeData() || !enter->mimeData()->hasUrls()) return false;
      enter->acceptProposedAction();
      setTargeted(true);
      return true;
    }
    case QEvent::DragMove: {
      auto* move = static_cast<QDragMoveEvent*>(event);
      if (!targeted_) return false;
      move->acceptProposedAction();
      return true;
    }
    case QEvent::DragLeave:
      setTargeted(false);
      return false;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      // Qt sends no DragLeave after a drop, so the highlight is removed here, before the URLs are
      // read and even when the drop is refused.
      setTargeted(false);
      const QList<QUrl> urls = drop->mimeData() ? drop->mimeData()->urls() : QList<QUrl>{};
      if (!DropImport::beginWindowDrop(urls, state_, content_)) return false;
      drop->acceptProposedAction();
      return true;
    }
    case QEvent::Resize:
      // No layout manages the highlight, so it has to follow the content's size by hand.
      if (highlight_) highlight_->setGeometry(content_.rect());
      return false;
    default:
      return false;
  }
}

}  // namespace tamrin
