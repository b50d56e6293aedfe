/*
 * Works by successive clamping of lengths that start out finite and non-negative. Heights are
 * settled first, since the height left above the timeline decides how wide the preview wants to
 * be; the inspector then gets the width that remains.
 */
#include "UI/EditorWorkspaceLayout.h"

#include <algorithm>
#include <cmath>

namespace tamrin::EditorWorkspaceLayout {

namespace {
double sanitized(double value) { return std::isfinite(value) && value > 0 ? value : 0; }
}  // namespace

Frames frames(platform::CGSize containerSize, double timelineHeight, platform::CGSize renderSize) {
  using std::max;
  using std::min;
  const double W = sanitized(containerSize.width);
  const double H = sanitized(containerSize.height);
  const double T = sanitized(timelineHeight);
  const double Rw = sanitized(renderSize.width);
  const double Rh = sanitized(renderSize.height);

  // Height goes to the timeline first; the upper workspace takes what is left.
  const double Sh = min(H, separatorThickness);
  const double t = min(max(H - Sh, 0.0), T);
  const double U = max(H - Sh - t, 0.0);

  const double m = min(W, inspectorMinWidth);
  const double Sp = W - m < 0 ? 0 : min(W - m, separatorThickness);
  const double A = W - Sp;
  const double Pmax = max(A - m, 0.0);
  const double V = U - transportChromeHeight;
  // The width at which the picture fills V. In a 1440 by 900 container with a 300 high timeline, U
  // is 599 and V is 545, so a 1920 by 1080 picture asks for about 969.
  const double D = (Rw > 0 && Rh > 0 && V > 0) ? V * Rw / Rh : Pmax;
  const double P = min(max(D, previewColumnMinWidth), Pmax);
  const double Imax = min(max(m, W / 2), W);
  // The cap at Imax hands width back to the preview: in that container a 1080 by 1920 picture
  // gives P 640 and I 720, so p ends up as 719.
  const double I = min(max(m, A - P), Imax);
  const double Sv = min(max(W - I, 0.0), separatorThickness);
  const double p = max(W - Sv - I, 0.0);

  return Frames{
      platform::CGRectMake(0, 0, W, H),
      platform::CGRectMake(0, 0, W, U),
      platform::CGRectMake(0, 0, p, U),
      platform::CGRectMake(p, 0, Sv, U),
      platform::CGRectMake(p + Sv, 0, I, U),
      platform::CGRectMake(0, U, W, Sh),
      platform::CGRectMake(0, U + Sh, W, t),
  };
}

}  // namespace tamrin::EditorWorkspaceLayout
