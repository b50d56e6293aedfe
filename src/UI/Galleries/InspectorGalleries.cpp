/*
 * Supplies the inspector with its gallery widgets: one looks section made right away, and two
 * makers that build a new widget for the title and parent they are given.
 */
#include "UI/Galleries/InspectorGalleries.h"

#include "Editor/ViziState.h"
#include "UI/Galleries/LookGallerySection.h"
#include "UI/Galleries/TitlePinSectionView.h"
#include "UI/Galleries/TitleStyleGallery.h"
#include "UI/Inspector/InspectorView.h"

namespace tamrin {

void installInspectorGalleries(InspectorView& inspector, ViziState& state) {
  inspector.setLookGallerySection(new LookGallerySection(state));
  // The state is captured by reference and must stay alive as long as the inspector can call
  // either maker.
  inspector.setTitleStyleGalleryMaker(
      [&state](const platform::UUID& titleID, QWidget* parent) -> QWidget* { return new TitleStyleGallery(state, titleID, parent); });
  inspector.setTitlePinSectionMaker([&state](const platform::UUID& titleID, QWidget* parent) -> QWidget* {
    return new TitlePinSectionView(state, state.playback(), titleID, parent);
  });
}

}  // namespace tamrin
