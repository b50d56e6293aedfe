/*
 * Checks a clip's speed, derives its time ranges and display size, edits its geometry and converts
 * it to and from JSON. Both conversions run through validatedSpeedMap, so a clip whose speed and
 * source duration disagree is neither written nor read. The compositor and audio mix values are
 * written flat among the clip's own keys, while reading also takes them from nested objects.
 * Optional values equal to their default are mostly left out on writing, and reading drops several
 * of them again, so that one meaning has one form.
 */
#include "Engine/Document/VideoClip.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Engine/Document/DocumentFields.h"
#include "Engine/Document/JsonFields.h"
#include "Platform/Geometry/AnchoredTransform.h"
#include "Platform/Geometry/CGRect.h"

namespace tamrin {
namespace {

std::string invalidSpeedState(const SpeedMapError& e) {
  return "Invalid speed state: " + std::string(e.errorDescription());
}

// The radial mask a transition starts from; storing it would only repeat the default.
bool isDefaultRadialMask(const ClipMask& mask) {
  // The comparison is exact: a softness of 0.26 is enough for the mask to be stored. A clip
  // holding precisely this mask reads back with no mask.
  return mask.kind() == ClipMask::Kind::radial && mask.centerX == 0.5 && mask.centerY == 0.5 &&
         mask.radialRadiusX() == 0.35 && mask.radialRadiusY() == 0.35 && mask.angleDegrees == 0 &&
         mask.softness == 0.25 && !mask.isInverted;
}

double normalizedAnchorCoordinate(double v) {
  // NaN and infinities go to the centre, since no edge is nearer for them; finite values are
  // clamped, so -0.2 gives 0 and 1.3 gives 1.
  if (!std::isfinite(v)) return 0.5;
  if (v < 0) return 0;
  if (v >= 1) return 1;
  return v;
}

void merge(nlohmann::json& into, const nlohmann::json& flat) {
  // A key present in both objects takes the value from flat, so what is merged later wins.
  for (auto it = flat.begin(); it != flat.end(); ++it) into[it.key()] = it.value();
}

}  // namespace

VideoClip::VideoClip(const platform::UUID& id, MediaReference source, const platform::CMTime& sourceStart,
                     const platform::CMTime& duration, const platform::CMTime& timelineStart)
    : id(id), source(std::move(source)), sourceStart(sourceStart), duration(duration), timelineStart(timelineStart) {}

platform::CMTimeRange VideoClip::timelineRange() const {
  return platform::CMTimeRangeMake(timelineStart.cmTime(), duration.cmTime());
}

SpeedMap VideoClip::validatedSpeedMap() const {
  const bool identity = speed.isIdentity();
  // A retimed clip must carry a valid override, and an identity clip must carry none, because its
  // source duration is simply its duration. Either breach throws before a map is built.
  if (!identity) {
    if (!sourceDurationOverride) throw SpeedMapError(SpeedMapError::Case::missingSourceDurationOverride);
    if (!SpeedMap::isValidSourceDurationOverride(sourceDurationOverride->cmTime())) {
      throw SpeedMapError(SpeedMapError::Case::invalidSourceDurationOverride);
    }
  } else if (sourceDurationOverride) {
    throw SpeedMapError(SpeedMapError::Case::identitySourceDurationOverride);
  }
  std::optional<platform::CMTime> override;
  if (!identity) override = sourceDurationOverride->cmTime();
  return SpeedMap(duration.cmTime(), speed, override);
}

std::optional<SpeedMap> VideoClip::speedMap() const {
  try {
    // Only speed errors become an empty result; any other exception still reaches the caller.
    return validatedSpeedMap();
  } catch (const SpeedMapError&) {
    return std::nullopt;
  }
}

platform::CMTime VideoClip::sourceDuration() const {
  if (const auto map = speedMap()) return map->sourceDuration();
  // An identity clip gets here when its check failed, for instance because it carries an override;
  // its duration is still a usable answer. A retimed clip has no such answer, so the time is
  // invalid, and sourceRange carries that on.
  return speed.isIdentity() ? duration.cmTime() : platform::kCMTimeInvalid;
}

platform::CMTimeRange VideoClip::sourceRange() const {
  return platform::CMTimeRangeMake(sourceStart.cmTime(), sourceDuration());
}

std::optional<platform::CGSize> VideoClip::displaySize() const {
  if (!sourceNaturalSize || sourceNaturalSize->isDegenerate()) return std::nullopt;
  platform::CGSize size = sourceNaturalSize->size();
  const CodableCGAffineTransform t = sourceTransform.value_or(CodableCGAffineTransform());
  if (!t.isIdentity()) {
    // The size is that of the box around the transformed frame: a 1920 × 1080 source with a
    // quarter turn displays as 1080 × 1920. The translation only moves the box and does not change
    // the result.
    const platform::CGRect box =
        platform::CGRect{platform::CGPoint{0, 0}, size}.applying(t.affine());
    size = platform::CGSize{std::fabs(box.width()), std::fabs(box.height())};
  }
  // Written as a negated test so that a NaN side is refused along with zero.
  if (!(size.width > 0 && size.height > 0)) return std::nullopt;
  return size;
}

std::vector<ClipTransform> VideoClip::geometryValues() const {
  // These are copies, so changing them leaves the clip as it was; mapGeometry edits the same three
  // places in the clip itself. A new place that holds a transform has to be added to both.
  std::vector<ClipTransform> values{compositor.transform};
  if (compositor.transformEnd) values.push_back(*compositor.transformEnd);
  if (compositor.transformKeyframes) {
    for (const auto& key : compositor.transformKeyframes->keyframes()) values.push_back(key.value);
  }
  return values;
}

void VideoClip::mapGeometry(const std::function<void(ClipTransform&)>& edit) {
  edit(compositor.transform);
  if (compositor.transformEnd) edit(*compositor.transformEnd);
  if (compositor.transformKeyframes) compositor.transformKeyframes->mapValues(edit);
}

void VideoClip::reconformCrop(const std::optional<platform::CGSize>& sourceSize) {
  mapGeometry([&](ClipTransform& t) { t.reconformCrop(sourceSize); });
}

nlohmann::json toJson(const VideoClip& clip) {
  std::optional<SpeedMap> map;
  try {
    // Runs before any JSON is built, so a failure leaves no partial object. The map is kept
    // because the source duration is written from it below.
    map = clip.validatedSpeedMap();
  } catch (const SpeedMapError& e) {
    throw DocumentCodingError(DocumentCodingError::Case::invalidValue, {}, invalidSpeedState(e));
  }
  nlohmann::json json = {{"id", clip.id.uuidString()},
                         {"source", toJson(clip.source)},
                         {"sourceStart", toJson(clip.sourceStart)},
                         {"duration", toJson(clip.duration)},
                         {"timelineStart", toJson(clip.timelineStart)}};
  if (clip.sourceTransform) json["sourceTransform"] = toJson(*clip.sourceTransform);
  if (clip.sourceNaturalSize) json["sourceNaturalSize"] = toJson(*clip.sourceNaturalSize);
  // Puts the compositor's keys beside the clip's own. A key added to either must not collide with
  // the other, or the later write replaces the earlier one.
  merge(json, toJson(clip.compositor));
  json["isEnabled"] = clip.isEnabled;
  if (clip.linkID) json["linkID"] = clip.linkID->uuidString();
  if (!clip.speed.isIdentity()) {
    json["speed"] = toJson(clip.speed);
    // Writes the map's duration rather than the clip's field. The map is set here, since the check
    // above either returned one or threw.
    json["sourceDurationOverride"] = toJson(CodableCMTime(map->sourceDuration()));
  }
  merge(json, toJson(clip.audioMix));
  if (clip.transitionToNext) json["transitionToNext"] = toJson(*clip.transitionToNext);
  json["transitionKind"] = toJson(clip.transitionKind);
  if (clip.transitionAlignment) json["transitionAlignment"] = toJson(*clip.transitionAlignment);
  // A centred anchor is the same as none on reading, so it is not stored.
  if (clip.zoomPunchAnchor && !clip.zoomPunchAnchor->isCenter()) {
    json["zoomPunchAnchor"] = toJson(*clip.zoomPunchAnchor);
  }
  if (clip.transitionSoftness) json["transitionSoftness"] = *clip.transitionSoftness;
  // Only shadowsFirst is stored; another direction reads back as absent.
  if (clip.lumaCutDirection == LumaCutDirection::shadowsFirst) json["lumaCutDirection"] = toJson(*clip.lumaCutDirection);
  if (clip.transitionMask && !isDefaultRadialMask(*clip.transitionMask)) {
    json["transitionMask"] = toJson(*clip.transitionMask);
  }
  return json;
}

VideoClip videoClipFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "VideoClip");
  const auto* source = fields::member(json, "source");
  // The times are placeholders that the next three assignments replace.
  VideoClip clip(identifierOrRandom(json, "id"), source ? mediaReferenceFromJson(*source) : MediaReference(),
                 platform::kCMTimeZero, platform::kCMTimeZero, platform::kCMTimeZero);
  clip.sourceStart = timeField(json, "sourceStart");
  clip.duration = timeField(json, "duration");
  clip.timelineStart = timeField(json, "timelineStart");
  clip.sourceTransform = fields::decodeOptional(json, "sourceTransform", codableCGAffineTransformFromJson);
  clip.sourceNaturalSize = fields::decodeOptional(json, "sourceNaturalSize", codableCGSizeFromJson);
  // Must come before the anchoring below, which needs a usable size to find the turned picture's
  // corner.
  if (clip.sourceNaturalSize && clip.sourceNaturalSize->isDegenerate()) clip.sourceNaturalSize.reset();
  // Clips imported before track matrices were read with their translation may carry a bare turn
  // or flip, which shows the picture outside the frame: the turn is kept and shown from the corner.
  if (clip.sourceTransform && clip.sourceNaturalSize) {
    clip.sourceTransform = CodableCGAffineTransform(
        platform::anchoredAtOrigin(clip.sourceTransform->affine(), clip.sourceNaturalSize->size()));
  }
  // Tested after the anchoring, because that step may itself leave an identity; absent and
  // identity then share one form.
  if (clip.sourceTransform && clip.sourceTransform->isIdentity()) clip.sourceTransform.reset();

  const auto* nested = fields::member(json, "compositor");
  // Takes a nested object when there is one, otherwise the clip's own keys, which is the form
  // toJson writes.
  clip.compositor = clipCompositorInstructionsFromJson(nested && nested->is_object() ? *nested : json);

  clip.isEnabled = fields::booleanOr(json, "isEnabled", true);
  clip.linkID = identifier(json, "linkID");
  // A speed that is present must decode; a missing one leaves the default.
  if (fields::member(json, "speed")) clip.speed = fields::decodeRequired(json, "speed", speedSpecFromJson);
  clip.sourceDurationOverride = optionalTimeField(json, "sourceDurationOverride");
  try {
    const SpeedMap map = clip.validatedSpeedMap();
    // Replaces the stored value with the map's, the same one toJson writes, so reading and writing
    // again agree.
    if (!clip.speed.isIdentity()) clip.sourceDurationOverride = CodableCMTime(map.sourceDuration());
  } catch (const SpeedMapError& e) {
    throw DocumentCodingError::dataCorrupted("sourceDurationOverride", invalidSpeedState(e));
  }

  const auto* nestedMix = fields::member(json, "audioMix");
  clip.audioMix = clipAudioMixFromJson(nestedMix && nestedMix->is_object() ? *nestedMix : json);

  clip.transitionToNext = optionalTimeField(json, "transitionToNext");
  if (const auto* kind = fields::member(json, "transitionKind")) clip.transitionKind = transitionKindFromJson(*kind);
  clip.transitionAlignment = fields::decodeOptional(json, "transitionAlignment", clipTransitionAlignmentFromJson);
  if (const auto anchor = fields::decodeOptional(json, "zoomPunchAnchor", zoomPunchAnchorFromJson)) {
    const ZoomPunchAnchor normalized{normalizedAnchorCoordinate(anchor->x), normalizedAnchorCoordinate(anchor->y)};
    // A stored anchor of (-0.3, 1.2) becomes (0, 1). One that lands on the centre stays absent, as
    // when writing.
    if (!normalized.isCenter()) clip.zoomPunchAnchor = normalized;
  }
  // A softness that is not finite is ignored rather than clamped, as std::clamp would pass NaN
  // through; 1.4 becomes 1.
  if (const auto softness = fields::number(json, "transitionSoftness"); softness && std::isfinite(*softness)) {
    clip.transitionSoftness = std::clamp(*softness, 0.0, 1.0);
  }
  const auto direction = fields::decodeOptional(json, "lumaCutDirection", lumaCutDirectionFromJson);
  if (direction == LumaCutDirection::shadowsFirst) clip.lumaCutDirection = direction;
  clip.transitionMask = fields::decodeOptional(json, "transitionMask", clipMaskFromJson);
  // An invalid mask costs the clip only its mask, not the whole document.
  if (clip.transitionMask && !clip.transitionMask->isValid()) clip.transitionMask.reset();
  return clip;
}

}  // namespace tamrin
