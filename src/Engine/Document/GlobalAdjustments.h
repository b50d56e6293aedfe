#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "Engine/Document/HSLAdjustments.h"
#include "Engine/Document/ToneCurve.h"

namespace tamrin {

// The grade of a clip or of a local grade: slider values the model never clamps, whose defaults
// are their neutral values. An empty mixer and an identity tone curve are stored as absent; the
// four historical tone values are only ever read from a document and written back.
class GlobalAdjustments {
 public:
  double exposureEV = 0;
  double contrast = 0;
  double saturation = 0;
  double vibrance = 0;
  double temperature = 0;
  double tint = 0;
  double clarity = 0;
  double sharpness = 0;
  double sharpenRadius = 1.7;
  double vignette = 0;

  HSLAdjustments hsl() const { return hsl_.value_or(HSLAdjustments{}); }
  void setHSL(const HSLAdjustments& mixer);

  // The stored curve or the identity, normalised either way.
  ToneCurve toneCurve() const;
  // Normalises; an exact identity is stored as no curve.
  void setToneCurve(const ToneCurve& curve);

  struct HistoricalTone {
    double blacks, shadows, highlights, whites;
  };
  HistoricalTone historicalToneCorrection() const { return {blacks_, shadows_, highlights_, whites_}; }
  bool hasHistoricalToneCorrection() const {
    return blacks_ != 0 || shadows_ != 0 || highlights_ != 0 || whites_ != 0;
  }

  bool hasStoredHSL() const { return hsl_.has_value(); }
  bool hasStoredToneCurve() const { return toneCurve_.has_value(); }

  bool isNeutral() const;
  bool operator==(const GlobalAdjustments&) const = default;

  friend nlohmann::json toJson(const GlobalAdjustments& grade);
  friend GlobalAdjustments globalAdjustmentsFromJson(const nlohmann::json& json);

 private:
  std::optional<HSLAdjustments> hsl_;
  double blacks_ = 0;
  double shadows_ = 0;
  double highlights_ = 0;
  double whites_ = 0;
  std::optional<ToneCurve> toneCurve_;
};

nlohmann::json toJson(const GlobalAdjustments& grade);
// Lenient per key; throws only when `json` is not an object.
GlobalAdjustments globalAdjustmentsFromJson(const nlohmann::json& json);

}  // namespace tamrin
