/*
 * Keeps the optional parts of a grade in one canonical form and moves the grade to and from JSON.
 * The setters turn a neutral mixer or an identity curve into an absent one, which lets the
 * memberwise equality treat both spellings as the same grade. Reading uses those setters as well,
 * so a redundant neutral entry in a document disappears on load.
 */
#include "Engine/Document/GlobalAdjustments.h"

#include "Engine/Document/DocumentCodingError.h"
#include "Engine/Document/JsonFields.h"

namespace tamrin {

void GlobalAdjustments::setHSL(const HSLAdjustments& mixer) {
  if (mixer.isNeutral()) {
    hsl_.reset();
  } else {
    hsl_ = mixer;
  }
}

ToneCurve GlobalAdjustments::toneCurve() const {
  return toneCurve_.value_or(ToneCurve{}).normalized();
}

void GlobalAdjustments::setToneCurve(const ToneCurve& curve) {
  ToneCurve n = curve.normalized();
  // Compared after normalising, so a curve that only becomes the identity by normalising is
  // dropped too.
  if (n.points == ToneCurve::identityPoints()) {
    toneCurve_.reset();
  } else {
    toneCurve_ = std::move(n);
  }
}

bool GlobalAdjustments::isNeutral() const {
  GlobalAdjustments copy = *this;
  // A stored curve can count as neutral without being absent, so it is cleared in a copy before
  // the comparison. Everything else must equal its default: a sharpenRadius of 2 makes the grade
  // non-neutral even with sharpness 0, and so does a historical tone value.
  if (toneCurve().isNeutral()) copy.toneCurve_.reset();
  return copy == GlobalAdjustments{};
}

nlohmann::json toJson(const GlobalAdjustments& g) {
  nlohmann::json out = {
      {"exposureEV", g.exposureEV},   {"contrast", g.contrast},
      {"saturation", g.saturation},   {"vibrance", g.vibrance},
      {"highlights", g.highlights_},  {"shadows", g.shadows_},
      {"whites", g.whites_},          {"blacks", g.blacks_},
      {"temperature", g.temperature}, {"tint", g.tint},
      {"clarity", g.clarity},         {"sharpness", g.sharpness},
      {"sharpenRadius", g.sharpenRadius}, {"vignette", g.vignette},
  };
  // Absent parts get no key, which reads back as absent.
  if (g.hsl_) out["hsl"] = toJson(*g.hsl_);
  if (g.toneCurve_) out["toneCurve"] = toJson(*g.toneCurve_);
  return out;
}

GlobalAdjustments globalAdjustmentsFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "GlobalAdjustments");
  GlobalAdjustments g;
  // The field's current value is the fallback, so a missing sharpenRadius stays 1.7 instead of
  // becoming 0.
  auto read = [&](const char* key, double& field) { field = fields::numberOr(json, key, field); };
  read("exposureEV", g.exposureEV);
  read("contrast", g.contrast);
  read("saturation", g.saturation);
  read("vibrance", g.vibrance);
  read("temperature", g.temperature);
  read("tint", g.tint);
  read("clarity", g.clarity);
  read("sharpness", g.sharpness);
  read("sharpenRadius", g.sharpenRadius);
  read("vignette", g.vignette);
  read("blacks", g.blacks_);
  read("shadows", g.shadows_);
  read("highlights", g.highlights_);
  read("whites", g.whites_);
  // The object test comes first because hslAdjustmentsFromJson throws for other types; a mistyped
  // mixer is skipped and the rest of the grade survives.
  if (const auto* hsl = fields::member(json, "hsl"); hsl && hsl->is_object()) {
    g.setHSL(hslAdjustmentsFromJson(*hsl));
  }
  if (const auto* curve = fields::member(json, "toneCurve"); curve && curve->is_object()) {
    g.setToneCurve(toneCurveFromJson(*curve));
  }
  return g;
}

}  // namespace tamrin
