/*
 * Resolves a template and its expiry state into display strings and then paints them by hand,
 * without child widgets. The static content() does the resolving, setContent() stores the result,
 * and painting and measuring read only that stored copy. contentHeight() and paintEvent() walk the
 * same rows with the same fonts and gaps, so a change to one needs the same change in the other.
 * An accessibility factory, installed with the first card, hides the drawing from assistive
 * technology.
 */
#include "UI/Galleries/TrendCutCard.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

#include "Engine/DisplayNames/L10nDisplayNames.h"
#include "Localization/L10n.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Galleries/TrendCutPills.h"
#include "UI/Galleries/TrendCutSymbols.h"
#include "UI/Galleries/TrendCutTexts.h"
#include "UI/Panels/PanelStyle.h"

namespace tamrin {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The card's button speaks for it: the drawing itself is no element of its own.
class HiddenCard final : public QAccessibleWidget {
 public:
  explicit HiddenCard(QWidget* card) : QAccessibleWidget(card, QAccessible::NoRole) {}
  QAccessible::State state() const override {
    QAccessible::State hidden = QAccessibleWidget::state();
    // Keeps the state the base class reports and adds only the flag that marks the card as not
    // visible.
    hidden.invisible = true;
    return hidden;
  }
};

// Qt offers each factory a class name and an object; returning null passes the object on to other
// factories. The literal must equal the qualified name that Q_OBJECT records, so renaming the
// class or its namespace means changing it here too.
QAccessibleInterface* hiddenCardFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("tamrin::TrendCutCard") && object && object->isWidgetType())
    return new HiddenCard(static_cast<QWidget*>(object));
  return nullptr;
}

QFont nameFont(const QWidget& base) { return PanelStyle::font(PanelStyle::Font::callout, base); }
QFont captionFont(const QWidget& base) { return PanelStyle::font(PanelStyle::Font::caption2, base); }

}  // namespace

