#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Engine/Document/VideoProject.h"
#include "Platform/CoreMedia/CMTime.h"

namespace tamrin {

// The editor window's derived values: what its bars enable and say, when its sheets open, how
// tall the timeline is and which still lies behind the preview. Read from the editor state on
// every refresh; pure.
namespace EditorViewRules {

// The file and time of the still behind the preview: the project's first video clip when its
// media resolves.
struct AmbientPoster {
  std::filesystem::path url;
  platform::CMTime time = platform::kCMTimeZero;
  bool operator==(const AmbientPoster&) const = default;
};
std::optional<AmbientPoster> ambientPoster(const VideoProject& project);

bool anyTrackHoldsClip(const VideoProject& project);
// The first track of kind video in project order holds a clip.
bool firstVideoTrackHoldsClip(const VideoProject& project);

// After the recents load: no document and no clip on any track (titles and the like do not
// count).
bool presentsLibraryAtStart(const std::optional<std::filesystem::path>& projectURL, const VideoProject& project);
// The shortcut sheet waits while the library sheet is shown.
constexpr bool shortcutHelpPresentation(bool shortcutHelpIsOpen, bool showLibrary) {
  return shortcutHelpIsOpen && !showLibrary;
}

// The timeline's own preferred height for the lanes and one overlay lane: 296 for one video and
// one audio track, 86 more per further video lane, 68 per further audio lane.
double timelineHeight(int videoTracks, int audioTracks);

// Toolbar.
constexpr bool previousVersionsEnabled(bool hasProjectURL) { return hasProjectURL; }
bool toolbarExportEnabled(const VideoProject& project, bool isExporting, bool isPreparingMusicBedPreflight);

// Project bar pill texts, localised.
std::string canvasPillText(std::int64_t renderWidth, std::int64_t renderHeight);
std::string beatPillText(const std::optional<double>& bpm);
std::string musicPillText(bool hasMusic);
std::string captionsPillText(bool hasCaptions);
std::string progressPillText(bool hasProgressOverlay);

}  // namespace EditorViewRules

}  // namespace tamrin
