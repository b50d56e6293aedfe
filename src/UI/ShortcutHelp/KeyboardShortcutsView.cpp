/*
 * Builds the shortcut sheet: a fixed header with title and Done button above a scrolling grid of
 * cards, one per catalogue group. The constructor lays out the frame once, while rebuild() throws
 * away and remakes the grid's contents, both at construction and before each showing. Each card
 * turns its entries into rows, with the keys converted to display form and wrapped by a label that
 * paints itself. Dismissal runs through done(), which clears the controller's flag.
 */
#include "UI/ShortcutHelp/KeyboardShortcutsView.h"

#include <vector>

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Localization/L10n.h"
#include "UI/ShortcutCatalog.h"
#include "UI/ShortcutHelp/HeadingLabel.h"
#include "UI/ShortcutHelp/ShortcutHelpController.h"
#include "UI/ShortcutHelp/ShortcutHelpLayout.h"

namespace tamrin {
namespace {

using L = ShortcutHelpLayout;

QString text(std::string_view key, std::string_view comment) {
  return QString::fromStdString(L10n::tr(key, {}, comment));
}

// Plain format keeps Qt from reading a text that happens to look like markup as rich text; it is
// shown as written.
QLabel* plainLabel(const QString& value, QWidget* parent) {
  auto* label = new QLabel(value, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The keys of a row in their fixed column, on as many lines as they need: lines break between
// the alternatives ("Ctrl+Alt+C /" over "Ctrl+Alt+V"), and a combination wider than the column
// alone ("Strg+Umschalt+S") after one of its "+", so no key is cut off.
class KeysLabel final : public QLabel {
 public:
  KeysLabel(const QString& keys, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(keys);
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Lets the layout ask for a height that matches the wrapped lines; the width stays fixed.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    return static_cast<int>(lines(width).size()) * fontMetrics().lineSpacing();
  }
  QSize sizeHint() const override { return {L::keyColumnWidth, heightForWidth(L::keyColumnWidth)}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // Draws the text without QLabel's own painting, so the lines shown are the ones heightForWidth()
  // counted: both come from lines() with the same font.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QFontMetrics metrics = fontMetrics();
    int top = 0;
    for (const QString& line : lines(width())) {
      painter.drawText(QRect(0, top, width(), metrics.lineSpacing()), Qt::AlignLeading | Qt::AlignTop, line);
      top += metrics.lineSpacing();
    }
  }

 private:
  // Greedy wrapping: words join the current line while they fit, otherwise they open a new one.
  // "Ctrl+Alt+C / Ctrl+Alt+V" becomes the two words "Ctrl+Alt+C /" and "Ctrl+Alt+V", so a line
  // break leaves the slash at the end of the upper line.
  std::vector<QString> lines(int width) const {
    const QFontMetrics metrics = fontMetrics();
    const auto fits = [&](const QString& part) { return metrics.horizontalAdvance(part) <= width; };
    // Words, each separator kept with the word before it.
    QStringList words;
    for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      if (word == QLatin1String("/") && !words.isEmpty())
        words.back() += QStringLiteral(" /");
      else
        words << word;
    }
    std::vector<QString> out;
    QString line;
    for (QString word : words) {
      if (!line.isEmpty() && fits(line + QLatin1Char(' ') + word)) {
        line += QLatin1Char(' ') + word;
        continue;
      }
      // The word does not fit behind the current line, so that line is finished before the word is
      // placed or split.
      if (!line.isEmpty()) out.push_back(line);
      // Too long alone: the most that fits, ending after a "+" where one does.
      while (!fits(word) && word.size() > 1) {
        // Starts one short of the whole word, which is known not to fit, and shrinks to the
        // longest prefix that does. The cut never falls below 1, so each pass shortens the word
        // and the loop ends even when a single character is wider than the column.
        qsizetype cut = word.size() - 1;
        while (cut > 1 && !fits(word.left(cut))) --cut;
        // Looks for the last "+" inside the prefix. If 13 characters of "Strg+Umschalt+S" fit, the
        // "+" at index 4 gives "Strg+" and leaves "Umschalt+S"; if 14 fit, the one at index 13
        // gives "Strg+Umschalt+" and leaves "S". Without a "+" after the first character, the word
        // is cut at the longest fitting prefix.
        const qsizetype plus = word.lastIndexOf(QLatin1Char('+'), cut - 1);
        if (plus > 0) cut = plus + 1;
        out.push_back(word.left(cut));
        word = word.mid(cut);
      }
      // The remainder opens a line that later words may still join.
      line = word;
    }
    // An empty text still yields one empty line, so the label keeps the height of one line.
    if (!line.isEmpty() || out.empty()) out.push_back(line);
    return out;
  }
};

QFont sized(QFont font, int pixels, QFont::Weight weight) {
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

// A group card: the title in the accent colour, then one row per entry with the keys in a
// column of fixed width.
QFrame* card(const ShortcutGroup& group, QWidget* parent) {
  auto* frame = new QFrame(parent);
  // The style sheet below selects by this name; a bare QFrame selector would also match the labels
  // inside, since QLabel derives from QFrame, and give each its own background.
  frame->setObjectName(QStringLiteral("shortcutCard"));
  frame->setAccessibleName(QString::fromStdString(group.title));
  frame->setStyleSheet(QStringLiteral("QFrame#shortcutCard { background: rgba(255,255,255,15); border-radius: %1px; }")
                           .arg(L::cardRadius));
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(L::cardPadding, L::cardPadding, L::cardPadding, L::cardPadding);
  column->setSpacing(L::tightSpacing);

  // Only the visible heading is upper case; the card's accessible name above keeps the title as
  // the catalogue gives it.
  auto* title = new HeadingLabel(QString::fromStdString(group.title).toUpper(), frame);
  title->setObjectName(QStringLiteral("shortcutGroupTitle"));
  title->setFont(sized(title->font(), 11, QFont::Bold));
  title->setStyleSheet(QStringLiteral("color: palette(highlight);"));
  column->addWidget(title);

  for (const auto& entry : group.entries) {
    auto* row = new QWidget(frame);
    row->setObjectName(QStringLiteral("shortcutRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(L::tightSpacing);
    const QString keys = QString::fromStdString(ShortcutCatalog::displayKeys(entry.keys));
    const QString action = QString::fromStdString(entry.action);
    auto* keyLabel = new KeysLabel(keys, row);
    keyLabel->setObjectName(QStringLiteral("shortcutKeys"));
    QFont mono = sized(QFont(QStringLiteral("DejaVu Sans Mono")), 12, QFont::DemiBold);
    // Has Qt choose another monospaced face where the named family is not installed.
    mono.setStyleHint(QFont::Monospace);
    keyLabel->setFont(mono);
    // The same width in every row makes the action texts start at one edge, whatever the length of
    // the keys.
    keyLabel->setFixedWidth(L::keyColumnWidth);
    auto* actionLabel = plainLabel(action, row);
    actionLabel->setFont(sized(actionLabel->font(), 12, QFont::Normal));
    actionLabel->setStyleSheet(QStringLiteral("color: rgba(255,255,255,209);"));
    actionLabel->setWordWrap(true);
    line->addWidget(keyLabel, 0, Qt::AlignTop);
    line->addWidget(actionLabel, 1, Qt::AlignTop);
    // One element for assistive technology: the keys and what they do.
    row->setAccessibleName(keys + QStringLiteral(", ") + action);
    keyLabel->setAccessibleName(QString());
    column->addWidget(row);
  }
  column->addStretch(1);
  return frame;
}

}  // namespace

KeyboardShortcutsView::KeyboardShortcutsView(ShortcutHelpController& shortcuts, QWidget* parent)
    : QDialog(parent), shortcuts_(shortcuts) {
  setObjectName(QStringLiteral("keyboardShortcutsSheet"));
  setFixedSize(L::sheetWidth, L::sheetHeight);
  setAutoFillBackground(true);
  // Set on the dialog so that its child widgets inherit the dark background and white text
  // wherever they set no colour of their own.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor::fromRgbF(0.1f, 0.1f, 0.1f));
  colours.setColor(QPalette::WindowText, Qt::white);
  colours.setColor(QPalette::Base, QColor::fromRgbF(0.1f, 0.1f, 0.1f));
  setPalette(colours);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* head = new QWidget(this);
  auto* headRow = new QHBoxLayout(head);
  headRow->setContentsMargins(L::contentInset, L::contentInset, L::contentInset, L::contentInset);
  headRow->setSpacing(L::relatedSpacing);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(L::tightSpacing);
  auto* title = new HeadingLabel(text("Keyboard Shortcuts", "Shortcuts sheet title"), head);
  title->setObjectName(QStringLiteral("shortcutSheetTitle"));
  title->setFont(sized(title->font(), 17, QFont::Bold));
  auto* subtitle = plainLabel(
      text("Keys pause while a text field is focused, and most of them need a clip selected.", "Shortcuts sheet subtitle"),
      head);
  subtitle->setStyleSheet(QStringLiteral("color: rgba(255,255,255,140);"));
  texts->addWidget(title);
  texts->addWidget(subtitle);
  headRow->addLayout(texts, 1);
  auto* doneButton = new QPushButton(text("Done", "Shortcuts sheet action"), head);
  doneButton->setObjectName(QStringLiteral("shortcutSheetDone"));
  // Buttons in a QDialog are auto-default otherwise, and Enter would press this one.
  doneButton->setAutoDefault(false);
  // reject() ends in done(), so the button takes the same path as Escape and also clears the flag.
  connect(doneButton, &QPushButton::clicked, this, &QDialog::reject);
  headRow->addWidget(doneButton, 0, Qt::AlignTop);
  outer->addWidget(head);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(QStringLiteral("color: rgba(255,255,255,40);"));
  outer->addWidget(divider);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("shortcutGroups"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Kept visible so that the viewport width, and with it the wrapping of the action texts, does
  // not depend on how tall the cards are.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  grid_ = new QWidget(scroll);
  grid_->setAutoFillBackground(false);
  scroll->setWidget(grid_);
  scroll->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll, 1);
  rebuild();
}

void KeyboardShortcutsView::rebuild() {
  // The old layout has to go first, because a widget that already has a layout does not accept
  // another. Deleting a layout leaves its widgets alive, so the cards are deleted separately
  // below.
  delete grid_->layout();
  // Direct children only: deleting a card deletes its rows and labels too, and a recursive list
  // would go on to pointers already freed.
  for (QWidget* child : grid_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
  auto* grid = new QGridLayout(grid_);
  grid->setContentsMargins(L::relatedSpacing, L::relatedSpacing, L::relatedSpacing, L::relatedSpacing);
  grid->setHorizontalSpacing(L::relatedSpacing);
  grid->setVerticalSpacing(L::relatedSpacing);
  grid->setAlignment(Qt::AlignTop | Qt::AlignLeading);
  // As many columns of at least the minimum width as the sheet holds; two at its fixed width.
  const int available = L::sheetWidth - 2 * L::relatedSpacing;
  // Adding one gap to the width pays for the gap that the last column does not need: 720 - 32 =
  // 688, and (688 + 16) / (300 + 16) = 704 / 316 gives 2. The lower bound of 1 keeps the division
  // and remainder below valid if the measures change.
  const int columns = std::max(1, (available + L::relatedSpacing) / (L::minimumCardWidth + L::relatedSpacing));
  for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
  const auto groups = ShortcutCatalog::groups();
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const int index = static_cast<int>(i);
    // Fills row by row in catalogue order: with two columns, index 3 lands in row 1, column 1.
    grid->addWidget(card(groups[i], grid_), index / columns, index % columns, Qt::AlignTop);
  }
}

// Rebuilds before the base class handles the event, replacing the cards left from construction or
// the previous showing.
void KeyboardShortcutsView::showEvent(QShowEvent* event) {
  rebuild();
  QDialog::showEvent(event);
}

// The base call comes first, so the dialog is already hidden when the flag changes. The result
// code has no effect on the flag: accepting and rejecting both clear it.
void KeyboardShortcutsView::done(int result) {
  QDialog::done(result);
  shortcuts_.isOpen.setIfChanged(false);
}

}  // namespace tamrin
