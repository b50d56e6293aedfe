#pragma once

#include <QLabel>

namespace tamrin {

// A label that assistive technology reads as a heading (Qt's own labels are static text).
class HeadingLabel final : public QLabel {
 public:
  explicit HeadingLabel(const QString& text, QWidget* parent = nullptr);
};

}  // namespace tamrin
