/*
 * Finds the window a web session may present over. An event filter on the content writes its
 * hosting window into a shared anchor; the function handed to the session looks there afresh on
 * each call, so it follows later moves.
 */
#include "VelkaUpdate/Views/VelkaWebAuthenticationAnchor.h"

#include <QEvent>

namespace velka {

VelkaWebAuthenticationSession::PresentingWindow VelkaWebAuthenticationAnchor::presentingWindow(
    const std::shared_ptr<VelkaWebAuthenticationAnchor>& anchor) {
  std::weak_ptr<VelkaWebAuthenticationAnchor> weak = anchor;
  return [weak]() -> std::optional<VelkaPresentationWindow> {
    const auto held = weak.lock();
    if (!held || !held->window() || !held->window()->isVisible()) return std::nullopt;
    // The window's native id as decimal text: id 0x2a gives "42".
    return QString::number(static_cast<qulonglong>(held->window()->winId())).toStdString();
  };
}

VelkaWebAuthenticationAnchorReader::VelkaWebAuthenticationAnchorReader(
    QWidget* content, std::shared_ptr<VelkaWebAuthenticationAnchor> anchor)
    : QObject(content), content_(content), anchor_(std::move(anchor)) {
  content->installEventFilter(this);
  // Content already on screen sends no new Show event, so its present window is recorded at once.
  record();
}

bool VelkaWebAuthenticationAnchorReader::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_) {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ParentChange:
        record();
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void VelkaWebAuthenticationAnchorReader::record() {
  // A hidden sheet hosts nothing: the anchor then knows no window.
  anchor_->setWindow(content_ && content_->isVisible() ? content_->window() : nullptr);
}

}  // namespace velka
