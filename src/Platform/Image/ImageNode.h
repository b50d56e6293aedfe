#pragma once

// Inside the imaging layer only: the nodes an `Image` recipe is made of and how they render.
//
// Coordinates are the platform's: y up, one unit per pixel, pixel (i, j) centred at (i+½, j+½).
// A node renders any integer region into a tile of premultiplied RGBA floats in the working
// space; tile memory runs top row first, so the final buffer needs no flip.

#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Image/ColorSpace.h"

namespace platform::imaging {

// Whole pixels: columns x…x+width−1, rows y…y+height−1 counted upwards.
struct PixelRect {
    long x = 0, y = 0, width = 0, height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    long top() const { return y + height; }
    PixelRect intersected(const PixelRect& other) const;
    PixelRect outset(long d) const { return {x - d, y - d, width + 2 * d, height + 2 * d}; }
    bool operator==(const PixelRect&) const = default;
};

// The pixels the box touches (clipped to a sane range for infinite boxes).
PixelRect pixelsOf(const CGRect& box);

// A view of tile memory; row(0) is the top row (y = rect.top() − 1).
struct Tile {
    float* data = nullptr;
    std::ptrdiff_t stride = 0; // floats per row
    PixelRect rect;

    float* row(long r) const { return data + r * stride; }
    // The part of this tile covering `sub` (which must lie inside).
    Tile sub(const PixelRect& s) const;
    void clear() const;
};

// Owned tile memory taken from a per-thread free list, so renders do not churn the allocator.
class ScratchTile {
public:
    explicit ScratchTile(const PixelRect& rect);
    ~ScratchTile();
    ScratchTile(const ScratchTile&) = delete;
    ScratchTile& operator=(const ScratchTile&) = delete;
    const Tile& tile() const { return tile_; }

    // Uninitialised memory with its size in floats.
    struct Block {
        std::unique_ptr<float[]> data;
        std::size_t capacity = 0;
    };

private:
    Block block_;
    Tile tile_;
};

// The last few values made on this thread, found again by their key: a render's bands, and a
// video's frames, ask for the same ones again (a transition samples two layers, a
// picture-in-picture more). `make(value)` fills a value in place, reusing its memory.
template <typename Value, typename Key, typename Make>
const Value& keptPerThread(const Key& key, Make&& make)
{
    constexpr std::size_t kKept = 4;
    struct Entry {
        std::optional<Key> key;
        Value value;
    };
    thread_local std::array<Entry, kKept> kept;
    thread_local std::size_t next = 0;
    for (const auto& entry : kept)
        if (entry.key == key) return entry.value;
    Entry& entry = kept[next];
    next = (next + 1) % kKept;
    entry.key = key;
    make(entry.value);
    return entry.value;
}

class Node;

// Inputs rendered once per render and shared by every band, for samplers whose bands would
// otherwise each re-render much of the same input (rotations).
class RenderCache {
public:
    // The whole of `node` (finite, within the tile budget), made on first request.
    const Tile& materialized(const struct RenderState& state, const Node& node);

private:
    struct Entry {
        std::once_flag once;
        std::unique_ptr<float[]> pixels;
        Tile tile;
    };
    std::mutex mutex_;
    std::map<const Node*, std::unique_ptr<Entry>> entries_;
};

struct RenderState {
    ColorSpace workingSpace;
    RenderCache* cache = nullptr; // none: every band renders what it needs itself
};

class Node {
public:
    // `reach`: how many rows beyond a region the node may read, through all its inputs; the
    // renderer sizes its bands by it.
    explicit Node(CGRect extent, long reach = 0) : extent(extent), reach(reach) {}
    virtual ~Node() = default;

    // Fills the whole tile: the node's pixels where it has some, transparent black elsewhere.
    void render(const RenderState& state, const Tile& tile) const;

    const CGRect extent;
    const long reach;

