#include "UI/Timeline/TimelineRaster.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tamrin {

namespace {

// The raster engine's multiply of four 8-bit channels by a / 255, rounded as it rounds.
inline QRgb byteMul(QRgb x, std::uint32_t a) {
  std::uint32_t t = (x & 0xff00ffu) * a;
  t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
  t &= 0xff00ffu;
  x = ((x >> 8) & 0xff00ffu) * a;
  x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
  x &= 0xff00ff00u;
  return x | t;
}

// Premultiplied source-over. Scaling by 255 keeps a value and by 0 clears it, so an opaque
// source replaces and a clear one keeps, exactly.
inline QRgb over(QRgb source, QRgb under) { return source + byteMul(under, 255u - qAlpha(source)); }

// The same for one channel.
inline std::uint8_t overAlpha(std::uint8_t source, std::uint8_t under) {
  const std::uint32_t t = under * (255u - source);
  return static_cast<std::uint8_t>(source + ((t + (t >> 8) + 0x80u) >> 8));
}

// `rows` rows of `count` values of `from` laid over `into` by `lay`, one at a time.
template <class Value, class Lay>
void layRows(const Value* from, qsizetype fromStride, Value* into, qsizetype intoStride, int count, int rows, Lay lay) {
  for (; rows > 0; --rows, from += fromStride, into += intoStride) {
    for (int x = 0; x < count; ++x) into[x] = lay(from[x], into[x]);
  }
}

// Lines laid over a row of one colour, by colour: a view shows a handful of lane colours, and past
// that many a row is laid as any other. `make` gives the pixels for a colour not met yet.
using RowsOfColour = std::vector<std::pair<QRgb, std::vector<QRgb>>>;

const QRgb* rowFound(const RowsOfColour& rows, QRgb colour) {
  for (const auto& [known, pixels] : rows) {
    if (known == colour) return pixels.data();
  }
  return nullptr;
}

template <class Make>
const QRgb* rowOfColour(RowsOfColour& rows, QRgb colour, Make make) {
  if (const QRgb* known = rowFound(rows, colour)) return known;
  constexpr std::size_t kColours = 8;
  if (rows.size() == kColours) return nullptr;
  return rows.emplace_back(colour, make(colour)).second.data();
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAMRIN_RASTER_AVX2 1
// Eight pixels at a time, on processors that have the lanes: each channel is widened to a 16-bit
// lane, where its product fits, and scaled by what the source above it leaves of it (255 minus
// the source's alpha), rounded as the raster engine rounds, then narrowed back.
struct Keep {
  __m256i low;   // of pixels 0, 1, 4 and 5, as unpacking the low bytes orders them
  __m256i high;  // of pixels 2, 3, 6 and 7
};

__attribute__((target("avx2"), always_inline)) inline Keep keepOf(__m256i source) {
  // Each pixel's alpha in all four of its bytes, then 255 minus it.
  const __m256i alphas = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3, 3, 7, 7, 7,
                                          7, 11, 11, 11, 11, 15, 15, 15, 15);
  const __m256i keep = _mm256_sub_epi8(_mm256_set1_epi8(-1), _mm256_shuffle_epi8(source, alphas));
  const __m256i zero = _mm256_setzero_si256();
  return {_mm256_unpacklo_epi8(keep, zero), _mm256_unpackhi_epi8(keep, zero)};
}

__attribute__((target("avx2"), always_inline)) inline void layEightKept(__m256i source, const Keep& keep, QRgb* into) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i half = _mm256_set1_epi16(0x80);
  auto* at = reinterpret_cast<__m256i*>(into);
  const __m256i under = _mm256_loadu_si256(at);
  __m256i low = _mm256_mullo_epi16(_mm256_unpacklo_epi8(under, zero), keep.low);
  __m256i high = _mm256_mullo_epi16(_mm256_unpackhi_epi8(under, zero), keep.high);
  low = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(low, _mm256_srli_epi16(low, 8)), half), 8);
  high = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(high, _mm256_srli_epi16(high, 8)), half), 8);
  // A premultiplied channel never exceeds its alpha, so no sum carries into the next channel.
  _mm256_storeu_si256(at, _mm256_add_epi32(source, _mm256_packus_epi16(low, high)));
}

