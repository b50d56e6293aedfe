#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Engine/Document/Marker.h"
#include "Engine/Document/MusicBed.h"
#include "Engine/Document/SharedValueList.h"
#include "Engine/Document/TransitionKind.h"
#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoProject.h"
#include "Engine/Timeline/TimelineMetrics.h"
#include "Engine/Waveform/WaveformEnvelope.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// The marks the timeline draws over its lanes, as plain geometry in the lane area's content
// coordinates: transition markers of the base lane, beat lines, project marker lines and flags,
// the music strip's frame, the drag ghost and the playhead. Qt-free and pure.
struct TimelineMarks {
  // One cut of the base lane that carries a transition.
  struct Marker {
    platform::UUID leftID;
    double centerX = 0;
    double width = 0;
    bool isActive = false;
    double seconds = 0;
    TransitionKind kind = TransitionKind::dissolve;
    bool operator==(const Marker&) const = default;
  };
  static constexpr double markerMinimumWidth = 8;
  static constexpr double markerHeight = 64;

  // In clip order; only cuts where the right clip starts exactly at the left one's end.
  static std::vector<Marker> transitionMarkers(const SharedValueList<VideoClip>& clips, double pps,
                                               const std::optional<TimelineMetrics::SecondsWindow>& window,
                                               const std::set<platform::UUID>& selection);

  // What a marker takes from the clips alone, worked out once per edit rather than once per scale.
  struct TransitionCut {
    platform::UUID leftID;
    platform::UUID rightID;
    double cutSeconds = 0;
    double seconds = 0;
    double shorterSeconds = 0;
    TransitionKind kind = TransitionKind::dissolve;
  };
  static std::vector<TransitionCut> transitionCuts(const SharedValueList<VideoClip>& clips);
  static std::vector<Marker> transitionMarkers(const std::vector<TransitionCut>& cuts, double pps,
                                               const std::optional<TimelineMetrics::SecondsWindow>& window,
                                               const std::set<platform::UUID>& selection);

  // Two triangles whose tips meet at the centre, based on the left and the right edge.
  struct Bowtie {
    using Triangle = std::vector<platform::CGPoint>;
    static std::vector<Triangle> path(const platform::CGRect& rect);
  };

  // The x of every beat line; none when beats would lie under 4 pt apart or the tempo is not positive.
  static std::vector<double> beatLineXs(const VideoProject& project, double pps);
  // The same lines' times, at any scale; `beatLineXs` is pps times these where the scale shows them.
  static std::vector<double> beatLineSeconds(const VideoProject& project);
  static bool showsBeatLines(const VideoProject& project, double pps);

  struct MarkerLine {
    double x = 0;
    MarkerKind kind = MarkerKind::generic;
    // (x, 0), (x + 7, 0), (x, 7) for chapters and generic markers; empty for beats.
    std::vector<platform::CGPoint> flag;
  };
  static std::vector<MarkerLine> markerLines(const VideoProject& project, double pps);

  // Where the music bed's waveform lies and which fraction of its envelope it shows.
  struct MusicStripFrame {
    platform::CGRect frame;
    double windowStart = 0;
    double windowEnd = 1;
  };
  static constexpr double musicStripHeight = 16;
  static std::optional<MusicStripFrame> musicStrip(const MusicBed& bed, double pps, double renderSeconds,
                                                   const WaveformEnvelope& envelope, double top);

  // The ghost of a clip moved to another lane: width max(pps × duration, 2), 46 high on an audio
  // lane, else 64; none when the target track is no track of the drawn project.
  static std::optional<platform::CGRect> dragGhost(const VideoProject& drawn, int targetTrack, double ghostStartSeconds,
                                                   double clipSeconds, double pps);

  // The playhead line's leading x: pps × seconds, 0 for a negative or not-a-number product.
  static double playheadX(double pps, double currentSeconds);
  static constexpr double playheadWidth = 2;
  // Where one adjustable step from `currentSeconds` seeks: ±1 s, not below 0; 1 s or 0 from a
  // time that is not finite.
  static double playheadStepTarget(double currentSeconds, bool increment);
};

}  // namespace tamrin
