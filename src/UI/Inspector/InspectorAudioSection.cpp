/*
 * Builds the clip's audio controls once, in the constructor, and afterwards only updates them from
 * the editor state. The handlers write through ViziState and then call refreshNow, while refresh
 * reads the selected clip back into the controls, so the state and not the widget holds the truth.
 * The blocks for video and audio tracks both exist from the start and are shown by the kind of the
 * selected clip's track. The track switches act through the clip remembered in switchesClip_,
 * which is resolved to a track index at each use.
 */
#include "UI/Inspector/InspectorAudioSection.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Editor/ViziState.h"
#include "UI/Inspector/InspectorWidgets.h"
#include "Localization/L10n.h"
#include "UI/Inspector/InspectorAudioTrackTargeting.h"
#include "UI/Inspector/InspectorSpeedSection.h"

namespace tamrin {

namespace {
using InspectorControls::loc;
QString q(const std::string& text) { return QString::fromStdString(text); }
using InspectorWidgets::divider;
}  // namespace

InspectorAudioSection::InspectorAudioSection(ViziState& state, PlaybackController& playback, QWidget* parent)
    : InspectorObservingSection(state, playback, parent) {
  setObjectName(QStringLiteral("inspector.audio"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  speed_ = new InspectorSpeedSection(state, playback, this);
  column->addWidget(speed_);
  column->addWidget(divider(this));
  column->addWidget(InspectorControls::heading(loc("Audio", "Clip audio heading"), this));

  using Unit = InspectorSliderA11y::Unit;
  volume_ = new InspectorSlider(q(loc("Volume", "Clip audio slider")), {0, 1.5}, Unit::percent, [this](double value) {
    state_.setInspectorAudioVolume(value);
    refreshNow();
  }, this);
  column->addWidget(volume_);
  mute_ = new QCheckBox(q(loc("Mute", "Clip audio toggle")), this);
  connect(mute_, &QCheckBox::toggled, this, [this](bool on) {
    state_.setInspectorMuted(on);
    refreshNow();
  });
  column->addWidget(mute_);
  // The 2 s end is only a starting value for both fades; refresh sets the range again from the
  // selected clip.
  fadeIn_ = new InspectorSlider(q(loc("Fade In", "Clip audio slider")), {0, 2}, Unit::seconds, [this](double value) {
    state_.setInspectorFadeIn(value);
    refreshNow();
  }, this);
  column->addWidget(fadeIn_);
  fadeOut_ = new InspectorSlider(q(loc("Fade Out", "Clip audio slider")), {0, 2}, Unit::seconds, [this](double value) {
    state_.setInspectorFadeOut(value);
    refreshNow();
  }, this);
  column->addWidget(fadeOut_);
  column->addWidget(
      InspectorControls::caption(loc("0 = no fade. Fades shape this clip's audio in/out.", "Clip audio fade explanation"), this));
  column->addWidget(divider(this));

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addWidget(InspectorControls::button(loc("Add Volume Keyframe", "Clip audio action"), this, [this] {
    state_.addVolumeKeyframeAtPlayhead();
    refreshNow();
  }));
  clearEnvelope_ = InspectorControls::button(loc("Clear Envelope", "Clip audio action"), this, [this] {
    state_.clearVolumeKeyframes();
    refreshNow();
  });
  buttons->addWidget(clearEnvelope_);
  buttons->addStretch(1);
  column->addLayout(buttons);
  // Left empty here, because refresh picks the text by the number of keyframes.
  envelope_ = InspectorControls::caption({}, this);
  column->addWidget(envelope_);

  // A widget of its own lets the divider, the button and its explanation be shown and hidden
  // together.
  videoBlock_ = new QWidget(this);
  auto* video = new QVBoxLayout(videoBlock_);
  video->setContentsMargins(0, 0, 0, 0);
  video->setSpacing(6);
  video->addWidget(divider(videoBlock_));
  detach_ = InspectorControls::button(loc("Detach Audio (⌘⇧D)", "Clip audio action"), videoBlock_, [this] {
    state_.detachAudioFromSelected();
    refreshNow();
  });
  video->addWidget(detach_);
  video->addWidget(InspectorControls::caption(
      loc("Move this clip's audio onto the audio track as an independent clip (the video keeps its frames, muted).",
          "Detach audio explanation"),
      videoBlock_));
  column->addWidget(videoBlock_);

  audioBlock_ = new QWidget(this);
  auto* audio = new QVBoxLayout(audioBlock_);
  audio->setContentsMargins(0, 0, 0, 0);
  audio->setSpacing(6);
  audio->addWidget(divider(audioBlock_));
  // Nested inside the audio block, so the switches can be hidden on their own while the hint below
  // them stays.
  switches_ = new QWidget(audioBlock_);
  auto* switchRow = new QHBoxLayout(switches_);
  switchRow->setContentsMargins(0, 0, 0, 0);
  switchRow->setSpacing(12);
  muteTrack_ = new QCheckBox(q(loc("Mute track", "Audio track toggle")), switches_);
  soloTrack_ = new QCheckBox(q(loc("Solo track", "Audio track toggle")), switches_);
  // Both switches share one handler; the second argument tells solo (true) from mute (false).
  connect(muteTrack_, &QCheckBox::toggled, this, [this](bool on) { setTrackFlag(on, false); });
  connect(soloTrack_, &QCheckBox::toggled, this, [this](bool on) { setTrackFlag(on, true); });
  switchRow->addWidget(muteTrack_);
  switchRow->addWidget(soloTrack_);
  switchRow->addStretch(1);
  audio->addWidget(switches_);
  audio->addWidget(InspectorControls::caption(
      loc("Audio clip on the audio track. Drag to move/trim; Delete removes it.", "Audio track clip hint"), audioBlock_));
  column->addWidget(audioBlock_);
  // Has to come last, since refresh dereferences controls made all through this constructor.
  refresh();
}

// Nothing is cached: the project and the selection are read anew, so an index is good only until
// either one changes and should not be stored.
std::optional<int> InspectorAudioSection::currentAudioTrackIndex(const platform::UUID& expected) const {
  return InspectorAudioTrackTargeting::trackIndex(state_.project(), state_.selectedClipID(), expected);
}

double InspectorAudioSection::fadeRangeUpperBound() const {
  const auto clip = state_.selectedClip();
  // A clip of 5 s gives 5 and one of 0.8 s gives 2, the same as no clip at all.
  return clip ? std::max(clip->duration.cmTime().seconds(), 2.0) : 2.0;
}

void InspectorAudioSection::setTrackFlag(bool on, bool solo) {
  // The track is looked up at the moment of the click, since an index from an earlier refresh
  // could by now point at another track. Without an index no track is touched.
  const auto index = switchesClip_ ? currentAudioTrackIndex(*switchesClip_) : std::nullopt;
  if (index) {
    const bool current = solo ? state_.trackIsSoloed(*index) : state_.trackIsMuted(*index);
    // The calls below toggle, so the wanted value is compared first. Toggling a track that is
    // already muted in answer to "on" would unmute it.
    if (current != on) {
      if (solo) {
        state_.toggleTrackSolo(*index);
      } else {
        state_.toggleTrackMute(*index);
      }
    }
  }
  // Called even when nothing was changed, so a switch that was flipped without effect can return
  // to the track's real state.
  refreshNow();
}

void InspectorAudioSection::refresh() {
  const auto clip = state_.selectedClip();
  const auto kind = state_.selectedClipTrackKind();
  volume_->setValue(clip ? clip->audioVolume() : 1.0);
  InspectorControls::setChecked(*mute_, clip && clip->isMuted());
  // The ranges are set before the values, so a 3 s fade on a 5 s clip meets an upper end of 5 and
  // not the 2 left over from a shorter clip.
  const double upper = fadeRangeUpperBound();
  fadeIn_->setRange(0, upper);
  fadeOut_->setRange(0, upper);
  fadeIn_->setValue(clip ? clip->fadeIn().cmTime().seconds() : 0.0);
  fadeOut_->setValue(clip ? clip->fadeOut().cmTime().seconds() : 0.0);

  // No clip, no envelope and an envelope without keyframes all count as zero, which hides the
  // clear button and shows the hint on how to begin.
  const std::size_t keys = clip && clip->volumeKeyframes() ? clip->volumeKeyframes()->count() : 0;
  clearEnvelope_->setVisible(keys > 0);
  if (keys == 1) {
    InspectorControls::setText(*envelope_, loc("Volume envelope: 1 keyframe (supersedes the slider + fades).",
                                               "Clip volume envelope summary"));
  } else if (keys > 1) {
    InspectorControls::setText(*envelope_, L10n::trf("Volume envelope: %lld keyframes (supersedes the slider + fades).",
                                                     std::nullopt, {keys}, "Clip volume envelope summary"));
  } else {
    InspectorControls::setText(*envelope_, loc("Set the volume + move the playhead, then add keyframes to automate the "
                                               "level over time.",
                                               "Clip volume automation hint"));
  }

  videoBlock_->setVisible(kind == VideoTrack::Kind::video);
  audioBlock_->setVisible(kind == VideoTrack::Kind::audio);
  // The switches belong to the clip they were built for; a rebuild happens when the primary clip
  // changes, and until then they read off and change nothing.
  const auto selected = state_.selectedClipID();
  // Replaced only when the selection is on an audio track, and otherwise kept. With audio clip A
  // remembered and video clip B selected, the lookup below compares A with B and finds no index,
  // so both switches read off.
  if (kind == VideoTrack::Kind::audio) switchesClip_ = selected;
  switches_->setVisible(kind == VideoTrack::Kind::audio && selected.has_value());
  const auto index = switchesClip_ ? currentAudioTrackIndex(*switchesClip_) : std::nullopt;
  InspectorControls::setChecked(*muteTrack_, index && state_.trackIsMuted(*index));
  InspectorControls::setChecked(*soloTrack_, index && state_.trackIsSoloed(*index));
}

}  // namespace tamrin
