/*
 * Lets the user pick and order clips, choose a first-cut mode and a length, and hands the result
 * to the controllers in ViziState. State changes arrive in refreshFromState, which copies the base
 * track's clips and keeps one row widget per clip identifier. Clicks change the selection, the
 * mode or the length held by the sheet, and then refreshChoices brings the visible sections, texts
 * and buttons into line. The clip list, the preview, the primary button and the music target are
 * all derived from those choices through CreateViziMaths, and generate derives them afresh when
 * pressed. Rows must exist for the current clips before they are arranged, and arranged before the
 * height is fitted.
 */
#include "UI/Panels/CreateViziSheet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "Editor/ViziState.h"
#include "Engine/DisplayNames/L10nDisplayNames.h"
#include "Engine/Vizi/HighlightsTemplate.h"
#include "Localization/L10n.h"
#include "Platform/System/PathName.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Panels/CreateViziSongSection.h"
#include "UI/Panels/PanelStyle.h"

namespace tamrin {
namespace {

using PanelStyle::Font;
namespace Maths = CreateViziMaths;

// Used both for placing rows and for sizing the list around them, so the two stay in agreement.
constexpr int kRowSpacing = 2;
constexpr int kNameWidth = 250;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The layout is installed on the holder, which owns it from then on; callers just add to it.
QVBoxLayout* sectionColumn(QWidget* holder, int spacing = 6) {
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  return column;
}

QLabel* heading(const char* key, QWidget* parent) {
  return PanelStyle::plainLabel(PanelStyle::localized(key, "Create Vizi section heading"), parent, Font::caption,
                                PanelStyle::white(0.55), true);
}

QLabel* note(const QString& text, QWidget* parent, const QColor& color) {
  return PanelStyle::plainLabel(text, parent, Font::caption2, color, false, true);
}

// A segmented picker: one checkable segment per choice, exactly one on.
QWidget* segmented(QWidget* parent, const QString& label, const std::vector<QString>& titles,
                   std::vector<QAbstractButton*>& segments, std::function<void(int)> chosen) {
  auto* holder = new QWidget(parent);
  holder->setAccessibleName(label);
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* group = new QButtonGroup(holder);
  group->setExclusive(true);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    auto* segment = new ChromeSegmentButton(titles[i], holder);
    segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The button's id is its index in titles, and idClicked hands that index to the callback.
    // Callers use it to look up the array the titles were made from, so both must keep the same
    // order.
    group->addButton(segment, static_cast<int>(i));
    layout->addWidget(segment, 1);
    segments.push_back(segment);
  }
  // idClicked follows clicks, not setChecked, so showing the current choice through check does not
  // call the callback again.
  QObject::connect(group, &QButtonGroup::idClicked, holder, [chosen = std::move(chosen)](int id) { chosen(id); });
  return holder;
}

void check(const std::vector<QAbstractButton*>& segments, std::size_t on) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    // Keeps the toggled signal of the segment being set quiet while the state is merely being
    // shown.
    const QSignalBlocker quiet(segments[i]);
    segments[i]->setChecked(i == on);
  }
}

// Gives N for a value that is not in the array; check would then turn no segment on.
template <class Enum, std::size_t N>
std::size_t indexOf(const std::array<Enum, N>& all, Enum value) {
  return static_cast<std::size_t>(std::find(all.begin(), all.end(), value) - all.begin());
}

void setTextIfChanged(QLabel& label, const QString& text) {
  if (label.text() != text) label.setText(text);
}

// The rows at fixed heights in the order given: a toggle or a move places widgets rather than
// rebuilding them. Only rows in or near the scroll area's view are placed and numbered at once;
// the others follow when they scroll into it, so a step costs the rows on screen, not the list.
class RowsHolder : public QWidget {
 public:
  // The pointers are borrowed from the sheet's rows. After a row widget is deleted, arrange has to
  // supply a new order before place runs again.
  struct Placed {
    QWidget* row = nullptr;
    QLabel* position = nullptr;
    QString number;  // empty for an unselected row
  };
  // Pixels added above and below the visible part, so that rows are ready a little before they
  // scroll into view.
  static constexpr int bandMargin = 400;

  using QWidget::QWidget;

  void arrange(std::vector<Placed> order) {
    order_ = std::move(order);
    const int count = static_cast<int>(order_.size());
    // There is one gap fewer than there are rows: three rows take three row heights plus 4 pixels.
    const int total = count == 0 ? 0 : count * CreateViziSheet::rowHeight + (count - 1) * kRowSpacing;
    setFixedHeight(total);
    // Needed besides the resize event, because a mere change of order leaves the height as it was
    // and sends none.
    place();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    place();
  }
  // The scroll area scrolls by moving this widget.
  void moveEvent(QMoveEvent* event) override {
    QWidget::moveEvent(event);
    place();
  }

