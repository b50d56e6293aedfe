/*
 * Builds and refreshes the inspector's shared controls. The factory functions make labels,
 * layouts, pickers and disclosure buttons with one set of fonts, colours and margins. The setters
 * compare before they write, so a refresh that finds nothing new leaves the control alone, and
 * those for buttons, combo boxes and groups also block signals so that showing state is not taken
 * for a user's edit. The card paints its own background, and the slot owns one replaceable widget
 * and hides itself while empty.
 */
#include "UI/Inspector/InspectorWidgets.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "Localization/L10n.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Inspector/InspectorTextLabel.h"

namespace tamrin {
namespace InspectorWidgets {

QString loc(std::string_view key, std::string_view comment) { return qs(L10n::tr(key, {}, comment)); }

QFont captionFont(bool bold) {
  QFont font = QApplication::font();
  font.setPointSizeF(10);
  font.setBold(bold);
  return font;
}

QFont caption2Font(bool monospaced) {
  QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
  font.setPointSizeF(9);
  return font;
}

// The plain text format makes a name such as "<b>x</b>" appear literally, tags included, instead
// of being detected as rich text.
QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new InspectorTextLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setOpenExternalLinks(false);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  label->setText(text);
  return label;
}

QLabel* sectionTitle(const QString& title, QWidget* parent) {
  auto* label = plainLabel(title.toUpper(), parent);
  label->setFont(captionFont(true));
  // The accessible name keeps the original casing, since some screen readers spell out words in
  // capitals.
  label->setAccessibleName(title);
  chromeForeground(*label, ChromeTone::supportingText);
  return label;
}

QLabel* supportingNote(const QString& text, QWidget* parent) {
  auto* label = plainLabel(text, parent);
  label->setFont(caption2Font());
  label->setWordWrap(true);
  chromeForeground(*label, ChromeTone::supportingText);
  return label;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::NoFrame);
  line->setFixedHeight(1);
  // The frame shape draws nothing, so the line is visible through its filled background, which
  // takes the palette's Window colour set below.
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, QColor::fromRgbF(1, 1, 1, 0.12f));
  line->setPalette(palette);
  return line;
}

void setTextColor(QWidget& widget, const QColor& color) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  widget.setPalette(palette);
}

QVBoxLayout* column(QWidget* owner, int spacing) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  layout->setAlignment(Qt::AlignTop);
  return layout;
}

// The layout has no owner yet: the caller must add it to another layout or set it on a widget,
// which then owns it.
QHBoxLayout* row(int spacing) {
  auto* layout = new QHBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

void setText(QLabel& label, const QString& text) {
  if (label.text() != text) label.setText(text);
}

void setChecked(QAbstractButton& button, bool on) {
  if (button.isChecked() == on) return;
  const QSignalBlocker block(button);
  button.setChecked(on);
}

void setCurrentIndex(QComboBox& box, int index) {
  if (box.currentIndex() == index) return;
  const QSignalBlocker block(box);
  box.setCurrentIndex(index);
}

// Does nothing when the id is already checked or when no button of the group has it. A negative id
// clears the choice.
void setCheckedID(QButtonGroup& group, int id) {
  if (group.checkedId() == id) return;
  // The group emits signals of its own besides those of its buttons, so blocking the button alone
  // would still report the change.
  const QSignalBlocker block(group);
  if (id < 0) {
    // An exclusive group cannot uncheck its checked button directly.
    group.setExclusive(false);
    for (auto* button : group.buttons()) setChecked(*button, false);
    group.setExclusive(true);
    return;
  }
  if (auto* button = group.button(id)) {
    const QSignalBlocker blockButton(*button);
    button->setChecked(true);
  }
}

void enableIf(QWidget& widget, bool on) {
  if (widget.isEnabled() != on) widget.setEnabled(on);
}

// Tests the widget's own hidden flag rather than isVisible(), which is also false while a parent
// is hidden and would give the wrong answer on a closed tab.
void showIf(QWidget& widget, bool on) {
  if (widget.isHidden() == on) widget.setVisible(on);
}

QToolButton* disclosureButton(bool expanded, QWidget* owner, std::function<void(bool)> toggled) {
  auto* button = new QToolButton(owner);
  button->setFont(captionFont(true));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  button->setAutoRaise(true);
  button->setCheckable(true);
  // The initial state is set before the connection is made, so building the button does not call
  // the callback.
  button->setChecked(expanded);
  QObject::connect(button, &QToolButton::toggled, owner, [button, toggled = std::move(toggled)](bool on) {
    button->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    toggled(on);
  });
  return button;
}

// The index serves as button id, so checkedId() gives the position in the titles, and setCheckedID
// with -1 leaves no segment checked.
QButtonGroup* segmentedPicker(const QStringList& titles, QBoxLayout& into, QWidget* owner) {
  auto* group = new QButtonGroup(owner);
  group->setExclusive(true);
  for (int i = 0; i < titles.size(); ++i) {
    auto* button = new ChromeSegmentButton(titles[i], owner);
    button->setFont(captionFont());
    button->setAccessibleName(titles[i]);
    group->addButton(button, i);
    into.addWidget(button);
  }
  return group;
}

}  // namespace InspectorWidgets

InspectorCard::InspectorCard(QWidget* parent) : QFrame(parent) {
  content_ = new QVBoxLayout(this);
  content_->setContentsMargins(8, 8, 8, 8);
  content_->setSpacing(8);
  content_->setAlignment(Qt::AlignTop);
}

// Replaces the QFrame painting altogether, so a frame shape set on a card would not show.
void InspectorCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 6, 6);
  painter.fillPath(path, QColor::fromRgbF(0.14f, 0.14f, 0.14f, 1.0f));
}

InspectorSlot::InspectorSlot(QWidget* parent) : QWidget(parent) {
  InspectorWidgets::column(this, 0);
  // Hidden explicitly, so showing the parent does not reveal an empty place that would take up
  // layout spacing.
  setVisible(false);
}

// Setting the same widget again returns early; without that test the widget would be deleted and
// then added to the layout. Deleting the old content also takes it out of the layout.
void InspectorSlot::setContent(QWidget* content) {
  if (content_ == content) return;
  delete content_;
  content_ = content;
  if (content_) layout()->addWidget(content_);
  setVisible(content_ != nullptr);
}

}  // namespace tamrin
