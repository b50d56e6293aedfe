#include "UI/Settings/MCPSettingsView.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

#include "Localization/L10n.h"
#include "MCP/TamrinMCPConsent.h"
#include "MCP/TamrinMCPService.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/DesignSystem/WheelOverControls.h"
#include "UI/Settings/MCPRecentActivitySection.h"
#include "UI/Settings/MCPSettingsStyle.h"

namespace tamrin {
namespace {

using namespace MCPSettingsStyle;
using Connection = velka::ConsentState::Connection;

QString text(const std::string& value) { return QString::fromStdString(value); }

// A check box whose label wraps at the width it is given; a plain check box keeps its label on
// one line and the pane's edge cuts it.
class WrappingCheckBox final : public QCheckBox {
 public:
  explicit WrappingCheckBox(QWidget* parent) : QCheckBox(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // Asked several times by every layout pass of the pane; the wrapped text is measured once.
    if (width == measuredWidth_ && text() == measuredText_) return measuredHeight_;
    const QMargins margins = contentsMargins();
    const int textWidth = std::max(1, width - margins.left() - margins.right() - labelOffset());
    const int lines = fontMetrics().boundingRect(QRect(0, 0, textWidth, 100000), kFlags, text()).height();
    measuredWidth_ = width;
    measuredText_ = text();
    measuredHeight_ = std::max(lines, indicatorSize().height()) + margins.top() + margins.bottom();
    return measuredHeight_;
  }
  QSize sizeHint() const override {
    const QMargins margins = contentsMargins();
    const int width = margins.left() + labelOffset() + fontMetrics().horizontalAdvance(text()) + margins.right() + 1;
    return {width, heightForWidth(width)};
  }
  QSize minimumSizeHint() const override {
    const QMargins margins = contentsMargins();
    const int width = margins.left() + labelOffset() + fontMetrics().averageCharWidth() * 12 + margins.right();
    return {width, heightForWidth(width)};
  }

 protected:
  bool hitButton(const QPoint& pos) const override { return contentsRect().contains(pos); }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) measuredWidth_ = -1;
    QCheckBox::changeEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect room = contentsRect();
    const QSize indicator = indicatorSize();
    const int firstLine = fontMetrics().height();
    option.rect = QRect(QPoint(room.left(), room.top() + std::max(0, (firstLine - indicator.height()) / 2)), indicator);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);
    const QRect label = room.adjusted(labelOffset(), 0, 0, 0);
    style()->drawItemText(&painter, label, kFlags, palette(), isEnabled(), text(), QPalette::WindowText);
    if (hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = fontMetrics().boundingRect(label, kFlags, text()).adjusted(-1, 0, 1, 0);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
  }

 private:
  static constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  mutable int measuredWidth_ = -1;
  mutable QString measuredText_;
  mutable int measuredHeight_ = 0;
  QSize indicatorSize() const {
    return {style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this),
            style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this)};
  }
  int labelOffset() const {
    return indicatorSize().width() + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
  }
};

QCheckBox* permission(QWidget* parent, const char* name) {
  auto* box = new WrappingCheckBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  // Labels list tool phrases; they wrap instead of widening the pane.
  box->setContentsMargins(16, 0, 0, 0);
  return box;
}

// The value row of a connection field: primary colour at 0.06 behind it, 6-point corners.
class ValueRow final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.06F);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
  }
};