 private:
  void place() {
    const QRect seen = visibleRegion().boundingRect();
    // Nothing is visible before the sheet is shown; the whole area then counts as the band.
    const QRect band = seen.isEmpty() ? rect() : seen.adjusted(0, -bandMargin, 0, bandMargin);
    int y = 0;
    for (auto& placed : order_) {
      const QRect frame(0, y, width(), CreateViziSheet::rowHeight);
      // Advanced before the skip below, so that rows passed over still take up their space.
      y += CreateViziSheet::rowHeight + kRowSpacing;
      QWidget* row = placed.row;
      // A row is skipped only when both its new place and its present one lie outside the band.
      // Testing the new place alone would leave a row that moves far down still lying over the
      // rows in view.
      if (!frame.intersects(band) && !row->geometry().intersects(band)) continue;
      if (row->geometry() != frame) row->setGeometry(frame);
      // An unselected row keeps its old number in the label, which showSelected has hidden.
      if (!placed.number.isEmpty() && placed.position->text() != placed.number) placed.position->setText(placed.number);
      // A widget added to a parent that is already showing stays hidden until show is called.
      // Asking relative to this holder gives the right answer even while the sheet itself is
      // hidden.
      if (!row->isVisibleTo(this)) row->show();
    }
  }

  std::vector<Placed> order_;
};

// Only a row whose state changed is restyled: a step touches a few rows, not all of them.
// Qt restyles a widget on every enable and check, also one that does not change.
void setEnabledIfChanged(QWidget& widget, bool enabled) {
  if (widget.isEnabled() != enabled) widget.setEnabled(enabled);
}

void showSelected(CreateViziSheet::Row& row, bool selected) {
  // Compared with the box itself and not with shownSelected, because a click has already flipped
  // the box by the time toggle runs. setChecked does not emit clicked, so this does not toggle the
  // clip again.
  if (row.check->isChecked() != selected) row.check->setChecked(selected);
  if (row.shownSelected == selected) return;
  row.shownSelected = selected;
  row.position->setVisible(selected);
  PanelStyle::setForeground(*row.name, selected ? QColor(Qt::white) : PanelStyle::white(0.55));
  // The two arrows share a parent widget, so hiding it hides both.
  row.up->parentWidget()->setVisible(selected);
}

QToolButton* arrow(const char* symbol, const char* key, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setIcon(chromeSymbol(QString::fromLatin1(symbol)));
  button->setIconSize(QSize(8, 8));
  button->setFixedSize(14, 10);
  button->setAccessibleName(PanelStyle::localized(key, "Create Vizi clip order"));
  return button;
}

}  // namespace

// Builds the sections from top to bottom and leaves the choice-dependent texts and visibility to
// the refresh at the end. The clip selection stays empty until the sheet is first shown.
CreateViziSheet::CreateViziSheet(ViziState& state, std::function<void()> onClose, QWidget* parent)
    : QDialog(parent), state_(state), onClose_(std::move(onClose)) {
  const QString title = PanelStyle::localized("Create Vizi", "Create Vizi sheet title");
  setWindowTitle(title);
  setAccessibleName(title);
  setFixedWidth(sheetWidth);
  PanelStyle::fillBackground(*this, PanelStyle::grey(0.1));
  PanelStyle::setForeground(*this, Qt::white);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // The sections scroll when the window is too short for them; the buttons stay in sight.
  body_ = new QScrollArea(this);
  body_->setFrameShape(QFrame::NoFrame);
  body_->setWidgetResizable(true);
  body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  PanelStyle::fillBackground(*content, PanelStyle::grey(0.1));
  auto* root = new QVBoxLayout(content);
  root->setContentsMargins(20, 20, 20, 0);
  root->setSpacing(16);
  root->addWidget(PanelStyle::plainLabel(title, content, Font::title2, Qt::white, true));

  auto* source = new QWidget(content);
  buildSource(source);
  root->addWidget(source);
  root->addWidget(PanelStyle::divider(content));
  auto* firstCut = new QWidget(content);
  buildFirstCut(firstCut);
  root->addWidget(firstCut);
  root->addWidget(PanelStyle::divider(content));
  // The section gets a function rather than a value, so it reads the target for the choices in
  // force when it asks.
  song_ = new CreateViziSongSection(state_, [this] { return musicSuggestionTargetDuration(); }, content);
  root->addWidget(song_);
  lengthDivider_ = PanelStyle::divider(content);
  root->addWidget(lengthDivider_);
  lengthSection_ = new QWidget(content);
  buildLength(lengthSection_);
  root->addWidget(lengthSection_);
  // The scroll area takes ownership of content, which was created without a parent.
  body_->setWidget(content);
  outer->addWidget(body_, 1);

  buttons_ = new QHBoxLayout;
  buttons_->setContentsMargins(20, 16, 20, 20);
  cancel_ = new QPushButton(PanelStyle::localized("Cancel", "Create Vizi sheet"), this);
  // In a dialog, push buttons take over the Return key when focused unless this is turned off;
  // Return is meant for the primary button.
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
  primary_ = new QPushButton(this);
  primary_->setDefault(true);
  connect(primary_, &QPushButton::clicked, this, [this] { generate(); });
  buttons_->addWidget(cancel_, 0, Qt::AlignVCenter);
  buttons_->addStretch(1);
  buttons_->addWidget(primary_, 0, Qt::AlignVCenter);
  outer->addLayout(buttons_);

  // The first refresh is made by hand and comes after the building, because it reaches the rows,
  // the style list, the song section and both buttons.
  subscription_ = PanelStyle::refreshOnChange(*this, state_, [this] { refreshFromState(); });
  refreshFromState();
}

