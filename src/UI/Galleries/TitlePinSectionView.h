#pragma once

#include <QWidget>

#include <optional>
#include <vector>

#include "Engine/TitlePins/TitlePinPresentation.h"
#include "Platform/Observation/Subscription.h"
#include "Platform/System/UUID.h"

class QVBoxLayout;

namespace tamrin {

class PlaybackController;
class ViziState;

// The pin-to-object block of the title editor: the rows of the title's pin phase at the playhead
// (unpinned, choosing a target, tracking, waiting for media, pinned, stale, ineligible, dormant),
// whose buttons go to the pin-target and tracking controllers. It keeps no state: the phase is
// asked for anew after every change of the state or the player, and the rows are rebuilt only
// when it differs. GUI thread.
class TitlePinSectionView : public QWidget {
  Q_OBJECT

 public:
  TitlePinSectionView(ViziState& state, PlaybackController& playback, const platform::UUID& titleID,
                      QWidget* parent = nullptr);
  ~TitlePinSectionView() override;

  void refresh();
  const std::optional<TitlePinPresentation::Phase>& shownPhase() const { return phase_; }
  // "Analyzing… 99%": the progress as a whole percentage, truncated.
  static QString progressText(double progress);

 private:
  void build(const TitlePinPresentation::Phase& phase);
  void chooseTarget();
  void reanalyze();
  void clearPin();

  struct Shown {
    struct Box {
      std::optional<TitlePinROIMapping::Rejection> rejection;
      bool accepted = false;
      bool canAnalyze = false;
      bool operator==(const Box&) const = default;
    };
    TitlePinPresentation::Phase phase;
    std::optional<Box> box;
    bool operator==(const Shown&) const = default;
  };

  ViziState& state_;
  PlaybackController& playback_;
  platform::UUID titleID_;
  std::optional<TitlePinPresentation::Phase> phase_;
  std::optional<Shown> shown_;
  QWidget* rows_ = nullptr;
  QVBoxLayout* rowLayout_ = nullptr;
  platform::Subscription stateSubscription_;
  platform::Subscription playbackSubscription_;
};

}  // namespace tamrin