// A read-only, selectable monospaced text as tall as its wrapped lines: paths have no spaces to
// break at, so it wraps anywhere.
class ValueText final : public QPlainTextEdit {
 public:
  explicit ValueText(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    document()->setDocumentMargin(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // The document lays out lazily, only what has been shown since its width last changed, so its
  // own size may still count a wrapped line as one: each block is laid out here at the width
  // shown and measured as drawn.
  void fit() {
    const QAbstractTextDocumentLayout& layout = *document()->documentLayout();
    qreal lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
      lines += layout.blockBoundingRect(block).height();
    const int text = std::max(static_cast<int>(std::ceil(lines)), fontMetrics().height());
    setFixedHeight(text + 2 * frameWidth() + contentsMargins().top() + contentsMargins().bottom());
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QPlainTextEdit::resizeEvent(event);
    fit();
  }
  // All of it shows: the wheel scrolls the pane, never its lines out of their box.
  void wheelEvent(QWheelEvent* event) override {
    WheelOverControls::passUp(*viewport(), *event);
    event->accept();
  }
};

// The pane's content: as tall as the least its items need at the width it is given, its wrapped
// texts at their height for that width (their own minimum is their height at a few characters'
// width). The activity list gives up its room first; what the fixed frame still cannot hold (long
// translations, large fonts, a bridge deep in folders) scrolls instead of being cut.
class PaneContent final : public QWidget {
 public:
  using QWidget::QWidget;
  int heightForWidth(int width) const override {
    const int least = layout()->minimumHeightForWidth(width);
    return least >= 0 ? least : QWidget::heightForWidth(width);
  }
  QSize minimumSizeHint() const override { return {QWidget::minimumSizeHint().width(), heightForWidth(width())}; }
};

}  // namespace

MCPSettingsView::MCPSettingsView(std::shared_ptr<TamrinMCPService> service, QWidget* parent)
    : QWidget(parent), service_(std::move(service)) {
  setObjectName(QStringLiteral("mcpSettingsView"));
  setFixedSize(paneWidth, paneHeight);
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  content_ = new QScrollArea(this);
  content_->setObjectName(QStringLiteral("mcpSettingsContent"));
  content_->setFrameShape(QFrame::NoFrame);
  content_->setWidgetResizable(true);
  content_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frame->addWidget(content_);
  auto* content = new PaneContent(content_);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(20, 20, 20, 20);
  column_->setSpacing(10);

  auto* heading = symbolLabel(content, "wand.and.stars", text(L10n::tr("AI agent (MCP)", {}, "MCP settings heading")),
                              Style::headline);
  heading->setObjectName(QStringLiteral("mcpHeading"));
  column_->addWidget(heading);
  auto* explanation = secondary(text(L10n::tr("Off by default. Lets your own AI agent (Claude, Cursor, …) read your "
                                              "timeline and edit this vizi over a private, local connection. Your "
                                              "original video files are never modified.",
                                              {}, "MCP settings explanation")),
                                content, Style::caption);
  explanation->setObjectName(QStringLiteral("mcpExplanation"));
  explanation->setWordWrap(true);
  column_->addWidget(explanation);

  mainSwitch_ = new QCheckBox(text(L10n::tr("Allow an AI agent to control Velka Video", {}, "MCP settings toggle")), content);
  mainSwitch_->setObjectName(QStringLiteral("mcpMainSwitch"));
  writeSwitch_ = permission(content, "mcpWriteSwitch");
  destructiveSwitch_ = permission(content, "mcpDestructiveSwitch");
  column_->addWidget(mainSwitch_);
  column_->addWidget(writeSwitch_);
  column_->addWidget(destructiveSwitch_);

  note_ = secondary(text(L10n::tr("Big actions always ask you to confirm each time — they can replace your whole "
                                  "timeline or start an export.",
                                  {}, "MCP destructive-action explanation")),
                    content, Style::caption2);
  note_->setObjectName(QStringLiteral("mcpDestructiveNote"));
  note_->setWordWrap(true);
  note_->setContentsMargins(16, 0, 0, 0);
  column_->addWidget(note_);

  status_ = symbolLabel(content, "moon.zzz", QString(), Style::caption, std::nullopt, true);
  status_->setObjectName(QStringLiteral("mcpStatus"));
  statusSymbol_ = status_->findChild<QLabel*>(QStringLiteral("symbol"));
  statusText_ = status_->findChild<QLabel*>(QStringLiteral("text"));
  column_->addWidget(status_);

  command_ = connectField(text(L10n::tr("Claude Code — run once:", {}, "MCP connection instructions")));
  snippet_ = connectField(text(L10n::tr("Claude Desktop / Cursor — MCP config:", {}, "MCP connection instructions")));
  column_->addWidget(command_.box);
  column_->addWidget(snippet_.box);
  noBridge_ = secondary(text(L10n::tr("The bridge helper isn’t bundled in this build.", {}, "MCP connection error")),
                        content, Style::caption);
  noBridge_->setObjectName(QStringLiteral("mcpNoBridge"));
  column_->addWidget(noBridge_);

  column_->addSpacing(4);
  column_->addWidget(divider(content));
  column_->addSpacing(4);
  activity_ = new MCPRecentActivitySection(service_, content);
  column_->addWidget(activity_);
  column_->addStretch(1);
  content_->setWidget(content);

  // A click asks the service; what the switch then shows is what the service has, so it reads
  // on only once the server really runs.
  connect(mainSwitch_, &QCheckBox::clicked, this, [this](bool on) {
    service_->setEnabled(on);
    refresh();
  });
  connect(writeSwitch_, &QCheckBox::clicked, this, [this](bool on) {
    service_->consent().setAllowWrites(on);
    refresh();
  });
  connect(destructiveSwitch_, &QCheckBox::clicked, this, [this](bool on) {
    service_->consent().setAllowDestructive(on);
    refresh();
  });

  // The service announces a change before it writes it: redraw once the write is done.
  std::weak_ptr<bool> alive = alive_;
  changes_ = service_->objectWillChange.subscribe([this, alive] {
    if (alive.expired()) return;
    // Nothing of the pane is drawn while the window is closed; an agent's calls change it often.
    if (!isVisible()) {
      stale_ = true;
      return;
    }
    // The switches show the user's permissions at once: one clicked while it still showed an
    // earlier state would turn the wrong way.
    if (!switchCheckPosted_) {
      switchCheckPosted_ = true;
      QMetaObject::invokeMethod(
          this,
          [this, alive] {
            if (alive.expired()) return;
            switchCheckPosted_ = false;
            if (!switchesShowConsent()) {
              refreshDue_.stop();
              refresh();
            }
          },
          Qt::QueuedConnection);
    }
    if (refreshDue_.isActive()) return;
    // One call of an agent changes the service several times within a few hundred microseconds,
    // and a burst of calls goes on all the time: the pane follows once the change it was told of
    // has been written, and at most as often as its pause after the last redraw allows.
    const qint64 since = refreshed_.isValid() ? refreshed_.elapsed() : pauseMilliseconds_;
    refreshDue_.start(static_cast<int>(std::max<qint64>(0, pauseMilliseconds_ - since)));
  });
  refreshDue_.setSingleShot(true);
  connect(&refreshDue_, &QTimer::timeout, this, [this] {
    if (isVisible()) refresh();
  });
  refresh();
}

MCPSettingsView::~MCPSettingsView() { alive_.reset(); }

void MCPSettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!stale_) return;
  stale_ = false;
  refreshDue_.stop();
  refresh();
}

