#pragma once

#include <exception>
#include <string_view>

namespace tamrin {

// Why a speed operation failed. The cases carry no text of their own: callers map them onto
// their own errors (the inspector's speed editing, the project's storage check).
class SpeedMapError : public std::exception {
 public:
  enum class Case {
    unsupportedRamp,
    invalidRate,
    invalidRampKeyframes,
    rampTooComplex,
    invalidRampSegments,
    invalidTimelineDuration,
    identitySourceDurationOverride,
    missingSourceDurationOverride,
    invalidSourceDurationOverride,
  };

  explicit SpeedMapError(Case kind) : kind_(kind) {}
  Case kind() const { return kind_; }
  // The case name, for logs and diagnostics.
  std::string_view errorDescription() const;
  const char* what() const noexcept override { return errorDescription().data(); }

  bool operator==(const SpeedMapError& o) const { return kind_ == o.kind_; }

 private:
  Case kind_;
};

}  // namespace tamrin
