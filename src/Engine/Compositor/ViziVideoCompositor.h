#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

#include "Engine/Compositor/CropSuspension.h"
#include "Engine/Compositor/ViziCompositionInstruction.h"
#include "Engine/Document/ClipMask.h"
#include "Engine/Document/ClipTransitionAlignment.h"
#include "Engine/Document/LumaCutDirection.h"
#include "Engine/Document/TransitionKind.h"
#include "Engine/Document/TransitionRenderParams.h"
#include "Engine/Document/ZoomPunchAnchor.h"
#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Geometry/CGRect.h"
#include "Platform/Geometry/CGSize.h"
#include "Platform/Image/ColorSpace.h"
#include "Platform/Image/Image.h"
#include "Platform/Media/VideoComposition.h"

namespace tamrin {

// The platform instruction that carries one of ours to the compositor: its range, tracks and
// flags are taken from the instruction it wraps.
struct ViziPlatformInstruction final : platform::VideoCompositionInstruction {
  std::shared_ptr<const ViziCompositionInstruction> vizi;

  static std::shared_ptr<const ViziPlatformInstruction> make(std::shared_ptr<const ViziCompositionInstruction> vizi);
};

// Draws every frame of the composed picture: the base layers (one clip, or two in a transition),
// overlay video layers by their blend modes, stickers, title and caption, as one image recipe
// rendered into a 16-bit RGBA ('l64r') buffer tagged for the instruction's delivery target (or
// straight into the reader's format, where the class can).
// Requests are finished before startRequest returns; nothing is kept between them.
//
// The three classes draw alike and differ only in what they declare: the plain class takes
// 8-bit 'BGRA' frames for SDR work (8-bit 4:2:0 sources as decoded, so that only the pixels a
// layer's transform reads are converted), the HDR class and the deep-SDR class take 'l64r' frames.
class ViziVideoCompositor : public platform::CustomVideoCompositor {
 public:
  enum class Variant { plain, hdr, deepSDR };

  // The compositor's errors; they carry no text.
  struct CompositorError : std::exception {
    enum class Kind { toneMapUnavailable, badRequest };
    Kind kind = Kind::badRequest;
    std::int32_t trackID = 0;  // toneMapUnavailable

    CompositorError(Kind k, std::int32_t track) : kind(k), trackID(track) {}
    static CompositorError toneMapUnavailable(std::int32_t track) { return {Kind::toneMapUnavailable, track}; }
    static CompositorError badRequest() { return {Kind::badRequest, 0}; }
    const char* what() const noexcept override;
    bool operator==(const CompositorError& o) const { return kind == o.kind && trackID == o.trackID; }
  };

  static constexpr double padBlurRadiusFraction = 0.05;

  ViziVideoCompositor() : ViziVideoCompositor(Variant::plain) {}

  Variant variant() const { return variant_; }
  bool supportsHDRSourceFrames() const override { return variant_ == Variant::hdr; }
  bool supportsWideColorSourceFrames() const override { return variant_ == Variant::hdr; }
  bool canConformColorOfSourceFrames() const override { return variant_ == Variant::hdr; }
  platform::PixelBufferAttributes sourcePixelBufferAttributes() const override;
  bool takesYCbCr420SourceFrames() const override { return variant_ == Variant::plain; }
  platform::PixelBufferAttributes requiredPixelBufferAttributesForRenderContext() const override {
    return requiredPixelBufferAttributes_;
  }
  // The plain class draws as well into 8-bit BGRA and the 4:2:0 formats; the others keep to
  // their 16-bit buffers.
  bool canRenderDirectlyInto(platform::FourCharCode format) const override;
  void renderContextChanged(const platform::VideoCompositionRenderContext&) override {}
  void startRequest(std::shared_ptr<platform::AsynchronousVideoCompositionRequest> request) override;
  // A layer drawn under its picture's size: its picture at the size it fills on the canvas, the
  // zoom of its crop, stabilization, effects and a transition's own zoom counted, and at no less
  // than its blurred fill works on. Of a picture moved and scaled along the axes alone only the
  // part the canvas shows comes, and one that stays put comes at the whole pixels it covers
  // there, so that it is moved by whole pixels rather than resampled again. A layer with an effect
  // that samples the picture comes whole.
  std::optional<platform::DrawnSource> drawnSourceSize(const platform::VideoCompositionInstruction& instruction,
                                                       std::int32_t trackID, const platform::CMTime& time,
                                                       const platform::CGSize& pictureSize,
                                                       const platform::CGSize& renderSize,
                                                       double renderScale) const override;
  // A picture the compositor itself brings down to more than this share of its size is sampled
  // bilinearly: readers bring pictures to the size they are drawn at, or a little more for an
  // effect's or a transition's zoom, and so little a shrink skips no detail worth a filter.
  static constexpr double largestScaledShare = 0.75;

