/*
 * Builds the row under the preview and links it to the player and the editor state. A click goes
 * through the view to one of them, and `refresh` reads both back to set symbols, names, the time
 * readout and the enabled buttons. Since `refresh` runs again with each refresh of the view, it
 * compares most values first and leaves unchanged widgets alone. The constructor calls it last,
 * once the widgets it uses exist.
 */
#include "UI/EditorView/EditorTransportBar.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>

#include "Localization/L10n.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/EditorControlA11y.h"
#include "UI/EditorView/TransportTimecode.h"
#include "UI/ShortcutCatalog.h"

namespace tamrin {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QString transportTooltip(std::string_view key) { return qs(L10n::tr(key, {}, "Transport tooltip")); }

QString spoken(EditorControlA11y::Action action) { return qs(EditorControlA11y::label(action)); }

// The guides badge: the dashed frame, with a small check mark while the guides show.
class SafeZoneBadgeButton : public EditorChromeButton {
 public:
  explicit SafeZoneBadgeButton(QWidget* parent) : EditorChromeButton(QStringLiteral("rectangle.dashed"), {}, parent) {
    // Larger than the 26 × 22 badge, so that the check mark can reach past its top edge without
    // being cut.
    setFixedSize(34, 28);
  }
  void setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF badge(4, 3, 26, 22);
    const QColor foreground =
        ChromePainting::paintControl(painter, badge, shown_, ChromeEnvironment::shared().settings());
    paintChromeSymbol(painter, badge.adjusted(4, 3, -4, -3), symbol(), foreground);
    // With the badge at (4, 3) the mark covers 23 to 31 across and 0 to 8 down, overlapping the
    // top right corner.
    if (shown_) paintChromeSymbol(painter, QRectF(badge.right() - 8 + 5 - 4, badge.top() - 4 + 1, 8, 8),
                                  QStringLiteral("checkmark.circle.fill"), foreground);
  }

 private:
  bool shown_ = false;
};

QFrame* hairline(QWidget* parent) {
  auto* divider = new QFrame(parent);
  divider->setFrameShape(QFrame::VLine);
  divider->setFixedSize(1, 14);
  // The colour is written with its alpha; the plain "#RRGGBB" form would make a translucent line
  // opaque.
  divider->setStyleSheet(QStringLiteral("background: %1; border: none;")
                             .arg(toQColor(ChromeTones::color(ChromeTone::hairline, false)).name(QColor::HexArgb)));
  return divider;
}

}  // namespace

std::string EditorView::TransportBar::timecode(const platform::CMTime& time, double fps) {
  return transportTimecode(time, fps);
}

