/*
 * Reduces a clip to the parts of its keyframing that the inspector compares and lists: the key
 * times of each track, and the channels that hold at least one key. Both results are rebuilt from
 * the clip on every call, so a change is found by comparing two snapshots. The two functions share
 * one test for a keyed effect, so an effect without keys adds nothing to either result.
 */
#include "UI/Inspector/KeyframeTopology.h"

#include "Localization/L10n.h"

namespace tamrin {

namespace {

// A missing track and an empty one both give an empty list, so the topology does not tell them
// apart.
template <class Value>
std::vector<CodableCMTime> timesOf(const std::optional<KeyframeTrack<Value>>& track) {
  std::vector<CodableCMTime> times;
  if (!track) return times;
  times.reserve(track->count());
  for (const auto& key : track->keyframes()) times.push_back(key.time);
  return times;
}

template <class Value>
bool hasKeys(const std::optional<KeyframeTrack<Value>>& track) {
  return track && !track->isEmpty();
}

}  // namespace

std::string KeyframeChannel::laneID() const {
  switch (kind) {
    case Kind::speed: return "speed";
    case Kind::motion: return "motion";
    case Kind::volume: return "volume";
    case Kind::opacity: return "opacity";
    // The UUID keeps the lanes apart when a clip carries two effects of the same kind.
    case Kind::effectAmount: return "effect." + effectID.uuidString();
  }
  return {};
}

std::string KeyframeChannel::displayName(const std::vector<ClipEffect>& effects) const {
  switch (kind) {
    case Kind::speed: return L10n::tr("Speed", {}, "Keyframe channel");
    case Kind::motion: return L10n::tr("Motion", {}, "Keyframe channel");
    case Kind::volume: return L10n::tr("Volume", {}, "Keyframe channel");
    case Kind::opacity: return L10n::tr("Opacity", {}, "Keyframe channel");
    case Kind::effectAmount:
      for (const auto& effect : effects) {
        if (effect.id == effectID) return tamrin::displayName(effect.kind);
      }
      return L10n::tr("Amount", {}, "Keyframe channel");
  }
  return {};
}

KeyframeTopology KeyframeTopology::of(const std::optional<platform::UUID>& selectedClipID,
                                      const std::optional<VideoClip>& clip) {
  KeyframeTopology topology;
  topology.clipID = selectedClipID;
  // The ID is stored before this return, so a selected ID without a clip still differs from no
  // selection.
  if (!clip) return topology;
  topology.duration = clip->duration;
  topology.speedTimes = timesOf(clip->speed.keyframes);
  topology.motionTimes = timesOf(clip->transformKeyframes());
  topology.volumeTimes = timesOf(clip->volumeKeyframes());
  topology.opacityTimes = timesOf(clip->opacityKeyframes());
  for (const auto& effect : clip->effects()) {
    // Keyed by effect ID, so reordering the effects leaves the topology equal.
    if (hasKeys(effect.amountKeyframes)) topology.effectAmountTimes[effect.id] = timesOf(effect.amountKeyframes);
  }
  return topology;
}

std::vector<KeyframeChannel> activeKeyframeChannels(const std::optional<VideoClip>& clip) {
  std::vector<KeyframeChannel> channels;
  if (!clip) return channels;
  if (hasKeys(clip->speed.keyframes)) channels.push_back(KeyframeChannel::speed());
  if (hasKeys(clip->transformKeyframes())) channels.push_back(KeyframeChannel::motion());
  if (hasKeys(clip->volumeKeyframes())) channels.push_back(KeyframeChannel::volume());
  if (hasKeys(clip->opacityKeyframes())) channels.push_back(KeyframeChannel::opacity());
  // These lanes follow the clip's own effect order.
  for (const auto& effect : clip->effects()) {
    if (hasKeys(effect.amountKeyframes)) channels.push_back(KeyframeChannel::effectAmount(effect.id));
  }
  return channels;
}

}  // namespace tamrin
