/*
 * Renders recipe nodes into tiles of premultiplied float RGBA. Control starts at Node::render,
 * which clips the tile to the node's extent, zeroes the rest and passes the covered part to
 * renderInside; that method calls render on its inputs, and so on down to the sources. Coordinates
 * grow upwards while rows are stored top first, so row r of a tile is the pixel row top − 1 − r,
 * with its centre at top − r − 0.5. Intermediate pixels live in ScratchTile blocks recycled per
 * thread, or in a RenderCache entry shared by everyone who asks for that node.
 */
#include "Platform/Image/ImageNode.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Image/ImageError.h"
#include "Platform/Image/PixelRows.h"
#include "Platform/Image/VectorRows.h"
#include "Platform/Media/PixelBuffer.h"

namespace platform::imaging {

namespace {
// Beyond this, a coordinate is "infinitely far"; keeps integer arithmetic far from overflow.
constexpr double kFar = 1 << 30;
// The largest intermediate tile a render may ask for (1 GiB of floats).
constexpr long kMaxTilePixels = 1L << 26;
} // namespace

// Takes the larger of the lower edges and the smaller of the upper ones: {0, 0, 10, 10} with {8,
// 8, 5, 5} gives {8, 8, 2, 2}. Rectangles that only touch, or lie apart, give zero width and
// height.
PixelRect PixelRect::intersected(const PixelRect& o) const
{
    const long nx = std::max(x, o.x), ny = std::max(y, o.y);
    const long nx1 = std::min(x + width, o.x + o.width), ny1 = std::min(y + height, o.y + o.height);
    if (nx1 <= nx || ny1 <= ny) return {nx, ny, 0, 0};
    return {nx, ny, nx1 - nx, ny1 - ny};
}

PixelRect pixelsOf(const CGRect& box)
{
    if (box.isEmpty()) return {};
    // Outward, with a little slack so rounding noise in transformed edges adds no empty column.
    constexpr double slack = 1e-6;
    // Clamping comes before the cast, since casting an infinite or huge double to long is
    // undefined. Edges 0.3 and 2.5 give columns 0 to 3, and an upper edge of 3.0000001 still
    // rounds to 3 thanks to the slack.
    auto lo = [](double v) { return static_cast<long>(std::floor(std::clamp(v, -kFar, kFar) + slack)); };
    auto hi = [](double v) { return static_cast<long>(std::ceil(std::clamp(v, -kFar, kFar) - slack)); };
    const long x0 = lo(box.minX()), x1 = hi(box.maxX()), y0 = lo(box.minY()), y1 = hi(box.maxY());
    if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

Tile Tile::sub(const PixelRect& s) const
{
    // The offset is counted down from the top edge. For a tile {0, 0, 10, 10} and s {2, 3, 4, 5}
    // the tops are 10 and 8, so the view starts two rows down and two pixels in. It shares the
    // memory and stride of this tile, and s must lie inside rect.
    const long rowOffset = rect.top() - s.top();
    return {data + rowOffset * stride + (s.x - rect.x) * 4, stride, s};
}

void Tile::clear() const
{
    // Goes row by row because in a view made by sub the stride is wider than the rect, and the
    // floats between its rows belong to neighbouring pixels.
    for (long r = 0; r < rect.height; ++r) std::memset(row(r), 0, sizeof(float) * 4 * rect.width);
}

namespace {
// One list per thread needs no lock. A block joins the list of the thread that destroys its tile.
thread_local std::vector<ScratchTile::Block> scratchFreeList;
} // namespace

ScratchTile::ScratchTile(const PixelRect& rect)
{
    if (rect.width > 0 && rect.height > 0 && rect.width * rect.height > kMaxTilePixels)
        throw ImageError(ImageError::Code::regionTooLarge,
                         std::to_string(rect.width) + "×" + std::to_string(rect.height) + " pixels");
    const std::size_t need = static_cast<std::size_t>(std::max(0L, rect.width) * std::max(0L, rect.height) * 4);
    // Take the smallest free block that fits; otherwise drop the largest and allocate anew.
    auto& list = scratchFreeList;
    auto best = list.end();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->capacity >= need && (best == list.end() || it->capacity < best->capacity)) best = it;
    if (best != list.end()) {
        block_ = std::move(*best);
        list.erase(best);
    } else {
        // Neither a new block nor a reused one is cleared, so a scratch tile starts with arbitrary
        // values and must be written in full before it is read; Node::render does so. At least 4
        // floats are allocated, even for an empty rect.
        block_ = {std::unique_ptr<float[]>(new float[std::max<std::size_t>(need, 4)]), std::max<std::size_t>(need, 4)};
    }
    tile_ = {block_.data.get(), rect.width * 4, rect};
}

ScratchTile::~ScratchTile()
{
    auto& list = scratchFreeList;
    // Keeps at most 8 blocks, favouring large ones. With a full list whose smallest block holds
    // 400 floats, a returning block of 1000 takes its place, while one of 300 is freed on return.
    if (list.size() >= 8) {
        auto smallest = std::min_element(list.begin(), list.end(), [](const Block& a, const Block& b) { return a.capacity < b.capacity; });
        if (smallest->capacity >= block_.capacity) return;
        list.erase(smallest);
    }
    list.push_back(std::move(block_));
}

// Renders a node's whole extent once and returns the same tile to every later caller. Entries are
// keyed by the node's address, so a node must stay alive for as long as its entry may be asked
// for.
const Tile& RenderCache::materialized(const RenderState& state, const Node& node)
{
    Entry* entry;
    {
        // The lock covers only the lookup. Rendering happens outside it, so other nodes can be
        // materialized meanwhile, even from within this render. The entry sits behind its own
        // pointer, which stays valid after the lock is released.
        std::lock_guard lock(mutex_);
        auto& slot = entries_[&node];
        if (!slot) slot = std::make_unique<Entry>();
        entry = slot.get();
    }
    // Threads asking for the same node wait here until its pixels are complete. If the render
    // throws, the flag stays unset and the next caller tries again.
    std::call_once(entry->once, [&] {
        const PixelRect rect = pixelsOf(node.extent);
        // Also catches infinite extents: clamped to ±2^30 they measure 2^31 on each side, far
        // above the limit.
        if (rect.width * rect.height > kMaxTilePixels)
            throw ImageError(ImageError::Code::regionTooLarge, "intermediate image");
        entry->pixels.reset(new float[static_cast<std::size_t>(std::max(1L, rect.width * rect.height * 4))]);
        const Tile all{entry->pixels.get(), rect.width * 4, rect};
        constexpr long rowsPerBand = 32;
        // Bands are cut from the top down and do not overlap, so they can be written in parallel
        // without a lock. A height of 70 gives (70 + 31) / 32 = 3 bands of 32, 32 and 6 rows.
        parallelFor((rect.height + rowsPerBand - 1) / rowsPerBand, [&](long band) {
            const long top = rect.top() - band * rowsPerBand;
            const long rows = std::min(rowsPerBand, top - rect.y);
            node.render(state, all.sub({rect.x, top - rows, rect.width, rows}));
        });
        entry->tile = all;
    });
    return entry->tile;
}

// Writes every pixel of the tile, whatever it held before, which lets callers pass uninitialised
// memory.
void Node::render(const RenderState& state, const Tile& tile) const
{
    if (tile.rect.isEmpty()) return;
    const PixelRect inside = tile.rect.intersected(pixelsOf(extent));
    if (inside.isEmpty()) {
        tile.clear();
        return;
    }
    if (!(inside == tile.rect)) {
        // Zero only the margins around the part the node covers.
        const long topRows = tile.rect.top() - inside.top();
        for (long r = 0; r < tile.rect.height; ++r) {
            float* row = tile.row(r);
            if (r < topRows || r >= topRows + inside.height) {
                std::memset(row, 0, sizeof(float) * 4 * tile.rect.width);
                continue;
            }
            // Clears left and then right of the covered part. With a tile over columns 0 to 9 and
            // a node covering 3 to 6, right is 7, and three pixels are zeroed on each side.
            std::memset(row, 0, sizeof(float) * 4 * (inside.x - tile.rect.x));
            const long right = inside.x + inside.width;
            std::memset(row + (right - tile.rect.x) * 4, 0, sizeof(float) * 4 * (tile.rect.x + tile.rect.width - right));
        }
    }
    // renderInside can rely on a tile that is not empty and lies within pixelsOf(extent). The
    // buffer sources depend on this, as they compute addresses from the tile without any bounds
    // check.
    renderInside(state, tile.sub(inside));
}

bool Node::rendersOpaque(const PixelRect& rect) const
{
    // Pixels outside the extent are transparent, so a rect that sticks out cannot be opaque. An
    // empty rect counts as not opaque too.
    if (rect.isEmpty() || !(pixelsOf(extent).intersected(rect) == rect)) return false;
    return opaqueInside(rect);
}

void parallelFor(long count, const std::function<void(long)>& fn)
{
    if (count <= 0) return;
    // A single piece of work runs on the calling thread without going through the pool. With more,
    // fn may run on several threads at once and in any order.
    if (count == 1) {
        fn(0);
        return;
    }
    WorkerPool::shared().parallelFor(0, static_cast<std::size_t>(count), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) fn(static_cast<long>(i));
    });
}