// Eight at a time over `count` pixels; eight clear pixels are passed over. Returns how many pixels
// it laid.
__attribute__((target("avx2"), always_inline)) inline int layOverEightInline(const QRgb* from, QRgb* into, int count) {
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + x));
    if (!_mm256_testz_si256(source, source)) layEightKept(source, keepOf(source), into + x);
  }
  return x;
}

__attribute__((target("avx2"), always_inline)) inline __m256i groupAt(const QRgb* pixels) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
}

// One group of the lines' table laid: its eight pixels, then the two halves of their keep.
__attribute__((target("avx2"), always_inline)) inline void layGroupAt(const __m256i* group, QRgb* into) {
  layEightKept(_mm256_loadu_si256(group), {_mm256_loadu_si256(group + 1), _mm256_loadu_si256(group + 2)}, into);
}

// The groups of eight pixels of one row that start at `groups`, laid over `rows` rows. Every row
// lays the same pixels, so each group's keep is worked out once. The rows lie a page or more from
// each other, further than the processor looks ahead by itself: each group is asked of memory a
// few rows before it is laid.
// Most rows under beat lines are of one colour where the lines cross them: an empty lane's, the
// background below the last lane. The lines laid over one colour give the same pixels on every
// such row, so they are worked out once for each colour met and copied. A row is judged a stretch
// of groups at a time, so that a lane empty after its last clip takes the copy there too.
// Most of the other rows are the row above them again, down the middle of a lane's blocks: a row
// that was, under the lines, takes the row above as it was laid.
__attribute__((target("avx2"))) void layGroupsDown(const QRgb* from, const std::vector<int>& groups, QRgb* into,
                                                   qsizetype intoStride, int rows) {
  // A group's pixels, then its two halves of keep: three vectors each.
  std::vector<QRgb> laid(groups.size() * 24);
  const auto vectorAt = [&](std::size_t at) { return reinterpret_cast<__m256i*>(laid.data() + 8 * at); };
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + groups[g]));
    const Keep keep = keepOf(source);
    _mm256_storeu_si256(vectorAt(3 * g), source);
    _mm256_storeu_si256(vectorAt(3 * g + 1), keep.low);
    _mm256_storeu_si256(vectorAt(3 * g + 2), keep.high);
  }
  // Each colour's pixels, eight to a group.
  RowsOfColour plain;
  const auto groupsOver = [&](QRgb colour) __attribute__((target("avx2"))) {
    std::vector<QRgb> pixels(groups.size() * 8, colour);
    for (std::size_t g = 0; g < groups.size(); ++g) layGroupAt(vectorAt(3 * g), pixels.data() + 8 * g);
    return pixels;
  };
  constexpr std::size_t kStretch = 32;
  constexpr int kAhead = 3;
  // The last row's pixels under the groups as they were before it was laid, and whether each of
  // its stretches was of one colour.
  std::vector<QRgb> above(groups.size() * 8);
  std::vector<std::uint8_t> plainStretch((groups.size() + kStretch - 1) / kStretch);
  for (int row = 0; row < rows; ++row, into += intoStride) {
    // The last rows ask for their own, already on their way.
    const QRgb* ahead = into + (rows - row > kAhead ? kAhead : 0) * intoStride;
    __m256i changed = _mm256_setzero_si256();
    for (std::size_t first = 0, stretch = 0; first < groups.size(); first += kStretch, ++stretch) {
      const std::size_t end = std::min(groups.size(), first + kStretch);
      const __m256i each = _mm256_set1_epi32(static_cast<int>(into[groups[first]]));
      __m256i same = _mm256_set1_epi32(-1);
      for (std::size_t g = first; g < end; ++g) {
        __builtin_prefetch(ahead + groups[g], 1);
        const __m256i under = groupAt(into + groups[g]);
        __m256i* before = reinterpret_cast<__m256i*>(above.data() + 8 * g);
        changed = _mm256_or_si256(changed, _mm256_xor_si256(under, _mm256_loadu_si256(before)));
        _mm256_storeu_si256(before, under);
        same = _mm256_and_si256(same, _mm256_cmpeq_epi32(under, each));
      }
      plainStretch[stretch] = _mm256_movemask_epi8(same) == -1;
    }
    if (row > 0 && _mm256_testz_si256(changed, changed)) {
      for (const int at : groups) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(into + at), groupAt(into - intoStride + at));
      }
      continue;
    }
    for (std::size_t first = 0, stretch = 0; first < groups.size(); first += kStretch, ++stretch) {
      const std::size_t end = std::min(groups.size(), first + kStretch);
      const QRgb* known = plainStretch[stretch] ? rowOfColour(plain, into[groups[first]], groupsOver) : nullptr;
      if (known) {
        for (std::size_t g = first; g < end; ++g) {
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(into + groups[g]), groupAt(known + 8 * g));
        }
        continue;
      }
      for (std::size_t g = first; g < end; ++g) layGroupAt(vectorAt(3 * g), into + groups[g]);
    }
  }
}

