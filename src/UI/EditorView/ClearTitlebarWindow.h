#pragma once

#include <QWidget>

namespace tamrin {

// An invisible child of the editor's content that dresses the window hosting it: the desktop's
// own frame and title stay, the window background is the panel colour, and the content starts
// at the top with no band of its own. Applied once the widget is in a window (deferred from its
// making), on every show and at every `apply`; repeating it changes nothing. A widget that is
// never put into a window changes no window.
class ClearTitlebarWindow : public QWidget {
  Q_OBJECT

 public:
  explicit ClearTitlebarWindow(QWidget* parent = nullptr);
  void apply();

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace tamrin
