// The stored form of a project: the version header, the body and the speed-against-header check.
#include <cmath>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Engine/Document/DocumentList.h"
#include "Engine/Document/JsonFields.h"
#include "Engine/Document/VideoProject.h"

namespace tamrin {
namespace {

using Error = VideoProject::CompatibilityError;
using Json = nlohmann::json;

enum class Mode { legacy, constant, ramp };

std::vector<std::string> featureList(const Json& json) {
  const Json& list = fields::require(json, "requiredFeatures");
  if (!list.is_array()) throw DocumentCodingError::typeMismatch("requiredFeatures", "Array<String>");
  std::vector<std::string> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].is_string()) {
      throw DocumentCodingError::typeMismatch("Index " + std::to_string(i), "String").prefixed("requiredFeatures");
    }
    out.push_back(list[i].get<std::string>());
  }
  return out;
}

Mode readHeader(const Json& json) {
  const bool hasSchema = json.contains("schema");
  const bool hasMinReader = json.contains("minReader");
  const bool hasFeatures = json.contains("requiredFeatures");
  if (!hasSchema && !hasMinReader && !hasFeatures) return Mode::legacy;
  if (!(hasSchema && hasMinReader && hasFeatures)) throw Error(Error::Case::malformedVersionHeader);

  const std::int64_t schema = fields::requireInt64(json, "schema");
  const std::int64_t minReader = fields::requireInt64(json, "minReader");
  const std::vector<std::string> features = featureList(json);

  std::vector<std::string> expected;
  if (schema == 3) {
    expected = {VideoProject::speedFeature, VideoProject::speedRampFeature};
  } else if (schema == 2) {
    expected = {VideoProject::speedFeature};
  } else {
    throw Error(Error::Case::unsupportedSchema, schema);
  }
  if (minReader != schema) throw Error(Error::Case::unsupportedMinimumReader, minReader);
  for (const auto& feature : features) {
    if (std::find(expected.begin(), expected.end(), feature) == expected.end()) {
      throw Error(Error::Case::unknownRequiredFeature, feature);
    }
  }
  if (features != expected) throw Error(Error::Case::missingSpeedFeature);
  return schema == 3 ? Mode::ramp : Mode::constant;
}

std::vector<VideoTrack> readTracks(const Json& json, Mode mode) {
  if (mode == Mode::legacy) return decodeListField(json, "tracks", videoTrackFromJson);
  const Json& wrapper = fields::require(json, "tracks");
  if (!wrapper.is_object()) throw DocumentCodingError::typeMismatch("tracks", "VersionedTracks");
  try {
    const Json& items = fields::require(wrapper, "items");
    try {
      return decodeList(items, videoTrackFromJson);
    } catch (const DocumentCodingError& e) {
      throw e.prefixed("items");
    }
  } catch (const DocumentCodingError& e) {
    throw e.prefixed("tracks");
  }
}

template <class Decode>
auto strictOptional(const Json& json, const char* key, Decode&& decode) -> std::optional<decltype(decode(json))> {
  const Json* value = fields::member(json, key);
  if (!value || value->is_null()) return std::nullopt;
  try {
    return decode(*value);
  } catch (const DocumentCodingError& e) {
    throw e.prefixed(key);
  }
}

template <class Int>
std::optional<Int> lenientInteger(const Json& json, const char* key) {
  const Json* value = fields::member(json, key);
  if (!value) return std::nullopt;
  if constexpr (sizeof(Int) == 4) {
    return fields::asInt32(*value);
  } else {
    return fields::asInt64(*value);
  }
}

void checkSpeedAgainstHeader(const VideoProject& project, Mode mode) {
  const bool ramp = project.hasSpeedRamp();
  const bool nonidentity = project.hasNonidentitySpeed();
  switch (mode) {
    case Mode::legacy:
      if (nonidentity) throw Error(Error::Case::legacyContainsSpeed);
      return;
    case Mode::constant:
      if (ramp) throw Error(Error::Case::unknownRequiredFeature, VideoProject::speedRampFeature);
      if (!nonidentity) throw Error(Error::Case::versionedProjectWithoutSpeed);
      return;
    case Mode::ramp:
      if (!ramp) throw Error(Error::Case::versionedProjectWithoutSpeed);
      return;
  }
}

