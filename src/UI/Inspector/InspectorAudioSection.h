#pragma once

#include <optional>

#include "Platform/System/UUID.h"
#include "UI/Inspector/InspectorSectionControls.h"
#include "UI/Inspector/InspectorSlider.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace tamrin {

class InspectorSpeedSection;

// The Audio tab: the clip's speed, then its volume, mute, fades and volume envelope, and by the
// kind of its track the detach action or the audio track's mute and solo switches.
class InspectorAudioSection : public InspectorObservingSection {
 public:
  InspectorAudioSection(ViziState& state, PlaybackController& playback, QWidget* parent = nullptr);

  // The audio track the switches act on, while `expected` is still the primary clip.
  std::optional<int> currentAudioTrackIndex(const platform::UUID& expected) const;
  // The fades' upper end: the clip's duration, never below 2 s.
  double fadeRangeUpperBound() const;

  InspectorSpeedSection& speedSection() const { return *speed_; }
  InspectorSlider& volumeSlider() const { return *volume_; }
  QCheckBox& muteToggle() const { return *mute_; }
  InspectorSlider& fadeInSlider() const { return *fadeIn_; }
  InspectorSlider& fadeOutSlider() const { return *fadeOut_; }
  QPushButton& clearEnvelopeButton() const { return *clearEnvelope_; }
  QLabel& envelopeLine() const { return *envelope_; }
  QPushButton& detachButton() const { return *detach_; }
  QCheckBox& muteTrackToggle() const { return *muteTrack_; }
  QCheckBox& soloTrackToggle() const { return *soloTrack_; }
  QWidget& videoTrackBlock() const { return *videoBlock_; }
  QWidget& audioTrackBlock() const { return *audioBlock_; }

 protected:
  void refresh() override;

 private:
  void setTrackFlag(bool on, bool solo);

  InspectorSpeedSection* speed_;
  InspectorSlider* volume_;
  QCheckBox* mute_;
  InspectorSlider* fadeIn_;
  InspectorSlider* fadeOut_;
  QPushButton* clearEnvelope_;
  QLabel* envelope_;
  QWidget* videoBlock_;
  QPushButton* detach_;
  QWidget* audioBlock_;
  QWidget* switches_;
  QCheckBox* muteTrack_;
  QCheckBox* soloTrack_;
  // The clip the track switches were built for.
  std::optional<platform::UUID> switchesClip_;
};

}  // namespace tamrin
