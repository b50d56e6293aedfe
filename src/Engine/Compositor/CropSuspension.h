#pragma once

#include <mutex>
#include <optional>

#include "Engine/Compositor/ClipGeometrySource.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/System/UUID.h"

namespace tamrin {

// The clip whose crop is switched off while it is edited, shared by every instruction of the
// preview. Written by the main thread, read once per frame by the render threads; each read and
// each write is atomic, a read-modify-write is not.
class CropSuspension {
 public:
  explicit CropSuspension(std::optional<platform::UUID> clipID = std::nullopt) : storage_(clipID) {}
  CropSuspension(const CropSuspension&) = delete;
  CropSuspension& operator=(const CropSuspension&) = delete;

  std::optional<platform::UUID> clipID() const {
    std::lock_guard guard(lock_);
    return storage_;
  }
  void setClipID(std::optional<platform::UUID> id) {
    std::lock_guard guard(lock_);
    storage_ = id;
  }

 private:
  mutable std::mutex lock_;
  std::optional<platform::UUID> storage_;
};

// One frame's snapshot of the suspension.
struct CropSuspensionState {
  std::optional<platform::UUID> suspendedClipID;

  static CropSuspensionState none() { return {}; }
  static CropSuspensionState of(const CropSuspension* suspension) {
    return suspension ? CropSuspensionState{suspension->clipID()} : none();
  }

  // False for an absent clip id, whatever is suspended.
  bool suspends(const std::optional<platform::UUID>& clipID) const {
    return clipID && suspendedClipID && *suspendedClipID == *clipID;
  }

  // The geometry the compositor draws the source with at composition time t: keyframes (held
  // before the first key) win over the start-to-end move; a suspended clip shows no crop.
  ClipTransform displayedGeometry(const ClipGeometrySource& source, const platform::CMTime& t) const;

  bool operator==(const CropSuspensionState&) const = default;
};

}  // namespace tamrin
