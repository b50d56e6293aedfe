/*
 * Builds the speed controls once and from then on keeps them in step with the editor state.
 * refresh() takes a snapshot of the state, lets react() compare it with the previous one to decide
 * which drafts and drags survive, stores it, and writes the widgets from it. User actions go the
 * other way: they change a draft or send a command to the state, then ask for a refresh. Two
 * drafts are kept apart: the constant speed, committed when its slider is released, and the ramp
 * point rate, written just by the add-or-update button. Both sliders run through an edit session
 * that must accept the release.
 */
#include "UI/Inspector/InspectorSpeedSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "Editor/ViziState.h"
#include "Localization/L10n.h"
#include "Localization/NumberSymbols.h"
#include "Localization/StringFormat.h"
#include "Playback/PlaybackController.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Inspector/InspectorSpeedModel.h"
#include "UI/Inspector/InspectorSpeedPointRow.h"
#include "UI/Inspector/InspectorWindowedRows.h"

namespace tamrin {

namespace {

using InspectorControls::loc;
using Kind = InspectorSpeedPointAction::Kind;

QString q(const std::string& text) { return QString::fromStdString(text); }

std::string rateText(double rate) { return formatString("%.2f×", {FormatArg(rate)}, NumberSymbols()); }

void tint(QLabel& label, const char* color) { label.setStyleSheet(QString::fromLatin1("color: %1;").arg(color)); }

// A fixed warning tone through the palette, put back after the caption's own tone whenever the
// contrast setting changes: a style sheet would make the label lay its text out on every repaint.
void warningTone(QLabel& label, const QColor& color) {
  const auto apply = [&label, color] {
    QPalette palette = label.palette();
    for (const auto role : {QPalette::WindowText, QPalette::Text}) palette.setColor(role, color);
    label.setPalette(palette);
  };
  apply();
  // The label is the connection's context object, so Qt drops the connection when the label is
  // destroyed and the captured reference is not used after that. The color is captured by value
  // because the caller's argument is gone by then.
  QObject::connect(&ChromeEnvironment::shared(), &ChromeEnvironment::settingsChanged, &label, apply);
}

}  // namespace

// The widgets are created here with fixed texts and callbacks; whatever depends on the clip is
// left to the refresh() at the end.
InspectorSpeedSection::InspectorSpeedSection(ViziState& state, PlaybackController& playback, QWidget* parent)
    : InspectorObservingSection(state, playback, parent) {
  setObjectName(QStringLiteral("inspector.speed"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(InspectorControls::heading(loc("Speed", "Clip speed heading"), this));

  auto* modes = new QWidget(this);
  modes->setAccessibleName(q(loc("Speed mode", "Clip speed mode accessibility label")));
  auto* modeRow = new QHBoxLayout(modes);
  modeRow->setContentsMargins(0, 0, 0, 0);
  modeRow->setSpacing(6);
  constantMode_ = InspectorControls::button(loc("Constant", "Clip speed mode"), modes, [this] {
    state_.clearInspectorSpeedRamp();
    refreshNow();
  });
  constantMode_->setObjectName(QStringLiteral("inspector.speed.mode.constant"));
  rampMode_ = InspectorControls::button(loc("Ramp", "Clip speed mode"), modes, [this] {
    state_.enableInspectorSpeedRamp();
    refreshNow();
  });
  rampMode_->setObjectName(QStringLiteral("inspector.speed.mode.ramp"));
  // Qt flips a checkable button by itself on a click. refresh() therefore sets both from the clip,
  // so a command that changed nothing does not leave the wrong mode marked.
  for (auto* mode : {constantMode_, rampMode_}) mode->setCheckable(true);
  modeRow->addWidget(constantMode_, 1);
  modeRow->addWidget(rampMode_, 1);
  column->addWidget(modes);

  unavailable_ = InspectorControls::caption(
      loc("Speed ramps can only be edited for the primary clip and its linked clips. Deselect unrelated clips.",
          "Speed ramp incompatible selection explanation"),
      this);
  unavailable_->setObjectName(QStringLiteral("inspector.speed.ramp-unavailable"));
  warningTone(*unavailable_, QColor(255, 165, 0, 217));
  column->addWidget(unavailable_);

  // Constant controls.
  constantControls_ = new QWidget(this);
  auto* constant = new QVBoxLayout(constantControls_);
  constant->setContentsMargins(0, 0, 0, 0);
  constant->setSpacing(6);
  auto* presets = new QHBoxLayout;
  presets->setSpacing(4);
  for (std::size_t i = 0; i < InspectorSpeedModel::kPresets.size(); ++i) {
    const double rate = InspectorSpeedModel::kPresets[i];
    auto* b = InspectorControls::button(InspectorSpeedModel::presetLabel(rate), constantControls_, [this, rate] {
      // The draft takes the preset before the command is sent. If the state is not busy
      // afterwards, the outcome is already known and the draft is read back; if it is busy,
      // react() resyncs the draft when it sees the busy phase begin and end.
      speedDraft = rate;
      state_.setInspectorSpeed(rate);
      if (!busy()) speedDraft = selectedEffectiveSpeed();  // refused at once: show what is stored
      refreshNow();
    });
    b->setAccessibleName(
        q(L10n::trf("Set clip speed to %.2g times", std::nullopt, {rate}, "Clip speed preset accessibility label")));
    constantPresets_[i] = b;
    presets->addWidget(b);
  }
  constant->addLayout(presets);
  // Dragging changes the draft alone. The command goes out in constantSpeedSliderEditingChanged(),
  // so a long drag does not send one command per step.
  constantSlider_ = new InspectorSlider(
      q(loc("Clip speed", "Clip speed slider accessibility label")),
      {InspectorSpeedModel::kMinimumRate, InspectorSpeedModel::kMaximumRate}, InspectorSliderA11y::Unit::multiplier,
      [this](double value) { speedDraft = value; }, constantControls_);
  constantSlider_->setTitleLineVisible(false);
  constantSlider_->slider().setObjectName(QStringLiteral("inspector.speed.constant-rate"));
  constantSlider_->slider().setAccessibleDescription(
      q(loc("The speed is applied when you finish adjusting the slider.", "Clip speed slider accessibility hint")));
  constantSlider_->setOnEditing([this](bool editing) { constantSpeedSliderEditingChanged(editing); });
  constant->addWidget(constantSlider_);
  // Follows the same steps as a preset, with the rate fixed at 1.
  auto* reset = InspectorControls::button(loc("Reset to 1×", "Clip speed action"), constantControls_, [this] {
    speedDraft = 1;
    state_.setInspectorSpeed(1);
    if (!busy()) speedDraft = selectedEffectiveSpeed();
    refreshNow();
  });
  reset->setObjectName(QStringLiteral("inspector.speed.constant-reset"));
  constant->addWidget(reset);
  column->addWidget(constantControls_);

  // Ramp controls.
  rampControls_ = new QWidget(this);
  auto* ramp = new QVBoxLayout(rampControls_);
  ramp->setContentsMargins(0, 0, 0, 0);
  ramp->setSpacing(6);
  auto* draftLine = new QHBoxLayout;
  auto* draftLabel = InspectorControls::caption(loc("Point speed", "Speed ramp point draft label"), rampControls_);
  draftLabel->setWordWrap(false);
  pointDraftText_ = InspectorControls::caption({}, rampControls_);
  pointDraftText_->setWordWrap(false);
  draftLine->addWidget(draftLabel);
  draftLine->addStretch(1);
  draftLine->addWidget(pointDraftText_);
  ramp->addLayout(draftLine);
  auto* rampPresetRow = new QHBoxLayout;
  rampPresetRow->setSpacing(4);
  for (std::size_t i = 0; i < InspectorSpeedModel::kPresets.size(); ++i) {
    const double rate = InspectorSpeedModel::kPresets[i];
    auto* b = InspectorControls::button(InspectorSpeedModel::presetLabel(rate), rampControls_, [this, rate] {
      // Unlike the constant presets, these send no command: the rate waits in the draft until the
      // add-or-update button is pressed.
      rampPointDraft = rate;
      refreshNow();
    });
    b->setAccessibleName(q(
        L10n::trf("Set speed point to %.2g times", std::nullopt, {rate}, "Speed ramp point preset accessibility label")));
    rampPresets_[i] = b;
    rampPresetRow->addWidget(b);
  }
  ramp->addLayout(rampPresetRow);
  pointSlider_ = new InspectorSlider(
      q(loc("Point speed", "Speed ramp point draft label")),
      {InspectorSpeedModel::kMinimumRate, InspectorSpeedModel::kMaximumRate}, InspectorSliderA11y::Unit::multiplier,
      [this](double value) {
        rampPointDraft = value;
        // The text is written directly, so it follows the drag without a full refresh for every
        // step.
        InspectorControls::setText(*pointDraftText_, rateText(rampPointDraft));
      },
      rampControls_);
  pointSlider_->setTitleLineVisible(false);
  pointSlider_->slider().setObjectName(QStringLiteral("inspector.speed.point-draft-rate"));
  pointSlider_->slider().setAccessibleDescription(q(loc("Adjust the draft, then add or update the point at the playhead.",
                                                        "Speed ramp point draft accessibility hint")));
  pointSlider_->setOnEditing([this](bool editing) { rampPointSliderEditingChanged(editing); });
  ramp->addWidget(pointSlider_);
  addUpdate_ = InspectorControls::button(loc("Add or Update Point at Playhead", "Speed ramp point action"), rampControls_,
                                         [this] {
                                           // This is where the ramp draft reaches the clip;
                                           // presets and slider above have just prepared it.
                                           state_.addOrUpdateInspectorSpeedPointAtPlayhead(rampPointDraft);
                                           refreshNow();
                                         });
  addUpdate_->setObjectName(QStringLiteral("inspector.speed.add-update-point"));
  ramp->addWidget(addUpdate_);
  pointHint_ = InspectorControls::caption({}, rampControls_);
  ramp->addWidget(pointHint_);
  pointList_ = new QWidget(rampControls_);
  auto* list = new QVBoxLayout(pointList_);
  list->setContentsMargins(0, 2, 0, 0);
  list->setSpacing(4);
  auto* listHeading = InspectorControls::caption(loc("Speed ramp points", "Speed ramp point list heading"), pointList_);
  QFont bold = listHeading->font();
  bold.setBold(true);
  listHeading->setFont(bold);
  list->addWidget(listHeading);
  // The factory makes the rows and the binder fills them by index. bindPointRow() casts without a
  // check, so the factory must go on creating InspectorSpeedPointRow widgets.
  pointRows_ = new InspectorWindowedRows(
      6, [](QWidget* parent) -> QWidget* { return new InspectorSpeedPointRow(parent); },
      [this](QWidget& row, std::size_t index) { bindPointRow(row, index); }, pointList_);
  list->addWidget(pointRows_);
  ramp->addWidget(pointList_);
  column->addWidget(rampControls_);

  progress_ = new QWidget(this);
  auto* progressRow = new QHBoxLayout(progress_);
  progressRow->setContentsMargins(0, 0, 0, 0);
  progressRow->setSpacing(8);
  progressText_ = InspectorControls::caption(loc("Checking source bounds…", "Clip speed validation progress"), progress_);
  progressText_->setWordWrap(false);
  progressRow->addWidget(progressText_);
  progressRow->addStretch(1);
  cancel_ = InspectorControls::button(loc("Cancel", "Clip speed validation action"), progress_, [this] {
    state_.cancelInspectorSpeedChange();
    refreshNow();
  });
  cancel_->setAccessibleName(q(loc("Cancel speed change", "Clip speed validation accessibility label")));
  cancel_->setObjectName(QStringLiteral("inspector.speed.cancel-change"));
  progressRow->addWidget(cancel_);
  column->addWidget(progress_);
  summary_ = InspectorControls::caption({}, this);
  column->addWidget(summary_);
  // Has to come last, as it writes to widgets created throughout the constructor. With no snapshot
  // stored yet, it also seeds both drafts.
  refresh();
}

bool InspectorSpeedSection::busy() const { return state_.isChangingInspectorSpeed(); }
bool InspectorSpeedSection::canEdit() const { return isAvailable(state_.selectedSpeedRampAvailability()); }
bool InspectorSpeedSection::selectedHasSpeedRamp() const { return InspectorSpeedModel::hasSpeedRamp(state_.selectedClip()); }
double InspectorSpeedSection::selectedEffectiveSpeed() const { return readoutOf(state_.selectedClip()).effectiveSpeed; }

// Remembers the readouts of the last two distinct clip values, since building the speed map is
// costly on a long ramp. The whole clip is compared, not its ID, so an edited clip that compares
// unequal gets a new readout. The returned reference points into the cache: read it at once,
// because a later call may evict or move the entry.
const InspectorSpeedModel::Readout& InspectorSpeedSection::readoutOf(const std::optional<VideoClip>& clip) const {
  for (const auto& [shown, readout] : readouts_)
    if (shown == clip) return readout;
  // The entry added first goes, even if it was the last one read: with A and B held, asking for C
  // drops A.
  if (readouts_.size() == 2) readouts_.erase(readouts_.begin());
  readouts_.emplace_back(clip, InspectorSpeedModel::readout(clip));
  return readouts_.back().second;
}
double InspectorSpeedSection::suggestedRampPointRate() const {
  return InspectorSpeedModel::suggestedRampPointRate(state_.selectedClip(), speedPointAction());
}

// Resolves against the state and playhead of this moment, not the last snapshot. The slider
// handlers depend on that: a playhead that has moved since the last refresh already counts.
InspectorSpeedPointAction InspectorSpeedSection::speedPointAction() const {
  const auto clip = state_.selectedClip();
  const auto& project = state_.project();
  return InspectorSpeedPointAction::resolve(clip ? clip->speed.keyframes : std::nullopt, clip,
                                            playback_.currentTime.value(), project.frameDuration(), project);
}

std::optional<SpeedSliderEditContext> InspectorSpeedSection::constantSpeedSliderContext() const {
  return InspectorSpeedModel::constantContext(state_.selectedClipID(), state_.selectedClipIDs());
}

std::optional<SpeedSliderEditContext> InspectorSpeedSection::rampPointSliderContext() const {
  return InspectorSpeedModel::rampPointContext(state_.selectedClipID(), state_.selectedClipIDs(), speedPointAction());
}

// Start and release of a constant speed drag. A start is accepted with a clip selected, no change
// running and no ramp; the release is checked again, because each of these can change while the
// slider is held.
void InspectorSpeedSection::constantSpeedSliderEditingChanged(bool editing) {
  if (editing) {
    const auto context = constantSpeedSliderContext();
    if (context && !busy() && !selectedHasSpeedRamp()) {
      speedSliderSession.begin(*context);
      isEditingSpeedSlider = true;
    } else {
      // A refused start also clears a session left from before, so the coming release has nothing
      // to commit.
      speedSliderSession.cancel();
      isEditingSpeedSlider = false;
      speedDraft = selectedEffectiveSpeed();
    }
    refreshNow();
    return;
  }
  // Cleared before the command, because react() does not update the draft while this flag is set.
  isEditingSpeedSlider = false;
  if (speedSliderSession.consumeRelease(constantSpeedSliderContext(), busy(), !selectedHasSpeedRamp())) {
    // A drag that ends on the stored speed sends no command, so it does not start a needless
    // check.
    if (speedDraft != selectedEffectiveSpeed()) {
      state_.setInspectorSpeed(speedDraft);
      if (!busy()) speedDraft = selectedEffectiveSpeed();  // refused at once
    }
  } else {
    // The release was not accepted: the dragged value is dropped and the stored speed shown again.
    speedDraft = selectedEffectiveSpeed();
  }
  refreshNow();
}

// Start and release of a drag on the ramp point draft. It needs a point target and an editable
// ramp. The release sends no command: an accepted one keeps the draft for the add-or-update
// button, a refused one puts the suggested rate back.
void InspectorSpeedSection::rampPointSliderEditingChanged(bool editing) {
  if (editing) {
    const auto context = rampPointSliderContext();
    if (context && !busy() && canEdit()) {
      rampPointSliderSession.begin(*context);
      isEditingRampPointSlider = true;
    } else {
      rampPointSliderSession.cancel();
      isEditingRampPointSlider = false;
      rampPointDraft = suggestedRampPointRate();
    }
    refreshNow();
    return;
  }
  isEditingRampPointSlider = false;
  if (!rampPointSliderSession.consumeRelease(rampPointSliderContext(), busy(), canEdit())) {
    rampPointDraft = suggestedRampPointRate();
  }
  refreshNow();
}

// Ends both drags without a commit and reads both drafts from the state again. react() calls it
// when the clip or selection changes and when a speed change starts running, as neither draft
// belongs to the new situation.
void InspectorSpeedSection::cancelInspectorSpeedSliderEditsAndResync() {
  speedSliderSession.cancel();
  rampPointSliderSession.cancel();
  isEditingSpeedSlider = false;
  isEditingRampPointSlider = false;
  speedDraft = selectedEffectiveSpeed();
  rampPointDraft = suggestedRampPointRate();
}

// Gathers what the section depends on into one value. refresh() and bindPointRow() read from this
// snapshot, so a single pass does not mix states, and react() can compare it with the one before.
InspectorSpeedSection::Observed InspectorSpeedSection::observe() const {
  Observed o;
  o.clip = state_.selectedClip();
  const auto& clip = o.clip;
  o.clipID = state_.selectedClipID();
  o.selection = PanelSelectionSnapshot::of(state_, observed_ ? &observed_->selection : nullptr);
  o.effectiveSpeed = readoutOf(clip).effectiveSpeed;
  // The points are kept beside the effective speed because a ramp can change while its average
  // does not; comparing the average alone would miss that.
  if (clip && clip->speed.keyframes) o.speedKeys = clip->speed.keyframes->keyframes();
  const auto& project = state_.project();
  // Resolved from the clip copied above, where speedPointAction() would ask the state for the clip
  // again.
  o.action = InspectorSpeedPointAction::resolve(clip ? clip->speed.keyframes : std::nullopt, clip,
                                                playback_.currentTime.value(), project.frameDuration(), project);
  o.canEdit = canEdit();
  o.busy = busy();
  return o;
}

// Decides what happens to drafts and drags between two snapshots. In general a draft follows the
// clip unless its slider is being dragged; a change that takes away the target of the drag also
// ends the drag. A draft with no such change behind it survives, which is why a rate chosen with a
// ramp preset stays until it is used or the playhead's action changes.
void InspectorSpeedSection::react(const Observed& before, const Observed& now) {
  if (before.clipID != now.clipID || !(before.selection == now.selection)) cancelInspectorSpeedSliderEditsAndResync();
  if (before.effectiveSpeed != now.effectiveSpeed && !isEditingSpeedSlider) speedDraft = now.effectiveSpeed;
  const double suggested = InspectorSpeedModel::suggestedRampPointRate(now.clip, now.action);
  if (before.speedKeys != now.speedKeys && !isEditingRampPointSlider) rampPointDraft = suggested;
  // The draft belongs to one playhead action, so a new one ends even a running drag. Moving from a
  // point at 1 s to 1.5 s turns update into add, and the draft becomes the rate sampled at 1.5 s.
  // Equality goes by instant, so movement within the same rounded frame changes nothing.
  if (!(before.action == now.action) || (before.canEdit && !now.canEdit)) {
    rampPointSliderSession.cancel();
    isEditingRampPointSlider = false;
    rampPointDraft = suggested;
  }
  if (now.busy && !before.busy) cancelInspectorSpeedSliderEditsAndResync();
  // A finished change may have left the clip as it was. The comparisons above then see no
  // difference, so the drafts are brought back to the stored values here.
  if (!now.busy && before.busy) {
    if (!isEditingSpeedSlider) speedDraft = now.effectiveSpeed;
    if (!isEditingRampPointSlider) rampPointDraft = suggested;
  }
}

// Fills a reused row from the stored snapshot. refresh() must have set observed_ and listedPoints_
// before the rows are asked to bind; an index past the list leaves the row as it is.
void InspectorSpeedSection::bindPointRow(QWidget& widget, std::size_t index) {
  if (index >= listedPoints_.size()) return;
  auto& row = static_cast<InspectorSpeedPointRow&>(widget);
  const auto& clip = observed_->clip;
  const auto clipID = observed_->clipID.value_or(platform::UUID());
  const auto key = listedPoints_[index];
  // The callbacks capture the time by value and address the point through it. An index or a
  // reference into listedPoints_ would go stale, as that list is rebuilt on every refresh.
  const auto at = key.time.cmTime();
  InspectorSpeedPointRow::Inputs in;
  in.keyframe = key;
  // Counts the whole track, which can hold more points than the clip's visible part. With 4 points
  // and one of them listed, removing that one is still allowed.
  in.fullTrackCount = clip && clip->speed.keyframes ? clip->speed.keyframes->count() : 0;
  // Clip, selection and stored point time make up the edit context. When a row is given another
  // point, this value changes, and the row ends a drag in progress.
  in.editContext = {clipID, *observed_->selection, SpeedSliderEditContext::Target::point(key.time)};
  in.isBusy = observed_->busy;
  in.isCompatible = observed_->canEdit;
  in.seek = [this, at] {
    state_.seekToSelectedClipRel(at.seconds());
    refreshNow();
  };
  in.setRate = [this, at](double rate) {
    state_.setInspectorSpeedPointRate(at, rate);
    scheduleRefresh();
  };
  in.setEasing = [this, at](KeyframeEasing easing) {
    state_.setInspectorSpeedPointEasing(at, easing);
    scheduleRefresh();
  };
  in.remove = [this, at] {
    state_.removeInspectorSpeedPoint(at);
    scheduleRefresh();
  };
  row.bind(std::move(in));
}

// Order matters: observe first, react while observed_ still holds the previous snapshot, store the
// new one, then write the widgets, since binding rows reads observed_.
void InspectorSpeedSection::refresh() {
  const auto now = observe();
  if (!observed_) {
    speedDraft = now.effectiveSpeed;
    rampPointDraft = InspectorSpeedModel::suggestedRampPointRate(now.clip, now.action);
  } else {
    react(*observed_, now);
  }
  observed_ = now;

  const auto& clip = now.clip;
  const bool hasRamp = InspectorSpeedModel::hasSpeedRamp(clip);
  const bool isBusy = now.busy;
  const bool editable = now.canEdit;

  constantMode_->setText(q(hasRamp ? loc("Constant", "Clip speed mode") + "\n" + loc("Clear Ramp", "Clip speed mode action")
                                   : loc("Constant", "Clip speed mode")));
  constantMode_->setAccessibleName(q(hasRamp ? loc("Clear Ramp and use Constant speed", "Clip speed mode action")
                                             : loc("Constant", "Clip speed mode")));
  // The button of the mode in use is disabled, so a click is offered just where it would switch:
  // clearing an existing ramp, or enabling one where there is none.
  constantMode_->setEnabled(!isBusy && hasRamp && editable);
  rampMode_->setEnabled(!isBusy && !hasRamp && editable);
  // The mode in use carries the checked state (spoken as selected); a click only sends the command.
  InspectorControls::setChecked(*constantMode_, !hasRamp);
  InspectorControls::setChecked(*rampMode_, hasRamp);
  unavailable_->setVisible(!editable);

  constantControls_->setVisible(!hasRamp);
  // Ramp availability is not asked here: a selection that rules out ramp editing leaves the
  // constant speed controls usable.
  constantControls_->setEnabled(!isBusy);
  // A handle held by the user is not moved; its value has reached the draft through the slider's
  // own callback. The ramp slider below is treated the same way.
  if (!constantSlider_->slider().isSliderDown()) constantSlider_->setValue(speedDraft);

  rampControls_->setVisible(hasRamp);
  const bool rampUsable = !isBusy && editable;
  InspectorControls::setText(*pointDraftText_, rateText(rampPointDraft));
  for (auto* b : rampPresets_) b->setEnabled(rampUsable);
  if (!pointSlider_->slider().isSliderDown()) pointSlider_->setValue(rampPointDraft);
  pointSlider_->setEnabled(rampUsable);
  addUpdate_->setEnabled(now.action.canCommit() && rampUsable);
  // The text is set for the two cases in which nothing can be committed. For add and update the
  // label is hidden below, so whatever it last said does not show.
  if (now.action.kind == Kind::full) {
    InspectorControls::setText(*pointHint_, loc("A speed ramp supports up to 256 points. Move the playhead to an existing "
                                                "point to update it.",
                                                "Speed ramp point capacity hint"));
    tint(*pointHint_, "rgba(255, 165, 0, 204)");
  } else if (now.action.kind == Kind::outsideClip) {
    InspectorControls::setText(*pointHint_, loc("Move the playhead over the selected clip", "Speed ramp point hint"));
    chromeForeground(*pointHint_, ChromeTone::supportingText);
    // The tint of the full case is a style sheet, which in Qt wins over the palette. Without
    // clearing it, this hint would keep the warning color.
    pointHint_->setStyleSheet({});
  }
  pointHint_->setVisible(!now.action.canCommit());

  // Rebuilt before setCount(), because the rows are bound from this list.
  listedPoints_.clear();
  const bool listed = hasRamp && now.clipID;
  if (listed) {
    // hasRamp implies a clip, and the access to its keyframes relies on a ramp having them. The
    // points come from the part within the clip's duration, so the list can be shorter than the
    // track.
    for (const auto& [index, key] : clip->speed.keyframes->visibleKeyframes(clip->duration.cmTime())) {
      listedPoints_.push_back(key);
    }
  }
  pointList_->setVisible(listed);
  pointRows_->setCount(listedPoints_.size());

  progress_->setVisible(isBusy);
  summary_->setVisible(clip.has_value());
  // observe() has just asked for this clip's readout, so the text comes from the cache and no
  // second speed map is built.
  if (clip) InspectorControls::setText(*summary_, readoutOf(clip).summary);
}

}  // namespace tamrin
