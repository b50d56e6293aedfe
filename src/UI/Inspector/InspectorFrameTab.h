#pragma once

#include <QWidget>

namespace tamrin {

class InspectorCompositingSection;
class InspectorGeometrySection;
class InspectorStabilizationSection;
class InspectorView;
class PlaybackController;
class ViziState;

// The Frame tab of a video clip: geometry (with crop and motion keyframes), stabilization and
// compositing, divided.
class InspectorFrameTab : public QWidget {
 public:
  InspectorFrameTab(ViziState& state, PlaybackController& playback, QWidget* parent = nullptr);

  InspectorGeometrySection& geometry() const { return *geometry_; }
  InspectorStabilizationSection& stabilization() const { return *stabilization_; }
  InspectorCompositingSection& compositing() const { return *compositing_; }

 private:
  InspectorGeometrySection* geometry_;
  InspectorStabilizationSection* stabilization_;
  InspectorCompositingSection* compositing_;
};

// Puts the Frame and Audio tabs and the keyframe lanes into the panel's places.
void installInspectorFrameAudioAndLanes(InspectorView& inspector, ViziState& state);

}  // namespace tamrin
