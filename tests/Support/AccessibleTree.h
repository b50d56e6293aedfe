#pragma once

#include <QAccessible>
#include <QWidget>

#include <functional>

namespace tamrin::test {

// The first accessible element under `root` with the name that is on screen, depth first.
inline QAccessibleInterface* findAccessible(QWidget* root, const QString& name) {
  std::function<QAccessibleInterface*(QAccessibleInterface*)> find = [&](QAccessibleInterface* node) -> QAccessibleInterface* {
    if (!node) return nullptr;
    if (node->text(QAccessible::Name) == name && !node->state().invisible) return node;
    for (int i = 0; i < node->childCount(); ++i)
      if (auto* hit = find(node->child(i))) return hit;
    return nullptr;
  };
  return find(QAccessible::queryAccessibleInterface(root));
}

}  // namespace tamrin::test
