#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tamrin {

// How a source's colours are to be interpreted before the look and grade.
struct InputColorSpace {
  enum class Kind { logWithInputLUT, rec709, hlg, slog3 };

  Kind kind = Kind::rec709;
  std::string path;  // the input `.cube` file; meaningful only for logWithInputLUT

  static InputColorSpace rec709() { return {Kind::rec709, {}}; }
  static InputColorSpace hlg() { return {Kind::hlg, {}}; }
  static InputColorSpace slog3() { return {Kind::slog3, {}}; }
  static InputColorSpace logWithInputLUT(std::string path) {
    return {Kind::logWithInputLUT, std::move(path)};
  }

  bool operator==(const InputColorSpace& o) const {
    return kind == o.kind && (kind != Kind::logWithInputLUT || path == o.path);
  }
};

nlohmann::json toJson(const InputColorSpace& space);
// Never fails: any fault reads as rec709.
InputColorSpace inputColorSpaceFromJson(const nlohmann::json& json);

}  // namespace tamrin
