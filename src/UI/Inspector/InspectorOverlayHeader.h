#pragma once

#include <QWidget>

#include "Editor/ViziState.h"

class QLabel;

namespace tamrin {

// The title and sticker editors' header: the heading with Add Title, Add Sticker and Deselect,
// and the overlay's time span underneath.
class InspectorOverlayHeader : public QWidget {
 public:
  InspectorOverlayHeader(ViziState& state, const QString& title, std::function<void()> afterAction,
                         QWidget* parent = nullptr);
  void setSubtitle(const QString& subtitle);
  QString subtitle() const;

 private:
  QLabel* subtitle_ = nullptr;
};

}  // namespace tamrin
