/*
 * Paints the cards of the recent-projects grid and runs the background work behind each row. A
 * row's first show queues a probe and a poster load; both hop to the shared worker pool and answer
 * on the main actor, where a QPointer drops answers for a row that is gone. A probe's answer goes
 * through setReachability(), which updates the badge, the remove link and the accessible name,
 * then loads a poster if the path changed. Painting draws from pixmap caches, several of them
 * function-local statics shared by all cards, so it has to stay on the GUI thread.
 */
#include "UI/Panels/RecentRow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "Engine/Thumbnails/ProjectPoster.h"
#include "Localization/L10n.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Media/PixelBuffer.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Panels/PanelStyle.h"
#include "UI/Panels/ProjectLibraryA11y.h"
#include "UI/Panels/StartScreenContract.h"

namespace tamrin {
namespace {

using PanelStyle::Font;
namespace Layout = StartScreenLayout;

constexpr int kSpacing = 8;
constexpr int kLineHeight = 16;
constexpr int kTextPad = 4;

// The cast keeps the clock and changes only the tick; a finer source tick is truncated.
ProjectLibraryA11y::Date systemDate(const RecentDate& date) {
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(date);
}

// The entry is taken by value so that the coroutine frame owns it: the row may be destroyed while
// a worker is still resolving. Everything after the co_await runs on a pool thread and must not
// touch widgets.
platform::Task<std::optional<std::filesystem::path>> resolveOffTheMainActor(RecentEntry entry) {
  co_await platform::resumeOn(platform::WorkerPool::shared());
  co_return entry.resolve();
}

platform::Task<ThumbnailService::Image> posterOffTheMainActor(std::filesystem::path url) {
  co_await platform::resumeOn(platform::WorkerPool::shared());
  co_return co_await ProjectPoster::poster(std::move(url), Layout::posterMaxPixel);
}

// Names and dates are plain Latin-script lines more often than not: the shaping step is left to
// the fonts that need it.
QFont lineFont(const QWidget& card, PanelStyle::Font style) {
  QFont font = PanelStyle::font(style, card);
  font.setStyleStrategy(QFont::PreferNoShaping);
  return font;
}

// A missing buffer or another pixel format gives a null image, which the card shows as the
// placeholder. The QImage constructor only wraps the buffer's memory, so copy() is what lets the
// result outlive the buffer. The row stride is passed on because rows may be padded, and RGB32
// ignores the alpha byte.
QImage imageOf(const ThumbnailService::Image& buffer) {
  if (!buffer || buffer->pixelFormatType() != platform::kCVPixelFormatType_32BGRA) return {};
  return QImage(buffer->baseAddress(), buffer->width(), buffer->height(),
                static_cast<qsizetype>(buffer->bytesPerRow()), QImage::Format_RGB32)
      .copy();
}

// A card reads as a button that opens its project. Answering for it here spares each new card
// the search for an accessibility plugin by its class name.
class AccessibleCard final : public QAccessibleWidget {
 public:
  explicit AccessibleCard(ProjectCard* card) : QAccessibleWidget(card, QAccessible::Button) {}
  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
  void doAction(const QString& name) override {
    if (name == pressAction()) {
      // click() emits clicked(), so a press from assistive technology opens the project by the
      // same route as the mouse.
      if (auto* card = qobject_cast<ProjectCard*>(widget()); card && card->isEnabled()) card->click();
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

// Returning null lets Qt go on to its other factories. The string must match the class's qualified
// name, since the static_cast relies on that match.
QAccessibleInterface* cardFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("tamrin::ProjectCard") && object && object->isWidgetType())
    return new AccessibleCard(static_cast<ProjectCard*>(object));
  return nullptr;
}

}  // namespace

// name_ and date_ read from entry_, not from the moved-from parameter. That works because entry_
// is declared before them, and members are initialised in declaration order.
ProjectCard::ProjectCard(RecentEntry entry, QWidget* parent)
    : QAbstractButton(parent), entry_(std::move(entry)), name_(QString::fromStdString(entry_.name)),
      date_(QString::fromStdString(ProjectLibraryA11y::relativeDate(systemDate(entry_.lastOpened)))) {
  // The static's initialiser runs once, with the first card, so the factory is not installed again
  // for each one.
  static const bool installed = (QAccessible::installFactory(cardFactory), true);
  (void)installed;
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProjectCard::setMissing(bool missing) {
  if (missing_ == missing) return;
  missing_ = missing;
  update();
}

// posterFace() compares size, scale and background but not the picture, so the old face has to be
// dropped here or it would go on being drawn.
void ProjectCard::setPoster(QImage poster) {
  poster_ = std::move(poster);
  posterFace_ = QPixmap();
  update();
}

// 101 + 8 + 16 + 8 + 16 = 149 points; paintEvent() places its lines by the same sums.
int ProjectCard::height() { return Layout::posterHeight + kSpacing + kLineHeight + kSpacing + kLineHeight; }

QSize ProjectCard::sizeHint() const { return {Layout::minimumColumnWidth, height()}; }

namespace {

// The rounded poster area: the grey face, the poster scaled to fill and centred (or the
// placeholder glyph without one), and the hairline outline, its corners in the background's
// opaque colour so that it is copied rather than blended.
QPixmap paintedPosterFace(QSize size, qreal scale, const QImage& poster, const QColor& background) {
  // The pixmap is allocated in device pixels while painting goes on in points: 180 x 101 at scale
  // 2 makes 360 x 202 pixels.
  QPixmap face(size * scale);
  face.setDevicePixelRatio(scale);
  face.fill(background);
  QPainter painter(&face);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF area(QPointF(0, 0), QSizeF(size));
  QPainterPath rounded;
  rounded.addRoundedRect(area, Layout::posterCornerRadius, Layout::posterCornerRadius);
  painter.setClipPath(rounded);
  painter.fillPath(rounded, PanelStyle::grey(0.18));
  if (!poster.isNull()) {
    // Expanding covers the whole area and lets the clip cut the excess: a 320 x 240 poster in 180
    // x 101 becomes 180 x 135, losing 17 points at the top and 17 at the bottom.
    const QSizeF scaled = QSizeF(poster.size()).scaled(area.size(), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRectF(area.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), poster);
  } else {
    paintChromeSymbol(painter, QRectF(area.center() - QPointF(14, 14), QSizeF(28, 28)), QStringLiteral("film.stack"),
                      PanelStyle::white(0.3));
  }
  painter.setClipping(false);
  painter.setPen(QPen(PanelStyle::white(0.1), 1));
  painter.setBrush(Qt::NoBrush);
  // The half-point inset keeps the one-point pen wholly inside the area; centred on the edge, half
  // of it would fall outside the pixmap.
  painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), Layout::posterCornerRadius, Layout::posterCornerRadius);
  return face;
}

}  // namespace

QPixmap ProjectCard::posterFace(QSize size, qreal scale) {
  QColor background = palette().color(QPalette::Window);
  // The corners are filled with this colour, so an alpha from the palette would make the face
  // translucent there.
  background.setAlpha(255);
  if (poster_.isNull()) {
    // Every card without a poster shows the same face: made once per size.
    struct Face {
      QSize size;
      qreal scale;
      QRgb background;
      QPixmap pixmap;
    };
    static std::vector<Face> faces;
    for (const auto& face : faces)
      if (face.size == size && face.scale == scale && face.background == background.rgb()) return face.pixmap;
    // At most eight faces are kept, and the one added first goes first. Callers hold their own
    // implicitly shared QPixmap, so dropping an entry does not affect them.
    if (faces.size() >= 8) faces.erase(faces.begin());
    faces.push_back({size, scale, background.rgb(), paintedPosterFace(size, scale, {}, background)});
    return faces.back().pixmap;
  }
  // The size is compared after rounding because fractional scales do not divide evenly: at 1.25 a
  // height of 101 becomes 126 pixels, which is 100.8 points and rounds back to 101. An exact
  // comparison would repaint the face on every paint.
  if (posterFace_.isNull() || posterFace_.deviceIndependentSize().toSize() != size ||
      posterFace_.devicePixelRatio() != scale || posterFaceBackground_ != background.rgb()) {
    posterFace_ = paintedPosterFace(size, scale, poster_, background);
    posterFaceBackground_ = background.rgb();
  }
  return posterFace_;
}

namespace {

// The name and date fonts of the cards over one base font, told apart by a short key.
struct LineFonts {
  QFont base;
  QFont name;
  QFont date;
  QString key;
};

// The reference points into a static vector that a later call may shift or reallocate, so it must
// not be kept beyond the next call.
const LineFonts& lineFontsOf(const QWidget& card) {
  static std::vector<LineFonts> known;
  for (const auto& fonts : known)
    if (fonts.base == card.font()) return fonts;
  if (known.size() >= 8) known.erase(known.begin());
  known.push_back({card.font(), lineFont(card, Font::callout), lineFont(card, Font::caption2), {}});
  known.back().key = known.back().name.key() + QChar(0) + known.back().date.key();
  return known.back();
}

}  // namespace

// Only the name is elided, so only its key depends on the card's width. The date passes -1 as its
// room, which lets cards of different widths share one pixmap.
QPixmap ProjectCard::textLine(const QString& text, bool nameLine) {
  const LineFonts& fonts = lineFontsOf(*this);
  const QFont& font = nameLine ? fonts.name : fonts.date;
  const QColor color = nameLine ? QColor(Qt::white) : PanelStyle::white(0.45);
  const qreal scale = devicePixelRatioF();
  const int room = nameLine ? width() : -1;
  // The n or d keeps a name and a date with equal text apart, as their colours differ. The text
  // comes last, so whatever it contains cannot blur into the other fields.
  const QString key = fonts.key + QChar(0) + QString::number(room) + QChar(0) + QString::number(scale) + QChar(0) +
                      (nameLine ? QChar('n') : QChar('d')) + text;
  // The same few lines are drawn again each time the sheet appears and as rows scroll in.
  static QHash<QString, QPixmap> lines;
  if (auto found = lines.constFind(key); found != lines.constEnd()) return *found;
  const QFontMetrics metrics(font);
  const QString shown = nameLine ? metrics.elidedText(text, Qt::ElideRight, room) : text;
  // A little room on every side for glyphs reaching past their advance or the line's box.
  const QSize size(metrics.horizontalAdvance(shown) + 2 * kTextPad, kLineHeight + 2 * kTextPad);
  QPixmap line(size * scale);
  line.setDevicePixelRatio(scale);
  line.fill(Qt::transparent);
  QPainter painter(&line);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(font);
  painter.setPen(color);
  // drawText() takes the baseline. With a font 14 high and an ascent of 11 it lies at 4 + 1 + 11 =
  // 16, which centres the text in the 16-point line inside its padding.
  painter.drawText(QPoint(kTextPad, kTextPad + (kLineHeight - metrics.height()) / 2 + metrics.ascent()), shown);
  // Painting ends before the pixmap is stored, because copying one that is still being painted on
  // makes a deep copy instead of sharing it.
  painter.end();
  // Old widths, scales and texts are never removed singly; the whole cache is emptied at 256 lines
  // and fills again as cards paint.
  if (lines.size() >= 256) lines.clear();
  lines.insert(key, line);
  return line;
}

void ProjectCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  {
    const QPixmap face = posterFace(QSize(width(), Layout::posterHeight), devicePixelRatioF());
    // Only the poster is dimmed. Opacity returns to 1 before the name, the date and the badge are
    // drawn.
    if (missing_) painter.setOpacity(Layout::missingOpacity);
    painter.drawPixmap(QPointF(0, 0), face);
    painter.setOpacity(1);
  }
  const int nameTop = Layout::posterHeight + kSpacing;
  const int dateTop = nameTop + kLineHeight + kSpacing;
  // Shifting by the padding puts the text itself, not the pixmap's transparent margin, at the
  // card's left edge and at the line's top.
  painter.drawPixmap(QPoint(-kTextPad, nameTop - kTextPad), textLine(name_, true));
  painter.drawPixmap(QPoint(-kTextPad, dateTop - kTextPad), textLine(date_, false));
  if (!missing_) return;
  painter.setRenderHint(QPainter::Antialiasing);
  const QFontMetrics dateMetrics(lineFontsOf(*this).date);
  const int dateWidth = dateMetrics.horizontalAdvance(date_);
  QFont badgeFont = PanelStyle::font(Font::caption2, *this, true);
  painter.setFont(badgeFont);
  const QString badge = PanelStyle::localized("Missing", "Recent project reachability badge");
  const QFontMetrics metrics(badgeFont);
  // The capsule starts 8 points after the date and adds 6 points on each side of the text and 2
  // above and below. With metrics 13 high it is 17 high and begins half a point above the date
  // line, so both share a centre.
  const QRectF capsule(dateWidth + kSpacing, dateTop + (kLineHeight - metrics.height() - 4) / 2.0,
                       metrics.horizontalAdvance(badge) + 12, metrics.height() + 4);
  painter.setPen(Qt::NoPen);
  painter.setBrush(PanelStyle::orange(0.22));
  painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
  painter.setPen(PanelStyle::orange());
  painter.drawText(capsule, Qt::AlignCenter, badge);
}

