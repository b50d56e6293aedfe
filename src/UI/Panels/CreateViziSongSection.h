#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Observation/Subscription.h"

class QLabel;
class QPushButton;

namespace tamrin {

class MusicStartPicker;
class ViziState;

// The create-vizi sheet's SONG section: without a bed the "Add Music…" row (and the tempo row
// once a tempo is known), with one the song's row, the start picker and the tempo row. It edits
// nothing itself: every change goes through the editor state and its beat controller. The
// suggestion's length comes from the sheet. GUI thread only.
class CreateViziSongSection : public QWidget {
  Q_OBJECT

 public:
  enum class TempoState { hidden, detecting, defaultTempo, detected };

  CreateViziSongSection(ViziState& state, std::function<platform::CMTime()> suggestionTarget,
                        QWidget* parent = nullptr);
  ~CreateViziSongSection() override;

  // Re-reads the editor state.
  void refresh();
  // The open panel for one song, then the tempo of whatever bed the project holds afterwards.
  void addOrReplaceMusic();

  // The song's name: its display name, else its file name.
  static std::string songName(const ViziState& state);

  TempoState tempoState() const { return tempoState_; }
  QPushButton& addMusicButton() const { return *add_; }
  QPushButton& replaceButton() const { return *replace_; }
  QPushButton& removeButton() const { return *remove_; }
  QPushButton& tempoButton() const { return *tempoButton_; }
  QLabel& tempoText() const { return *tempoText_; }
  QLabel& songLabel() const { return *song_; }
  // The start picker while a bed is there, else null.
  MusicStartPicker* startPicker() const { return picker_; }

 private:
  void detectTempo();

  ViziState& state_;
  std::function<platform::CMTime()> suggestionTarget_;
  TempoState tempoState_ = TempoState::hidden;
  QWidget* emptyRow_ = nullptr;
  QPushButton* add_ = nullptr;
  QWidget* musicRow_ = nullptr;
  QLabel* song_ = nullptr;
  QPushButton* replace_ = nullptr;
  QPushButton* remove_ = nullptr;
  QWidget* pickerPlace_ = nullptr;
  MusicStartPicker* picker_ = nullptr;
  QWidget* tempoRow_ = nullptr;
  QWidget* spinner_ = nullptr;
  QLabel* metronome_ = nullptr;
  QLabel* tempoText_ = nullptr;
  QPushButton* tempoButton_ = nullptr;
};

}  // namespace tamrin
