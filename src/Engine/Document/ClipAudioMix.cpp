/*
 * Converts a clip's audio settings to and from JSON; reading starts from a default mix and
 * overwrites it key by key, so an object with few keys still gives a complete one.
 */
#include "Engine/Document/ClipAudioMix.h"

#include "Engine/Document/JsonFields.h"

namespace tamrin {

nlohmann::json toJson(const ClipAudioMix& mix) {
  nlohmann::json out = {{"audioVolume", mix.audioVolume},
                        {"isMuted", mix.isMuted},
                        {"fadeIn", toJson(mix.fadeIn)},
                        {"fadeOut", toJson(mix.fadeOut)}};
  // Without a track the key is absent, not null.
  if (mix.volumeKeyframes) out["volumeKeyframes"] = toJson(*mix.volumeKeyframes);
  return out;
}

ClipAudioMix clipAudioMixFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "ClipAudioMix");
  ClipAudioMix mix;
  mix.audioVolume = fields::numberOr(json, "audioVolume", 1.0);
  mix.volumeKeyframes = nonEmptyKeyframeTrack<double>(json, "volumeKeyframes");
  mix.isMuted = fields::booleanOr(json, "isMuted", false);
  // A missing fade keeps the member's default time.
  if (const auto* f = fields::member(json, "fadeIn")) mix.fadeIn = codableCMTimeFromJson(*f);
  if (const auto* f = fields::member(json, "fadeOut")) mix.fadeOut = codableCMTimeFromJson(*f);
  return mix;
}

}  // namespace tamrin
