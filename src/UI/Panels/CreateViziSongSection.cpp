/*
 * Builds the song rows once, then has refresh() re-read the editor state and choose which rows
 * show and what they say. Clicks travel the other way: button handlers and the picker's callbacks
 * call into the editor state or its beat controller and leave the widgets alone, so a change
 * appears here at the next refresh(). The start picker is the one part made and destroyed as music
 * comes and goes.
 */
#include "UI/Panels/CreateViziSongSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Editor/ViziState.h"
#include "Engine/Analysis/TempoEstimator.h"
#include "Engine/Music/MusicSectionSuggester.h"
#include "Localization/L10n.h"
#include "Platform/System/PathName.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Panels/PanelStyle.h"
#include "UI/Popovers/MusicStartPicker.h"

namespace tamrin {
namespace {

using PanelStyle::Font;

// The layout is installed on the holder, so a caller may drop the returned pointer and reach it
// later through holder->layout().
QHBoxLayout* row(QWidget* holder, int spacing) {
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

// In a dialog, push buttons are auto-default unless told otherwise, and Enter could then press one
// of them in place of the sheet's main button.
QPushButton* captionButton(const QString& title, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setFont(PanelStyle::font(Font::caption, *button));
  button->setAutoDefault(false);
  return button;
}

QLabel* symbol(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(chromeSymbol(QString::fromLatin1(name)).pixmap(14, 14));
  label->setAccessibleName(QString::fromLatin1(name));
  return label;
}

}  // namespace

// The state is kept by reference and must outlive the section. The target function is stored, not
// called here, so each suggestion uses the length that holds when it is requested.
CreateViziSongSection::CreateViziSongSection(ViziState& state, std::function<platform::CMTime()> suggestionTarget,
                                             QWidget* parent)
    : QWidget(parent), state_(state), suggestionTarget_(std::move(suggestionTarget)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(PanelStyle::plainLabel(PanelStyle::localized("SONG", "Create Vizi section heading"), this,
                                           Font::caption, PanelStyle::white(0.55), true));

  emptyRow_ = new QWidget(this);
  auto* empty = row(emptyRow_, 6);
  add_ = new QPushButton(PanelStyle::localized("Add Music…", "Create Vizi music"), emptyRow_);
  add_->setAutoDefault(false);
  connect(add_, &QPushButton::clicked, this, [this] { addOrReplaceMusic(); });
  empty->addWidget(add_, 0, Qt::AlignVCenter);
  empty->addWidget(PanelStyle::plainLabel(
                       PanelStyle::localized("Optional — every first cut works without music.", "Create Vizi music explanation"),
                       emptyRow_, Font::caption2, PanelStyle::white(0.55), false, true),
                   1, Qt::AlignVCenter);
  column->addWidget(emptyRow_);

  musicRow_ = new QWidget(this);
  auto* music = row(musicRow_, 6);
  music->addWidget(symbol("music.note", musicRow_), 0, Qt::AlignVCenter);
  song_ = PanelStyle::plainLabel({}, musicRow_, Font::body, Qt::white);
  music->addWidget(song_, 0, Qt::AlignVCenter);
  music->addStretch(1);
  replace_ = captionButton(PanelStyle::localized("Replace…", "Create Vizi music"), musicRow_);
  connect(replace_, &QPushButton::clicked, this, [this] { addOrReplaceMusic(); });
  remove_ = captionButton(PanelStyle::localized("Remove", "Create Vizi music"), musicRow_);
  connect(remove_, &QPushButton::clicked, this, [this] { state_.removeMusic(); });
  music->addWidget(replace_, 0, Qt::AlignVCenter);
  music->addWidget(remove_, 0, Qt::AlignVCenter);
  column->addWidget(musicRow_);

  pickerPlace_ = new QWidget(this);
  // Starts empty; refresh() adds the picker through this widget's layout, so the layout must exist
  // before the first refresh().
  row(pickerPlace_, 0);
  column->addWidget(pickerPlace_);

  tempoRow_ = new QWidget(this);
  auto* tempo = row(tempoRow_, 6);
  spinner_ = new PanelStyle::Spinner(12, tempoRow_);
  metronome_ = symbol("metronome", tempoRow_);
  tempoText_ = PanelStyle::plainLabel({}, tempoRow_, Font::caption, PanelStyle::white(0.55));
  tempoButton_ = captionButton({}, tempoRow_);
  connect(tempoButton_, &QPushButton::clicked, this, [this] { detectTempo(); });
  tempo->addWidget(spinner_, 0, Qt::AlignVCenter);
  tempo->addWidget(metronome_, 0, Qt::AlignVCenter);
  tempo->addWidget(tempoText_, 0, Qt::AlignVCenter);
  tempo->addWidget(tempoButton_, 0, Qt::AlignVCenter);
  tempo->addStretch(1);
  column->addWidget(tempoRow_);
  // Must stay last: refresh() dereferences the rows, labels and buttons made above, and it gives
  // them their first visibility and text.
  refresh();
}

CreateViziSongSection::~CreateViziSongSection() = default;

// Gives an empty string without music. An empty display name counts as none: with "" and the path
// "/songs/intro.wav" the result is "intro.wav".
std::string CreateViziSongSection::songName(const ViziState& state) {
  const auto& music = state.project().music;
  if (!music) return {};
  if (music->source.displayName && !music->source.displayName->empty()) return *music->source.displayName;
  return platform::lastPathComponent(music->source.lastKnownPath);
}

void CreateViziSongSection::detectTempo() { state_.beat.autoDetectBPM(std::make_shared<DefaultTempoEstimator>()); }

void CreateViziSongSection::addOrReplaceMusic() {
  state_.presentMusicPanel();
  // Also after a cancelled panel: the current song's tempo is measured again.
  if (state_.project().music) detectTempo();
}

// Safe to repeat: everything is derived anew from the state, and an existing picker is updated,
// not rebuilt.
void CreateViziSongSection::refresh() {
  const VideoProject& project = state_.project();
  const bool hasMusic = project.music.has_value();
  emptyRow_->setVisible(!hasMusic);
  musicRow_->setVisible(hasMusic);
  pickerPlace_->setVisible(hasMusic);
  const bool suggesting = state_.isSuggestingMusicSection();
  if (hasMusic) {
    const QString name = QString::fromStdString(songName(state_));
    // Cut in the middle to fit 240 pixels, which keeps the beginning and the file extension
    // readable; the accessible name keeps the full text.
    song_->setText(song_->fontMetrics().elidedText(name, Qt::ElideMiddle, 240));
    song_->setAccessibleName(name);
    // One picker serves for as long as there is music, so replacing a song goes through update()
    // and keeps the same widget and callbacks.
    if (!picker_) {
      MusicStartPicker::Actions actions;
      actions.onSuggestSection = [this] {
        state_.suggestMusicSection(suggestionTarget_(), std::make_shared<DefaultMusicSectionSuggester>());
      };
      actions.onCancelSuggestion = [this] { state_.invalidateMusicSectionSuggestion(); };
      actions.onSetSourceStart = [this](const platform::CMTime& start) { state_.setMusicSourceStart(start); };
      picker_ = new MusicStartPicker(*project.music, project.beatGrid, state_.waveforms, suggesting, std::move(actions),
                                     pickerPlace_);
      pickerPlace_->layout()->addWidget(picker_);
    } else {
      picker_->update(*project.music, project.beatGrid, suggesting);
    }
  } else if (picker_) {
    // Deleting the widget also takes it out of its parent and layout. The pointer must be cleared,
    // since startPicker() reports it and the next song builds a new picker only when it is null.
    delete picker_;
    picker_ = nullptr;
  }

  // A beat grid can be present without music, and its tempo is then still shown.
  const bool showsTempo = hasMusic || project.beatGrid.has_value();
  // The order of the tests matters: a running detection wins over an existing grid. With a grid at
  // 128 BPM, a re-detect shows the spinner and hides the button until the flag drops, and only
  // then the tempo again.
  if (!showsTempo) {
    tempoState_ = TempoState::hidden;
  } else if (state_.beat.isDetectingBPM.value()) {
    tempoState_ = TempoState::detecting;
  } else if (!project.beatGrid) {
    tempoState_ = TempoState::defaultTempo;
  } else {
    tempoState_ = TempoState::detected;
  }
  tempoRow_->setVisible(showsTempo);
  spinner_->setVisible(tempoState_ == TempoState::detecting);
  metronome_->setVisible(tempoState_ == TempoState::detected);
  tempoButton_->setVisible(tempoState_ == TempoState::defaultTempo || tempoState_ == TempoState::detected);
  switch (tempoState_) {
    case TempoState::hidden: break;
    case TempoState::detecting:
      tempoText_->setText(PanelStyle::localized("Detecting tempo…", "Create Vizi tempo status"));
      break;
    case TempoState::defaultTempo:
      // Fixed wording for a project without a grid; no tempo is read here.
      tempoText_->setText(PanelStyle::localized("120 BPM (default)", "Create Vizi default tempo"));
      tempoButton_->setText(PanelStyle::localized("Detect Tempo", "Create Vizi tempo"));
      break;
    case TempoState::detected:
      // The grid is dereferenced unchecked because this state is reached only when there is one.
      // The tempo is rounded to a whole number for display: 127.6 reads "128 BPM".
      tempoText_->setText(QString::fromStdString(
          L10n::trf("%.0f BPM", std::nullopt, {project.beatGrid->bpm}, "Create Vizi detected tempo")));
      tempoButton_->setText(PanelStyle::localized("Re-detect", "Create Vizi tempo"));
      break;
  }
  // Detected tempi read in monospaced digits; the other states in the plain caption font.
  tempoText_->setFont(PanelStyle::font(Font::caption, *tempoText_, false, tempoState_ == TempoState::detected));
}

}  // namespace tamrin
