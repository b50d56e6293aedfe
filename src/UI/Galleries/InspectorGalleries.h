#pragma once

namespace tamrin {

class InspectorView;
class ViziState;

// Fills the inspector's gallery places: the looks gallery on the Color tab, and per title the
// style gallery and the pin section.
void installInspectorGalleries(InspectorView& inspector, ViziState& state);

}  // namespace tamrin