// Whole rows in one call: a small picture laid a thousand times a frame pays a call per row
// otherwise.
__attribute__((target("avx2"))) void layOverRowsEight(const QRgb* from, qsizetype fromStride, QRgb* into,
                                                      qsizetype intoStride, int count, int rows) {
  for (; rows > 0; --rows, from += fromStride, into += intoStride) {
    int x = layOverEightInline(from, into, count);
    for (; x < count; ++x) into[x] = over(from[x], into[x]);
  }
}

// Sixteen values of one channel at a time, each product in a 16-bit lane, then eight: a sprite's
// rows are a few dozen values long, so each row is a handful of straight-line steps with no
// test for clear values.
__attribute__((target("avx2"), always_inline)) inline __m256i overAlphaSixteen(__m256i source, __m256i under) {
  const __m256i full = _mm256_set1_epi16(255);
  const __m256i half = _mm256_set1_epi16(0x80);
  __m256i t = _mm256_mullo_epi16(under, _mm256_sub_epi16(full, source));
  t = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), half), 8);
  return _mm256_add_epi16(source, t);
}

template <bool kBeneath>
__attribute__((target("avx2"), always_inline)) inline __m256i sumOf(__m256i from, __m256i into) {
  return kBeneath ? overAlphaSixteen(into, from) : overAlphaSixteen(from, into);
}

// `rows` rows of `from` laid over those of `into`, or beneath them where `kBeneath`.
template <bool kBeneath>
__attribute__((target("avx2"))) void alphaRowsSixteen(const std::uint8_t* from, qsizetype fromStride,
                                                      std::uint8_t* into, qsizetype intoStride, int count, int rows) {
  const int sixteens = count / 16 * 16;
  const bool eight = count - sixteens >= 8;
  const int done = sixteens + (eight ? 8 : 0);
  for (; rows > 0; --rows, from += fromStride, into += intoStride) {
    for (int x = 0; x < sixteens; x += 16) {
      const __m256i sum =
          sumOf<kBeneath>(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x))),
                          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(into + x))));
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(sum, sum), 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(into + x), _mm256_castsi256_si128(packed));
    }
    if (eight) {
      const __m256i sum =
          sumOf<kBeneath>(_mm256_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + sixteens))),
                          _mm256_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(into + sixteens))));
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(sum, sum), 0x08);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(into + sixteens), _mm256_castsi256_si128(packed));
    }
    for (int x = done; x < count; ++x) into[x] = kBeneath ? overAlpha(into[x], from[x]) : overAlpha(from[x], into[x]);
  }
}

// Eight alpha values (the low eight bytes of `alpha`) as eight premultiplied white pixels: each
// value widened to its pixel's lowest byte, then into all four of its bytes.
__attribute__((target("avx2"), always_inline)) inline __m256i whiteEight(__m128i alpha) {
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4, 4, 4, 8,
                                          8, 8, 8, 12, 12, 12, 12);
  return _mm256_shuffle_epi8(_mm256_cvtepu8_epi32(alpha), spread);
}

