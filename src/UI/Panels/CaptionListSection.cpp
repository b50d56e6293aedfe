/*
 * Shows the project's captions as editable rows, with controls to generate and clear them and to
 * set their colours and position. Controls write to the editor state, and the change subscription
 * brings the result back through refresh(), which sets the widgets from the project. Rows are
 * matched to captions by id, so a field keeps its cursor and unfinished text while other captions
 * change. A field writes its text on Return, on losing focus and when destroyed, so the state must
 * outlive the section.
 */
#include "UI/Panels/CaptionListSection.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/EditorView/EditorViewRules.h"
#include "UI/Panels/PanelStyle.h"
#include "UI/Panels/PanelTexts.h"

namespace tamrin {
namespace {

using PanelStyle::Font;

// A fixed width makes the text fields start at the same x in each row.
constexpr int kTimingWidth = 96;
constexpr int kListMaximumHeight = 220;

QColor toQColor(const RGBColor& color) {
  return QColor::fromRgbF(static_cast<float>(color.r), static_cast<float>(color.g), static_cast<float>(color.b), 1);
}

// Caption colours are opaque sRGB: the opacity is dropped, and a colour without an sRGB form
// is white.
RGBColor toRGBColor(const QColor& picked) {
  const QColor rgb = picked.toRgb();
  if (!rgb.isValid()) return RGBColor::white();
  return {rgb.redF(), rgb.greenF(), rgb.blueF()};
}

// Returns a reference into the given style, so the same choice of member serves for reading the
// current colour and for writing the new one.
RGBColor& field(CaptionStyle& style, CaptionListSection::ColorField which) {
  return which == CaptionListSection::ColorField::highlight ? style.highlightColor : style.textColor;
}

QIcon swatch(const QColor& color) {
  QPixmap pixmap(14, 14);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(PanelStyle::white(0.4), 1));
  painter.setBrush(color);
  // The half-pixel inset keeps the one-pixel outline whole: centred on 0.5 and 13.5, it covers 0
  // to 1 and 13 to 14 of the 14-pixel image.
  painter.drawRoundedRect(QRectF(0.5, 0.5, 13, 13), 3, 3);
  return QIcon(pixmap);
}

// The text is a localisation key. An entry's index is also the index of its button in positions_.
constexpr std::array<std::pair<const char*, TitlePosition>, 3> kPositions = {{{"Upper", TitlePosition::upperThird},
                                                                             {"Center", TitlePosition::center},
                                                                             {"Lower", TitlePosition::lowerThird}}};

}  // namespace

CaptionSegmentField::CaptionSegmentField(ViziState& state, Caption caption, QWidget* parent)
    : QLineEdit(parent), state_(state), caption_(std::move(caption)) {
  setPlaceholderText(PanelStyle::localized("Empty removes this caption", "Caption segment editor placeholder"));
  setFont(PanelStyle::font(Font::caption, *this));
  setText(QString::fromStdString(caption_.text()));
  connect(this, &QLineEdit::returnPressed, this, [this] { commit(); });
}

// Text typed but not yet committed is written here. The QLineEdit part still exists at this point,
// so text() can be read.
CaptionSegmentField::~CaptionSegmentField() { commit(); }

void CaptionSegmentField::setCaption(Caption caption) {
  // Compared before caption_ is replaced; afterwards the two texts would be equal and the field
  // would never follow an outside change.
  const bool textChanged = caption.text() != caption_.text();
  caption_ = std::move(caption);
  // What the user is typing wins over a change from elsewhere.
  if (textChanged && !hasFocus()) setText(QString::fromStdString(caption_.text()));
}

// The same text may be sent more than once, for instance on Return and again when the focus
// leaves. Empty text is passed on like any other.
void CaptionSegmentField::commit() { state_.updateCaption(caption_.id, text().toStdString()); }

void CaptionSegmentField::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  commit();
}

