/*
 * Stacks the geometry, stabilization and compositing sections of a video clip and wires the tabs
 * and keyframe lanes into the inspector. The geometry section reaches the fit mode through a pair
 * of callbacks on the editor state, while all three sections share the same state and playback
 * controller.
 */
#include "UI/Inspector/InspectorFrameTab.h"

#include <QFrame>
#include <QVBoxLayout>

#include "Editor/ViziState.h"
#include "UI/Inspector/InspectorWidgets.h"
#include "UI/Inspector/InspectorAudioSection.h"
#include "UI/Inspector/InspectorCompositingSection.h"
#include "UI/Inspector/InspectorGeometrySection.h"
#include "UI/Inspector/InspectorStabilizationSection.h"
#include "UI/Inspector/InspectorView.h"
#include "UI/Inspector/KeyframesSectionView.h"

namespace tamrin {

namespace {
using InspectorWidgets::divider;
}  // namespace

InspectorFrameTab::InspectorFrameTab(ViziState& state, PlaybackController& playback, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  // The same fit-mode binding as the clip card's framing row.
  InspectorGeometrySection::FitModeBinding fitMode{
      [&state] {
        // The clip is looked up on each call, so the binding follows the selection, and no
        // selection reads as none. Both callbacks hold the state by reference, so it must outlive
        // the geometry section.
        const auto clip = state.selectedClip();
        return clip ? clip->transform().fitMode : ClipTransform::FitMode::none;
      },
      [&state](ClipTransform::FitMode mode) { state.setInspectorClipFitMode(mode); }};
  geometry_ = new InspectorGeometrySection(state, playback, std::move(fitMode), this);
  stabilization_ = new InspectorStabilizationSection(state, playback, this);
  compositing_ = new InspectorCompositingSection(state, playback, this);
  column->addWidget(geometry_);
  column->addWidget(divider(this));
  column->addWidget(stabilization_);
  column->addWidget(divider(this));
  column->addWidget(compositing_);
}

void installInspectorFrameAudioAndLanes(InspectorView& inspector, ViziState& state) {
  // These three widgets are created without a Qt parent, so their lifetime depends on the
  // inspector they are handed to.
  inspector.setFrameTabSection(new InspectorFrameTab(state, state.playback()));
  inspector.setAudioTabSection(new InspectorAudioSection(state, state.playback()));
  inspector.setKeyframeLanes(new KeyframesSectionView(state, state.playback()));
}

}  // namespace tamrin
