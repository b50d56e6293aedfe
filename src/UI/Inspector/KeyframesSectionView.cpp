/*
 * Shows the selected clip's keyed channels as lanes, with a panel for the selected key, and turns
 * drags, menu choices and accessibility presses into edits on the shared ViziState. Control comes
 * together in refresh(): it takes a snapshot of the state, lets react() drop selections, gestures
 * and rate edits that a change has made stale, then refills the lanes and controls. Motion and
 * scalar keys are edited by index, looked up from their time just before the edit, while speed
 * points are edited by time. Drags of speed points and changes of their rate also run through
 * sessions, which hold the context from the start so that it can be checked again at release.
 */
#include "UI/Inspector/KeyframesSectionView.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

#include "Editor/ViziState.h"
#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Localization/L10n.h"
#include "Localization/NumberSymbols.h"
#include "Localization/StringFormat.h"
#include "Playback/PlaybackController.h"
#include "UI/Inspector/InspectorSliderA11y.h"
#include "UI/Inspector/InspectorSpeedPointTime.h"
#include "UI/Inspector/InspectorTextLabel.h"
#include "UI/Inspector/KeyframeLaneView.h"
#include "UI/TimelineA11y.h"

namespace tamrin {

namespace {

using InspectorControls::loc;
using Kind = KeyframeChannel::Kind;
// The position in this array is the menu index: the menu names, easingIndex() and the menu
// callbacks all rely on it. Index 2, for example, is easeOut in all three.
constexpr std::array<KeyframeEasing, 4> kEasings{KeyframeEasing::linear, KeyframeEasing::easeIn,
                                                 KeyframeEasing::easeOut, KeyframeEasing::easeInOut};
// Floor for the clip duration in seconds, so that a clip of zero length, or no clip, still gives
// the lanes a positive time span.
constexpr double kMinimumDuration = 0.0001;

QString q(const std::string& text) { return QString::fromStdString(text); }

std::vector<std::string> easingNames() {
  std::vector<std::string> names;
  for (auto e : kEasings) names.push_back(displayName(e));
  return names;
}

// An easing that is not in kEasings gives 4, one past the last menu item, so a new easing has to
// be added to the array as well.
int easingIndex(KeyframeEasing easing) {
  return static_cast<int>(std::find(kEasings.begin(), kEasings.end(), easing) - kEasings.begin());
}

// Speed and motion give no scalar lane; their edits go through their own ViziState calls.
std::optional<ViziState::ScalarKeyframeLane> scalarLane(const KeyframeChannel& channel) {
  switch (channel.kind) {
    case Kind::volume: return ViziState::ScalarKeyframeLane::volume();
    case Kind::opacity: return ViziState::ScalarKeyframeLane::opacity();
    case Kind::effectAmount: return ViziState::ScalarKeyframeLane::effectAmount(channel.effectID);
    default: return std::nullopt;
  }
}

// The result points at data reached through the clip, so callers keep their copy of the clip alive
// while they use it. A null pointer means that the channel has no scalar track or its effect is
// gone; a pointer to an empty optional means that the effect exists but has no track.
const std::optional<KeyframeTrack<double>>* scalarTrackOf(const VideoClip& clip, const KeyframeChannel& channel) {
  switch (channel.kind) {
    case Kind::volume: return &clip.volumeKeyframes();
    case Kind::opacity: return &clip.opacityKeyframes();
    case Kind::effectAmount:
      for (const auto& effect : clip.effects())
        if (effect.id == channel.effectID) return &effect.amountKeyframes;
      return nullptr;
    default: return nullptr;
  }
}

// The index counts every key of the track, including those that visibleTimes() leaves out, so it
// must not be mixed with a diamond's position in its lane.
template <class Value>
std::optional<std::size_t> indexAt(const std::optional<KeyframeTrack<Value>>& track, const CodableCMTime& time) {
  if (!track) return std::nullopt;
  const auto& keys = track->keyframes();
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i].time == time) return i;
  return std::nullopt;
}

// The index that comes with each visible key is dropped, because edits look the key up again by
// its time.
template <class Value>
std::vector<CodableCMTime> visibleTimes(const std::optional<KeyframeTrack<Value>>& track, const CodableCMTime& duration) {
  std::vector<CodableCMTime> times;
  if (!track) return times;
  for (const auto& [index, key] : track->visibleKeyframes(duration.cmTime())) times.push_back(key.time);
  return times;
}

// Built from the time as stored: a volume key at 300/600 gives "keyframes.volume.300.600", and one
// at 1/2 gives a different identifier although it is the same instant.
std::string identifierStem(const KeyframeChannel& channel, const CodableCMTime& time) {
  return "keyframes." + channel.laneID() + "." + std::to_string(time.value) + "." + std::to_string(time.timescale);
}

