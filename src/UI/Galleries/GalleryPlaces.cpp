/*
 * Connects the side column to the galleries: the looks section is built at once, while the
 * per-title widgets are built whenever the column calls a maker.
 */
#include "UI/Galleries/GalleryPlaces.h"

#include "Editor/ViziState.h"
#include "UI/Galleries/LookGallerySection.h"
#include "UI/Galleries/TitlePinSectionView.h"
#include "UI/Galleries/TitleStyleGallery.h"
#include "UI/Inspector/InspectorView.h"

namespace tamrin {

void installGalleries(InspectorView& column, ViziState& state) {
  column.setLookGallerySection(new LookGallerySection(state));
  // Both makers hold the state by reference, so it must outlive any call to them.
  column.setTitleStyleGalleryMaker(
      [&state](const platform::UUID& titleID, QWidget* parent) -> QWidget* { return new TitleStyleGallery(state, titleID, parent); });
  column.setTitlePinSectionMaker([&state](const platform::UUID& titleID, QWidget* parent) -> QWidget* {
    return new TitlePinSectionView(state, state.playback(), titleID, parent);
  });
}

}  // namespace tamrin