unsigned workerCount() { return static_cast<unsigned>(WorkerPool::shared().threadCount() + 1); }

// ---------------------------------------------------------------------------------------------
// Sources and generators

namespace {

class BufferSource final : public Node {
public:
    BufferSource(std::shared_ptr<const void> owner, const unsigned char* base, std::size_t bytesPerRow,
                 FourCharCode format, long width, long height, std::optional<ColorSpace> space)
        : Node(CGRectMake(0, 0, static_cast<double>(width), static_cast<double>(height))), owner_(std::move(owner)),
          base_(base), bytesPerRow_(bytesPerRow), format_(format), height_(height), space_(std::move(space))
    {
    }

    // Offers the stored bytes for use without a render, which is possible only when no value would
    // change: the format is one of the two accepted and the space is absent or equals the working
    // space. Float rows must also start a whole number of floats apart.
    std::optional<DirectPixels> directPixels(const RenderState& state) const override
    {
        const bool is8Bit = format_ == kCVPixelFormatType_32BGRA;
        if (!is8Bit && format_ != kCVPixelFormatType_128RGBAFloat) return std::nullopt;
        if (!is8Bit && bytesPerRow_ % sizeof(float) != 0) return std::nullopt;
        if (space_ && !(*space_ == state.workingSpace)) return std::nullopt;
        return DirectPixels{base_, bytesPerRow_, is8Bit, pixelsOf(extent)};
    }

protected:
    void renderInside(const RenderState& state, const Tile& tile) const override
    {
        std::optional<ColorConversion> conversion;
        if (space_ && !(*space_ == state.workingSpace)) conversion.emplace(*space_, state.workingSpace);
        // For 8-bit BGRA a table-like or other shortcut is prepared from the conversion once per
        // tile; below it receives the source bytes as well as the row already read from them.
        std::optional<CodeConversion> codes;
        if (conversion && format_ == kCVPixelFormatType_32BGRA) codes.emplace(*conversion);
        const std::size_t pixel = bytesPerPixel(format_);
        for (long r = 0; r < tile.rect.height; ++r) {
            // Flips the row order: in a buffer of height 4, a tile whose top is 4 starts at buffer
            // row 0, and one whose top is 1 reads row 3.
            const long sourceRow = height_ - (tile.rect.top() - r); // buffers are top row first
            const unsigned char* src = base_ + static_cast<std::size_t>(sourceRow) * bytesPerRow_ +
                                       static_cast<std::size_t>(tile.rect.x) * pixel;
            const std::size_t width = static_cast<std::size_t>(tile.rect.width);
            // readLinearRow may decline by returning false; the row then takes the general way of
            // reading first and converting after.
            if (conversion && format_ == kCVPixelFormatType_64RGBALE &&
                readLinearRow(src, *space_, state.workingSpace, tile.row(r), width))
                continue;
            readRow(format_, src, tile.row(r), width);
            if (codes)
                codes->apply(src, tile.row(r), width);
            else if (conversion)
                conversion->apply(tile.row(r), width);
        }
    }

private:
    // Not read by the methods here; holding it keeps the memory behind base_ alive as long as the
    // node.
    std::shared_ptr<const void> owner_;
    const unsigned char* base_;
    std::size_t bytesPerRow_;
    FourCharCode format_;
    long height_;
    std::optional<ColorSpace> space_;
};

// Converts Y′CbCr planes to R′G′B′ and then, if needed, to the working space. The constructor
// reduces matrix, range and bit depth to a few scales and offsets, so the pixel loops only
// multiply and add. Results are not clamped: in 8-bit video range, luma code 255 gives 239 / 219,
// about 1.09.
class YCbCrSource final : public Node {
public:
    YCbCrSource(std::shared_ptr<const void> owner, YCbCrLayout layout, long width, long height,
                std::optional<ColorSpace> space)
        : Node(CGRectMake(0, 0, double(width), double(height))), owner_(std::move(owner)), layout_(layout),
          height_(height), space_(std::move(space))
    {
        // The three weights sum to 1, so green's follows from the other two. With kr 0.299 and kb
        // 0.114, kg is 0.587 and the factors are 1.402 for Cr to red, 1.772 for Cb to blue, and
        // about −0.344 and −0.714 for Cb and Cr to green.
        const double kg = 1 - layout.kr - layout.kb;
        crToR_ = float(2 * (1 - layout.kr));
        cbToB_ = float(2 * (1 - layout.kb));
        cbToG_ = float(-2 * (1 - layout.kb) * layout.kb / kg);
        crToG_ = float(-2 * (1 - layout.kr) * layout.kr / kg);
        if (layout.tenBit) {
            const float unit = 1.0f / 64.0f; // the 10 bits sit high in 16
            // In video range black is code 64, stored as 4096: 4096 / 64 / 876 − 64 / 876 = 0, and
            // code 940 gives 876 / 876 = 1. Chroma code 512 lands on 0.
            yScale_ = layout.videoRange ? unit / 876.0f : unit / 1023.0f;
            yOffset_ = layout.videoRange ? 64.0f / 876.0f : 0.0f;
            cScale_ = layout.videoRange ? unit / 896.0f : unit / 1023.0f;
            cOffset_ = 512.0f * (layout.videoRange ? 1.0f / 896.0f : 1.0f / 1023.0f);
        } else {
            // In video range luma 16 maps to 0 and 235 to 1, while chroma 128 maps to 0 and 240 to
            // 112 / 224 = 0.5. Chroma has its own scale because its codes span 224 steps instead
            // of 219.
            yScale_ = layout.videoRange ? 1.0f / 219.0f : 1.0f / 255.0f;
            yOffset_ = layout.videoRange ? 16.0f / 219.0f : 0.0f;
            cScale_ = layout.videoRange ? 1.0f / 224.0f : 1.0f / 255.0f;
            cOffset_ = 128.0f * cScale_;
        }
    }

protected:
    void renderInside(const RenderState& state, const Tile& tile) const override
    {
        std::optional<ColorConversion> conversion;
        if (space_ && !(*space_ == state.workingSpace)) conversion.emplace(*space_, state.workingSpace);
        for (long r = 0; r < tile.rect.height; ++r) {
            const long row = height_ - (tile.rect.top() - r);
            const unsigned char* y = layout_.luma + std::size_t(row) * layout_.lumaBytesPerRow;
            // In 4:2:0 two luma rows share one chroma row, so rows 4 and 5 both read chroma row 2.
            const unsigned char* c =
                layout_.chroma + std::size_t(layout_.fullChroma ? row : row / 2) * layout_.chromaBytesPerRow;
            const unsigned char* crRow = layout_.cr ? layout_.cr + std::size_t(row) * layout_.crBytesPerRow : nullptr;
            float* out = tile.row(r);
            long i = 0;
#if defined(TAMRIN_VECTOR_ROWS)
            // The vector code reports how many leading pixels it has written, and the plain loop
            // goes on from there; 0 leaves it the whole row.
            if (!layout_.tenBit && vectorRows::enabled()) i = convert8(y, c, crRow, tile.rect.x, tile.rect.width, out);
            out += i * 4;
#endif
            for (; i < tile.rect.width; ++i, out += 4) {
                const long x = tile.rect.x + i;
                if (!layout_.tenBit) {
                    convertOne(y, c, crRow, x, out);
                    continue;
                }
                std::uint16_t s[3];
                // Copied with memcpy because a byte pointer does not promise 16-bit alignment. The
                // second copy fills s[1] and s[2] with a Cb and Cr pair: columns 4 and 5 both read
                // the pair at byte 8.
                std::memcpy(&s[0], y + x * 2, 2);
                std::memcpy(&s[1], c + (x / 2) * 4, 4);
                const float yv = s[0] * yScale_ - yOffset_, cb = s[1] * cScale_ - cOffset_, cr = s[2] * cScale_ - cOffset_;
                out[0] = yv + crToR_ * cr;
                out[1] = yv + cbToG_ * cb + crToG_ * cr;
                out[2] = yv + cbToB_ * cb;
                out[3] = 1;
            }
            if (conversion) conversion->apply(tile.row(r), static_cast<std::size_t>(tile.rect.width));
        }
    }

