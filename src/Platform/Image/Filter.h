#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Image/ColorSpace.h"
#include "Platform/Image/Image.h"

namespace platform {

// Parameter keys, spelled as the platform spells them.
inline constexpr const char* kCIInputImageKey = "inputImage";
inline constexpr const char* kCIInputBackgroundImageKey = "inputBackgroundImage";
inline constexpr const char* kCIInputTargetImageKey = "inputTargetImage";
inline constexpr const char* kCIInputMaskImageKey = "inputMaskImage";
inline constexpr const char* kCIInputEVKey = "inputEV";
inline constexpr const char* kCIInputContrastKey = "inputContrast";
inline constexpr const char* kCIInputSaturationKey = "inputSaturation";
inline constexpr const char* kCIInputBrightnessKey = "inputBrightness";
inline constexpr const char* kCIInputAmountKey = "inputAmount";
inline constexpr const char* kCIInputRadiusKey = "inputRadius";
inline constexpr const char* kCIInputIntensityKey = "inputIntensity";
inline constexpr const char* kCIInputSharpnessKey = "inputSharpness";
inline constexpr const char* kCIInputCenterKey = "inputCenter";
inline constexpr const char* kCIInputScaleKey = "inputScale";
inline constexpr const char* kCIInputAspectRatioKey = "inputAspectRatio";
inline constexpr const char* kCIInputTimeKey = "inputTime";
inline constexpr const char* kCIInputColorKey = "inputColor";
inline constexpr const char* kCIInputTransformKey = "inputTransform";

// Vectors (points, neutrals, colour-matrix rows), float data (cube tables) and the optional
// colour space of a cube.
using FilterVector = std::vector<double>;
using FilterData = std::shared_ptr<const std::vector<float>>;
using FilterValue =
    std::variant<double, FilterVector, Image, Color, std::optional<ColorSpace>, FilterData, CGAffineTransform>;

// A filter taken by name, its parameters set by key; the output is a new recipe. A filter whose
// inputs are missing or of the wrong type gives no image, as does one whose name is unknown
// (then `make` gives nothing). Filters are cheap: make them per use.
//
// Notation: P premultiplied, C = P/α (0 where α = 0), s = inputImage, d = background,
// L(C) = 0.2126R + 0.7152G + 0.0722B, mix(x, y, t) = x + (y − x)t, sstep(t) = t²(3 − 2t) with t
// clamped to 0…1, G_σ a Gaussian blur. Colour filters compute on C and premultiply the result;
// blurs, resampling and composites work on P. Nothing is clamped except where stated.
//
// name                        parameters (defaults)                       result
// CIExposureAdjust            inputEV (0)                                 RGB·2^EV, α kept
// CIColorControls             inputSaturation (1), inputContrast (1),     grey = L(C); C' = mix(grey, C, sat);
//                             inputBrightness (0)                         C'' = (C' − 0.5)·con + 0.5 + brightness
// CIVibrance                  inputAmount (0)                             y = L(C), k = clamp(max − min, 0, 1),
//                                                                         C' = y + (C − y)(1 + amount(1 − k))
// CIToneCurve                 inputPoint0…4 ((0,0) (.25,.25) (.5,.5)      natural cubic spline per channel through
//                             (.75,.75) (1,1))                            the points, continued linearly beyond them
// CITemperatureAndTint        inputNeutral (6500, 0),                     (kelvin, tint) → white point by the Robertson
//                             inputTargetNeutral (6500, 0)                isotherms, tint along the isotherm
//                                                                         (Δuv = −tint/3000: a negative tint lies below
//                                                                         the locus, toward magenta); one Bradford
//                                                                         adaptation neutral → target as a 3×3 on
//                                                                         working RGB: a lower or more negative target
//                                                                         makes the picture warmer or more magenta
// CIUnsharpMask               inputRadius (2.5), inputIntensity (0.5)     P + k(P − G_r(P)), edges replicated
// CISharpenLuminance          inputSharpness (0.4), inputRadius (1.69)    ΔY = sharpness·(L(P) − L(G_r(P))) added to
//                                                                         R, G, B; edges replicated
// CIGaussianBlur              inputRadius (10)                            separable Gaussian on P, σ = radius, taps to
//                                                                         ±⌈4σ⌉; extent grows by ⌈4σ⌉; transparent
//                                                                         outside the input; from σ 8 on worked out
//                                                                         at half size with σ/2, as often as it takes
// CIBoxBlur                   inputRadius (10)                            mean over a (2r+1)² square, r = round(radius)
// CIVignetteEffect            inputCenter (150,150), inputRadius (150),   f = sstep((|p − c| − R(1 − falloff))/(R·falloff));
//                             inputIntensity (1), inputFalloff (0.5)      RGB·(1 − intensity·f)
// CIRadialGradient            inputCenter (150,150), inputRadius0 (5),    t = clamp((|p − c| − r0)/(r1 − r0)) (r0 = r1: a
//                             inputRadius1 (100), inputColor0 (white),    step at r0); mix(c0, c1, t) on premultiplied
//                             inputColor1 (black)                         colours; infinite
// CILinearGradient            inputPoint0 (0,0), inputPoint1 (200,200),   t = clamp((p − p0)·(p1 − p0)/|p1 − p0|²);
//                             inputColor0 (white), inputColor1 (black)    mix(c0, c1, t); infinite
// CISmoothLinearGradient      as CILinearGradient                         mix(c0, c1, sstep(t)); infinite
// CIDissolveTransition        inputImage, inputTargetImage, inputTime (0) mix(Pa, Pb, clamp(t, 0, 1))
// CIColorMatrix               inputR/G/B/AVector (rows of the identity),  out_k = V_k·C + bias_k for R, G, B, A, then
//                             inputBiasVector (0)                         premultiplied by the new α
// CIPixellate                 inputCenter (150,150), inputScale (8)       cells of size s with a corner at c; each pixel
//                                                                         takes the pixel at c + (⌊(p − c)/s⌋ + ½)s
// CIRandomGenerator           —                                           four independent uniform 0…1 values per
//                                                                         pixel from a hash of (x, y, channel); infinite
// CIColorCube                 inputCubeDimension (2), inputCubeData       clamp C to 0…1, trilinear at C·(N − 1) in an
//                                                                         N³ table of RGBA floats, red fastest (entry
//                                                                         (b·N + g)·N + r); α kept; N 2…128
// CIColorCubeWithColorSpace   as CIColorCube, inputColorSpace             the same in the given space: working → space,
//                                                                         cube, space → working
// CIConstantColorGenerator    inputColor (black)                          the colour everywhere; infinite
// CIPhotoEffectMono           —                                           R = G = B = L(C)
// CILanczosScaleTransform     inputScale (1), inputAspectRatio (1)        Lanczos-3 resample by (scale·aspect, scale)
// CIAffineTransform           inputTransform (identity)                   bilinear resample
// CISourceOverCompositing     inputImage, inputBackgroundImage            P = Ps + Pd(1 − αs)
// CIAdditionCompositing       inputImage, inputBackgroundImage            P = Ps + Pd (alpha too)
// CIBlendWithAlphaMask        inputImage, inputBackgroundImage,           m = α of the mask (0 outside it);
//                             inputMaskImage                              P = Ps·m + Pd(1 − m)
// the separable blend modes   inputImage (s), inputBackgroundImage (d)    P = Ps(1 − αd) + Pd(1 − αs) + αs·αd·B(Cd, Cs),
//                                                                         α = αs + αd − αs·αd, with B:
//   CIMultiplyBlendMode         Cs·Cd
//   CIScreenBlendMode           Cs + Cd − Cs·Cd
//   CIOverlayBlendMode          Cd ≤ ½ ? 2·Cs·Cd : 1 − 2(1 − Cs)(1 − Cd)
//   CIDarkenBlendMode           min(Cs, Cd)
//   CILightenBlendMode          max(Cs, Cd)
//   CISoftLightBlendMode        Cs ≤ ½ ? Cd − (1 − 2Cs)·Cd(1 − Cd) : Cd + (2Cs − 1)(D − Cd),
//                               D = Cd ≤ ¼ ? ((16Cd − 12)Cd + 4)Cd : √Cd
// Extents: colour filters keep the input's; two-image filters give the union; generators are
// infinite.
class Filter {
public:
    static std::optional<Filter> make(const std::string& name);
    static std::vector<std::string> filterNames();

    const std::string& name() const;
    void setValue(const std::string& key, FilterValue value);
    std::optional<FilterValue> value(const std::string& key) const;
    std::optional<Image> outputImage() const;

    struct Definition;

private:
    explicit Filter(const Definition* definition) : definition_(definition) {}

    const Definition* definition_;
    std::map<std::string, FilterValue> values_;
};

// The share of its input's size that "CIGaussianBlur" at this radius works on: 1 below σ 8, half
// as much for every halving above (an eighth at σ 54). Finer detail than that does not reach its
// result.
double gaussianBlurWorkingScale(double radius);
// How far from a pixel "CIGaussianBlur" at this radius reads its input, in input pixels: nothing
// further off changes that pixel.
double gaussianBlurReach(double radius);

} // namespace platform
