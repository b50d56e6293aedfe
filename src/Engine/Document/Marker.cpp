#include "Engine/Document/Marker.h"

#include <algorithm>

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
  return a.id.uuidString() < b.id.uuidString();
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

std::vector<Marker> merging(const std::vector<platform::CMTime>& beatTimes, const std::vector<Marker>& markers) {
  const platform::CMTime epsilon = platform::CMTimeMake(1, 1200);
  std::vector<Marker> running = markers;
  for (const auto& t : beatTimes) {
    if (!platform::CMTimeIsValid(t)) continue;
    running = upsert(Marker(platform::UUID::random(), t, "", MarkerKind::beat), running, epsilon);
  }
  return running;
}

}  // namespace MarkerOps
}  // namespace tamrin
