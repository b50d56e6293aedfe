#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Document/Keyframe.h"

namespace tamrin {

// The one container of keyframes: keys in ascending order of their instants, never two at one
// instant. Sampling holds the end values; reading JSON drops damaged keys.
template <class Value>
class KeyframeTrack {
 public:
  using Key = Keyframe<Value>;

  KeyframeTrack() = default;
  explicit KeyframeTrack(std::vector<Key> keys) : keys_(sortedDeduped(std::move(keys))) {}

  const std::vector<Key>& keyframes() const { return keys_; }
  std::size_t count() const { return keys_.size(); }
  bool isEmpty() const { return keys_.empty(); }

  // Stable sort by instant; of keys at one instant the last one given survives.
  static std::vector<Key> sortedDeduped(std::vector<Key> keys) {
    sortByInstant(keys);
    std::vector<Key> out;
    out.reserve(keys.size());
    for (auto& k : keys) {
      if (!out.empty() && compare(out.back().time, k.time) == 0) {
        out.back() = std::move(k);
      } else {
        out.push_back(std::move(k));
      }
    }
    return out;
  }

  std::optional<Value> sample(const platform::CMTime& t) const {
    if (keys_.empty()) return std::nullopt;
    if (keys_.size() == 1) return keys_.front().value;
    if (platform::CMTimeCompare(t, keys_.front().time.cmTime()) <= 0) return keys_.front().value;
    if (platform::CMTimeCompare(t, keys_.back().time.cmTime()) >= 0) return keys_.back().value;
    for (std::size_t i = 0; i + 1 < keys_.size(); ++i) {
      const platform::CMTime t0 = keys_[i].time.cmTime();
      const platform::CMTime t1 = keys_[i + 1].time.cmTime();
      if (platform::CMTimeCompare(t0, t) <= 0 && platform::CMTimeCompare(t, t1) < 0) {
        const double s0 = platform::CMTimeGetSeconds(t0);
        const double span = platform::CMTimeGetSeconds(t1) - s0;
        const double u = span > 0 ? (platform::CMTimeGetSeconds(t) - s0) / span : 0.0;
        return Lerp<Value>::lerp(keys_[i].value, keys_[i + 1].value, apply(keys_[i].easing, u));
      }
    }
    return keys_.back().value;
  }

  // The keys with 0 ≤ time ≤ duration, each with its index in the full track.
  std::vector<std::pair<std::size_t, Key>> visibleKeyframes(const platform::CMTime& duration) const {
    std::vector<std::pair<std::size_t, Key>> out;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      const platform::CMTime t = keys_[i].time.cmTime();
      if (platform::CMTimeCompare(t, platform::kCMTimeZero) >= 0 &&
          platform::CMTimeCompare(t, duration) <= 0) {
        out.emplace_back(i, keys_[i]);
      }
    }
    return out;
  }

  // Inserts the key, replacing every key at its instant.
  void upsert(Key key) {
    std::erase_if(keys_, [&](const Key& k) { return compare(k.time, key.time) == 0; });
    keys_.push_back(std::move(key));
    sortByInstant(keys_);
  }

