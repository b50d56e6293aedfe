/*
 * Builds the controls for one title and keeps them in step with the project. A control's signal
 * goes to edit, which applies a small change to the title by its ID and then calls refresh, which
 * reads the title back and sets the controls from it. Because refresh runs after each edit, it
 * must avoid disturbing a control in use or setting off another edit. The gallery and pin slots
 * follow a separate path: they are rebuilt only when the title or a maker changes.
 */
#include "UI/Inspector/InspectorTitleEditor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "UI/DesignSystem/Chrome.h"
#include "UI/Inspector/InspectorOverlayHeader.h"
#include "UI/Inspector/InspectorSlider.h"
#include "UI/Inspector/InspectorTimingText.h"
#include "UI/Inspector/InspectorTitleOffsetSection.h"
#include "UI/Inspector/InspectorWidgets.h"

namespace tamrin {

using namespace InspectorWidgets;

namespace {

// The button order: the constructor pairs it by index with the label keys, and refresh pairs it
// with positions_, so all three must change together.
constexpr std::array<TitlePosition, 3> kPositions{TitlePosition::upperThird, TitlePosition::center,
                                                  TitlePosition::lowerThird};

QIcon swatch(const RGBColor& color) {
  QPixmap pixmap(28, 14);
  pixmap.fill(QColor::fromRgbF(static_cast<float>(color.r), static_cast<float>(color.g), static_cast<float>(color.b)));
  return QIcon(pixmap);
}

// The plain-text field grows from one to four lines.
void fitLines(QPlainTextEdit& field) {
  // With a line spacing of 15, two lines give a height of 40, and six lines are clamped to four
  // and give 70; beyond that the field scrolls.
  const int lines = std::clamp(field.document()->lineCount(), 1, 4);
  const int height = field.fontMetrics().lineSpacing() * lines + 10;
  if (field.height() != height) field.setFixedHeight(height);
}

}  // namespace

const std::vector<TitleAnimation>& offeredTitleAnimations() {
  // Built once and then shared, so a row number in a picker can be used as an index here for as
  // long as the process runs.
  static const std::vector<TitleAnimation> offered = [] {
    std::vector<TitleAnimation> list;
    for (const auto animation : allTitleAnimations())
      if (animation != TitleAnimation::progressFill) list.push_back(animation);
    return list;
  }();
  return offered;
}

QComboBox* titleAnimationPicker(QWidget* parent) {
  auto* picker = new QComboBox(parent);
  picker->setFont(captionFont());
  for (const auto animation : offeredTitleAnimations()) picker->addItem(qs(displayName(animation)));
  return picker;
}

void showTitleAnimation(QComboBox& picker, std::optional<TitleAnimation> animation) {
  const auto& offered = offeredTitleAnimations();
  // A missing animation and one that isn't offered both end at offered.end(), which becomes row
  // -1, no selection.
  const auto at = animation ? std::find(offered.begin(), offered.end(), *animation) : offered.end();
  setCurrentIndex(picker, at == offered.end() ? -1 : static_cast<int>(at - offered.begin()));
}

const QStringList& InspectorTitleEditor::fontFamilies() {
  static const QStringList families = [] {
    QStringList list = QFontDatabase::families();
    // Comparing UTF-8 bytes makes the order independent of the locale; capital ASCII letters come
    // before small ones.
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    return list;
  }();
  return families;
}

InspectorTitleEditor::InspectorTitleEditor(ViziState& state, std::function<void()> afterAction, QWidget* parent)
    : QWidget(parent), state_(state), afterAction_(std::move(afterAction)) {
  using Unit = InspectorSliderA11y::Unit;
  auto* layout = column(this, 8);
  // The constructor's parameter has already been moved from, so the callback is passed on from the
  // member.
  header_ = new InspectorOverlayHeader(state_, loc("Title", "Title inspector heading"), afterAction_, this);
  layout->addWidget(header_);
  layout->addWidget(divider(this));

  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("inspector.title.text"));
  text_->setPlaceholderText(loc("Title text", "Title text field placeholder"));
  text_->setAccessibleName(loc("Title text", "Title text field placeholder"));
  // Tab moves the focus to the next control instead of typing a tab into the title.
  text_->setTabChangesFocus(true);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  fitLines(*text_);
  // Runs on each keystroke. The refresh inside edit finds the same text in the field and leaves it
  // alone, unless the project stored something else.
  connect(text_, &QPlainTextEdit::textChanged, this, [this] {
    fitLines(*text_);
    const std::string text = text_->toPlainText().toStdString();
    edit([&](Title& title) { title.text = text; });
  });
  layout->addWidget(text_);

  // Stays an empty slot until a maker is set and a title is shown.
  gallery_ = new InspectorSlot(this);
  layout->addWidget(gallery_);

  auto* positions = row(6);
  const std::string_view positionKeys[] = {"Upper", "Center", "Lower"};
  for (std::size_t i = 0; i < kPositions.size(); ++i) {
    const auto position = kPositions[i];
    positions_[i] = new ChromeChoiceButton(loc(positionKeys[i], "Title position"), false, [this, position] {
      edit([position](Title& title) { title.position = position; });
    }, this);
    positions->addWidget(positions_[i]);
  }
  positions->addStretch();
  layout->addLayout(positions);