    // Every pixel is made with alpha 1, and colour conversions leave alpha alone.
    bool opaqueInside(const PixelRect&) const override { return true; }

private:
#if defined(TAMRIN_VECTOR_ROWS)
    // 8-bit pixels x0… of one row, eight at a time from the first even column (each chroma pair
    // then covers two lanes, or one in 4:4:4; `cr`, where Cr has a plane of its own, with `c`
    // Cb's); returns how many leading pixels it converted, the rest being left to the plain loop.
    // The same formulas as the plain loop, to float rounding.
    TAMRIN_VECTOR_TARGET long convert8(const unsigned char* y, const unsigned char* c, const unsigned char* cr, long x0,
                                       long count, float* out) const
    {
        const bool full = layout_.fullChroma;
        const long skip = full ? 0 : x0 & 1;
        // Checked before anything is written, so returning 0 is exact. With an odd x0 and count
        // 20, pixel 0 is done singly, two groups of eight follow, and 17 is returned.
        if (count - skip < 8) return 0;
        // The odd first pixel shares its chroma with the column before it: the plain loop does it.
        if (skip) convertOne(y, c, nullptr, x0, out);
        const __m256 ys = _mm256_set1_ps(yScale_), yo = _mm256_set1_ps(yOffset_), cs = _mm256_set1_ps(cScale_),
                     co = _mm256_set1_ps(cOffset_), rCr = _mm256_set1_ps(crToR_), gCb = _mm256_set1_ps(cbToG_),
                     gCr = _mm256_set1_ps(crToG_), bCb = _mm256_set1_ps(cbToB_);
        // Each mask picks one chroma byte per pixel, and −1 fills the unused lanes with zero. In
        // 4:2:0 every byte is taken twice, since two neighbouring pixels share it.
        const __m128i cbLanes = full ? _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1)
                                     : _mm_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m128i crLanes = full ? _mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1)
                                     : _mm_setr_epi8(1, 1, 3, 3, 5, 5, 7, 7, -1, -1, -1, -1, -1, -1, -1, -1);
        long i = skip;
        for (; i + 8 <= count; i += 8) {
            const long x = x0 + i; // even in 4:2:0
            const __m128i luma = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x));
            __m128i cbBytes, crBytes;
            if (cr) {
                cbBytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + x));
                crBytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x));
            } else {
                // With x even, the pair for column x starts at byte (x / 2) · 2 = x, so c + x is
                // right for 4:2:0. In 4:4:4 each pixel has a pair of its own, hence 2 · x and
                // twice the bytes.
                const __m128i chroma = full ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 2 * x))
                                            : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + x));
                cbBytes = _mm_shuffle_epi8(chroma, cbLanes), crBytes = _mm_shuffle_epi8(chroma, crLanes);
            }
            const __m256 yv = _mm256_fmsub_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(luma)), ys, yo);
            const __m256 cbv = _mm256_fmsub_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(cbBytes)), cs, co);
            const __m256 crv = _mm256_fmsub_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(crBytes)), cs, co);
            vectorRows::store8(out + i * 4, {_mm256_fmadd_ps(rCr, crv, yv), _mm256_fmadd_ps(gCr, crv, _mm256_fmadd_ps(gCb, cbv, yv)),
                                             _mm256_fmadd_ps(bCb, cbv, yv), _mm256_set1_ps(1.0f)});
        }
        return i;
    }
