#pragma once

#include <optional>

#include "Playback/ObservableObject.h"
#include "Engine/Document/VideoClip.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// The one open pick of a clip's zoom-punch anchor by clicking the paused preview, and the
// preview's questions about it. Starting playback or replacing the document ends a pick; a
// change of selection does not (the answers are simply false for any other clip). Main actor
// only.
class PunchAnchorPickController : public ObservableObject {
 public:
  struct Session {
    platform::UUID clipID;
    bool operator==(const Session&) const = default;
  };

  platform::Published<std::optional<Session>> session;

  // Replaces any open pick.
  void begin(const platform::UUID& clipID) { publish(session, Session{clipID}); }
  void cancel() { publish(session, std::nullopt); }
  void notePlaybackStateChange(bool isPlaying) {
    if (isPlaying) cancel();
  }

  // A pick is open on exactly this clip, and the clip hands over to the next one through a
  // transition that zooms into or opens from its anchor.
  bool isLivePicking(const std::optional<VideoClip>& clip) const;
  // While picking, or when the clip keeps an anchor for a punch transition (shown outside a pick
  // too, whether or not the transition is still there).
  bool shouldMountOverlay(const std::optional<VideoClip>& selectedClip) const;
  // Clicks on the preview go to the anchor overlay exactly while picking on that clip.
  bool eatsPreviewClicks(const std::optional<VideoClip>& selectedClip) const { return isLivePicking(selectedClip); }
};

}  // namespace tamrin
