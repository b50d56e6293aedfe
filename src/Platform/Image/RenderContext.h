#pragma once

#include <optional>
#include <vector>

#include "Platform/Geometry/CGRect.h"
#include "Platform/Image/ColorSpace.h"
#include "Platform/Image/Image.h"

namespace platform {

class PixelBuffer;

// Renders image recipes into memory. Every step computes in 32-bit float premultiplied RGBA in
// the context's working space; the region is split into bands of rows over the shared worker
// pool. A context holds no caches and may be shared and used from any number of threads.
class RenderContext {
public:
    struct Options {
        ColorSpace workingSpace = ColorSpace::linearRec709();
    };

    RenderContext();
    explicit RenderContext(Options options);

    const ColorSpace& workingSpace() const { return options_.workingSpace; }

    // Renders `bounds` (snapped to whole pixels by rounding origin and size) into the buffer's
    // top-left corner, bounds' top edge in row 0, converted from the working space to
    // `outputSpace` (nullopt: working values as they are). Integer formats clamp to 0…1.
    // Bi-planar 4:2:0 buffers ('420v', '420f', 'x420') take Y′CbCr by their matrix tag.
    // Throws `ImageError` for an unwritable format or a buffer smaller than the bounds.
    void render(const Image& image, PixelBuffer& buffer, const CGRect& bounds,
                const std::optional<ColorSpace>& outputSpace) const;

    // The same into premultiplied float RGBA, top row first.
    std::vector<float> renderRGBA(const Image& image, const CGRect& bounds,
                                  const std::optional<ColorSpace>& outputSpace) const;

private:
    Options options_;
};

} // namespace platform