EditorView::TransportBar::TransportBar(EditorView& view, QWidget* parent) : QWidget(parent), view_(view) {
  using A = EditorControlA11y::Action;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(16);

  auto button = [this, row](const char* symbol, const QString& text, const QString& name, auto action) {
    auto* made = new EditorChromeButton(QString::fromLatin1(symbol), text, this);
    // A button with only a symbol has no text to be read out, so the name is given separately.
    made->setAccessibleName(name);
    connect(made, &QToolButton::clicked, this, action);
    row->addWidget(made);
    return made;
  };
  stepBack_ = button("backward.frame", {}, spoken(A::stepBackOneFrame), [this] { stepFrame(-1); });
  play_ = button("play.fill", {}, spoken(A::play), [this] { view_.playback().togglePlay(); });
  // The size hint follows the icon width, so this button is 26 wide instead of 20. The square
  // symbol still fits itself to the height of 16, and the rest is blank room to click.
  play_->setIconSize(QSize(22, 16));
  stepForward_ = button("forward.frame", {}, spoken(A::stepForwardOneFrame), [this] { stepFrame(1); });

  timecode_ = new QLabel(this);
  timecode_->setTextFormat(Qt::PlainText);
  // Monospaced, at the footnote size of the bars' other supporting texts.
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(ChromePainting::captionFont(font()).pointSizeF());
  // Digits of equal width keep the buttons after the readout from shifting as the time runs.
  timecode_->setFont(mono);
  chromeForeground(*timecode_, ChromeTone::supportingText);
  row->addWidget(timecode_);
  row->addWidget(hairline(this));

  // The reciprocal of the zoom-in factor, so one undoes the other: from 2.0, in asks for 3.0 and
  // out again for 2.0.
  zoomOut_ = button("minus.magnifyingglass", {}, spoken(A::zoomTimelineOut), [this] { zoom(1 / 1.5); });
  zoomOut_->setToolTip(transportTooltip("Zoom timeline out (⌘-)"));
  zoomFit_ = button("arrow.left.and.right.square", {}, spoken(A::zoomTimelineToFit), [this] { zoom(0); });
  zoomFit_->setToolTip(transportTooltip("Zoom timeline to fit (⌘0)"));
  zoomIn_ = button("plus.magnifyingglass", {}, spoken(A::zoomTimelineIn), [this] { zoom(1.5); });
  zoomIn_->setToolTip(transportTooltip("Zoom timeline in (⌘+)"));

  safeZones_ = new SafeZoneBadgeButton(this);
  safeZones_->setCheckable(true);
  safeZones_->setToolTip(transportTooltip("Toggle Reels safe-zone guides"));
  connect(safeZones_, &QToolButton::clicked, this, [this] {
    view_.state().toggleSafeZones();
    refresh();  // a checkable button flips itself; the state decides what it shows
  });
  row->addWidget(safeZones_);

  const QString splitTitle = qs(L10n::tr("Split", {}, "Transport action"));
  split_ = button("scissors", splitTitle, splitTitle, [this] { view_.state().splitAtPlayhead(); });
  split_->setToolTip(qs(ShortcutCatalog::helpText("cmd+b").value_or("")));
  const QString rippleTitle = qs(L10n::tr("Ripple Delete", {}, "Transport action"));
  rippleDelete_ = button("trash", rippleTitle, rippleTitle, [this] { view_.state().deleteSelected(true, std::nullopt); });
  rippleDelete_->setToolTip(qs(ShortcutCatalog::helpText("delete").value_or("")));
  refresh();
}

void EditorView::TransportBar::refresh() {
  auto& playback = view_.playback();
  auto& state = view_.state();
  const bool playing = playback.isPlaying.value();
  play_->setSymbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
  const QString playLabel = qs(EditorControlA11y::playbackLabel(playing));
  // Setting a name can notify assistive tools, so an unchanged one is not set again.
  if (play_->accessibleName() != playLabel) play_->setAccessibleName(playLabel);

  const double fps = state.frameRate();
  // Both times use the project's frame rate, so their frame fields count in the same unit.
  const QString readout =
      qs(timecode(playback.currentTime.value(), fps) + " / " + timecode(playback.duration.value(), fps));
  if (timecode_->text() != readout) timecode_->setText(readout);

  const bool guides = state.showSafeZones();
  // The cast holds because the constructor makes this button as a `SafeZoneBadgeButton`; another
  // type there would make it undefined behaviour. The shown state drives the painting, the checked
  // state below is what Qt itself knows.
  static_cast<SafeZoneBadgeButton*>(safeZones_)->setShown(guides);
  // `setChecked` emits `toggled` but not `clicked`, so this does not run the click handler and
  // toggle the guides back.
  if (safeZones_->isChecked() != guides) safeZones_->setChecked(guides);
  const QString guidesLabel = qs(EditorControlA11y::safeZonesLabel(guides));
  if (safeZones_->accessibleName() != guidesLabel) safeZones_->setAccessibleName(guidesLabel);

  // One clip on some track is enough; where the playhead stands is not looked at here.
  split_->setEnabled(EditorViewRules::anyTrackHoldsClip(state.project()));
  rippleDelete_->setEnabled(state.selectedClipID().has_value());
}

void EditorView::TransportBar::stepFrame(int direction) {
  // The frame length is read at each step, so a changed frame rate counts from the next click. The
  // direction is -1 for back and 1 for forward.
  view_.playback().stepFrame(direction, view_.state().frameDuration());
}

void EditorView::TransportBar::zoom(double factor) {
  auto& state = view_.state();
  // Zero is a marker, not a factor: it sets the zoom to 1.0 whatever it was, where multiplying
  // would give 0. From 2.0, a factor of 1.5 asks for 3.0 and a factor of 0 for 1.0.
  state.setTimelineZoom(factor == 0 ? 1.0 : state.timelineZoom() * factor, TimelineZoomAnchor::playheadOrCenter());
}

}  // namespace tamrin