  offset_ = new TitleOffsetSection(state_, this);
  layout->addWidget(offset_);

  auto* alignRow = row(0);
  QStringList alignments;
  for (const auto alignment : allTitleAlignments()) alignments << qs(displayName(alignment));
  align_ = segmentedPicker(alignments, *alignRow, this);
  alignRow->addStretch();
  layout->addLayout(alignRow);
  // idClicked reports user clicks only, so checking a button from code doesn't write to the
  // project. The ID is used as an index into the list the labels were built from.
  connect(align_, &QButtonGroup::idClicked, this, [this](int id) {
    const auto alignment = allTitleAlignments()[static_cast<std::size_t>(id)];
    edit([alignment](Title& title) { title.alignment = alignment; });
  });

  auto* fontRow = row(6);
  auto* fontLabel = plainLabel(loc("Font", "Title font picker"), this);
  fontLabel->setFont(captionFont());
  fontRow->addWidget(fontLabel);
  font_ = new QComboBox(this);
  font_->setFont(captionFont());
  font_->setAccessibleName(loc("Font", "Title font picker"));
  font_->addItem(loc("System", "System font option"));
  font_->addItems(fontFamilies());
  fontRow->addWidget(font_, 1);
  layout->addLayout(fontRow);
  // activated fires for a user's choice and not for an index set in code. Row 0 is the system
  // font, stored as no name; the families start at row 1, so row 3 is fontFamilies()[2].
  connect(font_, &QComboBox::activated, this, [this](int index) {
    std::optional<std::string> name;
    if (index > 0) name = fontFamilies()[index - 1].toStdString();
    edit([&](Title& title) { title.fontName = name; });
  });

  size_ = new InspectorSlider(loc("Size", "Title size slider"), {0.03, 0.2}, Unit::percent,
                              [this](double v) { edit([v](Title& t) { t.fontScale = v; }); }, this);
  layout->addWidget(size_);

  auto* colorRow = row(6);
  auto* colorLabel = plainLabel(loc("Text", "Title text color"), this);
  colorLabel->setFont(captionFont());
  colorRow->addWidget(colorLabel);
  color_ = new QToolButton(this);
  color_->setObjectName(QStringLiteral("inspector.title.color"));
  color_->setAccessibleName(loc("Text", "Title text color"));
  color_->setIconSize(QSize(28, 14));
  connect(color_, &QToolButton::clicked, this, [this] { openColorDialog(); });
  colorRow->addWidget(color_);
  colorRow->addStretch();
  layout->addLayout(colorRow);

  bold_ = new QCheckBox(loc("Bold", "Title weight toggle"), this);
  bold_->setFont(captionFont());
  // Unlike activated and idClicked, toggled also fires when code changes the state.
  connect(bold_, &QCheckBox::toggled, this, [this](bool on) { edit([on](Title& t) { t.bold = on; }); });
  layout->addWidget(bold_);

  outline_ = new InspectorSlider(loc("Outline", "Title outline slider"), {0, 0.15}, Unit::percent,
                                 [this](double v) { edit([v](Title& t) { t.outlineWidth = v; }); }, this);
  layout->addWidget(outline_);
  box_ = new InspectorSlider(loc("Caption box", "Title background slider"), {0, 1}, Unit::percent,
                             [this](double v) { edit([v](Title& t) { t.backgroundOpacity = v; }); }, this);
  layout->addWidget(box_);

  animation_ = titleAnimationPicker(this);
  animation_->setAccessibleName(loc("Animation", "Title animation picker"));
  // The rows were added in the order of offeredTitleAnimations(), so the row is the index.
  connect(animation_, &QComboBox::activated, this, [this](int index) {
    const auto animation = offeredTitleAnimations()[static_cast<std::size_t>(index)];
    edit([animation](Title& t) { t.animation = animation; });
  });
  layout->addWidget(animation_);

  layout->addWidget(divider(this));
  pin_ = new InspectorSlot(this);
  layout->addWidget(pin_);
  layout->addWidget(divider(this));
  remove_ = new QPushButton(loc("Remove Title", "Title inspector action"), this);
  remove_->setFont(captionFont());
  // The callback runs even when no title is set; only the removal depends on the ID.
  connect(remove_, &QPushButton::clicked, this, [this] {
    if (titleID_) state_.removeTitle(*titleID_);
    afterAction_();
  });
  layout->addWidget(remove_, 0, Qt::AlignLeft);
}

void InspectorTitleEditor::setStyleGalleryMaker(SectionMaker maker) {
  galleryMaker_ = std::move(maker);
  // Forgetting the built title forces a rebuild, so a maker set late still serves the title on
  // show. Both sections are rebuilt, not just this one. With no title set the two empty IDs are
  // equal and nothing is built.
  sectionsBuiltFor_.reset();
  rebuildTitleSections();
}

void InspectorTitleEditor::setPinSectionMaker(SectionMaker maker) {
  pinMaker_ = std::move(maker);
  sectionsBuiltFor_.reset();
  rebuildTitleSections();
}