bool finiteThroughout(const Json& json) {
  if (json.is_number_float()) return std::isfinite(json.get<double>());
  if (json.is_structured()) {
    for (const auto& element : json) {
      if (!finiteThroughout(element)) return false;
    }
  }
  return true;
}

}  // namespace

bool VideoProject::storesOnlyFiniteNumbers(const VideoProject* checked) const {
  // A clip still shared with the checked project is the very same value (read through a const
  // view, copies share their clips), so only the others are encoded. An edit mostly keeps the
  // clips in place; the clips of the checked project are collected only when one moved.
  std::unordered_set<const VideoClip*> seen;
  // The checked project's clip in the same place, if any.
  const auto inPlace = [&](std::size_t t, std::size_t i) -> const VideoClip* {
    if (!checked || t >= checked->tracks.size() || i >= checked->tracks[t].clips.size()) return nullptr;
    return &std::as_const(checked->tracks[t].clips)[i];
  };
  const auto isChecked = [&](const VideoClip* old, const VideoClip& clip) {
    if (!checked) return false;
    if (old == &clip) return true;
    if (seen.empty()) {
      for (const auto& track : checked->tracks) {
        for (const auto& other : std::as_const(track.clips)) seen.insert(&other);
      }
    }
    return seen.contains(&clip);
  };
  // A panel edit of many clips changes their colour, placement or sound and nothing else: only
  // the numbers of the settings that changed are new, the rest are the checked clip's own.
  // Nothing when something else changed too. Such an edit mostly leaves the clips with one and
  // the same new setting: a value already found finite is not encoded again.
  std::optional<ClipColorParams> finiteColour;
  std::optional<ClipTransform> finiteTransform;
  std::optional<ClipAudioMix> finiteMix;
  const auto changedSettingsAreFinite = [&](const VideoClip& clip, const VideoClip& old) -> std::optional<bool> {
    VideoClip probe = clip;
    probe.compositor.color = old.compositor.color;
    probe.compositor.transform = old.compositor.transform;
    probe.audioMix = old.audioMix;
    if (!(probe == old)) return std::nullopt;
    const auto finiteSetting = [](const auto& now, const auto& then, auto& lastFinite) {
      if (now == then || (lastFinite && now == *lastFinite)) return true;
      if (!finiteThroughout(tamrin::toJson(now))) return false;
      lastFinite = now;
      return true;
    };
    return finiteSetting(clip.compositor.color, old.compositor.color, finiteColour) &&
           finiteSetting(clip.compositor.transform, old.compositor.transform, finiteTransform) &&
           finiteSetting(clip.audioMix, old.audioMix, finiteMix);
  };
  // A new project (one opened, or made by a tool) mostly holds clips that differ from each other
  // only in what they show and where: their identity, source and times, all stored as integers
  // and text. A clip like the last one found finite in everything else is finite too; its speed
  // is still checked, as its stored form needs.
  std::optional<VideoClip> lastFinite;
  const auto likeLastFinite = [&](const VideoClip& clip) {
    if (!lastFinite) return false;
    VideoClip probe = clip;
    probe.id = lastFinite->id;
    probe.source = lastFinite->source;
    probe.sourceStart = lastFinite->sourceStart;
    probe.duration = lastFinite->duration;
    probe.timelineStart = lastFinite->timelineStart;
    probe.linkID = lastFinite->linkID;
    return probe == *lastFinite;
  };
  // A stabilized clip holds a sample for each analysed instant of its source, far more numbers
  // than the rest of it, and in documents written before pieces kept only their own samples
  // every piece holds the same ones: a stabilization once found finite is not encoded again.
  std::optional<ClipStabilization> finiteStabilization;
  const auto clipIsFinite = [&](const VideoClip& clip) {
    const auto& stabilization = clip.compositor.stabilization;
    if (!stabilization) return finiteThroughout(tamrin::toJson(clip));
    VideoClip rest = clip;
    rest.compositor.stabilization.reset();
    if (!finiteThroughout(tamrin::toJson(rest))) return false;
    if (finiteStabilization && *stabilization == *finiteStabilization) return true;
    if (!finiteThroughout(tamrin::toJson(*stabilization))) return false;
    finiteStabilization = *stabilization;
    return true;
  };
  try {
    for (std::size_t t = 0; t < tracks.size(); ++t) {
      const auto& clips = std::as_const(tracks[t].clips);
      for (std::size_t i = 0; i < clips.size(); ++i) {
        const VideoClip* old = inPlace(t, i);
        if (isChecked(old, clips[i])) continue;
        // The same clip in another state: only what changed in it needs looking at.
        if (const auto settings = old && old->id == clips[i].id ? changedSettingsAreFinite(clips[i], *old) : std::nullopt) {
          if (!*settings) return false;
          continue;
        }
        if (likeLastFinite(clips[i])) {
          (void)clips[i].validatedSpeedMap();
          continue;
        }
        if (!clipIsFinite(clips[i])) return false;
        lastFinite = clips[i];
      }
    }
    // A track holds no number of its own beside its clips.
    const VideoProject rest(name, renderWidth_, renderHeight_, fps, ntsc, timescale, {}, titles, stickers,
                            deliveryTarget, music, beatGrid, captions, captionStyle, markers, platformAudio);
    return finiteThroughout(rest.toJson());
  } catch (const std::exception&) {
    return true;
  }
}

