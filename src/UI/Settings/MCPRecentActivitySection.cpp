#include "UI/Settings/MCPRecentActivitySection.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "Localization/L10n.h"
#include "MCP/MCPAuditActivityPresentation.h"
#include "MCP/TamrinMCPService.h"
#include "UI/Panels/PanelTexts.h"
#include "UI/Settings/MCPSettingsStyle.h"

namespace tamrin {
namespace {

using namespace MCPSettingsStyle;

class RowAccessible final : public QAccessibleWidget {
 public:
  explicit RowAccessible(MCPActivityRow* row) : QAccessibleWidget(row, QAccessible::ListItem) {}
  QString text(QAccessible::Text kind) const override {
    const auto* row = static_cast<const MCPActivityRow*>(widget());
    if (kind == QAccessible::Name) return row->spokenLabel();
    if (kind == QAccessible::Value) return row->spokenTime();
    return QAccessibleWidget::text(kind);
  }
  // Its lines are read as the one element.
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

QAccessibleInterface* rowFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("tamrin::MCPActivityRow") && object && object->isWidgetType())
    return new RowAccessible(static_cast<MCPActivityRow*>(object));
  return nullptr;
}

// The detail of a row: wrapped, at most two lines, the second ending in an ellipsis when the
// text goes on. Its text stays whole for whoever reads it.
class DetailText final : public QLabel {
 public:
  static constexpr int maximumLines = 2;

  explicit DetailText(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    return std::min<int>(maximumLines, static_cast<int>(lines(width).size())) * fontMetrics().lineSpacing();
  }
  QSize sizeHint() const override {
    const int width = std::max(1, this->width());
    return {fontMetrics().averageCharWidth() * 12, heightForWidth(width)};
  }
  QSize minimumSizeHint() const override { return {fontMetrics().averageCharWidth() * 4, fontMetrics().lineSpacing()}; }

 protected:
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::FontChange) measuredWidth_ = -1;
    QLabel::changeEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics = fontMetrics();
    const QString whole = text();
    const auto& found = lines(width());
    for (std::size_t i = 0; i < found.size() && i < maximumLines; ++i) {
      const auto [start, length] = found[i];
      const bool last = i + 1 == maximumLines && found.size() > maximumLines;
      const QString shown = last ? metrics.elidedText(whole.mid(start).simplified(), Qt::ElideRight, width())
                                 : whole.mid(start, length).trimmed();
      painter.drawText(QPoint(0, static_cast<int>(i) * metrics.lineSpacing() + metrics.ascent()), shown);
    }
  }

 private:
  // Where each wrapped line starts and how long it is, at `width`. Asked several times by every
  // layout pass of the pane: measured once per width and text.
  const std::vector<std::pair<int, int>>& lines(int width) const {
    if (width == measuredWidth_ && text() == measuredText_) return measured_;
    measuredWidth_ = width;
    measuredText_ = text();
    auto& found = measured_;
    found.clear();
    QTextLayout layout(text(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(std::max(1, width));
      found.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return found;
  }

  mutable int measuredWidth_ = -1;
  mutable QString measuredText_;
  mutable std::vector<std::pair<int, int>> measured_;
};

// The list of rows: as tall as its rows ask, but in the pane it takes only what the items above
// it leave, and scrolls; never less than its tallest row, which then shows whole once scrolled to.
// The scroll area's own hint keeps the rows' height from before the first of them was laid out.
class ActivityList final : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override {
    QSize hint = QScrollArea::sizeHint();
    if (widget()) hint.setHeight(2 * frameWidth() + widget()->sizeHint().height());
    return hint;
  }
  QSize minimumSizeHint() const override {
    int tallest = 0;
    const int width = viewport()->width();
    if (widget()) {
      for (const auto* row : widget()->findChildren<MCPActivityRow*>(Qt::FindDirectChildrenOnly))
        tallest = std::max(tallest, row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height());
    }
    return {QScrollArea::minimumSizeHint().width(), std::min(maximumHeight(), 2 * frameWidth() + tallest)};
  }

 protected:
  // Its rows wrap anew at another width, and its own scroll bar narrows them.
  bool viewportEvent(QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      const auto* resized = static_cast<QResizeEvent*>(event);
      if (resized->size().width() != resized->oldSize().width()) updateGeometry();
    }
    return QScrollArea::viewportEvent(event);
  }
};

}  // namespace

