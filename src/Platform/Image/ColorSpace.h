#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace platform {

// An RGB colour space: primaries (all with a D65 white) and a transfer function. Values outside
// 0…1 are kept ("extended" spaces): the SDR curves are mirrored for negatives, linear is unbounded.
//
// Transfer functions, encoded E from linear L:
//   bt709   E = 4.5L (L < 0.018) else 1.099·L^0.45 − 0.099
//   sRGB    E = 12.92L (L ≤ 0.0031308) else 1.055·L^(1/2.4) − 0.055
//   pq      SMPTE ST 2084 on nits = 203·L (BT.2408 reference white at linear 1.0):
//           Y = nits/10000, E = ((c1 + c2·Y^m1)/(1 + c3·Y^m1))^m2
//   hlg     BT.2100 HLG with its OOTF for a 1000 cd/m² display (γ 1.2), again 203 cd/m² = 1.0:
//           scene x from display light by the inverse OOTF, then E = √(3x) (x ≤ 1/12)
//           else a·ln(12x − b) + c
struct ColorSpace {
    enum class Primaries { bt709, bt2020, displayP3, smpteC };
    enum class Transfer { linear, bt709, sRGB, pq, hlg };

    Primaries primaries = Primaries::bt709;
    Transfer transfer = Transfer::linear;
    std::string name;

    bool operator==(const ColorSpace&) const = default;

    static ColorSpace rec709();        // BT.709 primaries and curve, the SDR working space
    static ColorSpace sRGB();
    static ColorSpace linearRec709();  // linear, BT.709 primaries (extended linear sRGB)
    static ColorSpace linearRec2020(); // the HDR working space
    static ColorSpace rec2100PQ();
    static ColorSpace rec2100HLG();
    static ColorSpace displayP3();     // P3 primaries, D65, sRGB curve
    static ColorSpace smpteC601();     // SMPTE C primaries, BT.709 curve

    bool isLinear() const { return transfer == Transfer::linear; }
};

using Matrix3 = std::array<float, 9>; // row-major

// Linear RGB of `from`'s primaries to linear RGB of `to`'s primaries.
Matrix3 primariesConversion(ColorSpace::Primaries from, ColorSpace::Primaries to);

// Linear RGB of the primaries to CIE XYZ (D65 white, Y of white = 1).
Matrix3 rgbToXYZ(ColorSpace::Primaries primaries);

// Luma weights of the primaries (the middle row of RGB→XYZ).
std::array<float, 3> lumaWeights(ColorSpace::Primaries primaries);

namespace transfer {
double bt709Encode(double linear);
double bt709Decode(double encoded);
double sRGBEncode(double linear);
double sRGBDecode(double encoded);
double pqEncodeNits(double nits); // E for absolute luminance
double pqDecodeNits(double encoded);
double hlgOETF(double scene);      // scene light 0…1 → E
double hlgInverseOETF(double encoded);
} // namespace transfer

// A precomputed conversion between two spaces, applied to premultiplied RGBA pixels in place.
class ColorConversion {
public:
    ColorConversion(const ColorSpace& from, const ColorSpace& to);

    bool isIdentity() const { return identity_; }
    void apply(float* rgba, std::size_t pixelCount) const;

private:
    friend class CodeConversion;
    ColorSpace from_;
    ColorSpace to_;
    Matrix3 matrix_{};
    bool identity_ = false;
    bool matrixIdentity_ = false;
};

// A conversion of pixels read from 8-bit BGRA. Each channel of an opaque pixel is one of 256
// codes, so its decoded value (and, between spaces of the same primaries, its result) comes from
// a table of those codes, worked out as `ColorConversion::apply` works out a pixel: bit for bit
// what it gives, without its curves' powers for every pixel. Other pixels go through `apply`.
class CodeConversion {
public:
    explicit CodeConversion(const ColorConversion& conversion);

    // `rgba`: the pixels of `bgra` as `readRow` reads them.
    void apply(const unsigned char* bgra, float* rgba, std::size_t pixelCount) const;

private:
    const ColorConversion& conversion_;
    bool tabled_ = false;
    std::array<float, 256> converted_{};  // same primaries: a code's converted value
    std::array<double, 256> decoded_{};   // else its decoded one
};

} // namespace platform
