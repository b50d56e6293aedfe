#include "UI/Popovers/PopoverContent.h"

#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "UI/DesignSystem/Chrome.h"

namespace tamrin {

QString localized(const char* key, const char* comment) {
  return QString::fromStdString(L10n::tr(key, {}, comment));
}

PopoverContent::PopoverContent(ViziState& state, int width, int spacing, const char* heading,
                               const char* headingComment, QWidget* parent)
    : QWidget(parent), state_(state) {
  // The popover's frame pads 12 points on each side. Texts naming this platform's keys run longer
  // than the key signs they stand for: the width is where a popover starts, and it grows to show
  // a control whole.
  setMinimumWidth(width - 24);
  setMaximumWidth(width * 3 / 2 - 24);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(spacing);
  // Top-aligned, full width: wrapped texts wrap at the popover's width, not at their own guess.
  column_->setAlignment(Qt::AlignTop);
  auto* title = label(localized(heading, headingComment), this, false, true);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  column_->addWidget(title);
  posted_.hold(state_.objectWillChange.subscribe(posted_.scheduler()));
}

QFont PopoverContent::captionFont(const QFont& base) { return ChromePainting::captionFont(base); }

QFont PopoverContent::caption2Font(const QFont& base, bool monospaced) {
  QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : base;
  font.setPointSizeF(std::max(6.0, ChromePainting::captionFont(base).pointSizeF() - 1));
  return font;
}

QLabel* PopoverContent::label(const QString& text, QWidget* parent, bool caption2, bool supporting) {
  auto* made = new QLabel(text, parent);
  made->setTextFormat(Qt::PlainText);
  made->setFont(caption2 ? caption2Font(made->font()) : captionFont(made->font()));
  if (supporting) chromeForeground(*made, ChromeTone::supportingText);
  return made;
}

}  // namespace tamrin
