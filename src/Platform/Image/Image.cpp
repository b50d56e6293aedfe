/*
 * Turns calls on images into nodes of a shared recipe. The makers check their arguments, throw
 * ImageError when they are unusable, and wrap pixel memory or a colour in a source node. The other
 * operations wrap the node of this image in a new one and leave the original untouched. An
 * operation that would change nothing hands back the same recipe, and a transform or scale without
 * a usable result gives the empty image instead of an error.
 */
#include "Platform/Image/Image.h"

#include <cstring>

#include "Platform/Image/ImageError.h"
#include "Platform/Image/ImageNode.h"
#include "Platform/Image/PixelRows.h"
#include "Platform/Media/PixelBuffer.h"

namespace platform {

using namespace imaging;

namespace {

constexpr long kMaxSide = 1 << 16;

// The null extent: nothing to render, so the recipe never reaches a node's renderInside.
class EmptyNode final : public Node {
public:
    EmptyNode() : Node(CGRectNull) {}

protected:
    void renderInside(const RenderState&, const Tile&) const override {}
};

// One node serves every empty image, so two of them also compare equal in isSameRecipe.
const NodePtr& emptyNode()
{
    static const NodePtr node = std::make_shared<EmptyNode>();
    return node;
}

// Working-space premultiplied components of a colour.
std::array<float, 4> working(const Color& color, const ColorSpace& workingSpace)
{
    // Premultiplies before converting: red 1 at alpha 0.5 becomes {0.5, 0, 0, 0.5}. A colour
    // without a space skips the conversion and keeps these values.
    std::array<float, 4> px{static_cast<float>(color.red * color.alpha), static_cast<float>(color.green * color.alpha),
                            static_cast<float>(color.blue * color.alpha), static_cast<float>(color.alpha)};
    if (color.space) ColorConversion(*color.space, workingSpace).apply(px.data(), 1);
    return px;
}

} // namespace

Image::Image() : node_(emptyNode()) {}

// A null node is replaced by the empty one, so the methods below can follow node_ without a check.
Image::Image(std::shared_ptr<const Node> node) : node_(node ? std::move(node) : emptyNode()) {}

Image Image::fromPixelBuffer(std::shared_ptr<const PixelBuffer> buffer, std::optional<ColorSpace> space)
{
    if (!buffer) throw ImageError(ImageError::Code::invalidArgument, "no pixel buffer");
    const FourCharCode format = buffer->pixelFormatType();
    if (buffer->isPlanar()) {
        // The matrix from the buffer's tag (the media layer's rule by height when untagged); the
        // range from its format.
        const auto matrix = buffer->colorTags().yCbCrMatrix.value_or(defaultYCbCrMatrix(buffer->height()));
        // These BT.709 weights stay in force for any matrix tag other than the two tested next.
        double kr = 0.2126, kb = 0.0722;
        if (matrix == kCVImageBufferYCbCrMatrix_ITU_R_601_4) kr = 0.299, kb = 0.114;
        if (matrix == kCVImageBufferYCbCrMatrix_ITU_R_2020) kr = 0.2627, kb = 0.0593;
        const bool triPlanar = buffer->planeCount() == 3;
        const bool fullChroma = triPlanar || format == kCVPixelFormatType_444YpCbCr8BiPlanarVideoRange ||
                                format == kCVPixelFormatType_444YpCbCr8BiPlanarFullRange;
        // Video range is found by exclusion: a planar format that is not one of the three
        // full-range ones listed counts as video range, so a further full-range format has to be
        // added to this test.
        const YCbCrLayout layout{buffer->baseAddressOfPlane(0), buffer->bytesPerRowOfPlane(0),
                                 buffer->baseAddressOfPlane(1), buffer->bytesPerRowOfPlane(1),
                                 format == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange,
                                 format != kCVPixelFormatType_420YpCbCr8BiPlanarFullRange &&
                                     format != kCVPixelFormatType_444YpCbCr8BiPlanarFullRange &&
                                     format != kPixelFormat444YpCbCr8PlanarFullRange,
                                 kr, kb, fullChroma, triPlanar ? buffer->baseAddressOfPlane(2) : nullptr,
                                 triPlanar ? buffer->bytesPerRowOfPlane(2) : 0};
        // Read before the call, because the buffer is moved away in its argument list and the
        // order in which arguments are evaluated is not fixed.
        const long width = buffer->width(), height = buffer->height();
        return Image(makeYCbCrSource(std::move(buffer), layout, width, height, std::move(space)));
    }
    if (!isReadableFormat(format)) throw ImageError(ImageError::Code::unsupportedFormat, fourCharCodeString(format));
    const unsigned char* base = buffer->baseAddress();
    const std::size_t bytesPerRow = buffer->bytesPerRow();
    const long width = buffer->width(), height = buffer->height();
    return Image(makeBufferSource(std::move(buffer), base, bytesPerRow, format, width, height, std::move(space)));
}

Image Image::fromRGBA(long width, long height, std::vector<float> rgba, std::optional<ColorSpace> space)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        throw ImageError(ImageError::Code::invalidSize, std::to_string(width) + "×" + std::to_string(height));
    // The sides were limited first, so the product is at most 65536 · 65536 · 4 = 2^34. Surplus
    // floats are accepted and ignored.
    if (rgba.size() < static_cast<std::size_t>(width * height * 4))
        throw ImageError(ImageError::Code::invalidData, std::to_string(rgba.size()) + " floats");
    // Moving the floats into a shared vector gives them an address that stays put; the node holds
    // the owner and so keeps base valid. A row takes 16 bytes per pixel, four floats of 4 bytes.
    auto owner = std::make_shared<const std::vector<float>>(std::move(rgba));
    const auto* base = reinterpret_cast<const unsigned char*>(owner->data());
    return Image(makeBufferSource(owner, base, static_cast<std::size_t>(width) * 16, kCVPixelFormatType_128RGBAFloat,
                                  width, height, std::move(space)));
}

