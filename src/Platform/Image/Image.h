#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Image/ColorSpace.h"

namespace platform {

class PixelBuffer;
namespace imaging {
class Node;
}

// A colour with its own space; components without a space are sRGB, as the platform reads them.
struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;
    std::optional<ColorSpace> space = ColorSpace::sRGB(); // nullopt: working-space values as given

    bool operator==(const Color&) const = default;
};

// An immutable, lazy image recipe: making one computes no pixels; a `RenderContext` does. Values
// are premultiplied RGBA in the render's working space, never clamped between steps; outside
// its extent an image is transparent black. Copies share the recipe and are cheap.
class Image {
public:
    // The empty image (null extent).
    Image();

    // Top row first; `space` says how to read the R′G′B′ values (nullopt: as working-space
    // values), whatever the buffer's primaries and transfer tags say. BGRA, l64r, RGhA and RGfA
    // buffers, and the bi-planar 4:2:0 ones (Y′CbCr by the buffer's matrix tag, BT.709 when
    // untagged, in the range of their format). The buffer must not change while images use it.
    static Image fromPixelBuffer(std::shared_ptr<const PixelBuffer> buffer, std::optional<ColorSpace> space);
    // Premultiplied float RGBA, top row first. Throws `ImageError` for a bad size or short data.
    static Image fromRGBA(long width, long height, std::vector<float> rgba, std::optional<ColorSpace> space);
    // Infinite.
    static Image constantColor(const Color& color);

    CGRect extent() const;
    bool isEmpty() const;
    bool isInfinite() const;

    // How a transform reads its input between pixel centres.
    enum class Sampling {
        bilinear, // two taps each way: for moving and turning a picture
        // For enlarging one: a scale and shift reads six taps each way (Lanczos-3), any other
        // transform 4 × 4 (Catmull-Rom). Taps beyond the input's extent read its edge pixels and
        // each output pixel takes the share of it the transformed extent covers, as a scaler
        // places a picture. Ringing stays within 0…α in a non-linear working space, and within
        // the nearest taps' values in a linear one, whose highlights would ring dark.
        sharp,
    };
    // Extent → bounding box of the transformed extent; outside its extent the input reads as
    // transparent to bilinear taps. A transform that cannot be inverted gives the empty image.
    Image transformed(const CGAffineTransform& t, Sampling sampling = Sampling::bilinear) const;
    // Lanczos resampling by (scale·aspectRatio, scale) about the origin.
    Image lanczosScaled(double scale, double aspectRatio) const;
    // Extent ∩ rect; pixels the rectangle touches belong to the result whole. This image itself
    // when the rectangle holds its whole extent.
    Image cropped(const CGRect& rect) const;
    // Extent ∩ rect, each pixel weighed by the share of it inside the rectangle: edges between
    // pixels drawn part covered. This image itself when the rectangle holds its whole extent.
    Image coveredBy(const CGRect& rect) const;
    // Infinite: outside the extent every pixel repeats the nearest edge pixel.
    Image clampedToExtent() const;
    // Source-over: this + background·(1 − α).
    Image composited(const Image& background) const;

    // The same recipe object (what "the very image it was given" means).
    bool isSameRecipe(const Image& other) const { return node_ == other.node_; }

    // Inside the imaging layer.
    explicit Image(std::shared_ptr<const imaging::Node> node);
    const std::shared_ptr<const imaging::Node>& node() const { return node_; }

private:
    std::shared_ptr<const imaging::Node> node_;
};

} // namespace platform