__attribute__((target("avx2"))) int whiteOfAlphaEight(const std::uint8_t* from, QRgb* into, int count) {
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m128i alpha = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(into + x), whiteEight(alpha));
  }
  return x;
}

// White of the `count` alpha values at `from` laid over the pixels at `into`, eight at a time; eight
// clear values are passed over. Returns how many pixels it laid.
__attribute__((target("avx2"))) int layWhiteEight(const std::uint8_t* from, QRgb* into, int count) {
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m128i alpha = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + x));
    if (_mm_cvtsi128_si64(alpha) == 0) continue;
    const __m256i source = whiteEight(alpha);
    layEightKept(source, keepOf(source), into + x);
  }
  return x;
}

bool hasEightLanes() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

__attribute__((target("avx2"))) bool allOfEight(const QRgb* pixels, int count, QRgb colour) {
  const __m256i each = _mm256_set1_epi32(static_cast<int>(colour));
  const auto same = [&](int x) __attribute__((target("avx2"))) {
    return _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + x)), each);
  };
  int x = 0;
  for (; x + 32 <= count; x += 32) {
    const __m256i all = _mm256_and_si256(_mm256_and_si256(same(x), same(x + 8)), _mm256_and_si256(same(x + 16), same(x + 24)));
    if (_mm256_movemask_epi8(all) != -1) return false;
  }
  for (; x + 8 <= count; x += 8) {
    if (_mm256_movemask_epi8(same(x)) != -1) return false;
  }
  return std::all_of(pixels + x, pixels + count, [&](QRgb pixel) { return pixel == colour; });
}

__attribute__((target("avx2"))) int copyWhileOfEight(const QRgb* laid, QRgb* into, const QRgb* pixels, int count,
                                                     QRgb colour) {
  const __m256i each = _mm256_set1_epi32(static_cast<int>(colour));
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(groupAt(pixels + x), each)) != -1) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(into + x), groupAt(laid + x));
  }
  return x;
}
#endif

// Whether all `count` pixels are `colour`.
bool allOf(const QRgb* pixels, int count, QRgb colour) {
#if defined(TAMRIN_RASTER_AVX2)
  if (hasEightLanes()) return allOfEight(pixels, count, colour);
#endif
  return std::all_of(pixels, pixels + count, [&](QRgb pixel) { return pixel == colour; });
}

// `laid` copied into `into` for as long as the pixels at `pixels` are `colour`, out of `count`;
// returns how many were copied.
int copyWhileOf(const QRgb* laid, QRgb* into, const QRgb* pixels, int count, QRgb colour) {
  int x = 0;
#if defined(TAMRIN_RASTER_AVX2)
  if (hasEightLanes()) x = copyWhileOfEight(laid, into, pixels, count, colour);
#endif
  for (; x < count && pixels[x] == colour; ++x) into[x] = laid[x];
  return x;
}

}  // namespace

void TimelineRaster::layOver(const QRgb* from, QRgb* into, int count) { layOverRows(from, 0, into, 0, count, 1); }

void TimelineRaster::drawLayers(QImage& picture, const std::function<void(QPainter&, int)>& draw, int layers,
                                const QTransform& transform, bool antialiased) {
  if (picture.isNull() || picture.format() != QImage::Format_ARGB32_Premultiplied) return;
  QImage scratch;
  for (int layer = 0; layer < layers; ++layer) {
    // The first layer lands on the clear picture itself: replacing a clear pixel equals blending.
    QImage& into = layer == 0 ? picture : scratch;
    if (layer == 1) scratch = QImage(picture.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer > 0) scratch.fill(Qt::transparent);
    {
      QPainter painter(&into);
      painter.setRenderHint(QPainter::Antialiasing, antialiased);
      painter.setTransform(transform);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      draw(painter, layer);
    }
    if (layer == 0) continue;
    layOverRows(reinterpret_cast<const QRgb*>(scratch.constBits()), scratch.bytesPerLine() / 4,
                reinterpret_cast<QRgb*>(picture.bits()), picture.bytesPerLine() / 4, picture.width(), picture.height());
  }
}

