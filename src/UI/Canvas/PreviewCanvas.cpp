/*
 * Keeps the preview picture and the layers over it in step with the editor and the player. The
 * layers are children of one picture widget, sized from the project's render size and the canvas
 * size. Announcements are gathered into a posted call to refresh(), which makes or deletes
 * overlays, restacks them, decides whether the picture takes the pointer and then lays everything
 * out. A resize goes straight to the layout step, since no overlay's presence depends on size.
 */
#include "UI/Canvas/PreviewCanvas.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Editor/ViziState.h"
#include "Engine/Document/ProgressBarSticker.h"
#include "Localization/L10n.h"
#include "Playback/PlaybackController.h"
#include "UI/Canvas/SafeZoneOverlay.h"
#include "UI/Canvas/TitleOffsetOverlay.h"
#include "UI/Canvas/ZoomPunchAnchorOverlay.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/DesignSystem/RasterPainting.h"
#include "UI/EditorView/PlayerLayerView.h"

namespace tamrin {
namespace {

QString text(const char* key, const char* comment) { return QString::fromStdString(L10n::tr(key, {}, comment)); }

// The geometry is in the parent's own coordinates, hence the zero origin. The widget must have a
// parent.
void fillParent(QWidget& widget) { widget.setGeometry(QRect(QPoint(0, 0), widget.parentWidget()->size())); }

// A live pick shows the overlay even before an anchor exists. Otherwise the selected clip needs
// both a transition kind that uses the anchor and a stored anchor.
bool punchOverlayWanted(const ViziState& state) {
  const auto clip = state.selectedClip();
  if (state.punchPick.isLivePicking(clip)) return true;
  return clip && usesPunchAnchor(clip->transitionKind) && clip->zoomPunchAnchor.has_value();
}

class SymbolView : public QWidget {
 public:
  // A plain QWidget has no size hint, so the fixed size is what reserves the symbol's room in the
  // prompt's column.
  SymbolView(QString symbol, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)) { setFixedSize(52, 44); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintChromeSymbol(painter, QRectF(rect()), symbol_, QColor::fromRgbF(1, 1, 1, 0.35f));
  }

 private:
  QString symbol_;
};

}  // namespace

// The 1-point frame drawn inside the picture's border.
class PreviewCanvas::Hairline : public QWidget {
 public:
  explicit Hairline(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    // Repainted with whatever changes over the picture: only its edges within the change are
    // drawn, as plain blends (a translucent stroke pays for every row it spans).
    const QRect w = rect();
    QPainter painter(this);
    paintExposed(painter, event->region(), [&](const QRect& part) {
      // The side bars leave out the corner pixels, which the translucent colour would otherwise
      // blend twice. At 100 × 50 the top and bottom bars are 100 wide on rows 0 and 49, and the
      // sides are 48 high from row 1.
      for (const QRect& edge : {QRect(0, 0, w.width(), 1), QRect(0, w.height() - 1, w.width(), 1),
                                QRect(0, 1, 1, w.height() - 2), QRect(w.width() - 1, 1, 1, w.height() - 2)}) {
        const QRect shown = edge.intersected(part);
        if (!shown.isEmpty()) line_.fill(painter, shown);
      }
    });
  }

 private:
  TranslucentFill line_{toQColor(ChromeTones::color(ChromeTone::hairline, false))};
};

PreviewCanvas::PreviewCanvas(ViziState& state, PlaybackController& playback, Overlays overlays, QWidget* parent)
    : QWidget(parent), state_(state), playback_(playback), makers_(std::move(overlays)) {
  picture_ = new QWidget(this);
  player_ = new PlayerLayerView(picture_);
  player_->setAttribute(Qt::WA_TransparentForMouseEvents);
  hairline_ = new Hairline(picture_);
  hairline_->setAccessibleName({});

  prompt_ = new QWidget(this);
  auto* column = new QVBoxLayout(prompt_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(new SymbolView(QStringLiteral("film.stack"), prompt_), 0, Qt::AlignHCenter);
  auto* message = new QLabel(text("Import video clips to start cutting", "Empty editor prompt"), prompt_);
  message->setTextFormat(Qt::PlainText);
  QPalette palette = message->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, 0.5f));
  message->setPalette(palette);
  column->addWidget(message, 0, Qt::AlignHCenter);
  auto* import = new QPushButton(text("Import Clips…", "Empty editor action"), prompt_);
  QFont large = import->font();
  large.setPointSizeF(large.pointSizeF() * 1.2);
  import->setFont(large);
  connect(import, &QPushButton::clicked, this, [this] { state_.presentImportPanel(); });
  column->addWidget(import, 0, Qt::AlignHCenter);
  // The sessions and the crop suspension are also set without an announcement of the editor state.
  posted_.hold(state_.objectWillChange.subscribe(posted_.scheduler()));
  posted_.hold(state_.pinTarget.session.subscribe([this](const auto&) { posted_.schedule(); }));
  posted_.hold(state_.punchPick.session.subscribe([this](const auto&) { posted_.schedule(); }));
  posted_.hold(playback_.cropSuspendedClipID.subscribe([this](const auto&) { posted_.schedule(); }));
  refresh();
}