#endif

    // One 8-bit pixel; `crRow` as for `convert8`.
    void convertOne(const unsigned char* y, const unsigned char* c, const unsigned char* crRow, long x, float* out) const
    {
        // Byte offset of the Cb and Cr pair: column 5 reads bytes 4 and 5 in 4:2:0, but 10 and 11
        // in 4:4:4. Unused when Cr has its own plane.
        const long pair = layout_.fullChroma ? x * 2 : (x / 2) * 2;
        const float yv = y[x] * yScale_ - yOffset_;
        const float cb = (crRow ? c[x] : c[pair]) * cScale_ - cOffset_;
        const float cr = (crRow ? crRow[x] : c[pair + 1]) * cScale_ - cOffset_;
        out[0] = yv + crToR_ * cr;
        out[1] = yv + cbToG_ * cb + crToG_ * cr;
        out[2] = yv + cbToB_ * cb;
        out[3] = 1;
    }

    std::shared_ptr<const void> owner_;
    YCbCrLayout layout_;
    long height_;
    std::optional<ColorSpace> space_;
    float crToR_, cbToB_, cbToG_, crToG_;
    float yScale_, yOffset_, cScale_, cOffset_;
};

class Generator final : public Node {
public:
    Generator(CGRect extent, PixelGenerator generator) : Node(extent), generator_(std::move(generator)) {}

protected:
    void renderInside(const RenderState& state, const Tile& tile) const override
    {
        // Calls the generator once per row with the centre of the row's first pixel: for a tile at
        // x 0 with top 4, the first call gets (0.5, 3.5).
        for (long r = 0; r < tile.rect.height; ++r)
            generator_(state, tile.row(r), tile.rect.width, tile.rect.x + 0.5, tile.rect.top() - r - 0.5);
    }

private:
    PixelGenerator generator_;
};