void TimelineRaster::layOverRows(const QRgb* from, qsizetype fromStride, QRgb* into, qsizetype intoStride, int count,
                                 int rows) {
#if defined(TAMRIN_RASTER_AVX2)
  if (count >= 8 && hasEightLanes()) {
    layOverRowsEight(from, fromStride, into, intoStride, count, rows);
    return;
  }
#endif
  layRows(from, fromStride, into, intoStride, count, rows, over);
}

void TimelineRaster::layRowDown(const QRgb* row, int left, int count, int top, int bottom) {
  const int from = std::max(left, clip_.left());
  const int to = static_cast<int>(std::min<std::int64_t>(std::int64_t{left} + count, clip_.right() + 1));
  top = std::max(top, clip_.top());
  bottom = std::min(bottom, clip_.bottom() + 1);
  if (from >= to || top >= bottom) return;
  // Where the row has anything to lay is found once for every row: a test per group and row
  // costs a mispredicted branch at each line.
  const QRgb* source = row + (from - left);
  const int span = to - from;
  std::vector<int> pixels;
  int x = 0;
#if defined(TAMRIN_RASTER_AVX2)
  if (hasEightLanes()) {
    std::vector<int> groups;
    for (; x + 8 <= span; x += 8) {
      if (std::any_of(source + x, source + x + 8, [](QRgb pixel) { return pixel != 0; })) groups.push_back(x);
    }
    if (!groups.empty()) layGroupsDown(source, groups, line(top) + from, stride_ / 4, bottom - top);
  }
#endif
  for (; x < span; ++x) {
    if (source[x] != 0) pixels.push_back(x);
  }
  if (pixels.empty()) return;
  for (int y = top; y < bottom; ++y) {
    QRgb* into = line(y) + from;
    for (const int at : pixels) into[at] = over(source[at], into[at]);
  }
}

void TimelineRaster::whiteOfAlpha(const std::uint8_t* from, QRgb* into, int count) {
  int x = 0;
#if defined(TAMRIN_RASTER_AVX2)
  if (count >= 8 && hasEightLanes()) x = whiteOfAlphaEight(from, into, count);
#endif
  for (; x < count; ++x) into[x] = 0x01010101u * from[x];
}

void TimelineRaster::layOverAlphaRows(const std::uint8_t* from, qsizetype fromStride, std::uint8_t* into,
                                      qsizetype intoStride, int count, int rows) {
#if defined(TAMRIN_RASTER_AVX2)
  if (count >= 8 && hasEightLanes()) {
    alphaRowsSixteen<false>(from, fromStride, into, intoStride, count, rows);
    return;
  }
#endif
  layRows(from, fromStride, into, intoStride, count, rows, overAlpha);
}

void TimelineRaster::layUnderAlphaRows(const std::uint8_t* under, std::uint8_t* into, qsizetype intoStride, int count,
                                       int rows) {
#if defined(TAMRIN_RASTER_AVX2)
  if (count >= 8 && hasEightLanes()) {
    alphaRowsSixteen<true>(under, 0, into, intoStride, count, rows);
    return;
  }
#endif
  layRows(under, 0, into, intoStride, count, rows,
          [](std::uint8_t line, std::uint8_t above) { return overAlpha(above, line); });
}

TimelineRaster::TimelineRaster(uchar* bits, qsizetype stride, const QSize& size)
    : bits_(bits), stride_(stride), size_(size), clip_(QPoint(0, 0), size) {}

std::optional<TimelineRaster> TimelineRaster::of(QImage& image) {
  if (image.isNull() ||
      (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)) {
    return std::nullopt;
  }
  return TimelineRaster(image.bits(), image.bytesPerLine(), image.size());
}

void TimelineRaster::setClip(const QRect& device) { clip_ = device & QRect(QPoint(0, 0), size_); }

