/*
 * Builds the editor's top row and keeps it in step with the editor state. Clicks go outward, to a
 * view flag, a state method or an optional slot, and do not touch the widgets themselves.
 * `refresh` is the way back: it reads the state again and sets the enabled buttons, the spinner
 * and the status texts. The constructor ends with a refresh, so the widgets it reads have to be
 * made before that call.
 */
#include "UI/EditorView/EditorToolbar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QTimer>

#include "Localization/L10n.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/EditorView/EditorView.h"

namespace tamrin {
namespace {

QString toolbarTitle(std::string_view key) { return QString::fromStdString(L10n::tr(key, {}, "Editor toolbar")); }

// A small activity spinner: turns only while shown.
class ActivitySpinner : public QWidget {
 public:
  explicit ActivitySpinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
      // Twelve steps of 30 degrees at 80 ms each make a full turn in 960 ms.
      angle_ = (angle_ + 30) % 360;
      update();
    });
  }

 protected:
  void showEvent(QShowEvent*) override { timer_.start(); }
  void hideEvent(QHideEvent*) override { timer_.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counterclockwise, so the negated angle turns
    // clockwise. The arc spans 270 degrees and leaves a quarter open, which makes the turning
    // visible.
    painter.drawArc(QRectF(2, 2, 12, 12), -angle_ * 16, 270 * 16);
  }

 private:
  QTimer timer_;
  int angle_ = 0;
};

// A one-line text that asks for its whole width and, given less, is cut at the end.
class OneLineLabel final : public QLabel {
 public:
  using QLabel::QLabel;
  // Allows the label to shrink to the width of an ellipsis. The toolbar's own minimum is built
  // from this, and that minimum decides how far a narrow window may squeeze the status texts.
  QSize minimumSizeHint() const override {
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + margins.left() + margins.right(),
            QLabel::minimumSizeHint().height()};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect room = contentsRect();
    // Cut only for painting: `text()` stays whole, so the size hint keeps asking for the full
    // width and the rest returns when there is room.
    const QString line = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), line,
                          foregroundRole());
  }
};

QLabel* statusLabel(QWidget* parent) {
  auto* label = new OneLineLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(false);
  QFont footnote = label->font();
  // A 13 point font becomes 11.5 and an 8 point one stops at 7. A font sized in pixels reports -1
  // and also gets 7.
  footnote.setPointSizeF(std::max(7.0, footnote.pointSizeF() - 1.5));
  label->setFont(footnote);
  chromeForeground(*label, ChromeTone::supportingText);
  label->hide();
  return label;
}

// Shows `text` on one line; hides the label without text.
void showLine(QLabel& label, const std::optional<std::string>& text) {
  if (!text) {
    label.hide();
    return;
  }
  const QString full = QString::fromStdString(*text);
  // Line breaks become blanks for the single line, while the tooltip and the accessible name keep
  // the message as it came.
  const QString line = QString(full).replace(QLatin1Char('\n'), QLatin1Char(' '));
  // Setting the text asks for a new layout, so an unchanged line is skipped.
  if (label.text() != line) label.setText(line);
  if (label.toolTip() != full) label.setToolTip(full);
  label.setAccessibleName(full);
  label.show();
}

}  // namespace

EditorToolbar::EditorToolbar(EditorView& view, QWidget* parent) : QWidget(parent), view_(view) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(12);
  auto button = [this, row](const char* symbol, std::string_view key, auto action) {
    const QString title = toolbarTitle(key);
    auto* made = new EditorChromeButton(QString::fromLatin1(symbol), title, this);
    made->setAccessibleName(title);
    // Short of room, the status texts are cut, never a button's title.
    made->setSizePolicy(QSizePolicy::Fixed, made->sizePolicy().verticalPolicy());
    connect(made, &QToolButton::clicked, this, action);
    row->addWidget(made);
    return made;
  };
  library_ = button("square.grid.2x2", "Library", [this] { view_.setFlag(EditorView::Flag::showLibrary, true); });
  previousVersions_ = button("clock.arrow.circlepath", "Previous Versions…",
                             [this] { view_.setFlag(EditorView::Flag::showProjectHistory, true); });
  import_ = button("plus", "Import", [this] { view_.state().presentImportPanel(); });
  export_ = button("square.and.arrow.up", "Export", [this] {
    // The slot is optional and looked up at each click, so it is tested here as well as in
    // `refresh`.
    if (view_.viewSlots().presentExportPanel) view_.viewSlots().presentExportPanel();
  });
  spinner_ = new ActivitySpinner(this);
  spinner_->hide();
  row->addWidget(spinner_);
  // Asked for once, at construction: a slot set later adds no button.
  if (view_.viewSlots().jobsButton) row->addWidget(view_.viewSlots().jobsButton(this));
  importStatus_ = statusLabel(this);
  row->addWidget(importStatus_);
  status_ = statusLabel(this);
  row->addWidget(status_);
  refresh();
}

void EditorToolbar::refresh() {
  auto& state = view_.state();
  const bool exporting = state.isExporting();
  // Without the slot, nothing counts as being prepared.
  const bool preparing = view_.viewSlots().isPreparingMusicBedPreflight && view_.viewSlots().isPreparingMusicBedPreflight();
  previousVersions_->setEnabled(EditorViewRules::previousVersionsEnabled(state.projectURL.has_value()));
  // With no panel to present, Export stays disabled whatever the project holds.
  export_->setEnabled(static_cast<bool>(view_.viewSlots().presentExportPanel) &&
                      EditorViewRules::toolbarExportEnabled(state.project(), exporting, preparing));
  // Showing and hiding also starts and stops the spinner's timer.
  spinner_->setVisible(exporting);
  showLine(*importStatus_, state.importQueueStatusText());
  showLine(*status_, state.statusMessage());
}

}  // namespace tamrin