// Per-pixel stages fuse: a chain of them renders its first non-stage input once and then runs
// every stage over each row while that row is still in cache.
class ColorStageNode final : public Node {
public:
    // The base class reads extent and reach from input before input_ takes the pointer over; bases
    // are initialised before members.
    ColorStageNode(NodePtr input, PixelStage stage, bool keepsAlpha)
        : Node(input->extent, input->reach), input_(std::move(input)), stage_(std::move(stage)), keepsAlpha_(keepsAlpha)
    {
    }

protected:
    bool opaqueInside(const PixelRect& rect) const override { return keepsAlpha_ && input_->rendersOpaque(rect); }

    void renderInside(const RenderState& state, const Tile& tile) const override
    {
        // Collected from the outermost stage inwards and run in reverse, so the innermost comes
        // first: for C over B over A, the chain is {C, B, A} and each row passes A, B, C. Skipping
        // the render of the inner stages loses no clipping, because a stage has the same extent as
        // its input.
        std::vector<const ColorStageNode*> chain{this};
        const Node* base = input_.get();
        while (auto* next = dynamic_cast<const ColorStageNode*>(base)) {
            chain.push_back(next);
            base = next->input_.get();
        }
        base->render(state, tile);
        for (long r = 0; r < tile.rect.height; ++r) {
            const double y = tile.rect.top() - r - 0.5;
            for (auto it = chain.rbegin(); it != chain.rend(); ++it)
                (*it)->stage_(state, tile.row(r), tile.rect.width, tile.rect.x + 0.5, y);
        }
    }

private:
    NodePtr input_;
    PixelStage stage_;
    bool keepsAlpha_;
};

long maxReach(const std::vector<NodePtr>& nodes)
{
    long r = 0;
    for (const auto& n : nodes) r = std::max(r, n->reach);
    return r;
}