Json VideoProject::toJson() const {
  validateForPersistence();
  Json json = Json::object();
  Json trackList = encodeList(tracks);
  if (hasSpeedRamp()) {
    json["schema"] = 3;
    json["minReader"] = 3;
    json["requiredFeatures"] = {speedFeature, speedRampFeature};
    json["tracks"] = {{"items", std::move(trackList)}};
  } else if (hasNonidentitySpeed()) {
    json["schema"] = 2;
    json["minReader"] = 2;
    json["requiredFeatures"] = {speedFeature};
    json["tracks"] = {{"items", std::move(trackList)}};
  } else {
    json["tracks"] = std::move(trackList);
  }
  json["name"] = name;
  json["renderWidth"] = renderWidth_;
  json["renderHeight"] = renderHeight_;
  json["fps"] = fps;
  json["ntsc"] = ntsc;
  json["timescale"] = timescale;
  json["titles"] = encodeList(titles);
  json["stickers"] = encodeList(stickers);
  json["deliveryTarget"] = tamrin::toJson(deliveryTarget);
  if (music) json["music"] = tamrin::toJson(*music);
  if (beatGrid) json["beatGrid"] = tamrin::toJson(*beatGrid);
  json["captions"] = encodeList(captions);
  json["captionStyle"] = tamrin::toJson(captionStyle);
  json["markers"] = encodeList(markers);
  if (platformAudio) json["platformAudio"] = tamrin::toJson(*platformAudio);
  return json;
}

VideoProject VideoProject::fromJson(const Json& json) {
  fields::requireObject(json, "VideoProject");
  const Mode mode = readHeader(json);

  VideoProject project;
  project.name = fields::string(json, "name").value_or("Untitled");
  project.setRenderWidth(lenientInteger<std::int64_t>(json, "renderWidth").value_or(defaultRenderWidth));
  project.setRenderHeight(lenientInteger<std::int64_t>(json, "renderHeight").value_or(defaultRenderHeight));
  project.fps = lenientInteger<std::int32_t>(json, "fps").value_or(30);
  project.ntsc = fields::booleanOr(json, "ntsc", false);
  const std::int32_t scale = lenientInteger<std::int32_t>(json, "timescale").value_or(600);
  project.timescale = scale < 1 ? 600 : scale;
  project.tracks = readTracks(json, mode);
  project.titles = decodeListField(json, "titles", titleFromJson);
  project.stickers = decodeListField(json, "stickers", stickerFromJson);
  project.deliveryTarget = fields::decodeOptional(json, "deliveryTarget", deliveryTargetFromJson)
                               .value_or(DeliveryTarget::sdrRec709);
  project.music = strictOptional(json, "music", musicBedFromJson);
  project.beatGrid = strictOptional(json, "beatGrid", beatGridFromJson);
  project.captions = decodeListField(json, "captions", captionFromJson);
  project.captionStyle = fields::decodeOptional(json, "captionStyle", captionStyleFromJson).value_or(CaptionStyle());
  project.markers = decodeListField(json, "markers", markerFromJson);
  project.platformAudio = fields::decodeOptional(json, "platformAudio", platformAudioReferenceFromJson);

  checkSpeedAgainstHeader(project, mode);
  return project;
}

}  // namespace tamrin