void InspectorTitleEditor::setTitleID(std::optional<platform::UUID> id) {
  // The ID must be stored first, since both the section rebuild and refresh read it.
  titleID_ = id;
  offset_->setTitleID(id);
  rebuildTitleSections();
  refresh();
}

void InspectorTitleEditor::rebuildTitleSections() {
  // Setting the same title again keeps the existing section widgets and whatever state they hold.
  if (sectionsBuiltFor_ == titleID_) return;
  sectionsBuiltFor_ = titleID_;
  // Without a title or a maker the slot is given null content.
  gallery_->setContent(titleID_ && galleryMaker_ ? galleryMaker_(*titleID_, gallery_) : nullptr);
  pin_->setContent(titleID_ && pinMaker_ ? pinMaker_(*titleID_, pin_) : nullptr);
}

// Callers pass lambdas that hold locals by reference, so change is valid only during this call.
void InspectorTitleEditor::edit(const std::function<void(Title&)>& change) {
  if (titleID_) state_.updateTitle(*titleID_, change);
  // A refused or clamped write must not leave the control showing a value the project lacks.
  refresh();
}

void InspectorTitleEditor::openColorDialog() {
  // One dialog at a time. The guarded pointer turns null when the dialog deletes itself on
  // closing, which lets the next click open a new one.
  if (colorDialog_) return;
  const auto title = titleID_ ? state_.title(*titleID_) : std::nullopt;
  const RGBColor current = title ? title->textColor : RGBColor::white();
  colorDialog_ = new QColorDialog(this);
  colorDialog_->setAttribute(Qt::WA_DeleteOnClose);
  colorDialog_->setOption(QColorDialog::ShowAlphaChannel);
  colorDialog_->setOption(QColorDialog::DontUseNativeDialog);
  colorDialog_->setCurrentColor(QColor::fromRgbF(static_cast<float>(current.r), static_cast<float>(current.g),
                                                 static_cast<float>(current.b)));
  // The chosen colour arrives here later, because open() returns at once; cancelling the dialog
  // emits nothing and leaves the title as it was.
  connect(colorDialog_, &QColorDialog::colorSelected, this, [this](const QColor& picked) {
    // The opacity the dialog offers is not part of a title's colour.
    const QColor srgb = picked.isValid() ? picked.toRgb() : QColor(Qt::white);
    const RGBColor color{srgb.redF(), srgb.greenF(), srgb.blueF()};
    edit([color](Title& t) { t.textColor = color; });
  });
  colorDialog_->open();
}

// Sets every control from the title as the project has it now. Without a title they show neutral
// values, such as empty text, centred alignment, the system font and white.
void InspectorTitleEditor::refresh() {
  const auto title = titleID_ ? state_.title(*titleID_) : std::nullopt;
  header_->setSubtitle(title ? qs(timingText(title->start.cmTime().seconds(), title->duration.cmTime().seconds()))
                             : QString());
  const QString text = title ? qs(title->text) : QString();
  // setPlainText resets the cursor and the undo history, so the field is touched only when its
  // text really differs; otherwise typing would throw the cursor back to the start.
  if (text_->toPlainText() != text) {
    // Blocked so that showing the text isn't taken for an edit. The blocked handler also fits the
    // height, hence the direct call below.
    const QSignalBlocker block(text_);
    text_->setPlainText(text);
    fitLines(*text_);
  }
  for (std::size_t i = 0; i < kPositions.size(); ++i) positions_[i]->setOn(title && title->position == kPositions[i]);
  offset_->refresh();
  const auto alignment = title ? title->alignment : TitleAlignment::center;
  setCheckedID(*align_, static_cast<int>(std::find(allTitleAlignments().begin(), allTitleAlignments().end(), alignment) -
                                         allTitleAlignments().begin()));
  int fontIndex = 0;
  if (title && title->fontName) {
    const int at = static_cast<int>(fontFamilies().indexOf(qs(*title->fontName)));
    // Shifted by one for the system row: a family at position 4 is row 5. A named font that isn't
    // installed shows no row, so it can't be mistaken for the system font.
    fontIndex = at < 0 ? -1 : at + 1;
  }
  setCurrentIndex(*font_, fontIndex);
  size_->setValue(title ? title->fontScale : 0.08);
  const RGBColor color = title ? title->textColor : RGBColor::white();
  // The last colour drawn is kept as text in a property, so the icon is redrawn only on a change.
  // An unset property matches no colour, which makes the first refresh draw it.
  if (color_->property("rgb").toString() != qs(fmt::format("{} {} {}", color.r, color.g, color.b))) {
    color_->setProperty("rgb", qs(fmt::format("{} {} {}", color.r, color.g, color.b)));
    color_->setIcon(swatch(color));
  }
  setChecked(*bold_, title && title->bold);
  outline_->setValue(title ? title->outlineWidth : 0);
  box_->setValue(title ? title->backgroundOpacity : 0);
  // A title whose animation isn't offered shows no row, and its stored value stays until the user
  // picks another.
  showTitleAnimation(*animation_, title ? title->animation : TitleAnimation::none);
}

}  // namespace tamrin