Image Image::constantColor(const Color& color)
{
    // The conversion waits until rendering because the working space is known only from the state.
    // The colour is captured by value, so the recipe does not depend on the caller's object.
    return Image(makeGenerator(CGRectInfinite, [color](const RenderState& state, float* out, long count, double, double) {
        const auto px = working(color, state.workingSpace);
        for (long i = 0; i < count; ++i) std::memcpy(out + i * 4, px.data(), sizeof px);
    }));
}

CGRect Image::extent() const { return node_->extent; }
bool Image::isEmpty() const { return node_->extent.isEmpty(); }
bool Image::isInfinite() const { return node_->extent.isInfinite(); }

Image Image::transformed(const CGAffineTransform& t, Sampling sampling) const
{
    if (t.isIdentity()) return *this;
    if (!t.isInvertible()) return Image();
    return Image(makeTransform(node_, t, sampling == Sampling::sharp));
}

Image Image::lanczosScaled(double scale, double aspectRatio) const
{
    const double sx = scale * aspectRatio, sy = scale;
    // Written as negated comparisons so that NaN, for which every comparison is false, also ends
    // in the empty image.
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return Image();
    if (sx == 1 && sy == 1) return *this;
    return Image(makeLanczos(node_, sx, sy));
}

Image Image::cropped(const CGRect& rect) const
{
    // A crop that keeps everything adds no step, so chains of cropped colour stages still fuse.
    if (!isInfinite() && !isEmpty() && rect.contains(extent())) return *this;
    return Image(makeCrop(node_, rect));
}

Image Image::coveredBy(const CGRect& rect) const
{
    if (!isInfinite() && !isEmpty() && rect.contains(extent())) return *this;
    return Image(makeCoverage(node_, rect));
}

Image Image::clampedToExtent() const
{
    // An empty image has no edge pixel to repeat, and an infinite one has no edge.
    if (isEmpty() || isInfinite()) return *this;
    return Image(makeClampToExtent(node_));
}

Image Image::composited(const Image& background) const
{
    // The background arrives in out itself and the top image in in[1]. With top 0.2 at alpha 0.25
    // over 0.4, k is 0.75 and the result 0.2 + 0.4 · 0.75 = 0.5.
    const MultiStage over = [](const RenderState&, float* out, const float* const* in, long count, double, double) {
        const float* s = in[1];
        for (long i = 0; i < count; ++i, out += 4, s += 4) {
            const float k = 1.0f - s[3];
            for (int c = 0; c < 4; ++c) out[c] = s[c] + out[c] * k;
        }
    };
    // The order matters: the top image must come last, since both flags refer to the last input.
    // They hold for this stage because a transparent top leaves the background as it is and an
    // opaque one replaces it fully.
    return Image(makeMulti(extent().unionWith(background.extent()), {background.node_, node_}, over, true, true));
}

} // namespace platform
