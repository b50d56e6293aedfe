#pragma once

#include <optional>

#include "Editor/ObservableObject.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// Picking a clip's zoom-punch anchor by clicking the paused preview. Playback ends a pick.
class PunchAnchorPickController : public ObservableObject {
 public:
  struct Session {
    platform::UUID clipID;
    bool operator==(const Session&) const = default;
  };

  platform::Published<std::optional<Session>> session;

  void begin(const platform::UUID& clipID) { publish(session, Session{clipID}); }
  void end() {
    if (session.value()) publish(session, std::nullopt);
  }
  void notePlaybackStateChange(bool isPlaying) {
    if (isPlaying) end();
  }
};

}  // namespace tamrin
