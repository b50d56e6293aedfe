#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>

#include <string>
#include <string_view>

class QButtonGroup;
class QBoxLayout;

namespace tamrin {

// Small building blocks every inspector block shares: texts, headings, cards, dividers, and
// setters that refresh a control without it reporting a change. GUI thread only.
namespace InspectorWidgets {

inline QString qs(const std::string& text) { return QString::fromStdString(text); }
// A localised text of the default table.
QString loc(std::string_view key, std::string_view comment);

// The caption font and its smaller sibling, from the application font.
QFont captionFont(bool bold = false);
QFont caption2Font(bool monospaced = false);

// A label that never interprets its text: document texts (names, paths) go through here.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
// The heading of a block: upper case, bold caption, supporting-text tone.
QLabel* sectionTitle(const QString& title, QWidget* parent = nullptr);
// A caption-2 note in the supporting-text tone, wrapping.
QLabel* supportingNote(const QString& text, QWidget* parent = nullptr);
// A one-pixel horizontal rule.
QFrame* divider(QWidget* parent = nullptr);

// A vertical stack with the given spacing and no margins.
QVBoxLayout* column(QWidget* owner, int spacing);
QHBoxLayout* row(int spacing);

// Sets text, check state, index or visibility only when it differs, with signals blocked.
void setText(QLabel& label, const QString& text);
void setChecked(QAbstractButton& button, bool on);
void setCurrentIndex(QComboBox& box, int index);
// Checks the group's button with the id (none for -1) without reporting it.
void setCheckedID(QButtonGroup& group, int id);
void enableIf(QWidget& widget, bool on);
void showIf(QWidget& widget, bool on);

// An exclusive row of small checkable buttons, one per title; ids are the titles' indices.
QButtonGroup* segmentedPicker(const QStringList& titles, QBoxLayout& into, QWidget* owner);

}  // namespace InspectorWidgets

// The framed card of the clip, title, sticker and empty-state content: an opaque grey (white
// 0.14) rounded rectangle of radius 6, padded 8.
class InspectorCard : public QFrame {
 public:
  explicit InspectorCard(QWidget* parent = nullptr);
  QVBoxLayout* content() const { return content_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* content_;
};

// An empty place another part of the editor fills with one widget; shown only while filled.
class InspectorSlot : public QWidget {
 public:
  explicit InspectorSlot(QWidget* parent = nullptr);
  // Takes ownership; a previous content is deleted. Null empties the place.
  void setContent(QWidget* content);
  QWidget* contentWidget() const { return content_; }

 private:
  QWidget* content_ = nullptr;
};

}  // namespace tamrin
