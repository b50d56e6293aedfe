#pragma once

#include <QScrollBar>

namespace tamrin {

// The recent-projects grid's vertical scroll bar: the style's geometry, hit testing, keyboard and
// wheel handling, painted as opaque flat fills over the sheet's grey. The style's own bevels and
// gradients cost the start screen's first frame more than the cards in view.
class ProjectLibraryScrollBar : public QScrollBar {
  Q_OBJECT

 public:
  explicit ProjectLibraryScrollBar(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tamrin
