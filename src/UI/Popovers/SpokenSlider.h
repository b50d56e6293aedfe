#pragma once

#include <QSlider>

#include <functional>

namespace tamrin {

// A horizontal slider whose value a screen reader speaks as the given text ("1 percent") rather
// than as its raw integer position. GUI thread only.
class SpokenSlider : public QSlider {
  Q_OBJECT

 public:
  explicit SpokenSlider(std::function<QString()> spokenValue, QWidget* parent = nullptr);
  QString spokenValue() const { return spoken_ ? spoken_() : QString::number(value()); }

 private:
  std::function<QString()> spoken_;
};

}  // namespace tamrin