class MultiNode final : public Node {
public:
    // skipsUnderOpaque_ looks at the member inputs_, already filled because it is declared
    // earlier; the parameter has been moved from by then. The shortcut is limited to two inputs,
    // as renderOver hands the stage exactly two rows.
    MultiNode(CGRect extent, std::vector<NodePtr> inputs, MultiStage stage, bool onlyWhereLast, bool skipsUnderOpaque)
        : Node(extent, maxReach(inputs)), inputs_(std::move(inputs)), stage_(std::move(stage)), onlyWhereLast_(onlyWhereLast),
          skipsUnderOpaque_(skipsUnderOpaque && inputs_.size() == 2)
    {
    }

protected:
    bool opaqueInside(const PixelRect& rect) const override
    {
        // Where the top input is opaque the result is that input, so its answer serves for the
        // whole node. Without the flag nothing is known about the stage, and the answer is no.
        return skipsUnderOpaque_ && inputs_.back()->rendersOpaque(rect);
    }

    void renderInside(const RenderState& state, const Tile& tile) const override
    {
        // The shortcut needs the top input to cover the whole tile. Anywhere else the margins
        // would be transparent, and the lower input would have to be drawn anyway.
        if (skipsUnderOpaque_ && pixelsOf(inputs_.back()->extent).intersected(tile.rect) == tile.rect) {
            renderOver(state, tile);
            return;
        }
        // The first input renders straight into the tile and the stage updates it in place.
        inputs_[0]->render(state, tile);
        PixelRect area = tile.rect;
        // Outside the last input's extent the tile keeps the first input's pixels, without scratch
        // memory or stage calls for them.
        if (onlyWhereLast_) area = area.intersected(pixelsOf(inputs_.back()->extent));
        if (area.isEmpty()) return;
        const Tile out = tile.sub(area);
        std::vector<std::unique_ptr<ScratchTile>> scratch;
        std::vector<const float*> rows(inputs_.size());
        for (std::size_t i = 1; i < inputs_.size(); ++i) {
            scratch.push_back(std::make_unique<ScratchTile>(area));
            inputs_[i]->render(state, scratch.back()->tile());
        }
        for (long r = 0; r < area.height; ++r) {
            // Row 0 is the output row itself, so a stage must read a pixel of its first input
            // before overwriting it. The other inputs sit in scratch tiles, shifted by one index.
            rows[0] = out.row(r);
            for (std::size_t i = 1; i < inputs_.size(); ++i) rows[i] = scratch[i - 1]->tile().row(r);
            stage_(state, out.row(r), rows.data(), area.width, area.x + 0.5, area.top() - r - 0.5);
        }
    }

private:
    // The top input first: where it is opaque over the whole tile, the stage's result is the top
    // itself (s + d·0), so the inputs below are never drawn.
    void renderOver(const RenderState& state, const Tile& tile) const
    {
        inputs_.back()->render(state, tile);
        // The cheap question to the recipe comes first; the pixels are scanned only when it cannot
        // promise opacity. If one translucent pixel turns up, the top is copied aside, because the
        // lower input needs the tile for itself.
        if (inputs_.back()->rendersOpaque(tile.rect) || !anyTranslucent(tile)) return;
        ScratchTile top(tile.rect);
        for (long r = 0; r < tile.rect.height; ++r)
            std::memcpy(top.tile().row(r), tile.row(r), sizeof(float) * 4 * std::size_t(tile.rect.width));
        inputs_[0]->render(state, tile);
        const float* rows[2] = {nullptr, nullptr};
        for (long r = 0; r < tile.rect.height; ++r) {
            rows[0] = tile.row(r);
            rows[1] = top.tile().row(r);
            stage_(state, tile.row(r), rows, tile.rect.width, tile.rect.x + 0.5, tile.rect.top() - r - 0.5);
        }
    }

    static bool anyTranslucent(const Tile& tile)
    {
        for (long r = 0; r < tile.rect.height; ++r)
            if (translucentIn(tile.row(r), tile.rect.width)) return true;
        return false;
    }

    static bool translucentIn(const float* row, long count)
    {
        long x = 0;
#if defined(TAMRIN_VECTOR_ROWS)
        if (vectorRows::enabled()) x = opaqueLead(row, count);
        if (x < count - 1) return true;
#endif
        for (; x < count; ++x)
            if (row[4 * x + 3] != 1.0f) return true;
        return false;
    }

#if defined(TAMRIN_VECTOR_ROWS)
    // How many leading pixels, in whole pairs, are opaque; a NaN alpha counts as translucent.
    TAMRIN_VECTOR_TARGET static long opaqueLead(const float* row, long count)
    {
        const __m256 one = _mm256_set1_ps(1.0f);
        long x = 0;
        for (; x + 2 <= count; x += 2) {
            const __m256 differs = _mm256_cmp_ps(_mm256_loadu_ps(row + 4 * x), one, _CMP_NEQ_UQ);
            // Bits 3 and 7 are the alpha lanes of the two pixels, so differences in colour are
            // ignored. The count returned may stop one short of a pixel pair's opaque first half.
            if (_mm256_movemask_ps(differs) & 0x88) return x;
        }
        return x;
    }
#endif

    std::vector<NodePtr> inputs_;
    MultiStage stage_;
    bool onlyWhereLast_;
    bool skipsUnderOpaque_;
};