RecentRow::RecentRow(RecentEntry entry, int probeGeneration, std::function<void()> onOpen,
                     std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), probeGeneration_(probeGeneration), onOpen_(std::move(onOpen)),
      onRemove_(std::move(onRemove)) {
  card_ = new ProjectCard(entry_, this);
  card_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(card_, &QAbstractButton::clicked, this, [this] { onOpen_(); });
  connect(card_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    menu.addAction(PanelStyle::localized("Open", "Recent project context menu"), this, [this] { onOpen_(); });
    menu.addAction(PanelStyle::localized("Remove from Recents", "Recent project context menu"), this,
                   [this] { onRemove_(); });
    // The signal gives the position in the card's coordinates, while a menu opens at a global one.
    menu.exec(card_->mapToGlobal(at));
  });
  updateAccessibility();
}

// Only poster loads carry this token. A running probe goes to its end, and its answer is dropped
// by the QPointer check.
RecentRow::~RecentRow() { posterLoadsCancel_.cancel(); }

// Made on first request, even through a const row, hence the mutable pointer and the const_cast.
// It is hidden explicitly so that showing the row does not show it too, and placed at once because
// no resize event need follow.
QPushButton& RecentRow::removeLink() const {
  if (!removeLink_) {
    auto* self = const_cast<RecentRow*>(this);
    removeLink_ = new QPushButton(PanelStyle::localized("Remove from Recents", "Recent project action"), self);
    removeLink_->setFlat(true);
    removeLink_->setCursor(Qt::PointingHandCursor);
    removeLink_->setFont(PanelStyle::font(Font::caption, *removeLink_));
    PanelStyle::setForeground(*removeLink_, QColor(10, 132, 255));
    removeLink_->hide();
    connect(removeLink_, &QPushButton::clicked, self, [self] { self->onRemove_(); });
    self->placeChildren();
  }
  return *removeLink_;
}