    // A node whose pixels already lie in memory in the working space may expose them, read-only,
    // so that samplers read them in place instead of copying.
    struct DirectPixels {
        const unsigned char* base = nullptr; // row 0 is the top row of `rect`
        std::size_t bytesPerRow = 0;
        bool is8Bit = false; // BGRA 8-bit, else RGBA float
        PixelRect rect;
    };
    virtual std::optional<DirectPixels> directPixels(const RenderState&) const { return std::nullopt; }

    // Whether every pixel the node renders in `rect` has alpha exactly 1, known without
    // rendering; false where it is not known. Outside the extent pixels are transparent.
    bool rendersOpaque(const PixelRect& rect) const;

protected:
    // Renders a tile lying entirely inside the node's pixel extent.
    virtual void renderInside(const RenderState& state, const Tile& tile) const = 0;
    // `rendersOpaque` for a non-empty `rect` inside the node's pixel extent.
    virtual bool opaqueInside(const PixelRect&) const { return false; }
};

using NodePtr = std::shared_ptr<const Node>;

// Per-pixel functions over a run of `count` pixels of one row; (x, y) is the centre of the first.
using PixelStage = std::function<void(const RenderState&, float* rgba, long count, double x, double y)>;
using PixelGenerator = PixelStage; // writes instead of updating
using MultiStage = std::function<void(const RenderState&, float* out, const float* const* inputs, long count,
                                      double x, double y)>;

NodePtr makeBufferSource(std::shared_ptr<const void> owner, const unsigned char* base, std::size_t bytesPerRow,
                         unsigned format, long width, long height, std::optional<ColorSpace> space);
// Bi-planar 4:2:0 (8-bit, or 16-bit samples with 10 significant high bits) or 8-bit 4:4:4:
// Y′CbCr with the luma weights (kr, kb) to R′G′B′, each chroma sample covering 2×2 pixels, or
// one (`fullChroma`).
struct YCbCrLayout {
    const unsigned char* luma;
    std::size_t lumaBytesPerRow;
    const unsigned char* chroma;
    std::size_t chromaBytesPerRow;
    bool tenBit;
    bool videoRange;
    double kr, kb;
    bool fullChroma = false;
    // Where Cr has a plane of its own (8-bit 4:4:4), `chroma` being Cb's; null where the chroma
    // plane holds CbCr pairs.
    const unsigned char* cr = nullptr;
    std::size_t crBytesPerRow = 0;
};
NodePtr makeYCbCrSource(std::shared_ptr<const void> owner, YCbCrLayout layout, long width, long height,
                        std::optional<ColorSpace> space);
NodePtr makeGenerator(CGRect extent, PixelGenerator generator);
// `keepsAlpha`: the stage never changes a pixel's alpha.
NodePtr makeColorStage(NodePtr input, PixelStage stage, bool keepsAlpha = false);
// `skipsUnderOpaqueLast`: the stage is source-over of the last input on the first, so a tile the
// last input covers opaquely is that input alone.
NodePtr makeMulti(CGRect extent, std::vector<NodePtr> inputs, MultiStage stage, bool onlyWhereLastInput,
                  bool skipsUnderOpaqueLast = false);
NodePtr makeCrop(NodePtr input, CGRect rect);
NodePtr makeCoverage(NodePtr input, CGRect rect);
NodePtr makeClampToExtent(NodePtr input);
// `sharp`: Image::Sampling::sharp, else bilinear.
NodePtr makeTransform(NodePtr input, const CGAffineTransform& transform, bool sharp = false);
NodePtr makeLanczos(NodePtr input, double scaleX, double scaleY);
// Separable blur with the symmetric weights w[0…m] (w[0] the centre); the extent grows by m.
NodePtr makeSeparableBlur(NodePtr input, std::vector<float> weights);
// Half the size (pixel j covers 2j and 2j + 1 of the input), [1 3 3 1]/8 on both axes.
NodePtr makeHalving(NodePtr input);
NodePtr makePixellate(NodePtr input, double centerX, double centerY, double scale);

// Runs fn(i) for i in 0…count−1 over the shared worker pool; rethrows the first exception.
void parallelFor(long count, const std::function<void(long)>& fn);
unsigned workerCount();

} // namespace platform::imaging