  // An index outside the track changes nothing.
  void remove(std::ptrdiff_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= keys_.size()) return;
    keys_.erase(keys_.begin() + index);
  }

  // Edits every value in place, in track order; times and easings stay.
  template <class Edit>
  void mapValues(Edit&& edit) {
    for (auto& k : keys_) edit(k.value);
  }

  // The keys that sampling anywhere in `window` reads: those inside plus at most one on each
  // side. Sampled inside the window, the cut track gives what the whole track gives.
  KeyframeTrack cut(const platform::CMTimeRange& window) const {
    const platform::CMTime start = window.start;
    const platform::CMTime end = platform::CMTimeAdd(window.start, window.duration);
    const auto first = std::find_if(keys_.begin(), keys_.end(), [&](const Key& k) {
      return platform::CMTimeCompare(k.time.cmTime(), start) >= 0;
    });
    auto last = std::find_if(first, keys_.end(), [&](const Key& k) {
      return platform::CMTimeCompare(k.time.cmTime(), end) > 0;
    });
    if (last != keys_.end()) ++last;
    KeyframeTrack kept;
    kept.keys_.assign(first == keys_.begin() ? first : std::prev(first), last);
    return kept;
  }

  // The track a clip keeps when cut down to `window` of its old time: the keys inside plus at most
  // one on each side, moved so that the window starts at zero.
  std::optional<KeyframeTrack> rebased(const platform::CMTimeRange& window) const {
    if (keys_.empty() || platform::CMTimeCompare(window.duration, platform::kCMTimeZero) <= 0) {
      return std::nullopt;
    }
    KeyframeTrack picked = cut(window);
    if (picked.isEmpty()) return std::nullopt;
    for (auto& k : picked.keys_) k.time = CodableCMTime(platform::CMTimeSubtract(k.time.cmTime(), window.start));
    return picked;
  }

  // Every key moved by `offset`, or nothing when a key cannot move exactly (the shift must be
  // reversible) or two keys would meet.
  std::optional<KeyframeTrack> shiftedPreservingAllKeys(const platform::CMTime& offset) const {
    if (!platform::CMTimeIsValid(offset) || !std::isfinite(platform::CMTimeGetSeconds(offset))) {
      return std::nullopt;
    }
    std::vector<Key> moved;
    moved.reserve(keys_.size());
    for (const auto& k : keys_) {
      const platform::CMTime s = platform::CMTimeAdd(k.time.cmTime(), offset);
      if (!platform::CMTimeIsValid(s) || s.timescale < 1 || !std::isfinite(platform::CMTimeGetSeconds(s))) {
        return std::nullopt;
      }
      if (platform::CMTimeCompare(platform::CMTimeSubtract(s, offset), k.time.cmTime()) != 0) {
        return std::nullopt;
      }
      moved.emplace_back(s, k.value, k.easing);
    }
    KeyframeTrack shifted(std::move(moved));
    if (shifted.count() < keys_.size()) return std::nullopt;
    return shifted;
  }

  bool operator==(const KeyframeTrack&) const = default;

 private:
  static int compare(const CodableCMTime& a, const CodableCMTime& b) {
    return platform::CMTimeCompare(a.cmTime(), b.cmTime());
  }
  static void sortByInstant(std::vector<Key>& keys) {
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Key& a, const Key& b) { return compare(a.time, b.time) < 0; });
  }

  std::vector<Key> keys_;
};

template <class Value>
nlohmann::json toJson(const KeyframeTrack<Value>& track) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& k : track.keyframes()) list.push_back(toJson(k));
  return {{"keyframes", std::move(list)}};
}

// Never fails: a non-object or a missing list reads as an empty track, and keys that cannot be
// read are dropped.
template <class Value>
KeyframeTrack<Value> keyframeTrackFromJson(const nlohmann::json& json) {
  const auto* list = fields::member(json, "keyframes");
  if (!list || !list->is_array()) return {};
  // No reservation from the element count: the document is outside input, and a key can take
  // far more memory than the few bytes of a damaged element.
  std::vector<Keyframe<Value>> keys;
  for (const auto& element : *list) {
    try {
      keys.push_back(keyframeFromJson<Value>(element));
    } catch (const DocumentCodingError&) {
      // A damaged key is dropped; the rest of the track still loads.
    }
  }
  return KeyframeTrack<Value>(std::move(keys));
}

// A present track read leniently; a track without keys counts as absent, as every clip setting
// that holds an optional track stores it.
template <class Value>
std::optional<KeyframeTrack<Value>> nonEmptyKeyframeTrack(const nlohmann::json& object,
                                                          std::string_view key) {
  const auto* value = fields::member(object, key);
  if (!value) return std::nullopt;
  auto track = keyframeTrackFromJson<Value>(*value);
  if (track.isEmpty()) return std::nullopt;
  return track;
}

}  // namespace tamrin
