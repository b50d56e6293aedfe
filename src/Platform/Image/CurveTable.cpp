/*
 * Fills the sample table that CurveTable's lookups read, working on float bit patterns so that a
 * sample's index is simply the top bits of the argument.
 */
#include "Platform/Image/CurveTable.h"

#include <cassert>

namespace platform {

namespace {
constexpr int kMantissaBits = 23;
constexpr int kExponentBias = 127;
} // namespace

CurveTable::CurveTable(Curve curve, int lowestExponent, int highestExponent, int bits)
    : curve_(curve),
      first_(std::uint32_t(lowestExponent + kExponentBias) << kMantissaBits),
      span_(std::uint32_t(highestExponent - lowestExponent) << kMantissaBits),
      shift_(kMantissaBits - bits),
      mask_((1u << (kMantissaBits - bits)) - 1),
      fractionScale_(1.0f / float(1u << (kMantissaBits - bits))),
      atZero_(static_cast<float>(curve(0.0))),
      zeroMask_(static_cast<float>(curve(-0.0)) == atZero_ ? 0x7FFFFFFFu : 0xFFFFFFFFu)
{
    assert(lowestExponent > -kExponentBias && highestExponent <= kExponentBias && lowestExponent < highestExponent);
    assert(bits > 0 && bits < kMantissaBits);
    // The extra sample is the right neighbour of the last interval: exponents -1 to 1 at 2 bits
    // need 2·4 + 1 = 9.
    const std::size_t count = (std::size_t(highestExponent - lowestExponent) << bits) + 1;
    samples_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Stepping the bit pattern carries from mantissa into exponent, so octaves join up.
        const std::uint32_t b = first_ + (std::uint32_t(i) << shift_);
        float x;
        std::memcpy(&x, &b, sizeof x);
        samples_[i] = static_cast<float>(curve_(x));
    }
}

} // namespace platform
