/*
 * Builds a scrolling page of sections from one template, with a fixed bar below it that holds the
 * apply button. The constructor does all the work: it stores the template and the instant, asks
 * for each section that has something to show, and stacks them in page order. The section methods
 * only read those two stored values, so a page never updates itself; other clips or another
 * template need a new page. Pressing the button runs the callback passed in, and the caller
 * decides what applying means.
 */
#include "UI/Galleries/TrendCutDetailView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Editor/TrendCutGalleryController.h"
#include "Engine/DisplayNames/L10nDisplayNames.h"
#include "Localization/L10n.h"
#include "UI/Galleries/TrendCutDetailLayout.h"
#include "UI/Galleries/TrendCutPills.h"
#include "UI/Galleries/TrendCutSymbols.h"
#include "UI/Galleries/TrendCutTexts.h"
#include "UI/Panels/PanelStyle.h"

namespace tamrin {

using namespace TrendCutDetailLayout;
using PanelStyle::Font;
using PanelStyle::white;

// The template and the instant are stored before the body runs, because every section method
// called below reads them. hasClips is not kept: it only decides the hint and whether the button
// is enabled.
TrendCutDetailView::TrendCutDetailView(TrendCutTemplate trendCut, double now, bool hasClips,
                                       std::function<void()> onApply, QWidget* parent)
    : QWidget(parent), template_(std::move(trendCut)), now_(now) {
  setObjectName(QStringLiteral("trendCutDetail"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  auto* scroll = new QScrollArea(this);
  // The body follows the width of the viewport, so with the horizontal bar switched off the
  // content has to fit the width and scrolls only vertically.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* body = new QWidget(scroll);
  // Neither the body nor the viewport paints a background, so that of the surrounding sheet shows
  // through.
  body->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  auto* sections = new QVBoxLayout(body);
  sections->setContentsMargins(16, 16, 16, 16);
  sections->setSpacing(14);
  const bool syncShown = template_.recipe().beatGrid || TrendCutTexts::soundAnchorLine(template_);
  // The order of this list is the order on the page. A section without content is a null entry and
  // is skipped below; audioSection is always made, since it also has a text for templates without
  // sound. Sections are created without a parent and get the body as parent when the layout takes
  // them.
  for (QWidget* section : {titleRow(), template_.tags.empty() ? nullptr : tagsRow(),
                           TrendCutGalleryController::slotSeconds(template_).empty() ? nullptr : rhythmSection(),
                           template_.validFrom || template_.validUntil ? validitySection() : nullptr,
                           syncShown ? syncSection() : nullptr, template_.cues().empty() ? nullptr : cuesSection(),
                           audioSection()}) {
    if (section) sections->addWidget(section);
  }
  // Takes up the spare height, so a short page keeps its sections together at the top.
  sections->addStretch(1);
  scroll->setWidget(body);
  // Only the scroll area stretches, and the button bar is added to the page outside it, so the bar
  // stays in view while the sections scroll.
  page->addWidget(scroll, 1);
  page->addWidget(PanelStyle::divider(this));

  auto* bar = new QWidget(this);
  auto* actions = new QHBoxLayout(bar);
  actions->setContentsMargins(12, 12, 12, 12);
  actions->addStretch(1);
  // With clips present hint_ stays null, and that is what hint() then returns.
  if (!hasClips) {
    hint_ = PanelStyle::plainLabel(PanelStyle::localized("Import clips first, then apply a template", "Template status"),
                                   bar, Font::caption2, white(0.5));
    actions->addWidget(hint_);
  }
  apply_ = new QPushButton(PanelStyle::localized("Apply Trend Cut", "Trend cut detail action"), bar);
  apply_->setObjectName(QStringLiteral("applyTrendCut"));
  // The page's default action: Return applies, and does nothing while the button is disabled.
  apply_->setAutoDefault(true);
  apply_->setDefault(true);
  apply_->setEnabled(hasClips);
  // The callback is moved into the connection and lives as long as it does. Calling an empty
  // std::function throws, hence the check.
  connect(apply_, &QPushButton::clicked, this, [onApply = std::move(onApply)] {
    if (onApply) onApply();
  });
  actions->addWidget(apply_);
  page->addWidget(bar);
}

// Searches the whole tree below the page by object name, so nested parts such as "badgeRow" are
// found too. Returns null for a section that was left out, for example "tagsRow" when the template
// has no tags.
QWidget* TrendCutDetailView::section(const char* name) const {
  return findChild<QWidget*>(QString::fromLatin1(name));
}

// Created without a parent; the row layout that receives the pill supplies one.
QWidget* TrendCutDetailView::pill(const QString& text) { return new TrendCutPill(text, TrendCutPill::textColor()); }

QWidget* TrendCutDetailView::titleRow() {
  auto* row = named(new QWidget, "titleRow");
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(PanelStyle::symbolMark(row, qs(TrendCutSymbols::symbol(template_.category)), 22, white(0.5)));
  layout->addWidget(PanelStyle::plainLabel(qs(L10nDisplayNames::trendCutName(template_)), row, Font::title3, white(1), true));
  layout->addWidget(pill(qs(L10nDisplayNames::trendCutCategoryName(template_.category))));
  // The last instant still counts as valid: with validUntil at 1000, a now_ of 1000 shows no label
  // and 1001 shows "Expired". Without validUntil a trend never expires here.
  if (template_.validUntil && now_ > *template_.validUntil) {
    layout->addWidget(PanelStyle::plainLabel(PanelStyle::localized("Expired", "Trend cut validity label"), row,
                                             Font::caption, PanelStyle::orange()));
  }
  layout->addStretch(1);
  return row;
}

QWidget* TrendCutDetailView::tagsRow() {
  auto* row = named(new QWidget, "tagsRow");
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  // A tag "dance" is shown as "#dance". All tags share a single row.
  for (const std::string& tag : template_.tags) layout->addWidget(pill(QStringLiteral("#") + qs(tag)));
  layout->addStretch(1);
  return row;
}

// The constructor asks for this section only when the template has slot lengths, so the list below
// has at least one entry. A missing summary becomes an empty label.
QWidget* TrendCutDetailView::rhythmSection() {
  auto [box, column] = headed("rhythmSection", "CUT RHYTHM");
  column->addWidget(PanelStyle::plainLabel(qs(TrendCutTexts::rhythmSummary(template_).value_or("")), box,
                                           Font::caption, white(0.7)));
  auto* list = PanelStyle::plainLabel(qs(TrendCutTexts::slotList(TrendCutGalleryController::slotSeconds(template_))),
                                      box, Font::caption, white(0.45), false, true);
  list->setFont(PanelStyle::font(Font::caption, *list, false, true));
  list->setObjectName(QStringLiteral("slotList"));
  column->addWidget(list);
  return box;
}

QWidget* TrendCutDetailView::validitySection() {
  auto* box = named(new QWidget, "validitySection");
  auto* column = stack(box, 4);
  const auto lines = TrendCutTexts::validityLines(template_, now_);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Inside this loop the name stands for the text entry and hides the layout helper line(), so
    // the label is built directly.
    const auto& line = lines[i];
    // The ended note is the only line in the smaller, quieter style.
    const bool note = template_.validUntil && now_ > *template_.validUntil && i + 1 == lines.size();
    // Once now_ is past validUntil, the last line is the note: of three lines, index 2 gets the
    // small font and the others keep the normal one. A warning is orange whether or not it is the
    // note; the two opacities apply only to lines that do not warn.
    column->addWidget(PanelStyle::plainLabel(qs(line.text), box, note ? Font::caption2 : Font::caption,
                                             line.warns ? PanelStyle::orange() : white(note ? 0.45 : 0.7), false, true));
  }
  return box;
}

// Tempo and sound anchor are looked up separately, so either line can be absent without affecting
// the other.
QWidget* TrendCutDetailView::syncSection() {
  auto [box, column] = headed("syncSection", "BEAT & SYNC");
  if (const auto tempo = TrendCutTexts::tempoLine(template_))
    column->addWidget(PanelStyle::plainLabel(qs(*tempo), box, Font::caption, white(0.7)));
  if (const auto anchor = TrendCutTexts::soundAnchorLine(template_))
    column->addWidget(PanelStyle::plainLabel(qs(*anchor), box, Font::caption2, white(0.45), false, true));
  return box;
}

QWidget* TrendCutDetailView::cuesSection() {
  auto [box, column] = headed("cuesSection", "CUE POINTS");
  for (const TemplateCue& cue : template_.cues()) {
    auto* row = new QWidget(box);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* offset = PanelStyle::plainLabel(qs(TrendCutTexts::cueOffset(cue.offset())), row, Font::caption, white(0.6));
    // The fixed width with right alignment makes the offsets of all rows end at the same edge and
    // the cue names start at the same one.
    offset->setFixedWidth(44);
    offset->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(offset);
    layout->addWidget(PanelStyle::plainLabel(qs(L10nDisplayNames::templateCueKindName(cue.kind)), row, Font::caption,
                                             white(1)));
    // The label is optional; without it the row ends after the name of the cue kind.
    if (cue.label) layout->addWidget(PanelStyle::plainLabel(qs(*cue.label), row, Font::caption, white(0.5)));
    layout->addStretch(1);
    column->addWidget(row);
  }
  return box;
}

}  // namespace tamrin
