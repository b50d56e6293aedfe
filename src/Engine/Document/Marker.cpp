#include "Engine/Document/Marker.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "Engine/Document/DocumentFields.h"
#include "Engine/Document/DocumentText.h"
#include "Engine/Document/JsonFields.h"
#include "Engine/Document/RawValueTable.h"

namespace tamrin {
namespace {

constexpr std::array<RawValueEntry<MarkerKind>, 3> table{{
    {MarkerKind::generic, "generic", "Marker"},
    {MarkerKind::beat, "beat", "Beat"},
    {MarkerKind::chapter, "chapter", "Chapter"},
}};
constexpr auto allCases = allCasesOf(table);

platform::CMTime distance(const CodableCMTime& a, const platform::CMTime& b) {
  return platform::CMTimeAbsoluteValue(platform::CMTimeSubtract(a.cmTime(), b));
}

}  // namespace

const std::array<MarkerKind, 3>& allMarkerKinds() { return allCases; }
std::string_view rawValue(MarkerKind kind) { return rawEntry(table, kind).raw; }
std::optional<MarkerKind> markerKindFromRaw(std::string_view raw) { return caseFromRaw(table, raw); }
std::string displayName(MarkerKind kind) { return documentText(rawEntry(table, kind).english, "Timeline marker kind"); }

bool markerPrecedes(const Marker& a, const Marker& b) {
  const auto order = platform::CMTimeCompare(a.time.cmTime(), b.time.cmTime());
  if (order != 0) return order < 0;
  // Byte order is the order of the upper-case text form, without building the text.
  return a.id < b.id;
}

nlohmann::json toJson(const Marker& marker) {
  return {{"id", marker.id.uuidString()},
          {"time", toJson(marker.time)},
          {"label", marker.label},
          {"kind", std::string(rawValue(marker.kind))}};
}

Marker markerFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "Marker");
  Marker marker(identifierOrRandom(json, "id"), platform::kCMTimeZero, fields::string(json, "label").value_or(""),
                MarkerKind::generic);
  marker.time = timeField(json, "time");
  if (const auto raw = fields::string(json, "kind")) marker.kind = markerKindFromRaw(*raw).value_or(MarkerKind::generic);
  return marker;
}

namespace MarkerOps {

std::vector<Marker> sorted(std::vector<Marker> markers) {
  std::stable_sort(markers.begin(), markers.end(), markerPrecedes);
  return markers;
}

std::optional<Marker> nearest(const platform::CMTime& time, const std::vector<Marker>& markers,
                              const platform::CMTime& tolerance) {
  if (platform::CMTimeCompare(tolerance, platform::kCMTimeZero) < 0) return std::nullopt;
  std::optional<Marker> best;
  platform::CMTime bestDistance = platform::kCMTimePositiveInfinity;
  for (const auto& m : markers) {
    const platform::CMTime d = distance(m.time, time);
    if (platform::CMTimeCompare(d, tolerance) <= 0 && platform::CMTimeCompare(d, bestDistance) < 0) {
      best = m;
      bestDistance = d;
    }
  }
  return best;
}

std::optional<Marker> next(const platform::CMTime& after, const std::vector<Marker>& markers) {
  for (const auto& m : sorted(markers)) {
    if (platform::CMTimeCompare(m.time.cmTime(), after) > 0) return m;
  }
  return std::nullopt;
}

std::optional<Marker> previous(const platform::CMTime& before, const std::vector<Marker>& markers) {
  std::optional<Marker> found;
  for (const auto& m : sorted(markers)) {
    if (platform::CMTimeCompare(m.time.cmTime(), before) < 0) found = m;
  }
  return found;
}

std::vector<Marker> upsert(const Marker& marker, const std::vector<Marker>& markers,
                           const platform::CMTime& epsilon) {
  std::vector<Marker> out;
  out.reserve(markers.size() + 1);
  for (const auto& m : markers) {
    const bool replaced =
        m.kind == marker.kind && platform::CMTimeCompare(distance(m.time, marker.time.cmTime()), epsilon) <= 0;
    if (!replaced) out.push_back(m);
  }
  out.push_back(marker);
  return sorted(std::move(out));
}

std::vector<Marker> remove(const platform::UUID& id, const std::vector<Marker>& markers) {
  std::vector<Marker> out;
  std::copy_if(markers.begin(), markers.end(), std::back_inserter(out), [&](const Marker& m) { return m.id != id; });
  return out;
}

// The result is what upserting each beat in turn would give, found in O(n log n): an existing
// beat marker survives when no beat lies within the epsilon of it, and the new marker of a beat
// survives when no later beat lies within the epsilon of it (that later upsert would replace it).
std::vector<Marker> merging(const std::vector<platform::CMTime>& beatTimes, const std::vector<Marker>& markers) {
  const platform::CMTime epsilon = platform::CMTimeMake(1, 1200);
  const auto earlier = [](const platform::CMTime& a, const platform::CMTime& b) {
    return platform::CMTimeCompare(a, b) < 0;
  };
  const auto within = [&](const platform::CMTime& a, const platform::CMTime& b) {
    return platform::CMTimeCompare(platform::CMTimeAbsoluteValue(platform::CMTimeSubtract(a, b)), epsilon) <= 0;
  };
  // The nearest neighbours of t on either side decide whether any member lies within the epsilon.
  const auto anyWithinAround = [&](const auto& sortedTimes, auto at, const platform::CMTime& t) {
    if (at != sortedTimes.end() && within(*at, t)) return true;
    return at != sortedTimes.begin() && within(*std::prev(at), t);
  };

  // Each beat as its marker stores it: an infinite or indefinite time is kept as the stored form
  // makes it, and the upserts compare those stored times.
  std::vector<platform::CMTime> beats;
  beats.reserve(beatTimes.size());
  for (const auto& t : beatTimes) {
    if (platform::CMTimeIsValid(t)) beats.push_back(CodableCMTime(t).cmTime());
  }
  if (beats.empty()) return markers;

  std::vector<platform::CMTime> sortedBeats = beats;
  std::sort(sortedBeats.begin(), sortedBeats.end(), earlier);

  std::vector<Marker> out;
  out.reserve(markers.size() + beats.size());
  for (const auto& m : markers) {
    const platform::CMTime t = m.time.cmTime();
    const auto at = std::lower_bound(sortedBeats.begin(), sortedBeats.end(), t, earlier);
    if (m.kind != MarkerKind::beat || !anyWithinAround(sortedBeats, at, t)) out.push_back(m);
  }

  std::set<platform::CMTime, decltype(earlier)> later(earlier);
  std::vector<platform::CMTime> kept;
  for (auto it = beats.rbegin(); it != beats.rend(); ++it) {
    if (!anyWithinAround(later, later.lower_bound(*it), *it)) kept.push_back(*it);
    later.insert(*it);
  }
  for (const auto& t : kept) out.emplace_back(platform::UUID::random(), t, "", MarkerKind::beat);
  return sorted(std::move(out));
}

}  // namespace MarkerOps
}  // namespace tamrin