std::optional<QPointF> TimelineRaster::deviceOrigin(const QPainter& painter) {
  const QTransform& device = painter.deviceTransform();
  if (device.type() > QTransform::TxTranslate || !std::isfinite(device.dx()) || !std::isfinite(device.dy()) ||
      std::abs(device.dx()) > 1e7 || std::abs(device.dy()) > 1e7) {
    return std::nullopt;
  }
  return QPointF(device.dx(), device.dy());
}

std::vector<TimelineRaster::Row> TimelineRaster::rowsOf(const QImage& premultiplied) {
  std::vector<Row> rows(static_cast<std::size_t>(std::max(premultiplied.height(), 0)));
  for (int y = 0; y < premultiplied.height(); ++y) {
    const auto* pixels = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(y));
    Row& row = rows[static_cast<std::size_t>(y)];
    int begin = 0;
    int end = premultiplied.width();
    while (begin < end && qAlpha(pixels[begin]) == 0) ++begin;
    while (end > begin && qAlpha(pixels[end - 1]) == 0) --end;
    row.begin = begin;
    row.end = end;
    row.opaqueBegin = row.opaqueEnd = begin;
    for (int x = begin; x < end;) {
      if (qAlpha(pixels[x]) != 255) {
        ++x;
        continue;
      }
      int stop = x;
      while (stop < end && qAlpha(pixels[stop]) == 255) ++stop;
      if (stop - x > row.opaqueEnd - row.opaqueBegin) {
        row.opaqueBegin = x;
        row.opaqueEnd = stop;
      }
      x = stop;
    }
  }
  return rows;
}

void TimelineRaster::blend(const QImage& picture, std::span<const Row> rows, const QPoint& at) {
  const int firstRow = std::max(clip_.top() - at.y(), 0);
  const int lastRow = std::min(clip_.bottom() + 1 - at.y(), static_cast<int>(rows.size()));
  const int clipLeft = clip_.left() - at.x();
  const int clipRight = clip_.right() + 1 - at.x();
  for (int y = firstRow; y < lastRow; ++y) {
    const Row& row = rows[static_cast<std::size_t>(y)];
    const int begin = std::max(row.begin, clipLeft);
    const int end = std::min(row.end, clipRight);
    if (begin >= end) continue;
    const auto* source = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    QRgb* target = line(at.y() + y) + at.x();
    const int opaqueBegin = std::clamp(row.opaqueBegin, begin, end);
    const int opaqueEnd = std::clamp(row.opaqueEnd, opaqueBegin, end);
    layOver(source + begin, target + begin, opaqueBegin - begin);
    if (opaqueEnd > opaqueBegin) {
      std::memcpy(target + opaqueBegin, source + opaqueBegin, sizeof(QRgb) * static_cast<std::size_t>(opaqueEnd - opaqueBegin));
    }
    layOver(source + opaqueEnd, target + opaqueEnd, end - opaqueEnd);
  }
}

void TimelineRaster::blend(const QImage& picture, const QPoint& at, const std::optional<QSize>& size) {
  if (picture.format() != QImage::Format_ARGB32_Premultiplied) return;
  const QRect covered = QRect(at, size ? size->boundedTo(picture.size()) : picture.size()) & clip_;
  if (covered.isEmpty()) return;
  const qsizetype fromStride = picture.bytesPerLine() / 4;
  const auto* from = reinterpret_cast<const QRgb*>(picture.constBits()) + (covered.top() - at.y()) * fromStride +
                     (covered.left() - at.x());
  layOverRows(from, fromStride, line(covered.top()) + covered.left(), stride_ / 4, covered.width(), covered.height());
}