TrendCutCard::TrendCutCard(QWidget* parent) : QWidget(parent) {
  // A static local is initialised once per process, so further cards do not install the factory
  // again. The comma expression only supplies a value to initialise it with.
  static const bool installed = (QAccessible::installFactory(hiddenCardFactory), true);
  (void)installed;
  // Clicks pass through the drawing to the widget beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // With a fixed vertical policy the layout takes the height from sizeHint(), and so from
  // contentHeight().
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

TrendCutCard::TrendCutCard(const TrendCutTemplate& trendCut, const TrendCutGalleryController::ExpiryState& expiry,
                           std::optional<TrendCutGalleryController::AudioBadge> audioBadge, QWidget* parent)
    : TrendCutCard(parent) {
  setContent(content(trendCut, expiry, audioBadge));
}

TrendCutCard::Content TrendCutCard::content(const TrendCutTemplate& trendCut,
                                            const TrendCutGalleryController::ExpiryState& expiry,
                                            const std::optional<TrendCutGalleryController::AudioBadge>& audioBadge) {
  Content made;
  made.symbol = qs(TrendCutSymbols::symbol(trendCut.category));
  made.name = qs(L10nDisplayNames::trendCutName(trendCut));
  // An expired template takes precedence, so when both have expired only "Expired" shows. Expired
  // audio alone sets the label but leaves the card at full opacity.
  if (expiry.templateExpired) {
    made.status = qs(L10n::tr("Expired", {}, "Trend cut validity label"));
  } else if (expiry.audioExpired) {
    made.status = qs(L10n::tr("Audio expired", {}, "Trend cut audio validity label"));
  }
  made.category = qs(L10nDisplayNames::trendCutCategoryName(trendCut.category));
  made.badge = audioBadge;
  if (const auto rhythm = TrendCutTexts::rhythmSummary(trendCut)) made.rhythm = qs(*rhythm);
  made.opacity = expiry.templateExpired ? expiredOpacity : 1.0;
  return made;
}

void TrendCutCard::setContent(Content content) {
  // Only the presence of the rhythm line changes the height, so other content needs just a
  // repaint. This must be compared before content_ is overwritten.
  const bool resized = content.rhythm.isEmpty() != content_.rhythm.isEmpty();
  content_ = std::move(content);
  if (resized) updateGeometry();
  update();
}

// Adds up the rows that paintEvent() draws. With a name row of 20, a pill of 18 and a caption of
// 14, the height is 101 + 6 + 20 + 6 + 18 = 151, and a rhythm line adds 6 + 14 for 171. The "X" is
// there only to measure the height of a pill.
int TrendCutCard::contentHeight() const {
  const QFontMetrics name(nameFont(*this));
  const QFontMetrics caption(captionFont(*this));
  const QFont pill = TrendCutPill::pillFont(*this);
  int height = tileHeight + rowSpacing + std::max(name.height(), caption.height()) + rowSpacing +
               TrendCutPill::size(pill, QStringLiteral("X")).height();
  if (!content_.rhythm.isEmpty()) height += rowSpacing + caption.height();
  return height;
}

void TrendCutCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Set before any drawing, so the dimming covers the whole card.
  painter.setOpacity(content_.opacity);
  const double width = this->width();

  const QRectF tile(0, 0, width, tileHeight);
  QPainterPath tileShape;
  tileShape.addRoundedRect(tile, 8, 8);
  painter.fillPath(tileShape, PanelStyle::grey(0.18));
  // Half of 28 is 14, so the offset centres the symbol: on a card 180 wide its corner is at (76,
  // 36.5).
  paintChromeSymbol(painter, QRectF(tile.center() - QPointF(14, 14), QSizeF(28, 28)), content_.symbol,
                    PanelStyle::white(0.35));
  painter.setPen(QPen(PanelStyle::white(0.1), 1));
  painter.drawPath(tileShape);

  const QFont name = nameFont(*this);
  const QFont caption = captionFont(*this);
  const QFontMetrics nameMetrics(name);
  const QFontMetrics captionMetrics(caption);
  double y = tileHeight + rowSpacing;
  const double rowHeight = std::max(nameMetrics.height(), captionMetrics.height());
  double nameRight = width;
  // The status is measured first and keeps its full width; the name gets what is left. At a width
  // of 180, a status of 60 leaves 180 - 60 - 6 = 114.
  if (!content_.status.isEmpty()) {
    const int statusWidth = captionMetrics.horizontalAdvance(content_.status);
    painter.setFont(caption);
    painter.setPen(PanelStyle::orange());
    painter.drawText(QRectF(width - statusWidth, y, statusWidth, rowHeight), Qt::AlignRight | Qt::AlignVCenter,
                     content_.status);
    nameRight = width - statusWidth - rowSpacing;
  }
  painter.setFont(name);
  painter.setPen(PanelStyle::white(1));
  // On a card narrower than its status nameRight is negative, so both the rectangle and the
  // eliding width are held at zero.
  painter.drawText(QRectF(0, y, std::max(0.0, nameRight), rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   nameMetrics.elidedText(content_.name, Qt::ElideRight, std::max(0, static_cast<int>(nameRight))));
  y += rowHeight + rowSpacing;

  const QFont pill = TrendCutPill::pillFont(*this);
  // The returned size places the sound pill 4 to the right of this one and moves y below the row.
  const QSize categorySize = TrendCutPill::paint(painter, QPointF(0, y), content_.category, pill, TrendCutPill::textColor());
  if (content_.badge) {
    TrendCutPill::paint(painter, QPointF(categorySize.width() + 4, y), AudioBadgePill::text(*content_.badge), pill,
                        AudioBadgePill::color(*content_.badge));
  }
  y += categorySize.height();

  if (!content_.rhythm.isEmpty()) {
    // The gap is added only together with the line, as in contentHeight().
    y += rowSpacing;
    painter.setFont(caption);
    painter.setPen(PanelStyle::white(0.55));
    painter.drawText(QRectF(0, y, width, captionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, content_.rhythm);
  }
}

}  // namespace tamrin