class CropNode final : public Node {
public:
    CropNode(NodePtr input, CGRect rect) : Node(input->extent.intersection(rect), input->reach), input_(std::move(input)) {}

protected:
    // No masking is needed: Node::render has already cut the tile down to the narrowed extent and
    // zeroed everything around it.
    void renderInside(const RenderState& state, const Tile& tile) const override { input_->render(state, tile); }
    bool opaqueInside(const PixelRect& rect) const override { return input_->rendersOpaque(rect); }

private:
    NodePtr input_;
};

// Each pixel weighed by the share of it that lies inside the rectangle (premultiplied, so its
// alpha too): a picture whose edges fall between pixels draws them part covered.
class CoverageNode final : public Node {
public:
    CoverageNode(NodePtr input, CGRect rect) : Node(input->extent.intersection(rect), input->reach), input_(std::move(input)), rect_(rect) {}

protected:
    void renderInside(const RenderState& state, const Tile& tile) const override
    {
        input_->render(state, tile);
        // Pixel p spans p to p + 1. For a rectangle from 2.25 to 5.5, pixel 2 gets 0.75, pixel 4
        // gets 1 and pixel 5 gets 0.5.
        const auto share = [](double lo, double hi, long p) {
            return float(std::clamp(std::min(hi, double(p + 1)) - std::max(lo, double(p)), 0.0, 1.0));
        };
        const auto scale = [](float* px, float k) {
            for (int i = 0; i < 4; ++i) px[i] *= k;
        };
        // The columns an edge runs through; the others lie wholly inside.
        const long left = long(std::floor(rect_.minX())), right = long(std::floor(rect_.maxX()));
        const long first = tile.rect.x, last = tile.rect.x + tile.rect.width - 1;
        for (long r = 0; r < tile.rect.height; ++r) {
            float* row = tile.row(r);
            const float down = share(rect_.minY(), rect_.maxY(), tile.rect.top() - 1 - r);
            // Row and column shares multiply, so a corner pixel with 0.75 down and 0.5 across ends
            // at 0.375.
            if (down < 1)
                for (long c = 0; c < tile.rect.width; ++c) scale(row + 4 * c, down);
            for (const long x : {left, right}) {
                // When both edges run through one column, its share already accounts for both, so
                // it is scaled once. An edge column outside the tile is passed over.
                if (x < first || x > last || (x == right && right == left)) continue;
                const float across = share(rect_.minX(), rect_.maxX(), x);
                if (across < 1) scale(row + 4 * (x - first), across);
            }
        }
    }

    bool opaqueInside(const PixelRect& rect) const override
    {
        // A pixel cut by an edge loses alpha, so the rect must lie wholly inside before the
        // input's opacity counts.
        const bool inside = double(rect.x) >= rect_.minX() && double(rect.x + rect.width) <= rect_.maxX() &&
                            double(rect.y) >= rect_.minY() && double(rect.top()) <= rect_.maxY();
        return inside && input_->rendersOpaque(rect);
    }

private:
    NodePtr input_;
    CGRect rect_;
};

class ClampNode final : public Node {
public:
    // pixels_ is computed from input_, not from the moved parameter, so input_ has to stay
    // declared before it.
    explicit ClampNode(NodePtr input) : Node(CGRectInfinite, input->reach), input_(std::move(input)), pixels_(pixelsOf(input_->extent)) {}

protected:
    void renderInside(const RenderState& state, const Tile& tile) const override
    {
        const PixelRect& e = pixels_;
        if (e.isEmpty()) {
            tile.clear();
            return;
        }
        // Finds the span of input pixels that a tile span reads. For an extent of columns 0 to 99,
        // a tile from −5 to 4 needs {0, 5}; one from −20 to −11 needs just {0, 1}. The length is
        // at least 1, so the scratch tile is not empty.
        auto clampRange = [](long lo, long len, long elo, long elen) {
            const long a = std::clamp(lo, elo, elo + elen - 1);
            const long b = std::clamp(lo + len - 1, elo, elo + elen - 1);
            return std::pair{a, b - a + 1};
        };
        const auto [sx, sw] = clampRange(tile.rect.x, tile.rect.width, e.x, e.width);
        const auto [sy, sh] = clampRange(tile.rect.y, tile.rect.height, e.y, e.height);
        const PixelRect source{sx, sy, sw, sh};
        if (source == tile.rect) {
            input_->render(state, tile);
            return;
        }
        ScratchTile scratch(source);
        const Tile& s = scratch.tile();
        input_->render(state, s);
        for (long r = 0; r < tile.rect.height; ++r) {
            const long y = tile.rect.top() - 1 - r;
            // Clamps the row to the source, then counts down from its top, as rows are stored top
            // first.
            const long sr = s.rect.top() - 1 - std::clamp(y, s.rect.y, s.rect.top() - 1);
            const float* src = s.row(sr);
            float* dst = tile.row(r);
            for (long c = 0; c < tile.rect.width; ++c) {
                const long x = std::clamp(tile.rect.x + c, s.rect.x, s.rect.x + s.rect.width - 1) - s.rect.x;
                std::memcpy(dst + c * 4, src + x * 4, sizeof(float) * 4);
            }
        }
    }

private:
    NodePtr input_;
    PixelRect pixels_;
};

