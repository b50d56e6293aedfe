#include "UI/Timeline/TimelineSprites.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Platform/Json/SaturatingCast.h"

namespace tamrin {

namespace {

constexpr std::int64_t kPhases = 8;

// A device coordinate as whole pixels and a phase in eighths of a pixel.
std::pair<std::int64_t, int> split(double device) {
  const std::int64_t eighths = platform::saturatingInt64(std::round(device * static_cast<double>(kPhases)));
  const std::int64_t whole = eighths >= 0 ? eighths / kPhases : -((-eighths + kPhases - 1) / kPhases);
  return {whole, static_cast<int>(eighths - whole * kPhases)};
}

}  // namespace

void TimelineSprites::paint(QPainter& painter, const QPointF& origin, const QRectF& reach, std::uint64_t key,
                            const Render& render) {
  const auto placed = place(painter, origin, reach, key, render);
  if (!placed) {
    painter.save();
    painter.translate(origin);
    render(painter);
    painter.restore();
    return;
  }
  // The blit lands on whole device pixels: back from device to the painter's coordinates by the
  // translation alone.
  const QTransform& device = painter.deviceTransform();
  painter.drawImage(QPointF(placed->device.x() - device.dx(), placed->device.y() - device.dy()), *placed->image);
}

std::optional<TimelineSprites::Placed> TimelineSprites::place(const QPainter& painter, const QPointF& origin,
                                                              const QRectF& reach, std::uint64_t key,
                                                              const Render& render) {
  const QTransform& device = painter.deviceTransform();
  const QPointF at = device.map(origin);
  if (device.type() > QTransform::TxTranslate || !std::isfinite(at.x()) || !std::isfinite(at.y()) ||
      std::abs(at.x()) > 1e7 || std::abs(at.y()) > 1e7 || reach.isEmpty() || reach.width() > maximumSide ||
      reach.height() > maximumSide) {
    return std::nullopt;
  }
  const auto [wholeX, phaseX] = split(at.x());
  const auto [wholeY, phaseY] = split(at.y());
  const double left = std::floor(reach.left());
  const double top = std::floor(reach.top());
  if (images_.size() >= kMaximumImages) images_.clear();
  QImage& image = images_[{key, phaseX, phaseY}];
  if (image.isNull()) {
    // Whole groups of eight pixels, clear at the end, so that a band lays rows over without a tail.
    const int width = (static_cast<int>(std::ceil(reach.right()) - left) + 1 + 7) / 8 * 8;
    const int height = static_cast<int>(std::ceil(reach.bottom()) - top) + 1;
    image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter into(&image);
    into.setRenderHints(painter.renderHints());
    into.translate(phaseX / static_cast<double>(kPhases) - left, phaseY / static_cast<double>(kPhases) - top);
    render(into);
  }
  return Placed{&image, QPoint(static_cast<int>(wholeX + static_cast<std::int64_t>(left)),
                               static_cast<int>(wholeY + static_cast<std::int64_t>(top)))};
}

void TimelineSpriteBand::begin(const QRect& device) {
  area_ = device;
  touched_ = false;
  if (device.isEmpty()) return;
  if (band_.width() < device.width() || band_.height() < device.height()) {
    band_ = QImage(std::max(device.width(), band_.width()), std::max(device.height(), band_.height()),
                   QImage::Format_ARGB32_Premultiplied);
  }
  auto* bits = band_.bits();
  for (int y = 0; y < device.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(bits + static_cast<std::ptrdiff_t>(y) * band_.bytesPerLine());
    std::fill(row, row + device.width(), 0u);
  }
}

namespace {

// x's four premultiplied channels times a / 255, rounded as the raster engine rounds them.
inline std::uint32_t scaled(std::uint32_t x, std::uint32_t a) {
  std::uint32_t even = (x & 0xff00ffu) * a;
  even = ((even + ((even >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
  std::uint32_t odd = ((x >> 8) & 0xff00ffu) * a;
  odd = (odd + ((odd >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
  return odd | even;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAMRIN_SPRITES_AVX2 1
// The scalar arithmetic eight pixels at a time, on processors that have the lanes: each channel's
// product fits a 16-bit lane. Returns how many pixels it laid; eight clear pixels are passed over.
__attribute__((target("avx2"))) int layOverEight(const QRgb* from, QRgb* into, int count) {
  const __m256i low = _mm256_set1_epi32(0x00ff00ff);
  const __m256i full = _mm256_set1_epi32(255);
  const __m256i half = _mm256_set1_epi16(0x80);
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256i over = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + x));
    if (_mm256_testz_si256(over, over)) continue;
    auto* at = reinterpret_cast<__m256i*>(into + x);
    const __m256i under = _mm256_loadu_si256(at);
    __m256i keep = _mm256_sub_epi32(full, _mm256_srli_epi32(over, 24));
    keep = _mm256_or_si256(keep, _mm256_slli_epi32(keep, 16));
    __m256i even = _mm256_mullo_epi16(_mm256_and_si256(under, low), keep);
    even = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(even, _mm256_srli_epi16(even, 8)), half), 8);
    __m256i odd = _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(under, 8), low), keep);
    odd = _mm256_andnot_si256(low, _mm256_add_epi16(_mm256_add_epi16(odd, _mm256_srli_epi16(odd, 8)), half));
    _mm256_storeu_si256(at, _mm256_add_epi32(over, _mm256_or_si256(even, odd)));
  }
  return x;
}

bool hasEightLanes() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// `count` pixels of `from` laid over `into`. Scaling by 255 keeps a value and by 0 clears it, so
// clear and opaque pixels need no branch.
inline void layOver(const QRgb* from, QRgb* into, int count, bool eightLanes) {
  int x = 0;
#if defined(TAMRIN_SPRITES_AVX2)
  if (eightLanes) x = layOverEight(from, into, count);
#else
  (void)eightLanes;
#endif
  for (; x < count; ++x) {
    const std::uint32_t over = from[x];
    into[x] = over + scaled(into[x], 255 - (over >> 24));
  }
}

}  // namespace

void TimelineSpriteBand::add(const QImage& image, const QPoint& at) {
  if (area_.isEmpty() || image.format() != QImage::Format_ARGB32_Premultiplied) return;
  const QRect covered = QRect(at, image.size()) & area_;
  if (covered.isEmpty()) return;
  touched_ = true;
  const qsizetype fromStride = image.bytesPerLine() / 4;
  const qsizetype intoStride = band_.bytesPerLine() / 4;
  const auto* from = reinterpret_cast<const QRgb*>(image.constBits()) + (covered.top() - at.y()) * fromStride +
                     (covered.left() - at.x());
  auto* into = reinterpret_cast<QRgb*>(band_.bits()) + (covered.top() - area_.top()) * intoStride +
               (covered.left() - area_.left());
  const int width = covered.width();
#if defined(TAMRIN_SPRITES_AVX2)
  const bool eightLanes = hasEightLanes();
#else
  const bool eightLanes = false;
#endif
  for (int rows = covered.height(); rows > 0; --rows, from += fromStride, into += intoStride) {
    layOver(from, into, width, eightLanes);
  }
}

void TimelineSpriteBand::paint(QPainter& painter, const QPoint& shift) {
  if (!touched_ || area_.isEmpty()) return;
  const QTransform& device = painter.deviceTransform();
  painter.drawImage(QPointF(area_.left() + shift.x() - device.dx(), area_.top() + shift.y() - device.dy()), band_,
                    QRectF(0, 0, area_.width(), area_.height()));
}

}  // namespace tamrin
