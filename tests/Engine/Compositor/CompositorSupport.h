/*
 * Paints 16-bit RGBA frames from colour functions, runs one request through a compositor and reads
 * single pixels back. Colours are doubles from 0 to 1 on the test's side and 65535ths in the
 * buffers, so a painted colour reads back to within half a step.
 */
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "Engine/Compositor/ViziVideoCompositor.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/VideoComposition.h"

namespace tamrin::test {

using RGBA = std::array<double, 4>;

// A 16-bit RGBA frame whose pixel (x, y), top row first, is `paint(x, y)`.
inline std::shared_ptr<platform::PixelBuffer> frame(int w, int h, const std::function<RGBA(int, int)>& paint) {
  auto buffer = platform::PixelBuffer::create(platform::kCVPixelFormatType_64RGBALE, w, h);
  for (int y = 0; y < h; ++y) {
    // The stride is in bytes and may be wider than the pixels, so it is added before the cast to
    // 16-bit channels.
    auto* row = reinterpret_cast<std::uint16_t*>(buffer->baseAddress() + y * buffer->bytesPerRow());
    for (int x = 0; x < w; ++x) {
      const auto c = paint(x, y);
      // Adding 0.5 rounds to the nearest step: 0.5 becomes 32768. Nothing clamps here, so paint
      // must return components from 0 to 1.
      for (int i = 0; i < 4; ++i) row[x * 4 + i] = static_cast<std::uint16_t>(c[i] * 65535 + 0.5);
    }
  }
  return buffer;
}

inline std::shared_ptr<platform::PixelBuffer> flatFrame(int w, int h, RGBA c) {
  return frame(w, h, [c](int, int) { return c; });
}

// Reads four 16-bit channels per pixel, so the buffer must have the layout that frame writes.
inline RGBA pixelOf(const platform::PixelBuffer& buffer, int x, int y) {
  const auto* row = reinterpret_cast<const std::uint16_t*>(buffer.baseAddress() + y * buffer.bytesPerRow());
  return {row[x * 4] / 65535.0, row[x * 4 + 1] / 65535.0, row[x * 4 + 2] / 65535.0, row[x * 4 + 3] / 65535.0};
}

struct Composed {
  std::shared_ptr<platform::PixelBuffer> frame;
  std::exception_ptr error;
};

// One request through a compositor, at `time`, into a `size` 'l64r' render context; a
// `renderScale` under 1 composes the canvas smaller, as a preview does.
inline Composed compose(platform::CustomVideoCompositor& compositor,
                        std::shared_ptr<const platform::VideoCompositionInstruction> instruction,
                        std::map<std::int32_t, std::shared_ptr<platform::PixelBuffer>> frames, platform::CMTime time,
                        platform::CGSize size, float renderScale = 1) {
  auto context = std::make_shared<platform::VideoCompositionRenderContext>(
      size, renderScale, compositor.requiredPixelBufferAttributesForRenderContext());
  Composed out;
  // The callback writes into the local result by reference, so this suits a compositor that
  // finishes the request before startRequest returns.
  auto request = std::make_shared<platform::AsynchronousVideoCompositionRequest>(
      time, std::move(instruction), std::move(frames), context,
      [&out](std::shared_ptr<platform::PixelBuffer> f, std::exception_ptr e) {
        out.frame = std::move(f);
        out.error = e;
      });
  compositor.startRequest(request);
  return out;
}

}  // namespace tamrin::test
