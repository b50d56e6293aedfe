#pragma once

#include <exception>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Engine/Document/TrackedPath.h"
#include "Engine/Document/TrackingFingerprint.h"

namespace tamrin {

// A title's pin to an object tracked through one clip's source. Made only through the checking
// constructor, so the fingerprint always agrees with the pin and every tracked centre stays in
// the frame.
class TitlePin {
 public:
  class ValidationError : public std::exception {
   public:
    enum class Case { invalidROI, invalidFingerprint, anchorSeedMismatch, fingerprintInconsistent, offsetOutsideFrame };
    explicit ValidationError(Case kind) : kind_(kind) {}
    Case kind() const { return kind_; }
    std::string_view errorDescription() const;  // the case name
    const char* what() const noexcept override { return errorDescription().data(); }

   private:
    Case kind_;
  };

  TitlePin(platform::UUID clipID, CodableCMTime anchorSourcePTS, NormalizedSourceRect roi,
           TrackingFingerprint fingerprint, TrackedPath path, bool needsReanalysis);

  const platform::UUID& clipID() const { return clipID_; }
  const CodableCMTime& anchorSourcePTS() const { return anchorSourcePTS_; }
  const NormalizedSourceRect& roi() const { return roi_; }
  const TrackingFingerprint& fingerprint() const { return fingerprint_; }
  const TrackedPath& path() const { return path_; }
  bool needsReanalysis() const { return needsReanalysis_; }

  // The same pin on another clip, awaiting a new analysis; nothing when it no longer checks out.
  std::optional<TitlePin> retargeted(const platform::UUID& clipID) const;

  bool operator==(const TitlePin&) const = default;

 private:
  platform::UUID clipID_;
  CodableCMTime anchorSourcePTS_;
  NormalizedSourceRect roi_;
  TrackingFingerprint fingerprint_;
  TrackedPath path_;
  bool needsReanalysis_ = false;
};

nlohmann::json toJson(const TitlePin& pin);
// Strict; a rule the pin breaks fails with "inconsistent title pin: <case>".
TitlePin titlePinFromJson(const nlohmann::json& json);

}  // namespace tamrin