  // The class a video composition names for each variant.
  static platform::CustomVideoCompositorClass compositorClass(Variant variant = Variant::plain);

  // One frame's recipe over `rect`; throws CompositorError.
  static platform::Image compose(const ViziCompositionInstruction& instruction,
                                 const platform::AsynchronousVideoCompositionRequest& request, const platform::CGRect& rect,
                                 const platform::ColorSpace& workingSpace, DeliveryTarget target);

  // One frame of a transition between two pictures at fraction f over R in working space S.
  // `moved`: the pictures come moved already as `canvasMoves` moves them.
  static platform::Image transition(const TransitionRenderParams& params, const platform::Image& from,
                                    const platform::Image& into, double fraction, const platform::CGRect& rect,
                                    const platform::ColorSpace& workingSpace, bool moved = false);
  // How a transition that zooms or spins moves each whole picture at fraction f over R, one
  // transform a picture: the compositor places the layers through it, so that each picture is
  // resampled once. Nothing for the others, and at the ends.
  struct CanvasMoves {
    platform::CGAffineTransform from, into;
  };
  static std::optional<CanvasMoves> canvasMoves(const TransitionRenderParams& params, double fraction,
                                                const platform::CGRect& rect);
  // The most a transition enlarges either picture at fraction f, and at any fraction; a
  // motion-matched dissolve only moves them.
  static double transitionEnlargement(const TransitionRenderParams& params, double fraction,
                                      const platform::CGSize& canvas);
  static double largestTransitionEnlargement(const TransitionRenderParams& params, const platform::CGSize& canvas);
  // The incoming picture over the outgoing one through the mask; the outgoing without one.
  static platform::Image blendIncoming(const platform::Image& incoming, const platform::Image& outgoing,
                                       const std::optional<platform::Image>& mask);
  // A transition between two supplied pictures, or plain red and blue ones, in sRGB over (0, 0, size).
  static platform::Image smokeRender(TransitionKind kind, double fraction = 0.5, platform::CGSize size = {64, 48},
                                     const std::optional<ClipTransitionAlignment>& alignment = std::nullopt,
                                     const std::optional<ZoomPunchAnchor>& punchAnchor = std::nullopt,
                                     const std::optional<double>& softness = std::nullopt,
                                     const std::optional<LumaCutDirection>& lumaDirection = std::nullopt,
                                     const std::optional<ClipMask>& mask = std::nullopt,
                                     const std::optional<platform::Image>& outgoing = std::nullopt,
                                     const std::optional<platform::Image>& incoming = std::nullopt);

  // A track's preferred transform (top-left coordinates) as a transform of bottom-left images.
  static platform::CGAffineTransform ciOrientationAffine(const platform::CGAffineTransform& t,
                                                         const platform::CGSize& naturalSize);
  static platform::CGSize displaySize(const platform::CGSize& naturalSize,
                                      const platform::CGAffineTransform& preferredTransform);
  // The blurred frame fill: the picture scaled to fill `rect`, blurred whole, clamped at its own
  // edges, and cut to `rect`. `toSource` takes the image's pixels onto the picture of `sourceSize`
  // (a picture read smaller, or cut at whole pixels).
  static std::optional<platform::Image> blurredPad(const platform::Image& image, const platform::CGSize& sourceSize,
                                                   const platform::CGRect& rect,
                                                   const platform::CGAffineTransform& toSource = {});
  static platform::Image pinnedTitleGeometry(const platform::Image& image, const platform::CGAffineTransform& entrance,
                                             const platform::CGAffineTransform& tracking);

 protected:
  explicit ViziVideoCompositor(Variant variant);

 private:
  Variant variant_;
  platform::PixelBufferAttributes requiredPixelBufferAttributes_;
};

// HDR delivery or HDR sources: 'l64r' frames in, wide colour accepted.
class HDRViziVideoCompositor final : public ViziVideoCompositor {
 public:
  HDRViziVideoCompositor() : ViziVideoCompositor(Variant::hdr) {}
};

// SDR delivery from sources deeper than 8 bits: 'l64r' frames in.
class DeepSDRViziVideoCompositor final : public ViziVideoCompositor {
 public:
  DeepSDRViziVideoCompositor() : ViziVideoCompositor(Variant::deepSDR) {}
};

}  // namespace tamrin
