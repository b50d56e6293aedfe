#pragma once

#include <QLayout>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <vector>

class QWidget;

namespace tamrin {

// Holds back the layouts of the shown part of a widget tree while a refresh shows, hides and
// retexts its controls, then lays the tree out once. Qt lays out every visible ancestor up to the
// window on each single show, so a refresh that shows a handful of rows would otherwise lay out
// the window as often. Nested batches inside a held tree do nothing. GUI thread only.
class InspectorLayoutBatch : private QObject {
 public:
  explicit InspectorLayoutBatch(QWidget& root);
  ~InspectorLayoutBatch() override;

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hold(QWidget& widget);

  struct Held {
    QPointer<QLayout> layout;
    QSize size;  // of its widget, when held
    bool lostChild = false;
  };
  QPointer<QWidget> root_;
  QWidget* outer_ = nullptr;
  bool holding_ = false;
  // Each layout comes before those of its widget's ancestors.
  std::vector<Held> held_;
};

}  // namespace tamrin
