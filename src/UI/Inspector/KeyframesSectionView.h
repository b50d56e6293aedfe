/*
 * Declares the inspector section that shows the primary clip's keyframe lanes and edits the
 * selected keyframe. The read methods derive their answers from the editor state, while the public
 * view state holds what lives here alone: the selection, a running drag and the speed-rate draft.
 * Two guard sessions stand between a gesture and a commit, one for speed diamonds and one for the
 * rate slider. Each captures a context when the gesture begins, and that context has to equal the
 * current one at release. `Observed` snapshots let `react` weigh the previous state against the
 * present one.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Document/Keyframe.h"
#include "UI/Inspector/InspectorSectionControls.h"
#include "UI/Inspector/InspectorSlider.h"
#include "UI/Inspector/KeyframeTopology.h"
#include "UI/Inspector/SpeedDiamondGestureSession.h"
#include "UI/Inspector/SpeedSliderEditSession.h"

// Pointers and references need no complete type here, so a file that calls into these controls has
// to include their Qt headers itself.
class QComboBox;
class QLabel;
class QPushButton;

namespace tamrin {

class KeyframeLaneView;

// The keyframe lanes of the primary clip (speed, motion, volume, opacity, keyed effect amounts),
// with the controls of the selected keyframe below. A tap on a diamond selects it and seeks; a
// drag moves the keyframe. Speed-point drags pass the gesture guard, so a drag that outlives its
// clip, selection, point layout or an inspector speed change commits nothing.
class KeyframesSectionView : public InspectorObservingSection {
 public:
  using Channel = KeyframeChannel;
  static constexpr double kDeadZone = 4;

  KeyframesSectionView(ViziState& state, PlaybackController& playback, QWidget* parent = nullptr);
  ~KeyframesSectionView() override;

  // Derived from the editor state when read.
  std::vector<Channel> activeChannels() const;
  KeyframeTopology keyframeTopology() const;
  std::vector<CodableCMTime> diamonds(const Channel& channel) const;
  std::optional<double> playheadRel() const;
  std::optional<Keyframe<double>> speedPoint(const CodableCMTime& time) const;
  // Callers name a keyframe by its time, not by a position they have kept, since indices shift
  // when keyframes are added, removed or moved past each other.
  std::optional<std::size_t> currentIndex(const Channel& channel, const CodableCMTime& time) const;
  // This has the type `SpeedDiamondGestureSession::begin` takes as its context. An empty result
  // there tombstones the drag, even when the eligibility would let it start.
  std::optional<SpeedDiamondGestureContext> speedGestureContext(const CodableCMTime& time) const;
  SpeedDiamondGestureStartEligibility speedDiamondInteractionEligibility() const;
  // An empty result makes `SpeedSliderEditSession::consumeRelease` answer false, so with nothing
  // to aim at a rate release is refused.
  std::optional<SpeedSliderEditContext> selectedSpeedRateContext() const;
  std::string diamondAccessibilityLabel(const Channel& channel, const CodableCMTime& time) const;
  std::string diamondAccessibilityValue(const Channel& channel, const CodableCMTime& time) const;
  std::string diamondAccessibilityHint(const Channel& channel) const;

  // Operations.
  void move(const Channel& channel, const CodableCMTime& from, double toRel);
  void invalidateSpeedDiamondGesture();
  void scheduleInterruptedSpeedDiamondCleanup();
  void remove(const KFSel& selection);
  void selectedSpeedRateEditingChanged(bool editing);
  void syncSelectedSpeedRateDraft();

  // View state.
  std::optional<KFSel> selection;
  std::optional<DragState> dragState;
  double selectedSpeedRateDraft = 1.0;
  bool isEditingSelectedSpeedRate = false;
  // `consumeRelease` empties this session whatever it answers, so a second release without a new
  // `begin` is refused.
  SpeedSliderEditSession selectedSpeedRateSession;
  // Lets a drag be refused although clip, selection and layout look the same: one captured at
  // epoch 7 fails `matches` once the current epoch is 8.
  std::uint64_t speedInteractionEpoch = 0;
  SpeedDiamondGestureSession speedDiamondGestureSession;
  bool speedDiamondGestureIsActive = false;

  // Controls, for hosts and tests.
  KeyframeLaneView* lane(const Channel& channel) const;
  // These accessors dereference their pointers unchecked and return references to live widgets,
  // which must not be kept beyond the section's life.
  QLabel& unavailableNote() const { return *unavailable_; }
  QWidget& speedPanel() const { return *speedPanel_; }
  QWidget& generalRow() const { return *generalRow_; }
  QComboBox& speedEasing() const { return *speedEasing_; }
  QPushButton& speedRemove() const { return *speedRemove_; }
  InspectorSlider& speedRate() const { return *speedRate_; }
  QLabel& speedReadout() const { return *speedReadout_; }
  QLabel& generalLabel() const { return *generalLabel_; }
  QComboBox& generalEasing() const { return *generalEasing_; }
  QPushButton& generalRemove() const { return *generalRemove_; }

 protected:
  void refresh() override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Holds copies, not references, so an earlier snapshot keeps its values after the editor state
  // has moved on and can still be compared with a new one.
  struct Observed {
    KeyframeTopology topology;
    PanelSelectionSnapshot selection;
    std::vector<Keyframe<double>> speedKeys;
    std::optional<KFSel> keyframeSelection;
    bool busy = false;
    bool canEdit = false;
  };
  Observed observe() const;
  void react(const Observed& before, const Observed& now);
  void endRateEdit();
  void gestureChanged(const Channel& channel, const CodableCMTime& time, double tw);
  void gestureReleased(const Channel& channel, const CodableCMTime& time, double tw, double width);
  void gestureLost(const Channel& channel);
  void accessibilityPress(const Channel& channel, const CodableCMTime& time);
  void refreshLanes();
  void refreshControls();
  void setEasing(const KFSel& selection, KeyframeEasing easing);
  std::optional<KeyframeEasing> easingOf(const KFSel& selection) const;
  bool busy() const;
  bool canEdit() const;
  std::optional<VideoClip> clip() const;

  // Empty until a first snapshot is stored, so there may be no earlier state to compare with.
  std::optional<Observed> observed_;
  std::vector<Channel> laneChannels_;
  std::vector<KeyframeLaneView*> lanes_;
  // None of these pointers has an initializer here, so the constructor has to set each one before
  // an accessor or a refresh can use it.
  QWidget* lanesBox_;
  QLabel* unavailable_;
  QWidget* speedPanel_;
  QLabel* speedLabel_;
  QComboBox* speedEasing_;
  QPushButton* speedRemove_;
  InspectorSlider* speedRate_;
  QLabel* speedReadout_;
  QWidget* generalRow_;
  QLabel* generalLabel_;
  QComboBox* generalEasing_;
  QPushButton* generalRemove_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tamrin
