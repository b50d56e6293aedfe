/*
 * Converts a music bed to and from its JSON object. Writing puts out all eight keys, defaults
 * included, while reading starts from a default bed and replaces its fields one by one, so a
 * damaged key costs only its own setting. Neither direction limits gain or duck amount to a range.
 */
#include "Engine/Document/MusicBed.h"

#include "Engine/Document/JsonFields.h"

namespace tamrin {

MusicBed::MusicBed(MediaReference source, double gain, const platform::CMTime& startOffset,
                   const platform::CMTime& sourceStart, const platform::CMTime& fadeIn,
                   const platform::CMTime& fadeOut, bool ducksUnderDialogue, double duckAmount)
    : source(std::move(source)), gain(gain), startOffset(startOffset), sourceStart(sourceStart), fadeIn(fadeIn),
      fadeOut(fadeOut), ducksUnderDialogue(ducksUnderDialogue), duckAmount(duckAmount) {}

nlohmann::json toJson(const MusicBed& bed) {
  return {{"source", toJson(bed.source)},       {"gain", bed.gain},
          {"startOffset", toJson(bed.startOffset)}, {"sourceStart", toJson(bed.sourceStart)},
          {"fadeIn", toJson(bed.fadeIn)},         {"fadeOut", toJson(bed.fadeOut)},
          {"ducksUnderDialogue", bed.ducksUnderDialogue}, {"duckAmount", bed.duckAmount}};
}

MusicBed musicBedFromJson(const nlohmann::json& json) {
  fields::requireObject(json, "MusicBed");
  MusicBed bed;
  if (const auto* v = fields::member(json, "source")) bed.source = mediaReferenceFromJson(*v);
  // The fallbacks here repeat the member initializers in the header; change both together, or a
  // missing key would read differently from a default bed.
  bed.gain = fields::numberOr(json, "gain", 0.7);
  // A key holding, say, the plain number 2 takes the fallback without reaching
  // codableCMTimeFromJson.
  const auto time = [&](const char* key, CodableCMTime fallback) {
    const auto* v = fields::member(json, key);
    // Only a time object can be read as a time; anything else takes the bed's own default.
    return v && v->is_object() ? codableCMTimeFromJson(*v) : fallback;
  };
  bed.startOffset = time("startOffset", {});
  bed.sourceStart = time("sourceStart", {});
  bed.fadeIn = time("fadeIn", {300, 600});
  bed.fadeOut = time("fadeOut", {600, 600});
  bed.ducksUnderDialogue = fields::booleanOr(json, "ducksUnderDialogue", false);
  bed.duckAmount = fields::numberOr(json, "duckAmount", 0.7);
  return bed;
}

}  // namespace tamrin
