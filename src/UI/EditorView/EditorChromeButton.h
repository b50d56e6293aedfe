#pragma once

#include <QString>
#include <QToolButton>

#include <string>

namespace tamrin {

// A menu entry's title for a text: a literal '&' is doubled, so it is never taken as a mnemonic.
QString menuTitle(const std::string& text);

// The editor bars' buttons: a flat symbol (and, when given, a one-line text) in the chrome's
// white, no bevel of its own. The symbol is tinted with the text colour, so a disabled button
// greys as a whole.
class EditorChromeButton : public QToolButton {
  Q_OBJECT

 public:
  EditorChromeButton(QString symbol, QString text, QWidget* parent = nullptr);
  const QString& symbol() const { return symbol_; }
  void setSymbol(const QString& symbol);
  // Keeps the text when unchanged, so a refresh costs no relayout.
  void setLabel(const QString& text);
  // As wide as the symbol and the text beside it, and no wider.
  QSize sizeHint() const override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void updateIcon();
  QString symbol_;
};

// A project-bar pill that presses: the chrome pill's face (symbol and text on an inactive chip),
// or with `primary` the bold active chip of the bar's two main actions.
class EditorPillButton : public QToolButton {
  Q_OBJECT

 public:
  EditorPillButton(QString symbol, QString text, bool primary = false, QWidget* parent = nullptr);
  void setLabel(const QString& text);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  bool primary_;
};

}  // namespace tamrin