void TimelineRaster::blendWhite(const std::uint8_t* alpha, qsizetype stride, const QSize& size, const QPoint& at) {
  const QRect covered = QRect(at, size) & clip_;
  if (covered.isEmpty()) return;
#if defined(TAMRIN_RASTER_AVX2)
  // Straight from the alpha values, with no row of white pixels between.
  if (hasEightLanes()) {
    for (int y = covered.top(); y <= covered.bottom(); ++y) {
      const std::uint8_t* from = alpha + (y - at.y()) * stride + (covered.left() - at.x());
      QRgb* into = line(y) + covered.left();
      for (int x = layWhiteEight(from, into, covered.width()); x < covered.width(); ++x) {
        into[x] = over(0x01010101u * from[x], into[x]);
      }
    }
    return;
  }
#endif
  // A row of white at a time, small enough to stay in the nearest cache.
  static thread_local std::vector<QRgb> white;
  white.resize(static_cast<std::size_t>(covered.width()));
  for (int y = covered.top(); y <= covered.bottom(); ++y) {
    whiteOfAlpha(alpha + (y - at.y()) * stride + (covered.left() - at.x()), white.data(), covered.width());
    layOverRows(white.data(), 0, line(y) + covered.left(), 0, covered.width(), 1);
  }
}

void TimelineRaster::fillRow(int y, int left, int right, QRgb color) {
  if (y < clip_.top() || y > clip_.bottom()) return;
  left = std::max(left, clip_.left());
  right = std::min(right, clip_.right() + 1);
  if (left >= right || qAlpha(color) == 0) return;
  QRgb* target = line(y);
  if (qAlpha(color) == 255) {
    std::fill(target + left, target + right, color);
    return;
  }
  for (int x = left; x < right; ++x) target[x] = over(color, target[x]);
}

void TimelineRaster::blendPixel(int x, int y, QRgb color, int coverage) {
  if (!clip_.contains(x, y) || coverage <= 0) return;
  QRgb& target = line(y)[x];
  target = over(coverage >= 255 ? color : byteMul(color, static_cast<std::uint32_t>(coverage)), target);
}

void TimelineRaster::fillColumn(int x, double top, double bottom, QRgb color) {
  if (x < clip_.left() || x > clip_.right() || !(bottom > top) || !std::isfinite(top) || !std::isfinite(bottom)) return;
  top = std::max(top, static_cast<double>(clip_.top()));
  bottom = std::min(bottom, static_cast<double>(clip_.bottom() + 1));
  if (!(bottom > top)) return;
  const int first = static_cast<int>(std::floor(top));
  const int last = static_cast<int>(std::ceil(bottom)) - 1;
  const auto coverage = [](double share) { return static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * 255)); };
  if (first == last) {
    blendPixel(x, first, color, coverage(bottom - top));
    return;
  }
  blendPixel(x, first, color, coverage(first + 1 - top));
  const bool opaque = qAlpha(color) == 255;
  for (int y = first + 1; y < last; ++y) {
    QRgb& target = line(y)[x];
    target = opaque ? color : over(color, target);
  }
  blendPixel(x, last, color, coverage(bottom - last));
}

void TimelineLinesDown::hold(TimelineRaster& picture, const QRgb* row, int left, int count, int top, int bottom) {
  layInto(picture);
  clear();
  const QRect& clip = picture.clip();
  const int from = std::max(left, clip.left());
  const int to = static_cast<int>(std::min<std::int64_t>(std::int64_t{left} + count, clip.right() + 1));
  top = std::max(top, clip.top());
  bottom = std::min(bottom, clip.bottom() + 1);
  if (from >= to || top >= bottom) return;
  row_.assign(row + (from - left), row + (to - left));
  left_ = from;
  top_ = top;
  rows_.assign(static_cast<std::size_t>(bottom - top), 1);
  held_ = bottom - top;
}

void TimelineLinesDown::layInto(TimelineRaster& picture, int top, int bottom) {
  if (!holds()) return;
  const int rows = static_cast<int>(rows_.size());
  const int first = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{top} - top_, 0, rows));
  const int end = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{bottom} - top_, 0, rows));
  const QRect clip = picture.clip();
  const int count = static_cast<int>(row_.size());
  picture.setClip(QRect(left_, top_, count, rows));
  for (int y = first; y < end;) {
    if (!rows_[static_cast<std::size_t>(y)]) {
      ++y;
      continue;
    }
    int run = y;
    for (; run < end && rows_[static_cast<std::size_t>(run)]; ++run) rows_[static_cast<std::size_t>(run)] = 0;
    picture.layRowDown(row_.data(), left_, count, top_ + y, top_ + run);
    held_ -= run - y;
    y = run;
  }
  picture.setClip(clip);
}

