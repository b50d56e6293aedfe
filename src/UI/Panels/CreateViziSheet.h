#pragma once

#include <QDialog>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Document/VideoClip.h"
#include "Platform/Observation/Subscription.h"
#include "Platform/System/UUID.h"
#include "UI/Panels/CreateViziMaths.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QAbstractButton;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace tamrin {

class CreateViziSongSection;
class ViziState;

// The sheet from which a first cut, a Highlights cut or an automatic vizi is built: which base-track
// clips go in and in which order (SOURCE), how the cut is made (FIRST CUT, with the style for an
// automatic vizi), the song (SONG) and, except for a manual cut, the length (TARGET LENGTH). It keeps
// only the user's choices; the project and every job live in the editor state, whose controllers
// build the vizi. It ends only through `onClose`. GUI thread only.
class CreateViziSheet : public QDialog {
  Q_OBJECT

 public:
  using FirstCutMode = CreateViziMaths::FirstCutMode;
  using TargetLength = CreateViziMaths::TargetLength;
  static constexpr int sheetWidth = 460;
  static constexpr int sourceListMaximumHeight = 170;
  static constexpr int rowHeight = 22;

  // One clip's row: selected rows show their place and the arrows.
  struct Row {
    QWidget* widget = nullptr;
    QLabel* position = nullptr;
    QCheckBox* check = nullptr;
    QLabel* name = nullptr;
    QLabel* time = nullptr;
    QToolButton* up = nullptr;
    QToolButton* down = nullptr;
    // How the row is drawn now: selected, unselected, or not yet either.
    std::optional<bool> shownSelected;
  };

  CreateViziSheet(ViziState& state, std::function<void()> onClose, QWidget* parent = nullptr);
  ~CreateViziSheet() override;
  // The editor window's maker: a fresh sheet for each presentation.
  static std::function<QDialog*(QWidget* parent, std::function<void()> onClose)> maker(ViziState& state);

  // The user's choices.
  const std::vector<platform::UUID>& orderedSelection() const { return orderedSelection_; }
  FirstCutMode firstCutMode() const { return firstCutMode_; }
  void setFirstCutMode(FirstCutMode mode);
  TargetLength targetLength() const { return targetLength_; }
  void setTargetLength(TargetLength length);
  void toggle(const platform::UUID& id);
  void moveUp(const platform::UUID& id);
  void moveDown(const platform::UUID& id);
  void selectAll();
  void selectNone();

  // The base video track's clips in timeline order.
  const std::vector<VideoClip>& sourceClips() const { return sourceClips_; }
  // The user's order, except for the automatic vizi, which takes the timeline's.
  std::vector<VideoClip> chosenClips() const;
  std::string generateButtonLabel() const;
  bool generateDisabled() const;
  void generate();
  std::optional<double> musicSuggestionTargetSeconds() const;
  platform::CMTime musicSuggestionTargetDuration() const;
  std::string autoLengthPreview() const;
  // The clip's display name, its file name, or "Clip <n>".
  std::string name(const VideoClip& clip) const;

  // The shown rows, top to bottom.
  std::vector<Row> shownRows() const;
  QPushButton& primaryButton() const { return *primary_; }
  QPushButton& cancelButton() const { return *cancel_; }
  QPushButton& allButton() const { return *all_; }
  QPushButton& noneButton() const { return *none_; }
  QLabel& emptySourceText() const { return *emptySource_; }
  QLabel& countText() const { return *count_; }
  QScrollArea& sourceList() const { return *scroll_; }
  QLabel& highlightsWarning() const { return *highlightsWarning_; }
  QLabel& lengthPreview() const { return *lengthPreview_; }
  QWidget& targetLengthSection() const { return *lengthSection_; }
  QWidget& styleSection() const { return *styleSection_; }
  QWidget& highlightsCard() const { return *highlightsCard_; }
  QLabel& manualExplanation() const { return *manualText_; }
  QComboBox& stylePicker() const { return *style_; }
  CreateViziSongSection& songSection() const { return *song_; }
  // The segments of the two pickers, in declaration order.
  const std::vector<QAbstractButton*>& modeSegments() const { return modeSegments_; }
  const std::vector<QAbstractButton*>& lengthSegments() const { return lengthSegments_; }

  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void buildSource(QWidget* holder);
  void buildFirstCut(QWidget* holder);
  void buildLength(QWidget* holder);
  // Re-reads the editor state, then everything that follows from it.
  void refreshFromState();
  // Everything that follows from the choices.
  void refreshChoices();
  void arrangeRows();
  Row& rowFor(const VideoClip& clip, std::size_t index);
  void watchMusicTarget(const std::vector<VideoClip>& chosen);
  bool generateDisabled(const std::vector<VideoClip>& chosen) const;
  void selectionChanged();
  // Tells the presenter, then closes: a build that went ahead ends the sheet as Cancel does.
  void finish();
  void fitHeight();

  ViziState& state_;
  std::function<void()> onClose_;
  std::vector<platform::UUID> orderedSelection_;
  FirstCutMode firstCutMode_ = FirstCutMode::manual;
  TargetLength targetLength_ = TargetLength::automatic;
  bool didInit_ = false;
  std::vector<VideoClip> sourceClips_;
  std::optional<std::optional<double>> watchedMusicTarget_;

  std::map<platform::UUID, Row> rows_;
  QWidget* sourceHeaderButtons_ = nullptr;
  QPushButton* all_ = nullptr;
  QPushButton* none_ = nullptr;
  QLabel* emptySource_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* rowsHolder_ = nullptr;
  QLabel* count_ = nullptr;
  std::vector<QAbstractButton*> modeSegments_;
  QLabel* manualText_ = nullptr;
  QWidget* highlightsCard_ = nullptr;
  QLabel* highlightsWarning_ = nullptr;
  QWidget* styleSection_ = nullptr;
  QComboBox* style_ = nullptr;
  CreateViziSongSection* song_ = nullptr;
  QWidget* lengthDivider_ = nullptr;
  QWidget* lengthSection_ = nullptr;
  std::vector<QAbstractButton*> lengthSegments_;
  QLabel* lengthPreview_ = nullptr;
  QScrollArea* body_ = nullptr;
  QHBoxLayout* buttons_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* primary_ = nullptr;
  platform::Subscription subscription_;
};

}  // namespace tamrin
