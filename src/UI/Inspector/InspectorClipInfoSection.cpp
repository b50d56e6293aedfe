/*
 * Shows a clip's facts as a column of label/value lines. The constructor builds the heading, the
 * empty note, the warning row and a body with no lines in it; it doesn't call refresh, so the body
 * stays blank until someone does. refresh reads the selected clip from the state, switches those
 * parts on or off, and passes the rows to rebuild only if they differ from shown_. While a clip is
 * selected shown_ matches the lines in the body, and shownRows answers from it instead of reading
 * the widgets.
 */
#include "UI/Inspector/InspectorClipInfoSection.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Localization/L10n.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Inspector/InspectorWidgets.h"

namespace tamrin {

using namespace InspectorWidgets;

namespace {

// Decides whether the body is rebuilt. A field added to the rows must be compared here too, or a
// change in that field alone would leave the old text on screen.
bool sameRows(const InspectorClipInfoRows& a, const InspectorClipInfoRows& b) {
  return a.name == b.name && a.sourcePath == b.sourcePath && a.timing == b.timing && a.stabilization == b.stabilization;
}

QWidget* infoRow(const std::string& label, const std::string& value, QWidget* parent) {
  auto* line = new QWidget(parent);
  auto* layout = row(8);
  line->setLayout(layout);
  auto* name = plainLabel(qs(label), line);
  name->setFont(caption2Font());
  chromeForeground(*name, ChromeTone::supportingText);
  auto* text = plainLabel(qs(value), line);
  text->setFont(caption2Font());
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignRight | Qt::AlignTop);
  text->setStyleSheet(QStringLiteral("color: rgba(255,255,255,217);"));
  // The value is announced under the row's label, so a screen reader ties the two together.
  text->setAccessibleName(qs(label));
  layout->addWidget(name, 0, Qt::AlignTop);
  layout->addStretch();
  layout->addWidget(text, 1, Qt::AlignTop);
  // The plain texts are also kept as properties of the line, so a row can be found and read
  // without searching its child labels.
  line->setProperty("infoLabel", qs(label));
  line->setProperty("infoValue", qs(value));
  return line;
}

}  // namespace

bool InspectorClipInfoSection::selectedClipSourceMissing() const { return false; }
void InspectorClipInfoSection::relinkSelectedClip() {}

InspectorClipInfoSection::InspectorClipInfoSection(ViziState& state, QWidget* parent) : QWidget(parent), state_(state) {
  auto* layout = column(this, 6);
  layout->addWidget(sectionTitle(loc("Info", "Clip info heading"), this));
  empty_ = supportingNote(loc("No clip selected", "Clip info empty state"), this);
  layout->addWidget(empty_);

  missing_ = new QWidget(this);
  auto* warning = row(6);
  missing_->setLayout(warning);
  auto* icon = new QLabel(missing_);
  icon->setPixmap(chromeSymbol(QStringLiteral("exclamationmark.triangle.fill")).pixmap(12, 12));
  warning->addWidget(icon);
  auto* text = plainLabel(loc("Source file is missing", "Clip info missing-source warning"), missing_);
  text->setFont(caption2Font());
  text->setStyleSheet(QStringLiteral("color: #ffd60a;"));
  warning->addWidget(text);
  warning->addSpacing(4);
  warning->addStretch();
  auto* relink = new QPushButton(loc("Relink…", "Clip info relink action"), missing_);
  relink->setObjectName(QStringLiteral("inspector.info.relink"));
  warning->addWidget(relink);
  connect(relink, &QPushButton::clicked, this, [this] {
    relinkSelectedClip();
    refresh();
  });
  layout->addWidget(missing_);
  // Hidden from the start, so the warning can't show before the first refresh has run.
  missing_->setVisible(false);

  body_ = new QWidget(this);
  bodyLayout_ = column(body_, 6);
  layout->addWidget(body_);
}

void InspectorClipInfoSection::refresh() {
  const auto clip = state_.selectedClip();
  showIf(*empty_, !clip);
  showIf(*body_, clip.has_value());
  showIf(*missing_, clip && selectedClipSourceMissing());
  if (!clip) {
    // The old lines stay in the hidden body. Forgetting the rows makes shownRows empty and forces
    // a rebuild when a clip is selected again, even if it is the same one.
    shown_.reset();
    return;
  }
  auto rows = InspectorClipInfoRows::make(*clip, state_.selectedClipTrackKind());
  // The finished texts are compared, not the times behind them: a move from 1.0001 s to 1.0002 s
  // prints as 1.000 both times and rebuilds nothing.
  if (shown_ && sameRows(*shown_, rows)) return;
  rebuild(rows);
  // Must follow rebuild, which still reads the rows that are moved away here.
  shown_ = std::move(rows);
}

void InspectorClipInfoSection::rebuild(const InspectorClipInfoRows& rows) {
  // takeAt only detaches the layout item; its widget would live on as a child of the body. Both
  // are deleted, the widget first because it is reached through the item. A null item means the
  // layout is empty and ends the loop.
  while (auto* item = bodyLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // Name, path, timing, stabilization: shownRows repeats this order by hand, so a change here has
  // to be made there as well.
  bodyLayout_->addWidget(infoRow(L10n::tr("Name", {}, "Clip info label"), rows.name, body_));
  auto* pathLabel = plainLabel(loc("Source path", "Clip info label"), body_);
  pathLabel->setFont(caption2Font());
  chromeForeground(*pathLabel, ChromeTone::supportingText);
  bodyLayout_->addWidget(pathLabel);
  auto* path = plainLabel(qs(rows.sourcePath), body_);
  QFont mono = caption2Font(true);
  mono.setPointSizeF(10);
  path->setFont(mono);
  path->setWordWrap(true);
  // Lets the user select the path with the mouse and copy it.
  path->setTextInteractionFlags(Qt::TextSelectableByMouse);
  path->setAccessibleName(loc("Source path", "Clip info label"));
  chromeForeground(*path, ChromeTone::supportingText);
  bodyLayout_->addWidget(path);
  bodyLayout_->addWidget(divider(body_));
  for (const auto& r : rows.timing) bodyLayout_->addWidget(infoRow(r.label, r.value, body_));
  bodyLayout_->addWidget(divider(body_));
  for (const auto& r : rows.stabilization) bodyLayout_->addWidget(infoRow(r.label, r.value, body_));
}

// Lists what rebuild laid out, without the dividers: name and path, seven timing rows, then one or
// five stabilization rows, so 10 or 14 in total.
std::vector<InspectorClipInfoRows::Row> InspectorClipInfoSection::shownRows() const {
  std::vector<InspectorClipInfoRows::Row> rows;
  if (!shown_) return rows;
  rows.push_back({L10n::tr("Name", {}, "Clip info label"), shown_->name});
  rows.push_back({L10n::tr("Source path", {}, "Clip info label"), shown_->sourcePath});
  rows.insert(rows.end(), shown_->timing.begin(), shown_->timing.end());
  rows.insert(rows.end(), shown_->stabilization.begin(), shown_->stabilization.end());
  return rows;
}

}  // namespace tamrin
