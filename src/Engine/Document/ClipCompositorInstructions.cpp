/*
 * Stores and reads the drawing settings of a clip and works out its opacity at a timeline instant.
 * Writing leaves out each optional part that is not set. Reading starts from the defaults and
 * replaces one key at a time, so a bad value in one key does not cost the others. The frame fill
 * has a stored name and a separate localised display name, and only the stored name is read back.
 */
#include "Engine/Document/ClipCompositorInstructions.h"

#include "Engine/Document/DocumentText.h"
#include "Engine/Document/JsonFields.h"

namespace tamrin {

using FrameFill = ClipCompositorInstructions::FrameFill;

std::string_view rawValue(FrameFill fill) {
  return fill == FrameFill::blurredSource ? "blurredSource" : "black";
}

// Matches the exact stored names; for anything else the caller picks the fallback, which is black
// when decoding a clip.
std::optional<FrameFill> frameFillFromRaw(std::string_view raw) {
  if (raw == "black") return FrameFill::black;
  if (raw == "blurredSource") return FrameFill::blurredSource;
  return std::nullopt;
}

std::string displayName(FrameFill fill) {
  constexpr const char* comment = "Clip backdrop";
  return fill == FrameFill::blurredSource ? documentText("Blurred fill", comment)
                                          : documentText("Black bars", comment);
}

// Keyframes are in clip time, so the clip's start is subtracted first, and instants before the
// start sample at zero. For a clip starting at 10 s, 12 s samples the track at 2 s and 9 s samples
// it at 0 s. The constant opacity serves only when the track is missing, empty or gives no value.
double ClipCompositorInstructions::opacityAt(const platform::CMTime& at,
                                             const platform::CMTime& clipStart) const {
  if (!opacityKeyframes || opacityKeyframes->isEmpty()) return opacity;
  const platform::CMTime local = platform::CMTimeMaximum(platform::CMTimeSubtract(at, clipStart),
                                                         platform::kCMTimeZero);
  return opacityKeyframes->sample(local).value_or(opacity);
}

nlohmann::json toJson(const ClipCompositorInstructions& c) {
  nlohmann::json effects = nlohmann::json::array();
  for (const auto& e : c.effects) effects.push_back(toJson(e));
  nlohmann::json out = {{"color", toJson(c.color)},
                        {"transform", toJson(c.transform)},
                        {"effects", std::move(effects)},
                        {"opacity", c.opacity},
                        {"blendMode", std::string(rawValue(c.blendMode))},
                        {"frameFill", std::string(rawValue(c.frameFill))}};
  if (c.transformEnd) out["transformEnd"] = toJson(*c.transformEnd);
  if (c.transformKeyframes) out["transformKeyframes"] = toJson(*c.transformKeyframes);
  if (c.stabilization) out["stabilization"] = toJson(*c.stabilization);
  if (c.opacityKeyframes) out["opacityKeyframes"] = toJson(*c.opacityKeyframes);
  return out;
}

ClipCompositorInstructions clipCompositorInstructionsFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "ClipCompositorInstructions");
  ClipCompositorInstructions c;
  if (const auto* v = fields::member(json, "color")) c.color = clipColorParamsFromJson(*v);
  if (const auto* v = fields::member(json, "transform")) c.transform = ClipTransform::fromJson(*v);
  // An explicit null counts as absent, so no end transform is set.
  if (const auto* v = fields::member(json, "transformEnd"); v && !v->is_null()) {
    c.transformEnd = ClipTransform::fromJson(*v);
  }
  c.transformKeyframes = nonEmptyKeyframeTrack<ClipTransform>(json, "transformKeyframes");
  if (const auto* v = fields::member(json, "stabilization"); v && !v->is_null()) {
    auto s = clipStabilizationFromJson(*v);
    // A stabilization without correction keys is dropped whole, flags included; affine would
    // return the identity for it anyway.
    if (!s.correction.isEmpty()) c.stabilization = std::move(s);
  }
  if (const auto* list = fields::member(json, "effects"); list && list->is_array()) {
    // An effects list with an entry that is not an effect cannot be read; it falls back whole.
    try {
      // Entries are gathered in a local list first, so a failure at the third entry leaves
      // c.effects empty and not holding the first two.
      std::vector<ClipEffect> effects;
      for (const auto& e : *list) effects.push_back(clipEffectFromJson(e));
      c.effects = std::move(effects);
    } catch (const DocumentCodingError&) {
    }
  }
  c.opacity = fields::numberOr(json, "opacity", 1.0);
  c.opacityKeyframes = nonEmptyKeyframeTrack<double>(json, "opacityKeyframes");
  if (const auto mode = fields::string(json, "blendMode")) {
    c.blendMode = blendModeFromRaw(*mode).value_or(BlendMode::normal);
  }
  if (const auto fill = fields::string(json, "frameFill")) {
    c.frameFill = frameFillFromRaw(*fill).value_or(FrameFill::black);
  }
  return c;
}

}  // namespace tamrin