CreateViziSheet::~CreateViziSheet() = default;

std::function<QDialog*(QWidget*, std::function<void()>)> CreateViziSheet::maker(ViziState& state) {
  // The state is captured by reference and must outlive the returned function as well as the
  // sheets it makes.
  return [&state](QWidget* parent, std::function<void()> onClose) -> QDialog* {
    return new CreateViziSheet(state, std::move(onClose), parent);
  };
}

void CreateViziSheet::buildSource(QWidget* holder) {
  auto* column = sectionColumn(holder);
  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  header->addWidget(heading("SOURCE", holder));
  header->addStretch(1);
  // All and None sit in one widget so that refreshChoices can hide them together when there are no
  // clips.
  sourceHeaderButtons_ = new QWidget(holder);
  auto* pair = new QHBoxLayout(sourceHeaderButtons_);
  pair->setContentsMargins(0, 0, 0, 0);
  pair->setSpacing(6);
  all_ = new QPushButton(PanelStyle::localized("All", "Create Vizi clip selection"), sourceHeaderButtons_);
  none_ = new QPushButton(PanelStyle::localized("None", "Create Vizi clip selection"), sourceHeaderButtons_);
  for (auto* button : {all_, none_}) {
    button->setFont(PanelStyle::font(Font::caption, *button));
    button->setAutoDefault(false);
    pair->addWidget(button);
  }
  connect(all_, &QPushButton::clicked, this, [this] { selectAll(); });
  connect(none_, &QPushButton::clicked, this, [this] { selectNone(); });
  header->addWidget(sourceHeaderButtons_);
  column->addLayout(header);

  emptySource_ = PanelStyle::plainLabel(PanelStyle::localized("Import clips first to build a vizi.", "Create Vizi empty source"),
                                        holder, Font::caption, PanelStyle::white(0.55));
  column->addWidget(emptySource_);
  scroll_ = new QScrollArea(holder);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // arrangeRows casts this pointer back to RowsHolder without a check, so no other kind of widget
  // may be put here.
  rowsHolder_ = new RowsHolder;
  PanelStyle::fillBackground(*rowsHolder_, PanelStyle::grey(0.1));
  scroll_->setWidget(rowsHolder_);
  column->addWidget(scroll_);
  count_ = note({}, holder, PanelStyle::white(0.55));
  column->addWidget(count_);
}

