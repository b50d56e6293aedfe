/*
 * Writes a colour space as an object tagged by "type", with a "path" for the input LUT kind alone,
 * and maps the same tags back when reading.
 */
#include "Engine/Document/InputColorSpace.h"

#include "Engine/Document/JsonFields.h"

namespace tamrin {

nlohmann::json toJson(const InputColorSpace& space) {
  switch (space.kind) {
    case InputColorSpace::Kind::rec709: return {{"type", "rec709"}};
    case InputColorSpace::Kind::hlg: return {{"type", "hlg"}};
    case InputColorSpace::Kind::slog3: return {{"type", "slog3"}};
    case InputColorSpace::Kind::logWithInputLUT:
      return {{"type", "logWithInputLUT"}, {"path", space.path}};
  }
  return {{"type", "rec709"}};
}

InputColorSpace inputColorSpaceFromJson(const nlohmann::json& json) {
  const auto type = fields::string(json, "type");
  // Also covers JSON that is not an object, since fields::string then finds no member.
  if (!type) return InputColorSpace::rec709();
  if (*type == "hlg") return InputColorSpace::hlg();
  if (*type == "slog3") return InputColorSpace::slog3();
  if (*type == "logWithInputLUT") {
    const auto path = fields::string(json, "path");
    // The LUT kind means nothing without its file, so a missing or non-text path drops the kind as
    // well.
    if (!path) return InputColorSpace::rec709();
    return InputColorSpace::logWithInputLUT(*path);
  }
  return InputColorSpace::rec709();
}

}  // namespace tamrin
