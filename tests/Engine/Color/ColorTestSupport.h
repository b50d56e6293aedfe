#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/Color/VideoRenderContext.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Image/Image.h"

namespace tamrin::test {

using RGBA = std::array<float, 4>;

// A W×1 strip of opaque pixels (working-space values, no conversion on reading).
inline platform::Image strip(const std::vector<RGBA>& pixels) {
  std::vector<float> data;
  for (const auto& p : pixels) data.insert(data.end(), p.begin(), p.end());
  return platform::Image::fromRGBA(static_cast<long>(pixels.size()), 1, std::move(data), std::nullopt);
}

inline platform::Image flat(long width, long height, RGBA colour) {
  std::vector<float> data;
  for (long i = 0; i < width * height; ++i) data.insert(data.end(), colour.begin(), colour.end());
  return platform::Image::fromRGBA(width, height, std::move(data), std::nullopt);
}

// Renders the image's extent in the SDR context (working values out as they are), pixel by pixel.
inline std::vector<RGBA> render(const platform::Image& image,
                                const platform::RenderContext& context = VideoRenderContext::context()) {
  const auto extent = image.extent();
  const auto floats = context.renderRGBA(image, extent, std::nullopt);
  std::vector<RGBA> out;
  for (std::size_t i = 0; i + 3 < floats.size(); i += 4) out.push_back({floats[i], floats[i + 1], floats[i + 2], floats[i + 3]});
  return out;
}

inline void writeText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// A cube of edge n: the identity, or with `map` applied to every lattice colour.
template <class Map>
std::string cubeText(int n, Map map) {
  std::string text = "LUT_3D_SIZE " + std::to_string(n) + "\n";
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        const auto c = map(std::array<double, 3>{double(r) / (n - 1), double(g) / (n - 1), double(b) / (n - 1)});
        text += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
      }
  return text;
}

inline std::string identityCube(int n) {
  return cubeText(n, [](const std::array<double, 3>& c) { return c; });
}

}  // namespace tamrin::test