bool TimelineLinesDown::holdsAll(int top, int bottom) const {
  if (top >= bottom) return true;
  if (top < top_ || std::int64_t{bottom} - top_ > static_cast<std::int64_t>(rows_.size())) return false;
  return std::all_of(rows_.begin() + (top - top_), rows_.begin() + (bottom - top_),
                     [](std::uint8_t held) { return held != 0; });
}

void TimelineLinesDown::handOver(int top, int bottom) {
  const int rows = static_cast<int>(rows_.size());
  const int first = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{top} - top_, 0, rows));
  const int end = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{bottom} - top_, 0, rows));
  for (int y = first; y < end; ++y) {
    held_ -= rows_[static_cast<std::size_t>(y)];
    rows_[static_cast<std::size_t>(y)] = 0;
  }
}

void TimelineLinesDown::copy(const QImage& picture, const QRect& rect, QImage& into, const QPoint& at) const {
  const QPoint shift = at - rect.topLeft();
  const QRect source = rect & picture.rect() & into.rect().translated(-shift);
  auto window = TimelineRaster::of(into);
  if (source.isEmpty() || !window) return;
  const auto bytes = [](int pixels) { return static_cast<std::size_t>(pixels) * sizeof(QRgb); };
  // The columns of the lines within the rectangle.
  const int from = std::max(left_, source.left());
  const int to = static_cast<int>(std::min<std::int64_t>(std::int64_t{left_} + static_cast<std::int64_t>(row_.size()),
                                                         source.right() + 1));
  // Held rows of more than one colour are copied, then given their lines a run at a time.
  int run = -1;
  const auto layRun = [&](int end) {
    if (run < 0) return;
    window->setClip(QRect(from, run, to - from, end - run).translated(shift));
    window->layRowDown(row_.data(), left_ + shift.x(), static_cast<int>(row_.size()), run + shift.y(), end + shift.y());
    run = -1;
  };
  for (int y = source.top(); y <= source.bottom(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y)) + source.left();
    QRgb* target = reinterpret_cast<QRgb*>(into.scanLine(y + shift.y())) + source.left() + shift.x();
    const std::int64_t index = std::int64_t{y} - top_;
    const bool held = from < to && index >= 0 && index < static_cast<std::int64_t>(rows_.size()) &&
                      rows_[static_cast<std::size_t>(index)];
    if (held) {
      const QRgb* span = row + (from - source.left());
      QRgb* spanInto = target + (from - source.left());
      const int count = to - from;
      // A row of a colour met before is written as its laid row while it is checked, in one pass;
      // a colour not met yet is checked first, as a row of many colours would leave it unused.
      bool plain = false;
      if (const QRgb* laid = rowFound(ofColour_, span[0])) {
        plain = copyWhileOf(laid + (from - left_), spanInto, span, count, span[0]) == count;
      } else if (allOf(span, count, span[0])) {
        if (const QRgb* laid = laidOver(span[0])) {
          std::memcpy(spanInto, laid + (from - left_), bytes(count));
          plain = true;
        }
      }
      if (plain) {
        layRun(y);
        std::memcpy(target, row, bytes(from - source.left()));
        std::memcpy(target + (to - source.left()), row + (to - source.left()), bytes(source.right() + 1 - to));
        continue;
      }
      if (run < 0) run = y;
    } else {
      layRun(y);
    }
    std::memcpy(target, row, bytes(source.width()));
  }
  layRun(source.bottom() + 1);
}

const QRgb* TimelineLinesDown::laidOver(QRgb colour) const {
  return rowOfColour(ofColour_, colour, [&](QRgb plain) {
    std::vector<QRgb> pixels(row_.size(), plain);
    TimelineRaster::layOver(row_.data(), pixels.data(), static_cast<int>(pixels.size()));
    return pixels;
  });
}

void TimelineLinesDown::clear() {
  row_.clear();
  rows_.clear();
  held_ = 0;
  ofColour_.clear();
}

}  // namespace tamrin