void CreateViziSheet::buildFirstCut(QWidget* holder) {
  auto* column = sectionColumn(holder);
  column->addWidget(heading("FIRST CUT", holder));
  std::vector<QString> titles;
  // Titles follow allFirstCutModes, the array the callback below indexes and refreshChoices
  // searches for the segment to turn on.
  for (const auto mode : Maths::allFirstCutModes) titles.push_back(qs(Maths::displayName(mode)));
  column->addWidget(segmented(holder, PanelStyle::localized("First cut", "Create Vizi mode picker"), titles, modeSegments_,
                              [this](int index) { setFirstCutMode(Maths::allFirstCutModes[static_cast<std::size_t>(index)]); }));

  manualText_ = note(PanelStyle::localized("Uses your clips in the exact order above, with each clip's own trim — nothing is guessed.",
                                           "Manual first-cut explanation"),
                     holder, PanelStyle::white(0.55));
  column->addWidget(manualText_);

  const auto range = HighlightsTemplate::clipCountRange;
  // The parts for the three modes are built once, and refreshChoices shows the one that belongs to
  // the current mode. The warning inside this card gets its text there too.
  highlightsCard_ = new QWidget(holder);
  auto* card = sectionColumn(highlightsCard_, 4);
  card->addWidget(note(qs(L10n::trf("For %lld–%lld clips. Start → selected moments → finish, over your chosen order.",
                                    std::nullopt, {range.lowerBound, range.upperBound}, "Highlights template explanation")),
                       highlightsCard_, Qt::white));
  card->addWidget(note(PanelStyle::localized("Trims each clip toward the target length below, with the first and last slightly "
                                             "longer. Pacing stays editable afterward.",
                                             "Highlights template explanation"),
                       highlightsCard_, PanelStyle::white(0.55)));
  highlightsWarning_ = note({}, highlightsCard_, PanelStyle::orange());
  card->addWidget(highlightsWarning_);
  column->addWidget(highlightsCard_);

  styleSection_ = new QWidget(holder);
  auto* style = sectionColumn(styleSection_);
  style->addWidget(heading("STYLE", styleSection_));
  style_ = new QComboBox(styleSection_);
  style_->setAccessibleName(PanelStyle::localized("Style", "Create Vizi style picker"));
  // activated reports the user's picks and not setCurrentIndex, so the refresh that shows the
  // state's index does not write it back.
  connect(style_, &QComboBox::activated, this, [this](int index) { state_.setSelectedStyleIndex(index); });
  style->addWidget(style_);
  column->addWidget(styleSection_);
}

void CreateViziSheet::buildLength(QWidget* holder) {
  auto* column = sectionColumn(holder);
  column->addWidget(heading("TARGET LENGTH", holder));
  std::vector<QString> titles;
  // As with the modes, the order of the titles must be that of allTargetLengths.
  for (const auto length : Maths::allTargetLengths) titles.push_back(qs(Maths::displayName(length)));
  column->addWidget(segmented(holder, PanelStyle::localized("Target", "Create Vizi length picker"), titles, lengthSegments_,
                              [this](int index) { setTargetLength(Maths::allTargetLengths[static_cast<std::size_t>(index)]); }));
  lengthPreview_ = note({}, holder, PanelStyle::white(0.55));
  column->addWidget(lengthPreview_);
}

// The first showing selects the whole base track in its own order. Later showings return early and
// keep what the user has chosen.
void CreateViziSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (didInit_) return;
  // Set before selectionChanged, because watchMusicTarget does nothing until it is true and the
  // baseline is to be taken in that same call.
  didInit_ = true;
  orderedSelection_.clear();
  for (const auto& clip : sourceClips_) orderedSelection_.push_back(clip.id);
  watchedMusicTarget_.reset();
  selectionChanged();
}

// Cancel and the Escape key end up here, while a successful generate goes through finish. Either
// way onClose_ runs before the dialog ends.
void CreateViziSheet::reject() {
  if (onClose_) onClose_();
  QDialog::reject();
}

void CreateViziSheet::finish() {
  if (onClose_) onClose_();
  QDialog::accept();
}

// --- Choices ---------------------------------------------------------------------------------

void CreateViziSheet::setFirstCutMode(FirstCutMode mode) {
  // The selection is left alone. The automatic mode takes clips in track order but does not
  // reorder orderedSelection_, so going back to another mode brings the user's order back.
  firstCutMode_ = mode;
  refreshChoices();
}

void CreateViziSheet::setTargetLength(TargetLength length) {
  targetLength_ = length;
  refreshChoices();
}

void CreateViziSheet::toggle(const platform::UUID& id) {
  const auto found = std::find(orderedSelection_.begin(), orderedSelection_.end(), id);
  if (found != orderedSelection_.end()) {
    orderedSelection_.erase(found);
  } else {
    // A clip that is chosen again goes to the end: with A, B, C selected, switching A off and on
    // gives B, C, A.
    orderedSelection_.push_back(id);
  }
  selectionChanged();
}

void CreateViziSheet::moveUp(const platform::UUID& id) {
  const auto found = std::find(orderedSelection_.begin(), orderedSelection_.end(), id);
  // An identifier that is not selected, or is already first, changes nothing; the check also keeps
  // found - 1 within the vector. Moving C up in A, B, C gives A, C, B.
  if (found == orderedSelection_.end() || found == orderedSelection_.begin()) return;
  std::iter_swap(found, found - 1);
  selectionChanged();
}

void CreateViziSheet::moveDown(const platform::UUID& id) {
  const auto found = std::find(orderedSelection_.begin(), orderedSelection_.end(), id);
  // The test against end has to come first, since found + 1 may not be formed from it.
  if (found == orderedSelection_.end() || found + 1 == orderedSelection_.end()) return;
  std::iter_swap(found, found + 1);
  selectionChanged();
}