CaptionListSection::CaptionListSection(ViziState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setFixedWidth(contentWidth);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(12, 12, 12, 12);
  column_->setSpacing(6);
  auto* heading = PanelStyle::plainLabel(PanelStyle::localized("CAPTIONS", "Captions popover heading"), this, Font::caption, Qt::white, true);
  chromeForeground(*heading, ChromeTone::supportingText);
  column_->addWidget(heading);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  generate_ = new QPushButton(this);
  generate_->setFont(PanelStyle::font(Font::caption, *generate_));
  connect(generate_, &QPushButton::clicked, this, [this] {
    // Read again at the click: the run may have ended since the last refresh.
    if (state_.caption.isGeneratingCaptions.value()) {
      state_.cancelCaptions();
    } else {
      state_.caption.generateCaptions();
    }
  });
  buttons->addWidget(generate_);
  clear_ = new QPushButton(PanelStyle::localized("Clear", "Captions popover"), this);
  clear_->setFont(PanelStyle::font(Font::caption, *clear_));
  connect(clear_, &QPushButton::clicked, this, [this] { state_.caption.clearCaptions(); });
  buttons->addWidget(clear_);
  buttons->addStretch();
  column_->addLayout(buttons);

  // Built here so that it sits between the buttons and the explanation in the column. refresh()
  // shows either this area or the explanation, depending on whether there are captions.
  buildCaptionArea();
  explanation_ = PanelStyle::plainLabel(
      PanelStyle::localized("Speech-to-text karaoke captions from the first clip with speech (needs speech permission).",
           "Captions popover explanation"),
      this, Font::caption2, Qt::white, false, true);
  chromeForeground(*explanation_, ChromeTone::supportingText);
  column_->addWidget(explanation_);

  // Subscribed after the widgets are built, because refresh() uses them without null checks.
  subscription_ = PanelStyle::refreshOnChange(*this, state_, [this] { refresh(); });
  refresh();
}

// The subscription ends first. The caption fields are destroyed later, with the QWidget base, and
// still commit their text then; that must not call refresh() on a section already partly
// destroyed.
CaptionListSection::~CaptionListSection() { subscription_ = {}; }

void CaptionListSection::buildCaptionArea() {
  captionArea_ = new QWidget(this);
  auto* area = new QVBoxLayout(captionArea_);
  area->setContentsMargins(0, 0, 0, 0);
  area->setSpacing(6);
  count_ = PanelStyle::plainLabel({}, captionArea_, Font::caption2, Qt::white);
  chromeForeground(*count_, ChromeTone::supportingText);
  area->addWidget(count_);

  auto* scroll = new QScrollArea(captionArea_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setMaximumHeight(kListMaximumHeight);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget(scroll);
  rowColumn_ = new QVBoxLayout(list);
  rowColumn_->setContentsMargins(0, 0, 0, 0);
  rowColumn_->setSpacing(6);
  // The stretch stays last and pushes the rows to the top, since syncRows() inserts rows from
  // index 0, before it.
  rowColumn_->addStretch();
  scroll->setWidget(list);
  area->addWidget(scroll);

  const std::array<std::pair<ColorField, QString>, 2> wells = {
      {{ColorField::highlight, PanelStyle::localized("Highlight", "Caption highlight color")},
       {ColorField::text, PanelStyle::localized("Text", "Caption text color")}}};
  for (const auto& [which, title] : wells) {
    auto* well = new QPushButton(title, captionArea_);
    well->setFont(PanelStyle::font(Font::caption, *well));
    well->setFlat(true);
    connect(well, &QPushButton::clicked, this, [this, which = which] { openColorPanel(which); });
    // The enum value is the array index. refresh() takes 0 as the highlight and 1 as the text
    // colour, so the enumerators must keep those values.
    wells_[static_cast<std::size_t>(which)] = well;
    area->addWidget(well, 0, Qt::AlignLeft);
  }

  auto* positionRow = new QHBoxLayout;
  positionRow->setSpacing(6);
  for (std::size_t i = 0; i < kPositions.size(); ++i) {
    const TitlePosition position = kPositions[i].second;
    positions_[i] = new ChromeChoiceButton(PanelStyle::localized(kPositions[i].first, "Caption position"), false, [this, position] {
      // The click changes only the stored style; which button is lit follows from refresh().
      state_.caption.updateCaptionStyle([position](CaptionStyle& style) { style.position = position; });
    }, captionArea_);
    positionRow->addWidget(positions_[i]);
  }
  positionRow->addStretch();
  area->addLayout(positionRow);
  column_->addWidget(captionArea_);
}

void CaptionListSection::refresh() {
  const VideoProject& project = state_.project();
  const bool running = state_.caption.isGeneratingCaptions.value();
  const bool hasCaptions = state_.hasCaptions();
  generate_->setText(running ? PanelStyle::localized("Cancel Captions", "Captions popover") : PanelStyle::localized("Generate Captions", "Captions popover"));
  // The button stays enabled during a run, even if the last clip is removed meanwhile, so that the
  // run can still be cancelled.
  generate_->setEnabled(running || EditorViewRules::anyTrackHoldsClip(project));
  clear_->setVisible(hasCaptions);
  captionArea_->setVisible(hasCaptions);
  explanation_->setVisible(!hasCaptions);
  count_->setText(QString::fromStdString(PanelTexts::captionSegmentCount(static_cast<std::int64_t>(project.captions.size()))));
  const CaptionStyle& style = project.captionStyle;
  wells_[0]->setIcon(swatch(toQColor(style.highlightColor)));
  wells_[1]->setIcon(swatch(toQColor(style.textColor)));
  for (std::size_t i = 0; i < kPositions.size(); ++i) positions_[i]->setOn(style.position == kPositions[i].second);
  syncRows();
  // Showing or hiding the caption area changes the height needed, so the section is resized to
  // fit.
  adjustSize();
}

// Reconciles the rows with the captions. Going from A, B, C to A, C, D moves the rows of A and C
// from rows_ to kept and builds one for D. B is then what remains in rows_, and its row is
// removed.
void CaptionListSection::syncRows() {
  const auto& captions = state_.project().captions;
  std::map<platform::UUID, Row> kept;
  std::vector<platform::UUID> order;
  for (const Caption& caption : captions) {
    // A repeated id gets one row, that of its first caption, because rows are keyed by id.
    if (kept.contains(caption.id)) continue;
    order.push_back(caption.id);
    Row row;
    if (auto found = rows_.find(caption.id); found != rows_.end()) {
      row = found->second;
      rows_.erase(found);
      row.field->setCaption(caption);
    } else {
      row.widget = new QWidget(rowColumn_->parentWidget());
      auto* line = new QHBoxLayout(row.widget);
      line->setContentsMargins(0, 0, 0, 0);
      line->setSpacing(8);
      row.timing = new QPushButton(row.widget);
      row.timing->setFlat(true);
      row.timing->setFont(PanelStyle::font(Font::caption2, *row.timing, false, true));
      row.timing->setFixedWidth(kTimingWidth);
      row.timing->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; }"));
      chromeForeground(*row.timing, ChromeTone::supportingText);
      // The button keeps the id rather than the caption, so a click seeks to the caption's current
      // start even after it was retimed, and does nothing once the caption is gone.
      const platform::UUID id = caption.id;
      connect(row.timing, &QPushButton::clicked, this, [this, id] {
        for (const Caption& current : state_.project().captions) {
          if (current.id == id) {
            state_.playback().seek(current.timeRange().start);
            return;
          }
        }
      });
      line->addWidget(row.timing);
      row.field = new CaptionSegmentField(state_, caption, row.widget);
      line->addWidget(row.field, 1);
    }
    row.timing->setText(QString::fromStdString(PanelTexts::captionTimingText(caption)));
    kept.emplace(caption.id, row);
  }
  // Rows whose caption is gone leave (their field writes what it still holds, which finds no
  // caption and changes nothing).
  for (auto& [id, row] : rows_) {
    rowColumn_->removeWidget(row.widget);
    row.widget->hide();
    // Deletion is deferred because the row's own field may still be handling the key press or
    // focus change that removed its caption.
    row.widget->deleteLater();
  }
  rows_ = std::move(kept);
  // An edit of text or timing leaves the order equal, and the layout is then not touched.
  // Otherwise the rows are taken out first and put back at 0, 1, 2 and so on, which also places
  // new ones.
  if (order != order_) {
    for (const auto& id : order) rowColumn_->removeWidget(rows_[id].widget);
    int index = 0;
    for (const auto& id : order) rowColumn_->insertWidget(index++, rows_[id].widget);
    order_ = std::move(order);
  }
}

