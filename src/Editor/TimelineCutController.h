#pragma once

#include <optional>
#include <set>
#include <vector>

#include "Editor/EditorTypes.h"
#include "Playback/PlaybackController.h"
#include "Engine/Document/BeatGrid.h"
#include "Engine/Document/VideoProject.h"
#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

// What the cut controller needs of the editor state. The project is read-only here: every cut
// is installed through `publishCut`, which makes it an undo step of its own.
class TimelineCutHost {
 public:
  virtual const VideoProject& project() const = 0;
  virtual PlaybackController& playback() = 0;
  virtual std::optional<platform::UUID> selectedClipID() const = 0;
  virtual void setSelectedClipID(std::optional<platform::UUID> id) = 0;
  virtual const std::set<platform::UUID>& selectedClipIDs() const = 0;
  virtual ClipTab clipTab() const = 0;
  virtual void setClipTab(ClipTab tab) = 0;
  virtual bool snapEnabled() const = 0;
  virtual void publishCut(VideoProject project) = 0;

 protected:
  ~TimelineCutHost() = default;
};

// Splits at the playhead (on the selection's lanes, one clip's lane or every lane) and blade
// cuts where the user clicks. With snapping on, cut times go to the nearest beat; playhead cuts
// land on whole frames. Reports nothing in the status line. Main actor only.
class TimelineCutController {
 public:
  TimelineCutHost* host = nullptr;

  void splitAtPlayhead();
  void splitAtPlayhead(const platform::CMTime& time);
  bool splitAtPlayheadReportingEffect(const std::optional<platform::CMTime>& time,
                                      const std::optional<platform::UUID>& targetingClipID);
  void splitAllAtPlayhead();
  void bladeCut(double seconds, std::optional<int> trackIndex);
  void bladeCutAudio(double seconds, std::optional<int> trackIndex);
  std::optional<platform::UUID> clipID(const platform::CMTime& time, int onTrack) const;

  // The beat nearest to `time` (halves away from zero) at timescale 600; nothing without a grid of
  // positive tempo or for an invalid time.
  static std::optional<platform::CMTime> beatRounded(const platform::CMTime& time, const std::optional<BeatGrid>& grid);

 private:
  struct BladeResult {
    VideoProject project;
    platform::UUID clipID;
  };
  static std::optional<BladeResult> bladeResult(double seconds, int trackIndex, const VideoProject& project,
                                                const std::optional<BeatGrid>& snapTo);
  static std::vector<int> laneIndices(const std::optional<platform::UUID>& targetingClipID,
                                      const std::set<platform::UUID>& selection, const VideoProject& project);
  platform::CMTime playheadCutTime(const platform::CMTime& raw) const;
  void blade(double seconds, int lane, bool audio);
  std::optional<int> bladeLane(std::optional<int> trackIndex, VideoTrack::Kind kind) const;
};

}  // namespace tamrin