std::string MCPRecentActivitySection::timeText(velka::AuditDate at) {
  return PanelTexts::dateText(at.unixSeconds(), PanelTexts::DateParts::time);
}

MCPActivityRow::MCPActivityRow(const velka::AuditEntry& entry, QWidget* parent) : QWidget(parent) {
  static const bool installed = (QAccessible::installFactory(rowFactory), true);
  (void)installed;
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 5, 0, 5);
  column_->setSpacing(2);
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  tool_ = plain(QString(), this, Style::caption);
  QFont medium = tool_->font();
  medium.setWeight(QFont::Medium);
  tool_->setFont(medium);
  top->addWidget(tool_);
  top->addStretch(1);
  timeLine_ = secondary(QString(), this, Style::caption2);
  top->addWidget(timeLine_);
  column_->addLayout(top);
  phase_ = secondary(QString(), this, Style::caption2);
  column_->addWidget(phase_);
  showEntry(entry);
}

void MCPActivityRow::showEntry(const velka::AuditEntry& entry) {
  const QString label = qs(MCPAuditActivityPresentation::accessibilityLabel(entry));
  const QString time = qs(MCPRecentActivitySection::timeText(entry.at()));
  const bool spokenChanged = label != label_ || time != time_;
  label_ = label;
  time_ = time;
  tool_->setText(qs(entry.tool()));
  timeLine_->setText(time_);
  phase_->setText(qs(MCPAuditActivityPresentation::phase(entry.phase())));
  const std::string detail = MCPAuditActivityPresentation::detail(entry);
  if (detail.empty()) {
    delete detail_;
    detail_ = nullptr;
  } else if (detail_) {
    detail_->setText(qs(detail));
  } else {
    detail_ = new DetailText(this);
    detail_->setFont(MCPSettingsStyle::font(Style::caption2, *detail_));
    PanelStyle::setForeground(*detail_, secondaryColor(*detail_));
    detail_->setText(qs(detail));
    detail_->setObjectName(QStringLiteral("detail"));
    column_->addWidget(detail_);
  }
  if (spokenChanged && QAccessible::isActive()) {
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleValueChangeEvent valued(this, time_);
    QAccessible::updateAccessibility(&valued);
  }
}

MCPRecentActivitySection::MCPRecentActivitySection(std::shared_ptr<TamrinMCPService> service, QWidget* parent)
    : QWidget(parent), service_(std::move(service)) {
  setObjectName(QStringLiteral("mcpRecentActivity"));
  setAccessibleName(qs(L10n::tr("Recent agent activity", {}, "MCP audit section heading")));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(7);

  auto* header = new QHBoxLayout;
  auto* heading = symbolLabel(this, "clock.arrow.circlepath",
                              qs(L10n::tr("Recent agent activity", {}, "MCP audit section heading")), Style::subheadline);
  header->addWidget(heading);
  header->addStretch(1);
  export_ = new QPushButton(qs(L10n::tr("Export Activity…", {}, "MCP audit export button")), this);
  export_->setObjectName(QStringLiteral("mcpExportActivity"));
  export_->setAccessibleDescription(
      qs(L10n::tr("Exports the retained activity as a private JSON file.", {}, "MCP audit export accessibility hint")));
  export_->setAutoDefault(false);
  connect(export_, &QPushButton::clicked, this, [this] { service_->presentAuditExportPanel(); });
  header->addWidget(export_);
  column->addLayout(header);

  problemRow_ = symbolLabel(this, "exclamationmark.triangle", QString(), Style::caption, QColor(Qt::red));
  problem_ = problemRow_->findChild<QLabel*>(QStringLiteral("text"));
  problem_->setWordWrap(true);
  column->addWidget(problemRow_);

  list_ = new ActivityList(this);
  list_->setObjectName(QStringLiteral("mcpActivityList"));
  list_->setWidgetResizable(true);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setMaximumHeight(maximumListHeight);
  list_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  listBody_ = new QWidget(list_);
  listColumn_ = new QVBoxLayout(listBody_);
  listColumn_->setContentsMargins(0, 0, 0, 0);
  listColumn_->setSpacing(0);
  listColumn_->addStretch(1);
  list_->setWidget(listBody_);
  column->addWidget(list_);

  empty_ = secondary(qs(L10n::tr("No agent activity yet.", {}, "MCP empty audit state")), this, Style::caption);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setMinimumHeight(emptyMinimumHeight);
  column->addWidget(empty_);
  refresh();
}

