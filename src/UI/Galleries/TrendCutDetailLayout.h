#pragma once

#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <string>
#include <utility>

#include "UI/Galleries/TrendCutTexts.h"
#include "UI/Panels/PanelStyle.h"

// The small layout pieces the detail page's sections share. Internal to the galleries.
namespace tamrin::TrendCutDetailLayout {

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

inline QWidget* named(QWidget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

inline QVBoxLayout* stack(QWidget* box, int spacing) {
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  return column;
}

// An upper-case caption heading, bold, white at 0.55.
inline QLabel* heading(QWidget* parent, const char* key, const char* comment) {
  return PanelStyle::plainLabel(PanelStyle::localized(key, comment), parent, PanelStyle::Font::caption,
                                PanelStyle::white(0.55), true);
}

// A named section: a 4-point column opening with its heading.
inline std::pair<QWidget*, QVBoxLayout*> headed(const char* name, const char* key) {
  auto* box = named(new QWidget, name);
  auto* column = stack(box, 4);
  column->addWidget(heading(box, key, "Trend cut detail heading"));
  return {box, column};
}

// A caption-2 line in the quiet (white 0.45) or warning (orange 0.8) look, wrapping; selectable
// when asked, and then monospaced when the line says so.
inline QLabel* line(QWidget* parent, const TrendCutTexts::Line& content, bool selectable) {
  auto* label = PanelStyle::plainLabel(qs(content.text), parent, PanelStyle::Font::caption2,
                                       content.warns ? PanelStyle::orange(0.8) : PanelStyle::white(0.45), false, true);
  if (content.monospaced) label->setFont(PanelStyle::font(PanelStyle::Font::caption2, *label, false, true));
  if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

}  // namespace tamrin::TrendCutDetailLayout