QSize RecentRow::sizeHint() const {
  int height = ProjectCard::height();
  // isHidden() reads the link's own flag, not whether its ancestors are on screen, so the height
  // is right before the row is shown: 149, or 157 plus the link's height.
  if (removeLink_ && !removeLink_->isHidden()) height += kSpacing + removeLink_->sizeHint().height();
  return {Layout::minimumColumnWidth, height};
}

void RecentRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeChildren();
}

void RecentRow::placeChildren() {
  card_->setGeometry(0, 0, width(), ProjectCard::height());
  if (!removeLink_) return;
  const QSize link = removeLink_->sizeHint();
  removeLink_->setGeometry(0, ProjectCard::height() + kSpacing, std::min(link.width(), width()), link.height());
}

void RecentRow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Showing the row again after it was hidden starts nothing new; later probes come from
  // setProbeGeneration().
  if (started_) return;
  started_ = true;
  // The first probe and poster start once the row is on screen, after the frame that shows it.
  QTimer::singleShot(0, this, [this] {
    probe();
    loadPoster();
  });
}

void RecentRow::setProbeGeneration(int generation) {
  if (generation == probeGeneration_) return;
  probeGeneration_ = generation;
  // Before the first show only the number is stored, as the probe started by that show covers it.
  if (started_) probe();
}

