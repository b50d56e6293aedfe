#pragma once

#include <filesystem>
#include <optional>

#include "Engine/Document/TrackingFingerprint.h"

namespace tamrin {

// The identity of the file a pin was tracked on, read afresh; injectable so a run can be judged
// against a file that changes under it.
class TrackingSourceIdentityProviding {
 public:
  virtual ~TrackingSourceIdentityProviding() = default;
  virtual std::optional<TrackingSourceIdentity> identity(const std::filesystem::path& url) const = 0;
};

// Reads only the file's status (links followed): no file is opened. The path is the comparison
// form of SourceCollision::canonicalPath; the volume file id is "dev-<device>/ino-<inode>", both
// at their full 64 bits. None when the status cannot be read.
class DefaultTrackingSourceIdentityProvider final : public TrackingSourceIdentityProviding {
 public:
  std::optional<TrackingSourceIdentity> identity(const std::filesystem::path& url) const override;
};

}  // namespace tamrin
