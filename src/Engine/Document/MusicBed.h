#pragma once

#include <nlohmann/json.hpp>

#include "Engine/Document/CodableCMTime.h"
#include "Engine/Document/MediaReference.h"

namespace tamrin {

// The song under the whole cut. Gain and duck amount are linear 0…1 as the editor keeps them.
struct MusicBed {
  MediaReference source;
  double gain = 0.7;
  CodableCMTime startOffset;
  CodableCMTime sourceStart;
  CodableCMTime fadeIn{300, 600};
  CodableCMTime fadeOut{600, 600};
  bool ducksUnderDialogue = false;
  double duckAmount = 0.7;

  MusicBed() = default;
  MusicBed(MediaReference source, double gain, const platform::CMTime& startOffset,
           const platform::CMTime& sourceStart, const platform::CMTime& fadeIn, const platform::CMTime& fadeOut,
           bool ducksUnderDialogue, double duckAmount);

  bool operator==(const MusicBed&) const = default;
};

nlohmann::json toJson(const MusicBed& bed);
// Throws only when `json` is not an object; every key falls back on its own.
MusicBed musicBedFromJson(const nlohmann::json& json);

}  // namespace tamrin