void CreateViziSheet::selectAll() {
  // Starts from nothing, so an order the user made by hand is replaced by the track's order.
  orderedSelection_.clear();
  for (const auto& clip : sourceClips_) orderedSelection_.push_back(clip.id);
  selectionChanged();
}

void CreateViziSheet::selectNone() {
  orderedSelection_.clear();
  selectionChanged();
}

void CreateViziSheet::selectionChanged() {
  // The rows go first because arranging them sets the list's height, which refreshChoices then
  // measures when it fits the sheet.
  arrangeRows();
  refreshChoices();
}

// --- Derived values --------------------------------------------------------------------------

std::vector<VideoClip> CreateViziSheet::chosenClips() const {
  return Maths::chosenClips(orderedSelection_, sourceClips_, Maths::respectsUserOrder(firstCutMode_));
}

std::string CreateViziSheet::generateButtonLabel() const {
  if (state_.autoVizi.isGeneratingVizi.value())
    return L10n::tr("Generating…", {}, "Create Vizi primary action while busy");
  constexpr std::string_view comment = "Create Vizi primary action";
  switch (firstCutMode_) {
    case FirstCutMode::manual: return L10n::tr("Build First Cut", {}, comment);
    case FirstCutMode::highlights: return L10n::tr("Apply Highlights", {}, comment);
    case FirstCutMode::automatic: return L10n::tr("Generate", {}, comment);
  }
  return {};
}

bool CreateViziSheet::generateDisabled() const { return generateDisabled(chosenClips()); }

// Takes the clips already worked out by the caller, so a refresh pass does not build the list
// again. The checks run from the sheet having no clips, through work in progress, to the demands
// of the chosen mode.
bool CreateViziSheet::generateDisabled(const std::vector<VideoClip>& chosen) const {
  if (sourceClips_.empty()) return true;
  if (state_.autoVizi.isGeneratingVizi.value()) return true;
  if (state_.beat.isDetectingBPM.value()) return true;
  if (state_.isSuggestingMusicSection()) return true;
  // The automatic length needs a usable footage total. A fixed length does not, and manual passes
  // no target on.
  if (firstCutMode_ != FirstCutMode::manual && targetLength_ == TargetLength::automatic &&
      !Maths::automaticTargetSeconds(chosen))
    return true;
  if (firstCutMode_ == FirstCutMode::highlights)
    return !HighlightsTemplate::clipCountRange.contains(static_cast<int>(orderedSelection_.size()));
  return orderedSelection_.empty();
}

// Does not consult generateDisabled but has its own guards: without clips, a needed target or a
// valid style index it returns and leaves the sheet open.
void CreateViziSheet::generate() {
  const auto chosen = chosenClips();
  if (chosen.empty()) return;
  switch (firstCutMode_) {
    case FirstCutMode::manual:
      // The controller's own status says whether the cut was built; the sheet goes either way.
      state_.fastVizi.applyManualOrder(chosen);
      finish();
      return;
    case FirstCutMode::highlights: {
      auto target = Maths::seconds(targetLength_);
      // No cap here, unlike the automatic mode: 90 s of footage gives 90.
      if (!target) target = Maths::automaticTargetSeconds(chosen);
      if (!target) return;
      // The sheet closes when the result tests false and stays open otherwise.
      if (!state_.fastVizi.applyHighlightsTemplate(chosen, *target)) finish();
      return;
    }
    case FirstCutMode::automatic: {
      const auto& styles = state_.autoVizi.bundledStyles.value();
      const int index = state_.autoVizi.selectedStyleIndex.value();
      // The negative case is tested before the cast, which would turn it into a huge index.
      if (index < 0 || static_cast<std::size_t>(index) >= styles.size()) return;
      const auto target = Maths::guidedAutoTargetSeconds(targetLength_, chosen, state_.project().timescale);
      if (!target) return;
      // A copy, so that the call does not work on a reference into the state's own list.
      const ViziStyle style = styles[static_cast<std::size_t>(index)];
      state_.autoVizi.generateVizi(style, chosen, target);
      finish();
      return;
    }
  }
}

std::optional<double> CreateViziSheet::musicSuggestionTargetSeconds() const {
  return Maths::musicSuggestionTargetSeconds(firstCutMode_, targetLength_, chosenClips(), state_.project().timescale);
}

platform::CMTime CreateViziSheet::musicSuggestionTargetDuration() const {
  return Maths::musicSuggestionTargetDuration(musicSuggestionTargetSeconds(), state_.project().timescale);
}

