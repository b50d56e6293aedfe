#include "UI/Panels/RecentRow.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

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

ProjectLibraryA11y::Date systemDate(const RecentDate& date) {
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(date);
}

platform::Task<std::optional<std::filesystem::path>> resolveOffTheMainActor(RecentEntry entry) {
  co_await platform::resumeOn(platform::WorkerPool::shared());
  co_return entry.resolve();
}

platform::Task<ThumbnailService::Image> posterOffTheMainActor(std::filesystem::path url) {
  co_await platform::resumeOn(platform::WorkerPool::shared());
  co_return co_await ProjectPoster::poster(std::move(url), Layout::posterMaxPixel);
}

QImage imageOf(const ThumbnailService::Image& buffer) {
  if (!buffer || buffer->pixelFormatType() != platform::kCVPixelFormatType_32BGRA) return {};
  return QImage(buffer->baseAddress(), buffer->width(), buffer->height(),
                static_cast<qsizetype>(buffer->bytesPerRow()), QImage::Format_RGB32)
      .copy();
}

}  // namespace

ProjectCard::ProjectCard(RecentEntry entry, QWidget* parent) : QAbstractButton(parent), entry_(std::move(entry)) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProjectCard::setMissing(bool missing) {
  if (missing_ == missing) return;
  missing_ = missing;
  update();
}

void ProjectCard::setPoster(QImage poster) {
  poster_ = std::move(poster);
  update();
}

int ProjectCard::height() { return Layout::posterHeight + kSpacing + kLineHeight + kSpacing + kLineHeight; }

QSize ProjectCard::sizeHint() const { return {Layout::minimumColumnWidth, height()}; }

void ProjectCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF poster(0, 0, width(), Layout::posterHeight);
  QPainterPath rounded;
  rounded.addRoundedRect(poster, Layout::posterCornerRadius, Layout::posterCornerRadius);
  painter.save();
  if (missing_) painter.setOpacity(Layout::missingOpacity);
  painter.setClipPath(rounded);
  painter.fillPath(rounded, PanelStyle::grey(0.18));
  if (!poster_.isNull()) {
    // Scaled to fill, centred, clipped to the rounded rectangle.
    const QSizeF size = QSizeF(poster_.size()).scaled(poster.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(poster.center() - QPointF(size.width() / 2, size.height() / 2), size);
    painter.drawImage(target, poster_);
  } else {
    // Drawn once: every card without a poster shows the same glyph.
    static const QImage placeholder = [] {
      QImage glyph(28, 28, QImage::Format_ARGB32_Premultiplied);
      glyph.fill(Qt::transparent);
      QPainter paint(&glyph);
      paintChromeSymbol(paint, QRectF(0, 0, 28, 28), QStringLiteral("film.stack"), PanelStyle::white(0.3));
      return glyph;
    }();
    painter.drawImage(poster.center() - QPointF(14, 14), placeholder);
  }
  painter.setClipping(false);
  painter.setPen(QPen(PanelStyle::white(0.1), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(poster.adjusted(0.5, 0.5, -0.5, -0.5), Layout::posterCornerRadius, Layout::posterCornerRadius);
  painter.restore();

  const int nameTop = Layout::posterHeight + kSpacing;
  painter.setFont(PanelStyle::font(Font::callout, *this));
  painter.setPen(Qt::white);
  const QRect name(0, nameTop, width(), kLineHeight);
  painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   painter.fontMetrics().elidedText(QString::fromStdString(entry_.name), Qt::ElideRight, width()));

  const int dateTop = nameTop + kLineHeight + kSpacing;
  const QString date = QString::fromStdString(ProjectLibraryA11y::relativeDate(systemDate(entry_.lastOpened)));
  painter.setFont(PanelStyle::font(Font::caption2, *this));
  painter.setPen(PanelStyle::white(0.45));
  const int dateWidth = painter.fontMetrics().horizontalAdvance(date);
  painter.drawText(QRect(0, dateTop, dateWidth, kLineHeight), Qt::AlignLeft | Qt::AlignVCenter, date);
  if (!missing_) return;
  QFont badgeFont = PanelStyle::font(Font::caption2, *this, true);
  painter.setFont(badgeFont);
  const QString badge = PanelStyle::localized("Missing", "Recent project reachability badge");
  const QFontMetrics metrics(badgeFont);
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
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kSpacing);
  card_ = new ProjectCard(entry_, this);
  card_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(card_, &QAbstractButton::clicked, this, [this] { onOpen_(); });
  connect(card_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    menu.addAction(PanelStyle::localized("Open", "Recent project context menu"), this, [this] { onOpen_(); });
    menu.addAction(PanelStyle::localized("Remove from Recents", "Recent project context menu"), this,
                   [this] { onRemove_(); });
    menu.exec(card_->mapToGlobal(at));
  });
  column->addWidget(card_);
  removeLink_ = new QPushButton(PanelStyle::localized("Remove from Recents", "Recent project action"), this);
  removeLink_->setFlat(true);
  removeLink_->setCursor(Qt::PointingHandCursor);
  removeLink_->setFont(PanelStyle::font(Font::caption, *removeLink_));
  PanelStyle::setForeground(*removeLink_, QColor(10, 132, 255));
  removeLink_->hide();
  connect(removeLink_, &QPushButton::clicked, this, [this] { onRemove_(); });
  column->addWidget(removeLink_, 0, Qt::AlignLeft);
  column->addStretch();
  updateAccessibility();
}

void RecentRow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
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
                     const bool hit = found.hasValue() && found.value().has_value();
                     self->setReachability(hit ? EntryReachability::reachable(*found.value())
                                               : EntryReachability::missing());
                   });
}

void RecentRow::setReachability(EntryReachability reachability) {
  reachability_ = std::move(reachability);
  const bool missing = reachability_.kind == EntryReachability::Kind::missing;
  card_->setMissing(missing);
  removeLink_->setVisible(missing);
  updateAccessibility();
  loadPoster();
}

void RecentRow::loadPoster() {
  const auto url = posterURL();
  if (loadedPosterURL_ == url) return;
  loadedPosterURL_ = url;
  ++posterLoads_;
  QPointer<RecentRow> self(this);
  platform::detach(posterOffTheMainActor(url), platform::MainActor::shared(),
                   [self](platform::Outcome<ThumbnailService::Image> poster) {
                     if (!self) return;
                     self->card_->setPoster(poster.hasValue() ? imageOf(poster.value()) : QImage());
                   });
}

void RecentRow::updateAccessibility() {
  card_->setAccessibleName(QString::fromStdString(ProjectLibraryA11y::label(
      entry_.name, systemDate(entry_.lastOpened), reachability_.kind == EntryReachability::Kind::missing)));
}

}  // namespace tamrin
