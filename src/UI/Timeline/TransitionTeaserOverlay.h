#pragma once

#include <vector>

#include "Engine/Document/TransitionKind.h"
#include "Engine/Timeline/TransitionHoverTeaser.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/System/UUID.h"
#include "UI/DesignSystem/Theme.h"

class QPainter;

namespace tamrin {

// The schematic picture of a transition kind that plays inside a hovered transition marker: an
// outgoing tile (blue) giving way to an incoming one in the kind's colour. Only the marker whose
// left clip owns the teaser's session draws anything; with reduce motion it rests on the half-way
// picture. The tiles are plain geometry; `paint` draws them.
struct TransitionTeaserOverlay {
  TransitionHoverTeaser& teaser;
  platform::UUID leftID;
  TransitionKind kind = TransitionKind::dissolve;

  TransitionTeaserOverlay(TransitionHoverTeaser& teaser, const platform::UUID& leftID, TransitionKind kind)
      : teaser(teaser), leftID(leftID), kind(kind) {}

  struct Tile {
    platform::CGRect rect;  // in the overlay's rectangle, before `scale`
    ChromeColor color;
    double cornerRadius = 5;
    // About the rectangle's centre.
    double scale = 1;
  };

  // Whether this overlay shows anything, and at which progress.
  std::optional<double> progress(TransitionHoverTeaser::Date now) const;
  // Whether its picture changes with time (a per-frame timer runs only then).
  bool isAnimating(TransitionHoverTeaser::Date now) const;

  std::vector<Tile> visualization(double progress, const platform::CGRect& rect) const;
  std::vector<Tile> crossFade(double progress, const platform::CGRect& rect) const;
  std::vector<Tile> push(double progress, const platform::CGRect& rect) const;
  std::vector<Tile> wipe(double progress, const platform::CGRect& rect) const;

  // Clipped to `rect`, without antialiasing of the clip edge.
  void paint(QPainter& painter, const platform::CGRect& rect, TransitionHoverTeaser::Date now) const;

 private:
  ChromeColor incomingColor() const;
};

}  // namespace tamrin