// Progress bar stickers alone don't count: a project holding nothing else still gets the import
// prompt. With no stickers at all, all_of is true, so that test adds no content either.
bool PreviewCanvas::hasContent(const ViziState& state) {
  const VideoProject& project = state.project();
  for (const auto& track : project.tracks)
    if (!track.clips.empty()) return true;
  return !project.titles.empty() || !project.captions.empty() ||
         !std::all_of(project.stickers.begin(), project.stickers.end(), isProgressBarSticker);
}

// Narrower than the set of overlays shown: a stored punch anchor displays its overlay without a
// live pick, yet doesn't by itself make the picture take clicks.
bool PreviewCanvas::pictureTakesPointer() const {
  return state_.pinTarget.session.value().has_value() || state_.punchPick.isLivePicking(state_.selectedClip()) ||
         state_.selectedTitleID().has_value() || playback_.cropSuspendedClipID.value().has_value();
}

// Leaves an overlay that is already in the wanted state untouched. If the maker is empty or
// returns null, the slot stays empty and the next refresh tries again.
void PreviewCanvas::syncOverlay(QPointer<QWidget>& slot, bool wanted, const Overlays::Maker& maker) {
  if (wanted && !slot && maker) {
    slot = maker(picture_);
    if (slot) {
      fillParent(*slot);
      // A child added to a parent that is already visible stays hidden until it is shown
      // explicitly.
      slot->show();
    }
  } else if (!wanted && slot) {
    // The QPointer clears itself on deletion, so later passes see an empty slot.
    delete slot.data();
  }
}

void PreviewCanvas::refresh() {
  const bool content = hasContent(state_);
  const bool guide = state_.showSafeZones() && content;
  if (guide && !safeZone_) {
    safeZone_ = new SafeZoneOverlay(state_.safeZone(), picture_);
    fillParent(*safeZone_);
    safeZone_->show();
  } else if (!guide && safeZone_) {
    delete safeZone_.data();
  }
  if (safeZone_) safeZone_->setZone(state_.safeZone());

  const bool pinning = state_.pinTarget.session.value().has_value();
  syncOverlay(titlePin_, pinning, makers_.titlePin);
  const bool punch = punchOverlayWanted(state_);
  if (punch && !punch_) {
    punch_ = new ZoomPunchAnchorOverlay(state_, picture_);
    fillParent(*punch_);
    punch_->show();
  } else if (!punch && punch_) {
    delete punch_.data();
  }
  if (punch_) punch_->refresh();
  // Pinning takes precedence: while its session lasts, the offset overlay is removed even with a
  // title selected.
  syncOverlay(titleOffset_, state_.selectedTitleID().has_value() && !pinning, makers_.titleOffset);
  syncOverlay(crop_, playback_.cropSuspendedClipID.value().has_value(), makers_.crop);
  stackOverlays();

  // The attribute covers the picture's children too, so when it is set no overlay gets the mouse
  // and presses land on the canvas.
  picture_->setAttribute(Qt::WA_TransparentForMouseEvents, !pictureTakesPointer());
  // Must precede layoutPicture(), which places the prompt only while it is visible.
  prompt_->setVisible(!content);
  layoutPicture();
}

void PreviewCanvas::stackOverlays() {
  // Bottom to top, whatever order they were made in.
  player_->lower();
  // Each raise puts its widget on top of the earlier ones, so the hairline ends just above the
  // player and the last overlay in the list ends topmost.
  hairline_->raise();
  for (QWidget* overlay : std::initializer_list<QWidget*>{safeZone_, titlePin_, punch_, titleOffset_, crop_})
    if (overlay) overlay->raise();
}

void PreviewCanvas::layoutPicture() {
  const VideoProject& project = state_.project();
  const auto fitted = TitleOffsetOverlay::videoRect(
      {static_cast<double>(project.renderWidth()), static_cast<double>(project.renderHeight())},
      {static_cast<double>(width()), static_cast<double>(height())});
  // Origin and size are rounded separately to whole pixels: a top of 43.75 and a height of 212.5
  // become 44 and 213.
  const QRect frame(static_cast<int>(std::lround(fitted.origin.x)), static_cast<int>(std::lround(fitted.origin.y)),
                    static_cast<int>(std::lround(fitted.size.width)), static_cast<int>(std::lround(fitted.size.height)));
  picture_->setGeometry(frame);
  // Overlays share the picture's origin and size, so their coordinates are the picture's own. The
  // cast skips children that aren't widgets.
  for (QObject* child : picture_->children())
    if (auto* layer = qobject_cast<QWidget*>(child)) fillParent(*layer);
  if (prompt_->isVisible()) {
    const QSize hint = prompt_->sizeHint();
    // Centred at its preferred size: a 200 × 140 hint on an 800 × 600 canvas lands at (300, 230).
    prompt_->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
    prompt_->raise();
  }
}

// Also reached by presses that an overlay ignores, since Qt passes those up through the parents.
void PreviewCanvas::mousePressEvent(QMouseEvent* event) {
  // Ends text editing anywhere in the window; selects nothing.
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  event->accept();
}

void PreviewCanvas::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutPicture();
}

}  // namespace tamrin
