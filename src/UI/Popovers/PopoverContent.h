#pragma once

#include <QWidget>

#include "UI/Canvas/PostedRefresh.h"

class QLabel;
class QVBoxLayout;

namespace tamrin {

class ViziState;

// The body of a project-bar popover: a fixed-width column under its heading that keeps no state
// of its own and re-reads the editor state after each announced change. GUI thread only.
class PopoverContent : public QWidget {
  Q_OBJECT

 public:
  PopoverContent(ViziState& state, int width, int spacing, const char* heading, const char* headingComment,
                 QWidget* parent);

  // Re-reads everything now (what the posted refresh does).
  virtual void refresh() = 0;

  static QFont captionFont(const QFont& base);
  static QFont caption2Font(const QFont& base, bool monospaced = false);
  // Plain text in the caption or caption-2 font, optionally in the supporting-text tone.
  static QLabel* label(const QString& text, QWidget* parent, bool caption2 = false, bool supporting = false);

 protected:
  QVBoxLayout& column() const { return *column_; }
  PostedRefresh& posted() { return posted_; }
  ViziState& state_;

 private:
  QVBoxLayout* column_ = nullptr;
  PostedRefresh posted_{*this, [this] { refresh(); }};
};

QString localized(const char* key, const char* comment);

}  // namespace tamrin