std::filesystem::path RecentRow::posterURL() const {
  if (reachability_.kind == EntryReachability::Kind::reachable) return reachability_.url;
  return entry_.lastKnownPath;
}

void RecentRow::probe() {
  // Whatever a probe finds is kept, also when a newer one started meanwhile: the last to finish
  // decides. The shown state stays until then.
  QPointer<RecentRow> self(this);
  platform::detach(resolveOffTheMainActor(entry_), platform::MainActor::shared(),
                   [self](platform::Outcome<std::optional<std::filesystem::path>> found) {
                     if (!self) return;
                     // A failed task and an entry that resolves to no path both count as missing.
                     const bool hit = found.hasValue() && found.value().has_value();
                     self->setReachability(hit ? EntryReachability::reachable(*found.value())
                                               : EntryReachability::missing());
                   });
}

void RecentRow::setReachability(EntryReachability reachability) {
  reachability_ = std::move(reachability);
  const bool missing = reachability_.kind == EntryReachability::Kind::missing;
  card_->setMissing(missing);
  // The link is created by the first missing result. Once it exists, each later result passes
  // through here too, so a file that is found again hides it.
  if (missing || removeLink_) {
    const bool wasShown = removeLink_ && !removeLink_->isHidden();
    removeLink().setVisible(missing);
    // sizeHint() depends on the link, so the parent is told only when its visibility really
    // changed.
    if (wasShown != missing) updateGeometry();
  }
  updateAccessibility();
  loadPoster();
}

void RecentRow::loadPoster() {
  const auto url = posterURL();
  // The path is recorded before the load ends, so a failed load is not retried for the same path.
  // When the probe finds the file at its last known path, or misses it there, the URL is unchanged
  // and the poster already loaded stays.
  if (loadedPosterURL_ == url) return;
  loadedPosterURL_ = url;
  ++posterLoads_;
  QPointer<RecentRow> self(this);
  platform::detach(posterOffTheMainActor(url).withCancellation(posterLoadsCancel_), platform::MainActor::shared(),
                   [self](platform::Outcome<ThumbnailService::Image> poster) {
                     if (!self) return;
                     // A failed load sets a null image, which brings the placeholder back.
                     self->card_->setPoster(poster.hasValue() ? imageOf(poster.value()) : QImage());
                   });
}

void RecentRow::updateAccessibility() {
  card_->setAccessibleName(QString::fromStdString(ProjectLibraryA11y::label(
      entry_.name, card_->relativeDate().toStdString(), reachability_.kind == EntryReachability::Kind::missing)));
}

}  // namespace tamrin