MCPSettingsView::ConnectField MCPSettingsView::connectField(const QString& title) {
  ConnectField field;
  field.box = new QWidget(this);
  auto* column = new QVBoxLayout(field.box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  field.title = secondary(title, field.box, Style::caption);
  column->addWidget(field.title);
  auto* row = new ValueRow(field.box);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(6);
  auto* value = new ValueText(row);
  value->setFont(MCPSettingsStyle::font(Style::caption2, *value, true));
  field.value = value;
  layout->addWidget(value, 1, Qt::AlignTop);
  field.copy = new QToolButton(row);
  field.copy->setAutoRaise(true);
  field.copy->setIcon(chromeSymbol(QStringLiteral("doc.on.doc")));
  const QString copy = text(L10n::tr("Copy", {}, "Copy MCP connection value"));
  field.copy->setToolTip(copy);
  field.copy->setAccessibleName(copy);
  connect(field.copy, &QToolButton::clicked, this, [value] {
    QClipboard* board = QGuiApplication::clipboard();
    board->clear();
    board->setText(value->toPlainText());
  });
  layout->addWidget(field.copy, 0, Qt::AlignTop);
  column->addWidget(row);
  return field;
}

void MCPSettingsView::showValue(ConnectField& field, const std::string& value) {
  const QString shown = QString::fromStdString(value);
  if (field.value->toPlainText() != shown) field.value->setPlainText(shown);
  static_cast<ValueText*>(field.value)->fit();
}

std::string MCPSettingsView::statusText(const Connection& connection) {
  constexpr std::string_view comment = "MCP connection status";
  switch (connection.kind) {
    case Connection::Kind::idle: return L10n::tr("Not listening", {}, comment);
    case Connection::Kind::listening: return L10n::tr("Waiting for an agent to connect", {}, comment);
    case Connection::Kind::connected: return L10n::tr("An agent is connected", {}, comment);
    case Connection::Kind::acting: break;
  }
  return L10n::trf("Agent is running \u201C%@\u201D", std::nullopt, {connection.toolName}, comment);
}

const char* MCPSettingsView::statusSymbol(const Connection& connection) {
  switch (connection.kind) {
    case Connection::Kind::idle: return "moon.zzz";
    case Connection::Kind::listening: return "dot.radiowaves.left.and.right";
    case Connection::Kind::connected: return "link";
    case Connection::Kind::acting: break;
  }
  return "bolt.fill";
}

bool MCPSettingsView::switchesShowConsent() const {
  const auto& consent = service_->consent();
  const bool on = consent.enabled();
  return mainSwitch_->isChecked() == on && writeSwitch_->isChecked() == consent.allowWrites() &&
         destructiveSwitch_->isChecked() == consent.allowDestructive() && writeSwitch_->isVisibleTo(this) == on &&
         mainSwitch_->isEnabled() == service_->auditWritesHealthy();
}

void MCPSettingsView::refresh() {
  QElapsedTimer took;
  took.start();
  auto& consent = service_->consent();
  const bool on = consent.enabled();
  mainSwitch_->setChecked(on);
  mainSwitch_->setEnabled(service_->auditWritesHealthy());
  writeSwitch_->setText(text(TamrinMCPConsent::writeLabel()));
  destructiveSwitch_->setText(text(TamrinMCPConsent::destructiveLabel()));
  writeSwitch_->setChecked(consent.allowWrites());
  destructiveSwitch_->setChecked(consent.allowDestructive());
  writeSwitch_->setVisible(on);
  destructiveSwitch_->setVisible(on);
  note_->setVisible(on);

  const Connection connection = consent.connection();
  const QString symbol = QString::fromLatin1(statusSymbol(connection));
  if (statusSymbol_->property("symbol").toString() != symbol) {
    statusSymbol_->setProperty("symbol", symbol);
    statusSymbol_->setPixmap(PanelStyle::symbolPixmap(symbol, QFontMetrics(statusText_->font()).height(),
                                                      statusText_->palette().color(QPalette::WindowText),
                                                      devicePixelRatioF()));
  }
  statusText_->setText(text(statusText(connection)));
  status_->setVisible(on);

  const auto command = on ? service_->claudeCodeCommand() : std::nullopt;
  const auto snippet = command ? service_->configSnippet() : std::nullopt;
  if (command) showValue(command_, *command);
  if (snippet) showValue(snippet_, *snippet);
  command_.box->setVisible(command.has_value());
  snippet_.box->setVisible(snippet.has_value());
  noBridge_->setVisible(on && !command);
  activity_->refresh();
  // Every tool call waits for the main thread: while a burst keeps changing the service, the
  // pane's redraws take at most about a hundredth of that thread (a frame at least between two,
  // and never so long that a change waits more than half a second to show).
  pauseMilliseconds_ = std::clamp<qint64>(100 * took.elapsed(), frameMilliseconds, longestPauseMilliseconds);
  refreshed_.restart();
}

}  // namespace tamrin
