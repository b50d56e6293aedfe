#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Engine/Document/CodableCMTime.h"
#include "Platform/System/UUID.h"

namespace tamrin {

enum class MarkerKind { generic, beat, chapter };

const std::array<MarkerKind, 3>& allMarkerKinds();
std::string_view rawValue(MarkerKind kind);
std::optional<MarkerKind> markerKindFromRaw(std::string_view raw);
std::string displayName(MarkerKind kind);

// A named point on the project timeline.
struct Marker {
  platform::UUID id;
  CodableCMTime time;
  std::string label;
  MarkerKind kind = MarkerKind::generic;

  Marker(const platform::UUID& id, const platform::CMTime& time, std::string label, MarkerKind kind)
      : id(id), time(time), label(std::move(label)), kind(kind) {}

  bool operator==(const Marker&) const = default;
};

// Earlier time first; at equal times by the upper-case UUID text.
bool markerPrecedes(const Marker& a, const Marker& b);

nlohmann::json toJson(const Marker& marker);
// Throws only when `json` is not an object.
Marker markerFromJson(const nlohmann::json& json);

// Pure operations on marker lists; each returns a new list.
namespace MarkerOps {
std::vector<Marker> sorted(std::vector<Marker> markers);
// The closest marker within the tolerance, the first in list order on ties.
std::optional<Marker> nearest(const platform::CMTime& time, const std::vector<Marker>& markers,
                              const platform::CMTime& tolerance);
std::optional<Marker> next(const platform::CMTime& after, const std::vector<Marker>& markers);
std::optional<Marker> previous(const platform::CMTime& before, const std::vector<Marker>& markers);
// Replaces same-kind markers within epsilon (inclusive) of the marker's time, then sorts.
std::vector<Marker> upsert(const Marker& marker, const std::vector<Marker>& markers,
                           const platform::CMTime& epsilon);
std::vector<Marker> remove(const platform::UUID& id, const std::vector<Marker>& markers);
// A beat marker for each valid beat time, upserted within 1/1200 s.
std::vector<Marker> merging(const std::vector<platform::CMTime>& beatTimes, const std::vector<Marker>& markers);
}  // namespace MarkerOps

}  // namespace tamrin