std::string CreateViziSheet::autoLengthPreview() const {
  return Maths::autoLengthPreview(firstCutMode_, chosenClips(), state_.project().timescale);
}

// Tries the display name, then the last part of the path, then a number counted from one: the
// third clip on the track becomes "Clip 3". The number is looked up in sourceClips_, so that list
// must be current before rows are named.
std::string CreateViziSheet::name(const VideoClip& clip) const {
  if (clip.source.displayName && !clip.source.displayName->empty()) return *clip.source.displayName;
  if (!clip.source.lastKnownPath.empty()) return platform::lastPathComponent(clip.source.lastKnownPath);
  const auto found = std::find_if(sourceClips_.begin(), sourceClips_.end(), [&](const VideoClip& c) { return c.id == clip.id; });
  const std::int64_t position = found == sourceClips_.end() ? 1 : (found - sourceClips_.begin()) + 1;
  return L10n::trf("Clip %lld", std::nullopt, {position}, "Unnamed source clip fallback");
}

// --- Refresh ---------------------------------------------------------------------------------

void CreateViziSheet::refreshFromState() {
  const VideoProject& project = state_.project();
  // The base is the first video track that is not an overlay. Without one the clip list is empty
  // and the sheet shows its import hint.
  const auto base = std::find_if(project.tracks.begin(), project.tracks.end(), [](const VideoTrack& track) {
    return track.kind == VideoTrack::Kind::video && !track.isOverlay;
  });
  std::vector<VideoClip> clips;
  if (base != project.tracks.end()) clips = std::vector<VideoClip>(base->clips);
  // State changes that leave the clips equal skip the row work and go on to the styles and
  // choices.
  if (clips != sourceClips_) {
    sourceClips_ = std::move(clips);
    // Rows of clips that left the track go; the others take the clip's current name and length.
    std::set<platform::UUID> onTrack;
    for (const auto& clip : sourceClips_) onTrack.insert(clip.id);
    for (auto it = rows_.begin(); it != rows_.end();) {
      if (onTrack.count(it->first)) {
        ++it;
      } else {
        // Deleting the row's widget deletes the labels and buttons inside it, so the entry holding
        // their pointers has to go as well. arrangeRows below replaces the order that RowsHolder
        // still keeps.
        delete it->second.widget;
        it = rows_.erase(it);
      }
    }
    // Gives each clip on the track a row before arrangeRows runs, which looks them up with at and
    // would throw on a missing one.
    for (std::size_t i = 0; i < sourceClips_.size(); ++i) rowFor(sourceClips_[i], i);
    arrangeRows();
  }

  // The style list, rebuilt only when the styles change.
  const auto& styles = state_.autoVizi.bundledStyles.value();
  std::vector<QString> names;
  for (const auto& style : styles) names.push_back(qs(L10nDisplayNames::viziStyleName(style)));
  // Equal counts are established first, so the loop can index names by the box's own positions.
  bool same = style_->count() == static_cast<int>(names.size());
  for (int i = 0; same && i < style_->count(); ++i) same = style_->itemText(i) == names[static_cast<std::size_t>(i)];
  {
    const QSignalBlocker quiet(style_);
    if (!same) {
      style_->clear();
      for (const auto& shown : names) style_->addItem(shown);
    }
    // Set after any rebuild, because clearing the box loses its current index.
    style_->setCurrentIndex(state_.autoVizi.selectedStyleIndex.value());
  }
  song_->refresh();
  // Comes last because it may fit the height, which has to take in the rows and the song section
  // as refreshed.
  refreshChoices();
}

