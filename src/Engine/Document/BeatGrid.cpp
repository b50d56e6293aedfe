#include "Engine/Document/BeatGrid.h"

#include <cmath>

#include "Engine/Document/DocumentFields.h"
#include "Engine/Document/JsonFields.h"

namespace tamrin {

BeatGrid::BeatGrid(double bpm, const platform::CMTime& offset, std::int64_t beatsPerBar)
    : bpm(bpm), offset(offset), beatsPerBar(beatsPerBar < 1 ? 1 : beatsPerBar) {}

std::vector<platform::CMTime> BeatGrid::beatTimes(const platform::CMTimeRange& range,
                                                  std::int32_t timescale) const {
  std::vector<platform::CMTime> out;
  if (!(bpm > 0) || !(platform::CMTimeCompare(range.duration, platform::kCMTimeZero) > 0)) return out;
  const double p = 60.0 / bpm;
  const double o = platform::CMTimeGetSeconds(offset.cmTime());
  const double s = platform::CMTimeGetSeconds(range.start);
  const double e = platform::CMTimeGetSeconds(platform::CMTimeRangeGetEnd(range));
  if (!std::isfinite(p) || !std::isfinite(o) || !std::isfinite(s) || !std::isfinite(e)) return out;
  double first = std::ceil((s - o) / p);
  if (first < 0) first = 0;
  // An index the integers cannot hold (a tempo far from any sane value, or a range far from the
  // offset) has no beat we could name exactly.
  if (!std::isfinite(first) || first >= 0x1p53) return out;
  // Far from zero the beat period can fall below the spacing of doubles, so t may stop moving;
  // the walk is bounded by the beats it may produce, not only by the range's end.
  const std::size_t maximumSteps = maximumBeats + 64;
  std::size_t steps = 0;
  for (auto k = static_cast<std::int64_t>(first); out.size() < maximumBeats && steps < maximumSteps; ++k, ++steps) {
    const double t = o + p * static_cast<double>(k);
    if (t > e + 1e-9) break;
    if (t >= s - 1e-9) out.push_back(platform::CMTimeMakeWithSeconds(t, timescale));
  }
  return out;
}

std::vector<platform::CMTime> BeatGrid::beatTimes(const platform::CMTimeRange& range, std::int64_t everyN,
                                                  std::int32_t timescale) const {
  auto all = beatTimes(range, timescale);
  if (everyN <= 1) return all;
  std::vector<platform::CMTime> kept;
  for (std::size_t i = 0; i < all.size(); i += static_cast<std::size_t>(everyN)) kept.push_back(all[i]);
  return kept;
}

platform::CMTime BeatGrid::nearestBeat(const platform::CMTime& time, std::int32_t timescale) const {
  if (!(bpm > 0) || !platform::CMTimeIsValid(time)) return time;
  const double p = 60.0 / bpm;
  const double o = platform::CMTimeGetSeconds(offset.cmTime());
  const double t = platform::CMTimeGetSeconds(time);
  return platform::CMTimeMakeWithSeconds(o + p * std::round((t - o) / p), timescale);
}

nlohmann::json toJson(const BeatGrid& grid) {
  return {{"bpm", grid.bpm}, {"offset", toJson(grid.offset)}, {"beatsPerBar", grid.beatsPerBar}};
}

BeatGrid beatGridFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "BeatGrid");
  BeatGrid grid;
  grid.bpm = fields::numberOr(json, "bpm", 120);
  grid.offset = timeField(json, "offset");
  const auto* bars = fields::member(json, "beatsPerBar");
  const auto beats = bars ? fields::asInt64(*bars) : std::nullopt;
  grid.beatsPerBar = beats ? std::max<std::int64_t>(*beats, 1) : 4;
  return grid;
}

}  // namespace tamrin