// Square cells of `scale` pixels with a corner at the centre; each pixel takes the input pixel
// under its cell's centre.
class PixellateNode final : public Node {
public:
    // The scale is raised to at least 1, which keeps the division in sample away from zero. At
    // scale 1 with a whole-numbered centre, each pixel reads itself: 3.5 gives floor(3.5) + 0.5 =
    // 3.5, index 3.
    PixellateNode(NodePtr input, double cx, double cy, double scale)
        : Node(input->extent, input->reach + long(std::ceil(scale))), input_(std::move(input)), cx_(cx), cy_(cy),
          scale_(std::max(scale, 1.0))
    {
    }

protected:
    void renderInside(const RenderState& state, const Tile& tile) const override
    {
        // Moves a coordinate to the centre of its cell. With centre 0 and scale 10, 23.5 goes to
        // (2 + 0.5) · 10 = 25 and −0.5 goes to −5; floor, unlike truncation, keeps the cells
        // around 0 equal in size.
        auto sample = [&](double p, double c) { return c + (std::floor((p - c) / scale_) + 0.5) * scale_; };
        auto index = [](double v) { return static_cast<long>(std::floor(v)); };
        // Sample positions do not decrease along an axis, so the first and last pixel centres
        // bound them all. Columns 0 to 19 with scale 10 and centre 0 sample 5 and 15, hence a
        // scratch 11 wide.
        const long xs0 = index(sample(tile.rect.x + 0.5, cx_)), xs1 = index(sample(tile.rect.x + tile.rect.width - 0.5, cx_));
        const long ys0 = index(sample(tile.rect.y + 0.5, cy_)), ys1 = index(sample(tile.rect.top() - 0.5, cy_));
        ScratchTile scratch({xs0, ys0, xs1 - xs0 + 1, ys1 - ys0 + 1});
        const Tile& s = scratch.tile();
        // A cell centre can lie beyond the input's extent; render fills such pixels with zero, so
        // that cell comes out transparent.
        input_->render(state, s);
        for (long r = 0; r < tile.rect.height; ++r) {
            const long sy = index(sample(tile.rect.top() - r - 0.5, cy_));
            const float* src = s.row(s.rect.top() - 1 - sy);
            float* dst = tile.row(r);
            for (long c = 0; c < tile.rect.width; ++c) {
                const long sx = index(sample(tile.rect.x + c + 0.5, cx_)) - s.rect.x;
                std::memcpy(dst + c * 4, src + sx * 4, sizeof(float) * 4);
            }
        }
    }

private:
    NodePtr input_;
    double cx_, cy_, scale_;
};

} // namespace

// Nothing is read here: the node keeps base and reads it at each render, so owner must keep that
// memory alive. The top row comes first.
NodePtr makeBufferSource(std::shared_ptr<const void> owner, const unsigned char* base, std::size_t bytesPerRow,
                         unsigned format, long width, long height, std::optional<ColorSpace> space)
{
    return std::make_shared<BufferSource>(std::move(owner), base, bytesPerRow, format, width, height, std::move(space));
}

NodePtr makeYCbCrSource(std::shared_ptr<const void> owner, YCbCrLayout layout, long width, long height,
                        std::optional<ColorSpace> space)
{
    return std::make_shared<YCbCrSource>(std::move(owner), layout, width, height, std::move(space));
}

NodePtr makeGenerator(CGRect extent, PixelGenerator generator)
{
    return std::make_shared<Generator>(extent, std::move(generator));
}

NodePtr makeColorStage(NodePtr input, PixelStage stage, bool keepsAlpha)
{
    return std::make_shared<ColorStageNode>(std::move(input), std::move(stage), keepsAlpha);
}

// The extent is taken as given and not derived from the inputs; Image::composited passes the union
// of its two. The last input has a special role when either flag is set.
NodePtr makeMulti(CGRect extent, std::vector<NodePtr> inputs, MultiStage stage, bool onlyWhereLastInput,
                  bool skipsUnderOpaqueLast)
{
    return std::make_shared<MultiNode>(extent, std::move(inputs), std::move(stage), onlyWhereLastInput,
                                       skipsUnderOpaqueLast);
}

NodePtr makeCrop(NodePtr input, CGRect rect) { return std::make_shared<CropNode>(std::move(input), rect); }
NodePtr makeCoverage(NodePtr input, CGRect rect) { return std::make_shared<CoverageNode>(std::move(input), rect); }

NodePtr makeClampToExtent(NodePtr input) { return std::make_shared<ClampNode>(std::move(input)); }

NodePtr makePixellate(NodePtr input, double cx, double cy, double scale)
{
    return std::make_shared<PixellateNode>(std::move(input), cx, cy, scale);
}

} // namespace platform::imaging
