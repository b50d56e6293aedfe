#include "UI/Inspector/InspectorLayoutBatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace tamrin {

namespace {

QWidget* heldRoot = nullptr;

// A held layout misses its widget's child removals: drops the items of children deleted (their
// item's widget is null then) or given to another parent.
void dropLostItems(QLayout& layout, QWidget* owner) {
  for (int i = layout.count(); i-- > 0;) {
    auto* item = layout.itemAt(i);
    if (auto* inner = item->layout()) {
      dropLostItems(*inner, owner);
    } else if (item->widget() == nullptr ? item->spacerItem() == nullptr
                                         : item->widget()->parentWidget() != owner) {
      delete layout.takeAt(i);
      layout.invalidate();
    }
  }
}

}  // namespace

InspectorLayoutBatch::InspectorLayoutBatch(QWidget& root) : outer_(heldRoot) {
  if (heldRoot && (heldRoot == &root || heldRoot->isAncestorOf(&root))) return;
  holding_ = true;
  root_ = &root;
  heldRoot = &root;
  hold(root);
  QCoreApplication::instance()->installEventFilter(this);
}

// Hidden parts lay out nothing when their rows are shown, so only the shown part is held.
void InspectorLayoutBatch::hold(QWidget& widget) {
  for (auto* child : widget.children()) {
    if (!child->isWidgetType()) continue;
    auto* w = static_cast<QWidget*>(child);
    if (!w->isHidden() && !w->isWindow()) hold(*w);
  }
  auto* layout = widget.layout();
  if (!layout || !layout->isEnabled()) return;
  layout->setEnabled(false);
  held_.push_back({layout, widget.size()});
}

bool InspectorLayoutBatch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ChildRemoved && watched->isWidgetType()) {
    if (auto* layout = static_cast<QWidget*>(watched)->layout(); layout && !layout->isEnabled()) {
      for (auto& held : held_)
        if (held.layout == layout) held.lostChild = true;
    }
  }
  return false;
}

InspectorLayoutBatch::~InspectorLayoutBatch() {
  if (!holding_) return;
  QCoreApplication::instance()->removeEventFilter(this);
  heldRoot = outer_;
  for (const auto& held : held_) {
    if (!held.layout) continue;
    held.layout->setEnabled(true);
    auto* owner = held.layout->parentWidget();
    if (held.lostChild) dropLostItems(*held.layout, owner);
    if (owner && owner->size() != held.size) held.layout->invalidate();
  }
  // What one show does: the changed layouts inside, then each visible ancestor's.
  for (const auto& held : held_)
    if (held.layout && held.layout->parentWidget() && held.layout->parentWidget()->isVisible()) held.layout->activate();
  if (!root_) return;
  for (QWidget* parent = root_->parentWidget(); parent && parent->isVisible() && parent->layout();
       parent = parent->parentWidget()) {
    parent->layout()->activate();
    if (parent->isWindow()) break;
  }
}

}  // namespace tamrin