void MCPRecentActivitySection::refresh() {
  // Nothing of it is drawn while the window is closed: it catches up when it shows again.
  if (!isVisible()) return;
  showHeader();
  showRows();
}

void MCPRecentActivitySection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

void MCPRecentActivitySection::showHeader() {
  export_->setEnabled(service_->auditHistoryAvailable());
  std::optional<QString> problem;
  if (!service_->auditWritesHealthy()) {
    problem = qs(L10n::tr("Agent activity storage is unavailable. AI agent control stays off.", {},
                          "MCP audit unavailable error"));
  } else if (const auto& failure = service_->auditExportError()) {
    problem = qs(*failure);
  }
  problem_->setText(problem.value_or(QString()));
  problemRow_->setVisible(problem.has_value());
}

void MCPRecentActivitySection::showRows() {
  const auto& entries = service_->recentAgentActivity();
  if (entries != shown_) {
    showEntries(entries);
    // As tall as its rows, up to the limit; beyond it the list scrolls. With less room left in the
    // pane's frame it is shorter still, down to its tallest row.
    listBody_->adjustSize();
    list_->setMaximumHeight(std::min(maximumListHeight, listBody_->sizeHint().height()));
    list_->updateGeometry();
  }
  list_->setVisible(!shown_.empty());
  empty_->setVisible(shown_.empty());
}

void MCPRecentActivitySection::showEntries(const std::vector<velka::AuditEntry>& entries) {
  // Newest first: a new entry mostly pushes the others down by one and the oldest out. Find how
  // many new ones lead the list ahead of what is shown, keep those rows and make only the rest.
  std::size_t lead = 0;
  while (lead < entries.size() &&
         !(entries.size() - lead <= shown_.size() &&
           std::equal(entries.begin() + static_cast<std::ptrdiff_t>(lead), entries.end(), shown_.begin())))
    ++lead;
  const std::size_t kept = entries.size() - lead;
  // Laid out as row, divider, row, …, then the stretch. Rows and dividers that fall off the
  // bottom are the ones the new entries take at the top.
  std::vector<MCPActivityRow*> spareRows;
  std::vector<QWidget*> spareDividers;
  const auto takeLast = [this] {
    QLayoutItem* item = listColumn_->takeAt(listColumn_->count() - 2);
    QWidget* widget = item->widget();
    delete item;
    return widget;
  };
  for (std::size_t row = shown_.size(); row > kept; --row) {
    spareRows.push_back(static_cast<MCPActivityRow*>(takeLast()));
    if (row > 1) spareDividers.push_back(takeLast());  // the divider above it
  }
  // A row made while the window is hidden counts for the list's height only once it is marked
  // shown: until then the layout takes it for an explicitly hidden one, of no height. A reused
  // one goes last among its siblings, as a new one would, for the order they are read in.
  const auto insert = [this](int at, QWidget* widget) {
    listColumn_->insertWidget(at, widget);
    widget->raise();
    widget->show();
  };
  for (std::size_t i = lead; i-- > 0;) {
    if (kept > 0 || i + 1 < lead) {
      QWidget* line = spareDividers.empty() ? divider(listBody_) : spareDividers.back();
      if (!spareDividers.empty()) spareDividers.pop_back();
      insert(0, line);
    }
    MCPActivityRow* row = nullptr;
    if (spareRows.empty()) {
      row = new MCPActivityRow(entries[i], listBody_);
    } else {
      row = spareRows.back();
      spareRows.pop_back();
      row->showEntry(entries[i]);
    }
    insert(0, row);
  }
  for (auto* row : spareRows) delete row;
  for (auto* line : spareDividers) delete line;
  shown_ = entries;
}

std::vector<MCPActivityRow*> MCPRecentActivitySection::rows() const {
  std::vector<MCPActivityRow*> found;
  for (int i = 0; i < listColumn_->count(); ++i)
    if (auto* row = qobject_cast<MCPActivityRow*>(listColumn_->itemAt(i)->widget())) found.push_back(row);
  return found;
}

int MCPRecentActivitySection::dividerCount() const {
  int count = 0;
  for (int i = 0; i < listColumn_->count(); ++i) {
    QWidget* widget = listColumn_->itemAt(i)->widget();
    if (widget && widget->objectName() == QLatin1String("divider")) ++count;
  }
  return count;
}

}  // namespace tamrin
