#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace tamrin {

class ViziState;

// The editor window's drop target: a drag of files anywhere over `content` shows a highlight
// with a short instruction; the drop goes to `DropImport::beginWindowDrop`. The highlight takes
// no pointer events and is hidden from accessibility. GUI thread only.
class WindowDropImport : public QObject {
  Q_OBJECT

 public:
  WindowDropImport(QWidget& content, ViziState& state);
  ~WindowDropImport() override;

  // The drop highlight while a drag hovers; null otherwise.
  QWidget* highlight() const;
  bool isTargeted() const { return targeted_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setTargeted(bool on);

  QWidget& content_;
  ViziState& state_;
  QPointer<QWidget> highlight_;
  bool targeted_ = false;
};

}  // namespace tamrin
