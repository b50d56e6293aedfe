/*
 * Builds the text labels, symbol rows and divider of the agent settings pane. The label makers go
 * through plain, which sets the font and plain text format; secondary then recolours the result,
 * and symbolLabel puts either kind beside a drawn symbol. Each widget is created under the parent
 * passed in, which owns it, so callers keep only raw pointers.
 */
#pragma once

#include <QColor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>

#include "UI/Panels/PanelStyle.h"

// The text styles and small pieces of the agent settings pane, on the Settings window's own
// palette. Every text is plain text. Internal to the pane.
namespace tamrin::MCPSettingsStyle {

enum class Style { headline, subheadline, caption, caption2 };

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

// Leaves the switch for caption2, so the last return also covers a value outside the enumeration.
inline QFont font(Style style, const QWidget& base, bool monospaced = false) {
  switch (style) {
    case Style::headline: return PanelStyle::font(PanelStyle::Font::body, base, true, monospaced);
    // Between the panel sizes: starts from the caption font, then takes over the callout pixel
    // size and a heavier weight.
    case Style::subheadline: {
      QFont made = PanelStyle::font(PanelStyle::Font::caption, base, false, monospaced);
      made.setPixelSize(PanelStyle::pixelSize(PanelStyle::Font::callout));
      made.setWeight(QFont::DemiBold);
      return made;
    }
    case Style::caption: return PanelStyle::font(PanelStyle::Font::caption, base, false, monospaced);
    case Style::caption2: break;
  }
  return PanelStyle::font(PanelStyle::Font::caption2, base, false, monospaced);
}

inline QLabel* plain(const QString& text, QWidget* parent, Style style) {
  auto* label = new QLabel(parent);
  // Set before the text, so that a string containing tags is shown literally and never parsed as
  // rich text.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font(style, *label));
  return label;
}

inline QColor secondaryColor(const QWidget& widget) { return widget.palette().color(QPalette::PlaceholderText); }

inline QLabel* secondary(const QString& text, QWidget* parent, Style style) {
  auto* label = plain(text, parent, style);
  PanelStyle::setForeground(*label, secondaryColor(*label));
  return label;
}

// A symbol before a text (the text label is named "text"), both in `color` when given.
inline QWidget* symbolLabel(QWidget* parent, const char* symbol, const QString& text, Style style,
                            std::optional<QColor> color = std::nullopt, bool secondaryTone = false) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* words = secondaryTone ? secondary(text, row, style) : plain(text, row, style);
  // Applied after the tone was chosen, so a given colour wins over secondaryTone.
  if (color) PanelStyle::setForeground(*words, *color);
  words->setObjectName(QStringLiteral("text"));
  // Read back only after the words have their final colour, so the symbol is drawn in the same
  // one.
  const QColor tone = words->palette().color(QPalette::WindowText);
  auto* mark = PanelStyle::symbolMark(row, QString::fromLatin1(symbol), QFontMetrics(words->font()).height(), tone);
  mark->setObjectName(QStringLiteral("symbol"));
  // MCPSettingsView::refresh compares this name with the wanted one and redraws the pixmap only
  // when they differ.
  mark->setProperty("symbol", QString::fromLatin1(symbol));
  layout->addWidget(mark, 0, Qt::AlignVCenter);
  layout->addWidget(words, 1);
  return row;
}

inline QWidget* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setObjectName(QStringLiteral("divider"));
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace tamrin::MCPSettingsStyle