std::vector<std::pair<QPushButton*, CaptionSegmentField*>> CaptionListSection::rows() const {
  std::vector<std::pair<QPushButton*, CaptionSegmentField*>> out;
  for (const auto& id : order_) {
    // rows_ is sorted by id, so order_ supplies the display order. syncRows() fills both from the
    // same captions, which is why at() finds each id.
    const Row& row = rows_.at(id);
    out.emplace_back(row.timing, row.field);
  }
  return out;
}

void CaptionListSection::openColorPanel(ColorField which) {
  if (colorPanel_) colorPanel_->close();
  // A local copy, because field() needs a style it may modify; the project is not changed by
  // opening the panel.
  CaptionStyle current = state_.project().captionStyle;
  auto* panel = new QColorDialog(toQColor(field(current, which)), this);
  // Without buttons there is nothing to confirm: each colour picked is stored at once.
  panel->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog | QColorDialog::NoButtons);
  panel->setAttribute(Qt::WA_DeleteOnClose);
  connect(panel, &QColorDialog::currentColorChanged, this, [this, which, panel](const QColor& picked) {
    const RGBColor color = toRGBColor(picked);
    state_.caption.updateCaptionStyle([which, color](CaptionStyle& style) { field(style, which) = color; });
    // The panel then shows what was stored.
    if (picked.alpha() != 255) {
      // Posted so that the colour is not set from within the panel's own change signal, and tied
      // to the panel so that it lapses if the panel is deleted. A pick with alpha 128 is stored
      // opaque; the panel is then set to alpha 255, and the signal from that change does not post
      // again.
      QTimer::singleShot(0, panel, [panel, color] { panel->setCurrentColor(toQColor(color)); });
    }
  });
  colorPanel_ = panel;
  panel->show();
}

}  // namespace tamrin
