#pragma once

namespace tamrin {

class InspectorView;
class ViziState;

// Fills the gallery places of the editor's side column: the looks gallery on the Color tab, and
// per title the style gallery and the pin section.
void installGalleries(InspectorView& column, ViziState& state);

}  // namespace tamrin
