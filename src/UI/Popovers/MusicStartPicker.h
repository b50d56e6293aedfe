#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "Engine/Document/BeatGrid.h"
#include "Engine/Document/MusicBed.h"
#include "Engine/Waveform/WaveformEnvelope.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Observation/Subscription.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QProgressBar;

namespace tamrin {

class WaveformStore;

// Where in the song the music bed begins: the song's waveform with a marker at the in-point, a
// click or drag on it hands a new in-point to the host (snapped to the beat grid's beats when
// asked), and the host's section suggestion. It keeps only the snapping choice and the drag; the
// in-point shown is the host's until the host passes a changed bed. GUI thread only.
class MusicStartPicker : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> onSuggestSection;
    std::function<void()> onCancelSuggestion;
    std::function<void(const platform::CMTime&)> onSetSourceStart;
  };
  static constexpr std::int32_t timescale = 600;
  static constexpr int stripHeight = 44;

  MusicStartPicker(MusicBed music, std::optional<BeatGrid> beatGrid, WaveformStore& waveforms,
                   bool isSuggestingSection, Actions actions, QWidget* parent = nullptr);
  ~MusicStartPicker() override;

  // The host's values after a change; the snapping choice and a running drag stay.
  void update(MusicBed music, std::optional<BeatGrid> beatGrid, bool isSuggestingSection);

  bool snapToDownbeat() const { return snapToDownbeat_; }
  const std::optional<double>& dragFraction() const { return dragFraction_; }
  // The song's length as its waveform knows it; zero before the waveform.
  platform::CMTime assetDuration() const;
  double sourceStartSeconds() const;
  // "In at 1:15.3".
  static std::string startLabel(double seconds);
  // The in-point a choice at `fraction` of a song of `duration` resolves to.
  static platform::CMTime resolvedStart(double fraction, const platform::CMTime& duration,
                                        const std::optional<BeatGrid>& grid, bool snap,
                                        const platform::CMTime& currentSourceStart);
  // Resolves the choice and hands it to the host.
  void commit(double fraction, const platform::CMTime& duration);

  QWidget& strip() const { return *strip_; }
  QPushButton& suggestButton() const { return *suggest_; }
  QLabel& startText() const { return *start_; }
  // Null without a beat grid.
  QCheckBox* snapToggle() const;
  bool showsLoadingText() const;

 private:
  class Strip;
  friend class Strip;
  void refresh();
  std::optional<WaveformEnvelope> envelope() const;
  void dragged(double x, double width, bool ended);

  MusicBed music_;
  std::optional<BeatGrid> beatGrid_;
  WaveformStore& waveforms_;
  bool suggesting_;
  Actions actions_;
  bool snapToDownbeat_ = true;
  std::optional<double> dragFraction_;

  QProgressBar* busy_ = nullptr;
  QPushButton* suggest_ = nullptr;
  QWidget* strip_ = nullptr;
  QLabel* start_ = nullptr;
  QCheckBox* snap_ = nullptr;
  platform::Subscription waveformChanges_;
};

}  // namespace tamrin