QLabel* smallLabel(const std::string& text, double opacity, QWidget* parent) {
  auto* label = new InspectorTextLabel(parent);
  label->setText(q(text));
  // Plain text keeps a label that contains angle brackets from being read as markup.
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setPointSizeF(10);
  label->setFont(font);
  // The cast cuts the fraction off: an opacity of 0.85 is 216.75 and becomes an alpha of 216.
  label->setStyleSheet(QString::fromLatin1("color: rgba(255, 255, 255, %1);").arg(static_cast<int>(opacity * 255)));
  return label;
}

}  // namespace

// The controls are built once here and then reused; refresh() fills them in and decides which of
// them show.
KeyframesSectionView::KeyframesSectionView(ViziState& state, PlaybackController& playback, QWidget* parent)
    : InspectorObservingSection(state, playback, parent) {
  setObjectName(QStringLiteral("keyframes"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* heading = smallLabel(loc("Keyframes", "Keyframe section heading"), 0.85, this);
  QFont bold = heading->font();
  bold.setPointSizeF(11);
  bold.setBold(true);
  heading->setFont(bold);
  column->addWidget(heading);
  lanesBox_ = new QWidget(this);
  auto* lanes = new QVBoxLayout(lanesBox_);
  lanes->setContentsMargins(0, 0, 0, 0);
  lanes->setSpacing(8);
  column->addWidget(lanesBox_);
  unavailable_ = smallLabel(loc("Speed ramps can only be edited for the primary clip and its linked clips. Deselect "
                                "unrelated clips.",
                                "Speed keyframe lane incompatible selection explanation"),
                            0.85, this);
  // Replaces the whole style sheet that smallLabel() set, including its white text colour.
  unavailable_->setStyleSheet(QStringLiteral("color: rgba(255, 165, 0, 217);"));
  unavailable_->setWordWrap(true);
  unavailable_->setObjectName(QStringLiteral("keyframes.speed.ramp-unavailable"));
  column->addWidget(unavailable_);

  // The speed-point panel.
  speedPanel_ = new QWidget(this);
  auto* panel = new QVBoxLayout(speedPanel_);
  panel->setContentsMargins(0, 0, 0, 0);
  panel->setSpacing(5);
  auto* first = new QHBoxLayout;
  first->setSpacing(8);
  speedLabel_ = smallLabel({}, 0.6, speedPanel_);
  // The callback reads the selection when it fires, not when the menu is built, because one panel
  // serves whichever speed point is selected at the time.
  speedEasing_ = InspectorControls::menu(easingNames(), speedPanel_, [this](int index) {
    if (!selection) return;
    state_.setInspectorSpeedPointEasing(selection->time.cmTime(), kEasings[static_cast<std::size_t>(index)]);
    refreshNow();
  });
  speedEasing_->setFixedWidth(110);
  speedRemove_ = InspectorControls::button(loc("Remove", "Keyframe action"), speedPanel_, [this] {
    if (!selection) return;
    state_.removeInspectorSpeedPoint(selection->time.cmTime());
    refreshNow();
  });
  first->addWidget(speedLabel_);
  first->addWidget(speedEasing_);
  first->addStretch(1);
  first->addWidget(speedRemove_);
  panel->addLayout(first);
  auto* second = new QHBoxLayout;
  second->setSpacing(8);
  second->addWidget(smallLabel(loc("Point speed", "Selected speed point rate label"), 0.6, speedPanel_));
  // Moving the slider changes just the draft and the readout. The rate reaches the state in
  // selectedSpeedRateEditingChanged(), once the edit ends.
  speedRate_ = new InspectorSlider({}, {0.25, 4}, InspectorSliderA11y::Unit::multiplier, [this](double value) {
    selectedSpeedRateDraft = value;
    InspectorControls::setText(*speedReadout_, formatString("%.2f×", {FormatArg(value)}, NumberSymbols()));
  }, speedPanel_);
  speedRate_->setTitleLineVisible(false);
  speedRate_->slider().setAccessibleDescription(q(loc("The new rate is applied when you finish adjusting the slider.",
                                                      "Selected speed point rate accessibility hint")));
  speedRate_->setOnEditing([this](bool editing) { selectedSpeedRateEditingChanged(editing); });
  second->addWidget(speedRate_, 1);
  speedReadout_ = smallLabel({}, 0.55, speedPanel_);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(10);
  speedReadout_->setFont(mono);
  second->addWidget(speedReadout_);
  panel->addLayout(second);
  column->addWidget(speedPanel_);

  // The general row.
  generalRow_ = new QWidget(this);
  auto* general = new QHBoxLayout(generalRow_);
  general->setContentsMargins(0, 0, 0, 0);
  general->setSpacing(8);
  generalLabel_ = smallLabel({}, 0.6, generalRow_);
  generalEasing_ = InspectorControls::menu(easingNames(), generalRow_, [this](int index) {
    if (selection) setEasing(*selection, kEasings[static_cast<std::size_t>(index)]);
  });
  generalEasing_->setFixedWidth(110);
  generalRemove_ = InspectorControls::button(loc("Remove", "Keyframe action"), generalRow_, [this] {
    if (!selection) return;
    // remove() receives a reference to the selection itself, so the selection may be cleared only
    // after it returns.
    remove(*selection);
    selection.reset();
    refreshNow();
  });
  general->addWidget(generalLabel_);
  general->addWidget(generalEasing_);
  general->addStretch(1);
  general->addWidget(generalRemove_);
  column->addWidget(generalRow_);
  column->addWidget(smallLabel(loc("Tap a diamond to jump to it · drag to move · select to remove.",
                                   "Keyframe editing hint"),
                               0.4, this));
  // Has to come last, since it writes to the controls built above. There is no earlier snapshot
  // yet, so this first pass skips react().
  refresh();
}

// The queued cleanup holds its own handle to this flag and reads it before it touches any member.
KeyframesSectionView::~KeyframesSectionView() { *alive_ = false; }

std::optional<VideoClip> KeyframesSectionView::clip() const { return state_.selectedClip(); }
bool KeyframesSectionView::busy() const { return state_.isChangingInspectorSpeed(); }
bool KeyframesSectionView::canEdit() const { return isAvailable(state_.selectedSpeedRampAvailability()); }

std::vector<KeyframesSectionView::Channel> KeyframesSectionView::activeChannels() const {
  return activeKeyframeChannels(clip());
}

KeyframeTopology KeyframesSectionView::keyframeTopology() const {
  return KeyframeTopology::of(state_.selectedClipID(), clip());
}

// Gives the times that the lane draws, limited by the clip's duration, so a track can hold more
// keys than this returns.
std::vector<CodableCMTime> KeyframesSectionView::diamonds(const Channel& channel) const {
  const auto c = clip();
  if (!c) return {};
  switch (channel.kind) {
    case Kind::speed: return visibleTimes(c->speed.keyframes, c->duration);
    case Kind::motion: return visibleTimes(c->transformKeyframes(), c->duration);
    default: {
      const auto* track = scalarTrackOf(*c, channel);
      return track ? visibleTimes(*track, c->duration) : std::vector<CodableCMTime>{};
    }
  }
}

// Empty without a selected clip, or when the current playback time has no relative time in it; the
// lanes are then given no playhead position.
std::optional<double> KeyframesSectionView::playheadRel() const {
  const auto c = clip();
  if (!c) return std::nullopt;
  const auto rel = CompositionPlan::relativeTime(playback_.currentTime.value(), *c, state_.project());
  if (!rel) return std::nullopt;
  return rel->seconds();
}

std::optional<Keyframe<double>> KeyframesSectionView::speedPoint(const CodableCMTime& time) const {
  const auto c = clip();
  if (!c || !c->speed.keyframes) return std::nullopt;
  for (const auto& key : c->speed.keyframes->keyframes())
    if (key.time == time) return key;
  return std::nullopt;
}

// Looks the key up afresh on each call, because an edit elsewhere can shift the indexes. Speed
// gives no index, as its points are edited by time, so setEasing() does nothing for a speed
// selection.
std::optional<std::size_t> KeyframesSectionView::currentIndex(const Channel& channel, const CodableCMTime& time) const {
  const auto c = clip();
  if (!c) return std::nullopt;
  switch (channel.kind) {
    case Kind::speed: return std::nullopt;
    case Kind::motion: return indexAt(c->transformKeyframes(), time);
    default: {
      const auto* track = scalarTrackOf(*c, channel);
      return track ? indexAt(*track, time) : std::nullopt;
    }
  }
}

// Gathers what must still hold when the drag is released: the selected clips, the duration, the
// times of all speed points and the interaction epoch, along with the dragged point's own time.
std::optional<SpeedDiamondGestureContext> KeyframesSectionView::speedGestureContext(const CodableCMTime& time) const {
  const auto id = state_.selectedClipID();
  if (!id) return std::nullopt;
  const auto topology = keyframeTopology();
  return SpeedDiamondGestureContext{*id, state_.selectedClipIDs(), topology.duration, topology.speedTimes, time,
                                    speedInteractionEpoch};
}

SpeedDiamondGestureStartEligibility KeyframesSectionView::speedDiamondInteractionEligibility() const {
  return SpeedDiamondGestureStartEligibility(canEdit(), busy());
}

// Ties a rate edit to the clip, the whole clip selection and the point's time. Empty unless a
// speed point is selected.
std::optional<SpeedSliderEditContext> KeyframesSectionView::selectedSpeedRateContext() const {
  const auto id = state_.selectedClipID();
  if (!id || !selection || selection->channel.kind != Kind::speed) return std::nullopt;
  return SpeedSliderEditContext{*id, state_.selectedClipIDs(), SpeedSliderEditContext::Target::point(selection->time)};
}

std::string KeyframesSectionView::diamondAccessibilityLabel(const Channel& channel, const CodableCMTime& time) const {
  const auto c = clip();
  return L10n::trf("%@ keyframe at %@", std::nullopt,
                   {channel.displayName(c ? c->effects() : std::vector<ClipEffect>{}),
                    TimelineA11y::spokenTime(time.cmTime().seconds())},
                   "Keyframe diamond accessibility label");
}

// A speed diamond reads its time, rate and easing, separated by commas. Other channels, and a
// speed point that can no longer be found, read the time alone.
std::string KeyframesSectionView::diamondAccessibilityValue(const Channel& channel, const CodableCMTime& time) const {
  std::string value = TimelineA11y::spokenTime(time.cmTime().seconds());
  if (channel.kind == Kind::speed) {
    if (const auto point = speedPoint(time)) {
      value += ", " + InspectorSliderA11y::value(point->value, InspectorSliderA11y::Unit::multiplier) + ", " +
               displayName(point->easing);
    }
  }
  return value;
}

std::string KeyframesSectionView::diamondAccessibilityHint(const Channel& channel) const {
  // Tested before the check for editability, so the busy text wins when both apply.
  if (channel.kind == Kind::speed && busy()) return loc("Checking source bounds…", "Speed keyframe busy accessibility hint");
  if (channel.kind == Kind::speed && !canEdit()) {
    return loc("Speed ramps can only be edited for the primary clip and its linked clips. Deselect unrelated clips.",
               "Speed ramp incompatible selection accessibility hint");
  }
  return loc("Click to move the playhead to this point. Drag to change its time.", "Keyframe diamond accessibility hint");
}

// Takes the wanted time in seconds from the clip's start and clamps it to the clip: in a 4 s clip,
// 4.6 becomes 4 and -0.3 becomes 0. A speed point gets an exact time, while the other channels
// pass the clamped seconds on.
void KeyframesSectionView::move(const Channel& channel, const CodableCMTime& from, double toRel) {
  const auto c = clip();
  const double d = c ? c->duration.cmTime().seconds() : kMinimumDuration;
  const double r = std::clamp(toRel, 0.0, std::max(d, kMinimumDuration));
  if (channel.kind == Kind::speed) {
    // Infinity would otherwise be clamped to an end of the clip and move the point there.
    if (!c || !std::isfinite(toRel)) return;
    platform::CMTime target;
    // The two ends take the exact zero and the clip's own duration instead of a rounded time, so a
    // point dragged past an end lands precisely on it even if the duration is not a whole number
    // of frames.
    if (r <= 0) {
      target = platform::kCMTimeZero;
    } else if (r >= d) {
      target = c->duration.cmTime();
    } else {
      // Between the ends the seconds become a fine-grained time first, 1.5 s being
      // 3600000/2400000, and are then rounded with the project's frame duration. If rounding gives
      // no result, the point stays where it is.
      const auto rounded = InspectorSpeedPointTime::frameRounded(platform::CMTimeMakeWithSeconds(r, 2400000),
                                                                 c->duration.cmTime(), state_.project().frameDuration());
      if (!rounded) return;
      target = *rounded;
    }
    state_.moveInspectorSpeedPoint(from.cmTime(), target);
    return;
  }
  // The key may have gone since the drag began; then nothing moves.
  const auto index = currentIndex(channel, from);
  if (!index) return;
  if (channel.kind == Kind::motion) {
    state_.moveTransformKeyframe(static_cast<std::ptrdiff_t>(*index), r);
  } else if (const auto lane = scalarLane(channel)) {
    state_.moveScalarKeyframe(*lane, static_cast<std::ptrdiff_t>(*index), r);
  }
}

void KeyframesSectionView::invalidateSpeedDiamondGesture() {
  speedDiamondGestureSession.invalidate();
  dragState.reset();
  // Contexts taken before this point carry the old epoch, so they no longer match at release, even
  // if the clip and its points have returned to the same values.
  ++speedInteractionEpoch;
}

// Runs later from the event loop. By then a new press may have set the active flag again, or the
// session may already be idle; in both cases the cleanup leaves things alone. The flag captured by
// value covers a view that is being destroyed.
void KeyframesSectionView::scheduleInterruptedSpeedDiamondCleanup() {
  QMetaObject::invokeMethod(
      this,
      [this, alive = alive_] {
        if (!*alive || speedDiamondGestureIsActive || speedDiamondGestureSession.isIdle()) return;
        speedDiamondGestureSession.cancelInterruptedGesture();
        dragState.reset();
        refreshNow();
      },
      Qt::QueuedConnection);
}

// Called for the press and again as the pointer moves. The first call for a speed point finds the
// session idle and begins it; later ones just ask whether it still allows the update.
void KeyframesSectionView::gestureChanged(const Channel& channel, const CodableCMTime& time, double tw) {
  if (channel.kind == Kind::speed) {
    // Set before the session is looked at, so that a cleanup still queued from an interrupted
    // gesture does not cancel this one.
    speedDiamondGestureIsActive = true;
    if (speedDiamondGestureSession.isIdle()) {
      const auto eligibility = speedDiamondInteractionEligibility();
      // The session is begun for a refused gesture too, but without a context.
      speedDiamondGestureSession.begin(eligibility,
                                       eligibility.canStart ? speedGestureContext(time) : std::nullopt);
    }
    if (!speedDiamondGestureSession.allowsUpdate(time)) return;
  }
  // Small movements are drawn as no offset, so a slightly unsteady click does not shift the
  // diamond. gestureReleased() uses the same dead zone to tell a click from a drag.
  dragState = DragState{channel, time, std::abs(tw) > kDeadZone ? tw : 0.0};
  refreshLanes();
}

// Ends a gesture as a click, a move or a refusal. Each path clears the drag state before it
// refreshes, so no diamond is left drawn at its offset.
void KeyframesSectionView::gestureReleased(const Channel& channel, const CodableCMTime& time, double tw, double width) {
  if (channel.kind == Kind::speed) {
    speedDiamondGestureIsActive = false;
    // Finished before any of the checks, so that a refused release ends the session as well.
    const auto context = speedDiamondGestureSession.finish();
    const auto topology = keyframeTopology();
    // The release counts only if the session still has its context, for this same point, and
    // nothing in that context has changed since. Otherwise neither the selection nor the point's
    // time is touched.
    if (!context || !(context->pointTime == time) || !canEdit() || busy() ||
        !context->matches(state_.selectedClipID(), state_.selectedClipIDs(), topology.duration, topology.speedTimes,
                          speedInteractionEpoch)) {
      dragState.reset();
      refreshNow();
      return;
    }
  }
  // Within the dead zone the release is a click: it selects the key and seeks to it, and the key's
  // time stays as it was.
  if (std::abs(tw) <= kDeadZone) {
    selection = KFSel{channel, time};
    dragState.reset();
    state_.seekToSelectedClipRel(time.cmTime().seconds());
    refreshNow();
    return;
  }
  if (channel.kind == Kind::speed && (!canEdit() || busy())) {
    dragState.reset();
    refreshNow();
    return;
  }
  const auto c = clip();
  const double d = c ? std::max(c->duration.cmTime().seconds(), kMinimumDuration) : kMinimumDuration;
  // Turns points on the track into seconds. On a track 200 wide in a 10 s clip, a drag of 30 is
  // 1.5 s, so a key at 2 s is asked to move to 3.5 s. The lower bound of 1 on the width avoids
  // dividing by zero in a very narrow lane.
  move(channel, time, time.cmTime().seconds() + tw / std::max(width, 1.0) * d);
  // The selection names the key by its old time, which a moved key no longer has.
  selection.reset();
  dragState.reset();
  refreshNow();
}

// Other channels drop the drag at once. A speed drag also has a session to close, which is left to
// the queued cleanup.
void KeyframesSectionView::gestureLost(const Channel& channel) {
  if (channel.kind != Kind::speed) {
    dragState.reset();
    refreshLanes();
    return;
  }
  speedDiamondGestureIsActive = false;
  scheduleInterruptedSpeedDiamondCleanup();
}

// Has the effect of a click without a gesture. For a speed point it first asks for the same
// eligibility that a drag is started with.
void KeyframesSectionView::accessibilityPress(const Channel& channel, const CodableCMTime& time) {
  if (channel.kind == Kind::speed && !speedDiamondInteractionEligibility().allowsAccessibilityAction()) return;
  selection = KFSel{channel, time};
  state_.seekToSelectedClipRel(time.cmTime().seconds());
  refreshNow();
}

// Leaves the selection in place; the caller clears it. A key that can no longer be found is
// ignored.
void KeyframesSectionView::remove(const KFSel& sel) {
  if (sel.channel.kind == Kind::speed) {
    state_.removeInspectorSpeedPoint(sel.time.cmTime());
    return;
  }
  const auto index = currentIndex(sel.channel, sel.time);
  if (!index) return;
  if (sel.channel.kind == Kind::motion) {
    state_.removeTransformKeyframe(static_cast<std::ptrdiff_t>(*index));
  } else if (const auto lane = scalarLane(sel.channel)) {
    state_.removeScalarKeyframe(*lane, static_cast<std::ptrdiff_t>(*index));
  }
}

// An empty result makes refreshControls() hide the easing menu. That is the case for volume and
// opacity, and for speed, whose easing has its own panel.
std::optional<KeyframeEasing> KeyframesSectionView::easingOf(const KFSel& sel) const {
  if (sel.channel.kind != Kind::motion && sel.channel.kind != Kind::effectAmount) return std::nullopt;
  const auto index = currentIndex(sel.channel, sel.time);
  const auto c = clip();
  if (!index || !c) return std::nullopt;
  // The index was found in this track, so the optional holds a value here.
  if (sel.channel.kind == Kind::motion) return c->transformKeyframes()->keyframes()[*index].easing;
  const auto* track = scalarTrackOf(*c, sel.channel);
  return track && *track ? std::optional((*track)->keyframes()[*index].easing) : std::nullopt;
}

void KeyframesSectionView::setEasing(const KFSel& sel, KeyframeEasing easing) {
  const auto index = currentIndex(sel.channel, sel.time);
  if (!index) return;
  if (sel.channel.kind == Kind::motion) {
    state_.setKeyframeEasing(static_cast<std::ptrdiff_t>(*index), easing);
  } else if (sel.channel.kind == Kind::effectAmount) {
    state_.setScalarKeyframeEasing(ViziState::ScalarKeyframeLane::effectAmount(sel.channel.effectID),
                                   static_cast<std::ptrdiff_t>(*index), easing);
  }
  refreshNow();
}

// Called when a rate edit starts and when it ends. The start opens a session for the selected
// point; the end writes the draft to the state if that session still fits the current context.
void KeyframesSectionView::selectedSpeedRateEditingChanged(bool editing) {
  const auto point = selection ? speedPoint(selection->time) : std::nullopt;
  if (editing) {
    const auto context = selectedSpeedRateContext();
    if (context && !busy() && canEdit() && point) {
      selectedSpeedRateSession.begin(*context);
      isEditingSelectedSpeedRate = true;
      return;
    }
    // The edit is refused when no speed point is selected, a speed change is running or the ramp
    // cannot be edited. The draft then goes back to the stored rate.
    selectedSpeedRateSession.cancel();
    isEditingSelectedSpeedRate = false;
    syncSelectedSpeedRateDraft();
    refreshControls();
    return;
  }
  isEditingSelectedSpeedRate = false;
  if (selectedSpeedRateSession.consumeRelease(selectedSpeedRateContext(), busy(), point && canEdit()) && point) {
    // A slider that ends where it began requests nothing: with a stored rate of 1.5, dragging to 2
    // and back to 1.5 leaves the state alone.
    if (selectedSpeedRateDraft != point->value) {
      state_.setInspectorSpeedPointRate(selection->time.cmTime(), selectedSpeedRateDraft);
      // A request refused at once starts no change; show the stored rate again.
      if (!busy()) syncSelectedSpeedRateDraft();
    }
  } else {
    syncSelectedSpeedRateDraft();
  }
  refreshNow();
}

// The draft keeps its last value if no speed point is selected or the point cannot be found.
void KeyframesSectionView::syncSelectedSpeedRateDraft() {
  if (!selection || selection->channel.kind != Kind::speed) return;
  if (const auto point = speedPoint(selection->time)) selectedSpeedRateDraft = point->value;
}

// Drops an unfinished rate edit without writing it to the state.
void KeyframesSectionView::endRateEdit() {
  selectedSpeedRateSession.cancel();
  isEditingSelectedSpeedRate = false;
  syncSelectedSpeedRateDraft();
}

KeyframesSectionView::Observed KeyframesSectionView::observe() const {
  Observed o;
  o.topology = keyframeTopology();
  o.selection = PanelSelectionSnapshot::of(state_, observed_ ? &observed_->selection : nullptr);
  // The topology holds times alone, so the full keys are kept too: changing a point's rate or
  // easing leaves the topology equal but makes these differ.
  if (const auto c = clip(); c && c->speed.keyframes) o.speedKeys = c->speed.keyframes->keyframes();
  o.keyframeSelection = selection;
  o.busy = busy();
  o.canEdit = canEdit();
  return o;
}

// Compares two snapshots and acts on the differences. Busy and editable are handled when they
// change, not while they last, so repeated refreshes in a steady state do not raise the epoch
// again.
void KeyframesSectionView::react(const Observed& before, const Observed& now) {
  if (!(before.topology == now.topology)) {
    // The selection names a key by channel and time, and after such a change that key may be gone
    // or belong to another clip.
    selection.reset();
    invalidateSpeedDiamondGesture();
    endRateEdit();
  }
  if (!(before.selection == now.selection)) {
    invalidateSpeedDiamondGesture();
    endRateEdit();
  }
  // Compared with the member and not with the new snapshot, so that a selection cleared a few
  // lines above also ends the rate edit.
  if (before.keyframeSelection != selection) endRateEdit();
  // While the slider is being adjusted, the stored rate must not overwrite the draft.
  if (before.speedKeys != now.speedKeys && !isEditingSelectedSpeedRate) syncSelectedSpeedRateDraft();
  if (now.busy && !before.busy) {
    invalidateSpeedDiamondGesture();
    endRateEdit();
  } else if (!now.busy && before.busy && !isEditingSelectedSpeedRate) {
    syncSelectedSpeedRateDraft();
  }
  if (!now.canEdit && before.canEdit) {
    invalidateSpeedDiamondGesture();
    endRateEdit();
  } else if (now.canEdit && !before.canEdit && !isEditingSelectedSpeedRate) {
    syncSelectedSpeedRateDraft();
  }
}

// Ends a drag that can get no proper release once the section is hidden. The keyframe selection is
// kept.
void KeyframesSectionView::hideEvent(QHideEvent* event) {
  dragState.reset();
  speedDiamondGestureSession.resetOnDisappear();
  InspectorObservingSection::hideEvent(event);
}

// Both lists share their index, but lanes_ can be the longer one, because surplus views are hidden
// and not removed.
KeyframeLaneView* KeyframesSectionView::lane(const Channel& channel) const {
  for (std::size_t i = 0; i < laneChannels_.size(); ++i)
    if (laneChannels_[i] == channel) return lanes_[i];
  return nullptr;
}

void KeyframesSectionView::refreshLanes() {
  const auto c = clip();
  const double d = c ? std::max(c->duration.cmTime().seconds(), kMinimumDuration) : kMinimumDuration;
  const auto playhead = playheadRel();
  const auto eligibility = speedDiamondInteractionEligibility();
  const auto effects = c ? c->effects() : std::vector<ClipEffect>{};
  // Views are reused by position. Going from three channels to two hides the third view, and a
  // later third channel takes it up again.
  while (lanes_.size() < laneChannels_.size()) {
    auto* view = new KeyframeLaneView(lanesBox_);
    lanesBox_->layout()->addWidget(view);
    lanes_.push_back(view);
  }
  for (std::size_t i = 0; i < lanes_.size(); ++i) {
    auto* view = lanes_[i];
    const bool used = i < laneChannels_.size();
    view->setVisible(used);
    if (!used) continue;
    const Channel channel = laneChannels_[i];
    // The callbacks are set again on each pass because the view at this position may now stand for
    // another channel. They capture the channel by value, since laneChannels_ is replaced on the
    // next refresh.
    view->onChange = [this, channel](const CodableCMTime& t, double tw) { gestureChanged(channel, t, tw); };
    view->onRelease = [this, channel, view](const CodableCMTime& t, double tw) {
      gestureReleased(channel, t, tw, view->trackWidth());
    };
    view->onLost = [this, channel] { gestureLost(channel); };
    view->onAccessibilityPress = [this, channel](const CodableCMTime& t) { accessibilityPress(channel, t); };
    view->accessibleText = [this, channel](QAccessible::Text kind, const CodableCMTime& t) -> QString {
      switch (kind) {
        case QAccessible::Name: return q(diamondAccessibilityLabel(channel, t));
        case QAccessible::Value: return q(diamondAccessibilityValue(channel, t));
        case QAccessible::Description: return q(diamondAccessibilityHint(channel));
        case QAccessible::UserText: return q(identifierStem(channel, t));
        default: return {};
      }
    };
    KeyframeLaneView::Content content;
    content.label = q(channel.displayName(effects));
    content.durationSeconds = d;
    content.playheadRel = playhead;
    // Of all the lanes, just the speed lane can be shown as disabled.
    content.enabled = channel.kind != Kind::speed || !eligibility.isVisiblyDisabled();
    for (const auto& t : diamonds(channel)) {
      KeyframeLaneView::Diamond diamond;
      diamond.time = t;
      diamond.selected = selection && *selection == KFSel{channel, t};
      // The offset goes to the dragged diamond alone, and its time stays the stored one, so the
      // gesture keeps naming the same key until release.
      if (dragState && dragState->channel == channel && dragState->time == t) diamond.dx = dragState->dx;
      content.diamonds.push_back(diamond);
    }
    view->setObjectName(q("keyframes.lane." + channel.laneID()));
    view->setContent(std::move(content));
  }
}

// Shows the speed panel, the general row or neither. A selected key whose channel no longer has a
// lane shows neither, and a speed selection whose point is missing falls back to the general row.
void KeyframesSectionView::refreshControls() {
  const auto c = clip();
  const bool shown = selection && std::find(laneChannels_.begin(), laneChannels_.end(), selection->channel) != laneChannels_.end();
  const auto point = shown && selection->channel.kind == Kind::speed ? speedPoint(selection->time) : std::nullopt;
  speedPanel_->setVisible(shown && point.has_value());
  generalRow_->setVisible(shown && !point);
  if (!shown) return;
  const auto effects = c ? c->effects() : std::vector<ClipEffect>{};
  const auto label = L10n::trf("%@ keyframe", std::nullopt, {selection->channel.displayName(effects)},
                               "Selected keyframe channel");
  if (point) {
    const bool usable = !busy() && canEdit();
    const std::size_t count = c && c->speed.keyframes ? c->speed.keyframes->count() : 0;
    const auto spoken = TimelineA11y::spokenTime(selection->time.cmTime().seconds());
    const auto stem = "keyframes.speed." + std::to_string(selection->time.value) + "." +
                      std::to_string(selection->time.timescale);
    InspectorControls::setText(*speedLabel_, label);
    InspectorControls::setMenuIndex(*speedEasing_, easingIndex(point->easing));
    speedEasing_->setEnabled(usable);
    speedEasing_->setAccessibleName(q(L10n::trf("Easing for speed point at %@", std::nullopt, {spoken},
                                                "Selected speed point easing accessibility label")));
    speedEasing_->setObjectName(q(stem + ".easing"));
    // Two points must remain: with three, one may go, while with two the button is disabled and
    // its accessible description gives the reason.
    speedRemove_->setEnabled(usable && count >= 3);
    speedRemove_->setAccessibleName(q(L10n::trf("Remove speed point at %@", std::nullopt, {spoken},
                                                "Selected speed point remove accessibility label")));
    speedRemove_->setAccessibleDescription(
        q(count > 2 ? std::string() : loc("A speed ramp needs at least two points", "Speed ramp point minimum")));
    speedRemove_->setObjectName(q(stem + ".remove"));
    // A handle that is being held is not moved under the pointer.
    if (!speedRate_->slider().isSliderDown()) speedRate_->setValue(selectedSpeedRateDraft);
    speedRate_->setEnabled(usable);
    speedRate_->slider().setAccessibleName(q(L10n::trf("Rate for speed point at %@", std::nullopt, {spoken},
                                                       "Selected speed point rate accessibility label")));
    speedRate_->slider().setObjectName(q(stem + ".rate"));
    InspectorControls::setText(*speedReadout_, formatString("%.2f×", {FormatArg(selectedSpeedRateDraft)}, NumberSymbols()));
    return;
  }
  InspectorControls::setText(*generalLabel_, label);
  const auto easing = easingOf(*selection);
  // Without an easing the menu is hidden, but the label and the Remove button stay.
  generalEasing_->setVisible(easing.has_value());
  if (easing) InspectorControls::setMenuIndex(*generalEasing_, easingIndex(*easing));
}

void KeyframesSectionView::refresh() {
  const auto now = observe();
  if (observed_) react(*observed_, now);
  // Reacting writes nothing to the state, only this view's keyframe selection.
  observed_ = now;
  // react() may just have cleared the selection. Storing the value it left keeps the next pass
  // from seeing that same change again.
  observed_->keyframeSelection = selection;
  // Has to be set before the two refresh calls below, which both read it: one to assign the lanes,
  // the other to check that the selected channel still has one.
  laneChannels_ = activeChannels();
  refreshLanes();
  const bool hasSpeed = std::find(laneChannels_.begin(), laneChannels_.end(), Channel::speed()) != laneChannels_.end();
  // The explanation appears only when there is a speed lane for it to refer to.
  unavailable_->setVisible(hasSpeed && !now.canEdit);
  refreshControls();
}

}  // namespace tamrin
