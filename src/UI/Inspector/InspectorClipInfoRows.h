#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Engine/Document/VideoClip.h"
#include "Engine/Document/VideoTrack.h"

namespace tamrin {

// The facts the Info tab lists for one clip, as texts: what the clip stores and what its speed
// map makes of it. Qt-free; times follow the given (or current) locale, speed, strength and zoom
// are printed unlocalised.
struct InspectorClipInfoRows {
  struct Row {
    std::string label;
    std::string value;
    bool operator==(const Row&) const = default;
  };
  std::string name;        // display name, else the path's last component, else "—"
  std::string sourcePath;  // the last known path, else "—"
  std::vector<Row> timing;         // Source in … Lane
  std::vector<Row> stabilization;  // one row when absent, five otherwise

  static InspectorClipInfoRows make(const VideoClip& clip, std::optional<VideoTrack::Kind> kind,
                                    std::optional<std::string> localeID = std::nullopt);
};

}  // namespace tamrin