// Builds the widgets the first time an identifier is seen; later calls refresh just the name and
// the length. The returned reference stays valid while other rows are added or removed, as rows_
// keeps its entries in place.
CreateViziSheet::Row& CreateViziSheet::rowFor(const VideoClip& clip, std::size_t) {
  auto [it, made] = rows_.try_emplace(clip.id);
  Row& row = it->second;
  if (made) {
    row.widget = new QWidget(rowsHolder_);
    auto* layout = new QHBoxLayout(row.widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    row.position = PanelStyle::plainLabel({}, row.widget, Font::caption2, PanelStyle::white(0.55));
    row.position->setFont(PanelStyle::font(Font::caption2, *row.position, false, true));
    row.position->setFixedWidth(16);
    row.position->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row.check = new QCheckBox(row.widget);
    row.name = PanelStyle::plainLabel({}, row.widget, Font::body, Qt::white);
    row.time = PanelStyle::plainLabel({}, row.widget, Font::caption, PanelStyle::white(0.55));
    row.time->setFont(PanelStyle::font(Font::caption, *row.time, false, true));
    auto* arrows = new QWidget(row.widget);
    auto* arrowColumn = new QVBoxLayout(arrows);
    arrowColumn->setContentsMargins(0, 0, 0, 0);
    arrowColumn->setSpacing(0);
    row.up = arrow("chevron.up", "Move Up", arrows);
    row.down = arrow("chevron.down", "Move Down", arrows);
    arrowColumn->addWidget(row.up);
    arrowColumn->addWidget(row.down);
    layout->addWidget(row.position);
    layout->addWidget(row.check);
    layout->addWidget(row.name);
    layout->addStretch(1);
    layout->addWidget(row.time);
    layout->addWidget(arrows);
    // The handlers hold a copy of the identifier and not the clip or a position, so they still
    // find the right entry after the selection is reordered or the clip list replaced.
    const platform::UUID id = clip.id;
    connect(row.check, &QCheckBox::clicked, this, [this, id] { toggle(id); });
    connect(row.up, &QToolButton::clicked, this, [this, id] { moveUp(id); });
    connect(row.down, &QToolButton::clicked, this, [this, id] { moveDown(id); });
  }
  const QString shownName = qs(name(clip));
  row.check->setAccessibleName(shownName);
  // The text is shortened in the middle, which keeps the start and the end of a file name
  // readable. The accessible name above keeps it whole.
  setTextIfChanged(*row.name, row.name->fontMetrics().elidedText(shownName, Qt::ElideMiddle, kNameWidth));
  setTextIfChanged(*row.time, qs(Maths::timecode(clip.duration.cmTime())));
  return row;
}

// Selected clips come first in the user's order, then the rest in track order. With the track A,
// B, C, D and the selection C, A, the rows are C, A, B, D, and the first two are numbered 1 and 2.
void CreateViziSheet::arrangeRows() {
  std::vector<RowsHolder::Placed> order;
  order.reserve(rows_.size());
  const auto count = orderedSelection_.size();
  const std::set<platform::UUID> selected(orderedSelection_.begin(), orderedSelection_.end());
  for (std::size_t position = 0; position < count; ++position) {
    const auto found = rows_.find(orderedSelection_[position]);
    // An identifier whose clip has left the track has no row. It stays in orderedSelection_, so a
    // clip that comes back is selected again.
    if (found == rows_.end()) continue;
    Row& row = found->second;
    showSelected(row, true);
    // The first row cannot go up and the last cannot go down; a single selected row has both
    // arrows disabled.
    setEnabledIfChanged(*row.up, position != 0);
    setEnabledIfChanged(*row.down, position + 1 != count);
    order.push_back({row.widget, row.position, QString::number(static_cast<qlonglong>(position + 1))});
  }
  for (const auto& clip : sourceClips_) {
    if (selected.count(clip.id)) continue;
    Row& row = rows_.at(clip.id);
    showSelected(row, false);
    order.push_back({row.widget, row.position, {}});
  }
  // Has to be worked out before order is moved away on the next line.
  const int rowsHeight = static_cast<int>(order.size()) * (rowHeight + kRowSpacing);
  static_cast<RowsHolder*>(rowsHolder_)->arrange(std::move(order));
  // The list is at least one row high and at most the fixed maximum, beyond which it scrolls.
  scroll_->setFixedHeight(std::min(sourceListMaximumHeight, std::max(rowsHeight, rowHeight)));
}

void CreateViziSheet::refreshChoices() {
  const bool hasClips = !sourceClips_.empty();
  sourceHeaderButtons_->setVisible(hasClips);
  emptySource_->setVisible(!hasClips);
  scroll_->setVisible(hasClips);
  count_->setVisible(hasClips);
  const auto selected = static_cast<std::int64_t>(orderedSelection_.size());
  const auto total = static_cast<std::int64_t>(sourceClips_.size());
  constexpr std::string_view countComment = "Create Vizi selected source count";
  setTextIfChanged(*count_, qs(firstCutMode_ == FirstCutMode::highlights
                                   ? L10n::trf("%lld of %lld clips — in this order", std::nullopt, {selected, total}, countComment)
                                   : L10n::trf("%lld of %lld clips", std::nullopt, {selected, total}, countComment)));

  check(modeSegments_, indexOf(Maths::allFirstCutModes, firstCutMode_));
  manualText_->setVisible(firstCutMode_ == FirstCutMode::manual);
  highlightsCard_->setVisible(firstCutMode_ == FirstCutMode::highlights);
  styleSection_->setVisible(firstCutMode_ == FirstCutMode::automatic);
  const auto range = HighlightsTemplate::clipCountRange;
  // Worked out in every mode, but seen in highlights alone, since the warning sits inside the card
  // hidden above.
  const bool outOfRange = !range.contains(static_cast<int>(selected));
  highlightsWarning_->setVisible(outOfRange);
  if (outOfRange)
    setTextIfChanged(*highlightsWarning_,
                     qs(L10n::trf("Add or remove clips — Highlights needs %lld–%lld (currently %lld).", std::nullopt,
                                  {range.lowerBound, range.upperBound, selected}, "Highlights clip-count warning")));

  const bool lengthShown = firstCutMode_ != FirstCutMode::manual;
  lengthDivider_->setVisible(lengthShown);
  lengthSection_->setVisible(lengthShown);
  check(lengthSegments_, indexOf(Maths::allTargetLengths, targetLength_));
  // A fixed length says enough by itself, so the preview goes with the automatic length alone.
  const bool previewShown = lengthShown && targetLength_ == TargetLength::automatic;
  lengthPreview_->setVisible(previewShown);
  // Chosen once for every reader of this pass.
  const auto chosen = chosenClips();
  if (previewShown)
    setTextIfChanged(*lengthPreview_, qs(Maths::autoLengthPreview(firstCutMode_, chosen, state_.project().timescale)));

  primary_->setText(qs(generateButtonLabel()));
  primary_->setEnabled(!generateDisabled(chosen));
  watchMusicTarget(chosen);
  // Before the sheet is visible there is nothing to fit; the first fitting comes from the
  // selection made in showEvent.
  if (isVisible()) fitHeight();
}

void CreateViziSheet::fitHeight() {
  // The width is fixed; the height follows the sections shown as far as the window (or the screen)
  // has room, and past that they scroll. Qt's adjustSize stops at part of the screen and squeezes
  // the wrapped texts over each other. The scroll area goes by the sections' size hint, which can be
  // a little taller than their height at the sheet's width.
  const QWidget* sections = body_->widget();
  // heightForWidth gives -1 when the layout has no height that depends on width, and the size hint
  // then wins. The button row lies outside the scroll area and is added separately.
  const int wanted = std::max(sections->heightForWidth(sheetWidth), sections->sizeHint().height()) +
                     buttons_->totalSizeHint().height();
  const QRect screenRoom = screen() ? screen()->availableGeometry() : QRect();
  // Without a known screen the room equals what is wanted, so the screen sets no limit.
  int room = screenRoom.isValid() ? screenRoom.height() : wanted;
  // The sheet is also kept no taller than the window it belongs to.
  if (const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr) room = std::min(room, over->height());
  // The room includes the title bar and borders, but resize sets the inside of the window, so
  // their height is taken off. With 900 wanted, 700 of room and a frame of 30, the sheet becomes
  // 670 high, unless its minimum is larger.
  const int frame = frameGeometry().height() - height();
  resize(sheetWidth, std::max(std::min(wanted, room - frame), minimumSizeHint().height()));
  // Grown downwards past the screen's edge, it moves up.
  if (screenRoom.isValid() && frameGeometry().bottom() > screenRoom.bottom())
    move(x(), std::max(screenRoom.top(), y() - (frameGeometry().bottom() - screenRoom.bottom())));
}

void CreateViziSheet::watchMusicTarget(const std::vector<VideoClip>& chosen) {
  // The first value seen after the sheet is shown is the baseline, not a change.
  if (!didInit_) return;
  const auto target =
      Maths::musicSuggestionTargetSeconds(firstCutMode_, targetLength_, chosen, state_.project().timescale);
  // A suggestion still running was started for the old target, so a changed target invalidates it.
  // When none is running, the new value is simply remembered.
  if (watchedMusicTarget_ && *watchedMusicTarget_ != target && state_.isSuggestingMusicSection())
    state_.invalidateMusicSectionSuggestion();
  watchedMusicTarget_ = target;
}

// Returns copies of the rows, whose widget pointers still belong to the sheet. Rows that
// RowsHolder has not yet brought into its band were not shown and are left out, so a long list may
// give fewer rows than clips.
std::vector<CreateViziSheet::Row> CreateViziSheet::shownRows() const {
  std::vector<Row> shown;
  for (const auto& [id, row] : rows_)
    if (row.widget->isVisibleTo(rowsHolder_)) shown.push_back(row);
  // rows_ is ordered by identifier, so the order on screen has to be recovered from the widgets'
  // positions.
  std::sort(shown.begin(), shown.end(), [](const Row& a, const Row& b) { return a.widget->y() < b.widget->y(); });
  return shown;
}

}  // namespace tamrin
