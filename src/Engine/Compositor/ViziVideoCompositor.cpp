#include "Engine/Compositor/ViziVideoCompositor.h"

#include <algorithm>
#include <cmath>

#include "Engine/Color/Adjustments.h"
#include "Engine/Color/InputTransform.h"
#include "Engine/Color/VideoColorPipeline.h"
#include "Engine/Color/VideoRenderContext.h"
#include "Engine/Compositor/TitleOverlayPlacement.h"
#include "Engine/Document/BlendMode.h"
#include "Engine/Document/TransitionMotionMatch.h"
#include "Engine/Imaging/ClipEffects.h"
#include "Platform/Image/Filter.h"
#include "Platform/Image/RenderContext.h"
#include "Platform/Media/ColorTags.h"
#include "Platform/Media/PixelBuffer.h"

namespace tamrin {

namespace {

using platform::CGAffineTransform;
using platform::CGRect;
using platform::CGSize;
using platform::CMTime;
using platform::Image;

struct PlacedLayer {
  Image image;
  std::optional<Image> backdrop;
};

struct Frame {
  const platform::AsynchronousVideoCompositionRequest& request;
  CGRect rect;
  const platform::ColorSpace& workingSpace;
  DeliveryTarget target;
  CropSuspensionState suspension;
  // Composed pixels per canvas pixel: under 1 where a preview draws the canvas smaller.
  double canvasScale = 1;
  // How much a transition enlarges the canvas a layer is drawn on, now.
  double enlargement = 1;
  // How a transition moves the canvas a base layer is drawn on, now, where the layer is placed
  // through it (`ViziVideoCompositor::canvasMoves`).
  CGAffineTransform canvasMove = CGAffineTransform::identity();
  CMTime time() const { return request.compositionTime(); }
};

Image black(const CGRect& rect, const platform::ColorSpace& space) {
  return Image::constantColor(platform::Color{0, 0, 0, 1, space}).cropped(rect);
}

Image faded(const Image& image, double amount) {
  auto filter = platform::Filter::make("CIColorMatrix");
  if (!filter) return image;
  filter->setValue(platform::kCIInputImageKey, image);
  filter->setValue("inputAVector", platform::FilterVector{0, 0, 0, amount});
  return filter->outputImage().value_or(image);
}

Image sourceOver(const Image& image, const Image& background) {
  auto filter = platform::Filter::make("CISourceOverCompositing");
  if (!filter) return image;
  filter->setValue(platform::kCIInputImageKey, image);
  filter->setValue(platform::kCIInputBackgroundImageKey, background);
  return filter->outputImage().value_or(image);
}

// The blurred fill's geometry: the picture scaled to fill the canvas, blurred by a share of the
// canvas's shorter side.
ClipTransform filling() {
  ClipTransform t = ClipTransform::identity();
  t.fitMode = ClipTransform::FitMode::fill;
  return t;
}

double padBlurRadius(const CGSize& canvas) {
  return std::min(canvas.width, canvas.height) * ViziVideoCompositor::padBlurRadiusFraction;
}

Image backdrop(const CompositionLayer& layer, const Image& cropped, const CGAffineTransform& toCrop,
               const CGSize& cropSize, double opacity, const Frame& frame) {
  Image fill = black(frame.rect, frame.workingSpace);
  if (layer.frameFill != ClipCompositorInstructions::FrameFill::blurredSource) return fill;
  if (auto blurred = ViziVideoCompositor::blurredPad(cropped, cropSize, frame.rect, toCrop)) {
    // A canvas that moves takes its blurred fill along; the black under it covers the canvas
    // however the canvas moves.
    const Image moved = blurred->transformed(frame.canvasMove);
    fill = sourceOver(opacity < 1 ? faded(moved, opacity) : moved, fill);
  }
  return fill;
}

// How many canvas pixels one pixel of the transform's input covers along its longer axis.
double linearScale(const CGAffineTransform& t) {
  return std::max(std::hypot(t.a, t.b), std::hypot(t.c, t.d));
}

// The pixels whose edges lie nearest the rectangle's, at least one each way.
CGRect nearestPixels(const CGRect& r) {
  const double x = std::round(r.minX()), y = std::round(r.minY());
  return platform::CGRectMake(x, y, std::max(1.0, std::round(r.maxX()) - x), std::max(1.0, std::round(r.maxY()) - y));
}

// Whether the layer's picture comes down in the compositor: one the reader brought down to more
// than it is drawn at (for its blurred fill, or a transition's zoom), and one read whole for an
// effect that samples its pixels. Other whole pictures are drawn at their size or more, or were
// asked for whole.
bool bringsDown(const CompositionLayer& layer, double pixelScale) {
  return pixelScale < 1 || std::any_of(layer.effects.begin(), layer.effects.end(),
                                       [](const auto& effect) { return ClipEffects::samplesPicture(effect.kind); });
}

// The picture under `t`, first brought down through a filtered scaler where it `filters` and
// `t` (with what a transition does to the canvas after it) shrinks it by more than a little: two
// bilinear taps would skip most of its pixels and turn fine detail into false pattern. Enlarged,
// it is sampled sharp: bilinear taps would soften every pixel's detail as it grows. So is one
// brought down to about its size and moved a fraction of a pixel (a picture that zooms, where
// the reader could not bring it to the canvas pixels it covers): two taps halfway between its
// pixels would blur its finest detail a second time.
Image filteredTransformed(const Image& image, const CGAffineTransform& t, double enlargement, bool filters) {
  const double k = linearScale(t) * enlargement;
  if (k > 1 + 1e-9 || (filters && k >= ViziVideoCompositor::largestScaledShare))
    return image.transformed(t, Image::Sampling::sharp);
  if (!filters || !(k > 0) || !(k < ViziVideoCompositor::largestScaledShare)) return image.transformed(t);
  return image.lanczosScaled(k, 1).transformed(CGAffineTransform::makeScale(1 / k, 1 / k).concatenating(t));
}

// A track's preferred transform, made for its picture's own pixels, for a picture of `size`: the
// same turn, landing at the origin.
CGAffineTransform landedTurn(const CGAffineTransform& t, const CGSize& size) {
  CGAffineTransform turn{t.a, t.b, t.c, t.d, 0, 0};
  const CGRect turned = CGRect{{0, 0}, size}.applying(turn);
  turn.tx = -turned.minX();
  turn.ty = -turned.minY();
  return turn;
}

// Where pixels of a picture as decoded (from its top left) lie in the picture the track shows
// (bottom-left image coordinates, as its frames are drawn).
CGRect shownPart(const CGRect& decoded, const CGSize& picture, const CGAffineTransform& preferred) {
  const CGRect flipped = platform::CGRectMake(decoded.minX(), picture.height - decoded.maxY(), decoded.width(),
                                              decoded.height());
  return preferred.isIdentity() ? flipped
                                : flipped.applying(ViziVideoCompositor::ciOrientationAffine(preferred, picture));
}

// The inverse: the pixels of the picture as decoded that hold a part of the picture shown.
CGRect decodedPart(const CGRect& shown, const CGSize& picture, const CGAffineTransform& preferred) {
  const CGRect flipped =
      preferred.isIdentity() ? shown : shown.applying(ViziVideoCompositor::ciOrientationAffine(preferred, picture).inverted());
  return platform::CGRectMake(flipped.minX(), picture.height - flipped.maxY(), flipped.width(), flipped.height());
}

// The transform taking one rectangle onto another along the axes.
CGAffineTransform rectOnto(const CGRect& from, const CGRect& to) {
  return CGAffineTransform::makeTranslation(-from.minX(), -from.minY())
      .concatenating(CGAffineTransform::makeScale(to.width() / from.width(), to.height() / from.height()))
      .concatenating(CGAffineTransform::makeTranslation(to.minX(), to.minY()));
}

// Whether a transform only scales and moves, without mirroring.
bool alongAxes(const CGAffineTransform& t) { return t.b == 0 && t.c == 0 && t.a > 0 && t.d > 0; }

// Whether a track's preferred transform turns its picture by quarter turns or mirrors it, so that
// a part of the picture stays a rectangle.
bool turnsByQuarters(const CGAffineTransform& t) {
  const auto unit = [](double v) { return v == 0 || v == 1 || v == -1; };
  return unit(t.a) && unit(t.b) && unit(t.c) && unit(t.d);
}

// Whether the layer's geometry stays as it is over its clip. A picture that moves keeps its place
// to a fraction of a pixel, so that it moves smoothly; one that stays may be put on whole pixels.
bool staysPut(const CompositionLayer& layer) {
  return !layer.transformEnd && !(layer.transformKeyframes && !layer.transformKeyframes->isEmpty());
}

// A picture placed by `t` onto the canvas that comes at the size it is drawn at, within a pixel,
// moved by whole pixels instead of resampled: as a scaler and a pad place it, each edge within
// half a pixel of its place. Nothing where that would take an edge further.
std::optional<CGAffineTransform> wholePixelShift(const CGRect& extent, const CGAffineTransform& t) {
  const CGRect placed = extent.applying(t);
  constexpr double slack = 1e-6;
  const auto along = [&](double from, double size, double lo, double hi) -> std::optional<double> {
    const double at = std::round((lo + hi - size) / 2);
    if (!(std::abs(at - lo) <= 0.5 + slack) || !(std::abs(at + size - hi) <= 0.5 + slack)) return std::nullopt;
    return at - from;
  };
  const auto dx = along(extent.minX(), extent.width(), placed.minX(), placed.maxX());
  const auto dy = along(extent.minY(), extent.height(), placed.minY(), placed.maxY());
  if (!alongAxes(t) || !dx || !dy) return std::nullopt;
  return CGAffineTransform::makeTranslation(*dx, *dy);
}

// The whole-pixel shift a transform is, to rounding (a moving picture the reader brought to the
// canvas pixels it covers); nothing for one that scales or moves by a fraction of a pixel.
std::optional<CGAffineTransform> wholeShiftWithin(const CGAffineTransform& t) {
  constexpr double scaleSlack = 1e-9, shiftSlack = 1e-6;
  const double dx = std::round(t.tx), dy = std::round(t.ty);
  if (!(std::abs(t.a - 1) <= scaleSlack && std::abs(t.d - 1) <= scaleSlack && t.b == 0 && t.c == 0 &&
        std::abs(t.tx - dx) <= shiftSlack && std::abs(t.ty - dy) <= shiftSlack))
    return std::nullopt;
  return CGAffineTransform::makeTranslation(dx, dy);
}

std::optional<PlacedLayer> placedLayer(const CompositionLayer& layer, const Frame& frame) {
  const auto buffer = frame.request.sourceFrameByTrackID(layer.trackID);
  if (!buffer) return std::nullopt;
  const CMTime t = frame.time();
  // A picture the reader scaled down to the size it is drawn at: the grade's reach is scaled with
  // its pixels, and it is placed by the whole picture's geometry.
  const CGSize picture = frame.request.sourcePictureSizeByTrackID(layer.trackID);
  const CGRect region = frame.request.sourcePictureRegionByTrackID(layer.trackID);
  const CGSize pixels{double(buffer->width()), double(buffer->height())};
  const bool scaled = picture.width > 0 && picture.height > 0 && region.width() > 0 && region.height() > 0 &&
                      !(region.size == pixels && region == CGRect{{0, 0}, picture});
  const double pixelScale = scaled ? pixels.width / region.width() : 1.0;

  auto source = InputTransform::frameImage(buffer, layer.color.inputSpace, frame.target);
  if (!source) throw ViziVideoCompositor::CompositorError::toneMapUnavailable(layer.trackID);
  Image image = std::move(*source);

  if (layer.isStabilizationActive()) {
    const auto extent = image.extent();
    image = image.transformed(layer.stabilization->affine(layer.sourceTime(t), extent.size)).cropped(extent);
  }
  if (!layer.sourceTransform.isIdentity()) {
    const auto turn = scaled ? landedTurn(layer.sourceTransform, pixels) : layer.sourceTransform;
    image = image.transformed(ViziVideoCompositor::ciOrientationAffine(turn, image.extent().size));
  }
  const CGRect pixelsShown = image.extent();
  // The geometry is the whole picture's, as export places it. A picture the reader scaled (or
  // only a part of it) maps onto the part of the picture it holds, each side by its own share,
  // its sides being whole pixels.
  const bool mapped = scaled && pixelsShown.width() > 0 && pixelsShown.height() > 0;
  const CGSize whole = mapped ? ViziVideoCompositor::displaySize(picture, layer.sourceTransform) : pixelsShown.size;
  const auto toWhole = mapped ? rectOnto(pixelsShown, shownPart(region, picture, layer.sourceTransform))
                              : CGAffineTransform::identity();

  image = VideoColorPipeline::process(image, layer.color, frame.target, pixelScale);

  const auto E = image.extent();
  if (!layer.effects.empty() && !E.isInfinite() && !E.isEmpty()) {
    const CMTime r = platform::CMTimeMaximum(platform::CMTimeSubtract(t, layer.clipTimeRange.start), platform::kCMTimeZero);
    for (const auto& effect : layer.effects) {
      const double amount = effect.amountAt(r);
      if (!(amount > 0)) continue;
      image = ClipEffects::applyOne(effect.kind, amount, platform::CMTimeGetSeconds(r), E, image, pixelScale).cropped(E);
    }
  }

  const ClipTransform g = frame.suspension.displayedGeometry(layer, t);
  const double o = std::clamp(layer.effectiveOpacity(t), 0.0, 1.0);
  // The crop keeps the pixels nearest its edges.
  const CGRect crop = g.cropRect(whole);
  const Image cropped = g.hasCrop() ? image.cropped(nearestPixels(crop.applying(toWhole.inverted()))) : image;
  const CGAffineTransform toCrop = toWhole.concatenating(g.cropNormalization(whole));
  const CGSize cropSize = crop.size;

  const bool canvasMoves = !frame.canvasMove.isIdentity();
  if (!g.isIdentity() || canvasMoves) {
    // Unplaced, the picture keeps its own pixels on the canvas (a smaller canvas takes them smaller).
    const CGAffineTransform onCanvas =
        (g.isIdentity() ? CGAffineTransform::makeScale(frame.canvasScale, frame.canvasScale) : g.affine(whole, frame.rect.size))
            .concatenating(frame.canvasMove);
    const CGAffineTransform t = toCrop.concatenating(onCanvas);
    const bool filters = bringsDown(layer, pixelScale);
    Image placed = cropped;
    if (!alongAxes(t)) {
      placed = filteredTransformed(cropped, t, frame.enlargement, filters);
    } else {
      // Along the axes the picture is placed whole and its crop cut on the canvas, at the pixels
      // nearest its edges there: cut in its own pixels, each edge could be most of one of them off.
      const bool stays = staysPut(layer) && !canvasMoves;
      const auto shift = frame.enlargement != 1 ? std::nullopt
                         : stays                ? wholePixelShift(pixelsShown, t)
                                                : wholeShiftWithin(t);
      placed = shift ? image.transformed(*shift) : filteredTransformed(image, t, frame.enlargement, filters);
      // A moving picture the reader brought to the canvas pixels it covers: its edges, between
      // pixels, cover the pixels they run through by their share.
      if (shift && !stays)
        placed = placed.coveredBy(CGRect{{0, 0}, whole}.applying(g.cropNormalization(whole).concatenating(onCanvas)));
      if (g.hasCrop())
        placed = placed.cropped(nearestPixels(crop.applying(g.cropNormalization(whole)).applying(onCanvas)));
    }
    if (o < 1) placed = faded(placed, o);
    return PlacedLayer{placed, backdrop(layer, cropped, toCrop, cropSize, o, frame)};
  }
  // Unplaced, the picture keeps its own pixels on the canvas: a smaller canvas takes them smaller,
  // filtered (two bilinear taps would skip most of its pixels).
  const double kx = frame.canvasScale * toWhole.a, ky = frame.canvasScale * toWhole.d;
  const Image placed = kx != 1 || ky != 1 ? image.lanczosScaled(ky, kx / ky) : image;
  if (o >= 1) return PlacedLayer{placed, std::nullopt};
  return PlacedLayer{faded(placed, o), backdrop(layer, cropped, toCrop, cropSize, o, frame)};
}

Image flattened(const PlacedLayer& placed, const CGRect& rect) {
  return (placed.backdrop ? sourceOver(placed.image, *placed.backdrop) : placed.image).cropped(rect);
}

Image composeBase(const ViziCompositionInstruction& instruction, const Frame& frame) {
  const auto& layers = instruction.layers();
  const CGRect& rect = frame.rect;
  if (layers.empty()) return black(rect, frame.workingSpace);
  if (layers.size() == 1) {
    const auto placed = placedLayer(layers[0], frame);
    return placed ? flattened(*placed, rect) : black(rect, frame.workingSpace);
  }
  const double p = instruction.fraction(frame.time());
  const auto& params = instruction.transition();
  const bool aligned = params.kind == TransitionKind::dissolve && params.alignment && params.alignment->shouldApply();
  // A zoom or a spin moves each canvas by one transform: each base layer is placed through its
  // own, so that its picture is resampled once. Other moves enlarge the canvases after.
  const auto moves = aligned ? std::nullopt : ViziVideoCompositor::canvasMoves(params, p, rect);
  Frame moving = frame;
  moving.enlargement = moves ? 1.0 : ViziVideoCompositor::transitionEnlargement(params, p, rect.size);
  Frame movingFrom = moving, movingInto = moving;
  if (moves) movingFrom.canvasMove = moves->from, movingInto.canvasMove = moves->into;
  const auto from = placedLayer(layers[0], movingFrom);
  const auto into = placedLayer(layers[1], movingInto);
  if (!from && !into) return black(rect, frame.workingSpace);
  if (!from || !into) {
    // The one picture there is, where it stands.
    const auto only = moves ? placedLayer(layers[from ? 0 : 1], moving) : (from ? from : into);
    if (!only) return black(rect, frame.workingSpace);
    return (aligned ? only->image : flattened(*only, rect)).cropped(rect);
  }
  if (!aligned) {
    return ViziVideoCompositor::transition(params, flattened(*from, rect), flattened(*into, rect), p, rect,
                                           frame.workingSpace, moves.has_value())
        .cropped(rect);
  }
  // The incoming picture stays registered with the outgoing one while the pair moves.
  const auto& alignment = *params.alignment;
  const CGRect outgoingExtent = from->image.extent();
  const Image outgoing = from->image.transformed(TransitionMotionMatch::outgoingTransform(alignment, p, outgoingExtent));
  const Image incoming = into->image.transformed(TransitionMotionMatch::incomingTransform(alignment, p, outgoingExtent));
  const Image a = sourceOver(outgoing, from->backdrop.value_or(black(rect, frame.workingSpace)));
  const Image b = sourceOver(incoming, into->backdrop.value_or(black(rect, frame.workingSpace)));
  return ViziVideoCompositor::transition(params, a, b, p, rect, frame.workingSpace).cropped(rect);
}

Image blended(const Image& layer, const Image& background, BlendMode mode) {
  const auto name = ciFilterName(mode);
  auto filter = platform::Filter::make(name ? std::string(*name) : std::string("CISourceOverCompositing"));
  if (!filter) return background;
  filter->setValue(platform::kCIInputImageKey, layer);
  filter->setValue(platform::kCIInputBackgroundImageKey, background);
  return filter->outputImage().value_or(background);
}

}  // namespace

const char* ViziVideoCompositor::CompositorError::what() const noexcept {
  return kind == Kind::badRequest ? "badRequest" : "toneMapUnavailable";
}

std::shared_ptr<const ViziPlatformInstruction> ViziPlatformInstruction::make(
    std::shared_ptr<const ViziCompositionInstruction> vizi) {
  auto out = std::make_shared<ViziPlatformInstruction>();
  out->timeRange = vizi->timeRange();
  out->enablePostProcessing = vizi->enablePostProcessing();
  out->containsTweening = vizi->containsTweening();
  out->passthroughTrackID = vizi->passthroughTrackID();
  out->requiredSourceTrackIDs = vizi->requiredSourceTrackIDs();
  out->vizi = std::move(vizi);
  return out;
}

ViziVideoCompositor::ViziVideoCompositor(Variant variant)
    : variant_(variant), requiredPixelBufferAttributes_{platform::kCVPixelFormatType_64RGBALE, {}, {}, {}} {}

platform::PixelBufferAttributes ViziVideoCompositor::sourcePixelBufferAttributes() const {
  return {variant_ == Variant::plain ? platform::kCVPixelFormatType_32BGRA : platform::kCVPixelFormatType_64RGBALE,
          {}, {}, {}};
}

bool ViziVideoCompositor::canRenderDirectlyInto(platform::FourCharCode format) const {
  if (variant_ != Variant::plain) return false;
  return format == platform::kCVPixelFormatType_32BGRA || format == platform::kCVPixelFormatType_64RGBALE ||
         format == platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
         format == platform::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
}

platform::CustomVideoCompositorClass ViziVideoCompositor::compositorClass(Variant variant) {
  switch (variant) {
    case Variant::hdr:
      return {"HDRViziVideoCompositor", [] { return std::make_shared<HDRViziVideoCompositor>(); }};
    case Variant::deepSDR:
      return {"DeepSDRViziVideoCompositor", [] { return std::make_shared<DeepSDRViziVideoCompositor>(); }};
    case Variant::plain: break;
  }
  return {"ViziVideoCompositor", [] { return std::make_shared<ViziVideoCompositor>(); }};
}

Image ViziVideoCompositor::compose(const ViziCompositionInstruction& instruction,
                                   const platform::AsynchronousVideoCompositionRequest& request, const CGRect& rect,
                                   const platform::ColorSpace& workingSpace, DeliveryTarget target) {
  const double canvasScale = request.renderContext().renderScale();
  const Frame frame{request,
                    rect,
                    workingSpace,
                    target,
                    CropSuspensionState::of(instruction.cropSuspension().get()),
                    canvasScale > 0 ? canvasScale : 1.0};
  Image picture = composeBase(instruction, frame);
  if (!instruction.overlayLayers().empty()) {
    for (const auto& layer : instruction.overlayLayers()) {
      const auto placed = placedLayer(layer, frame);
      if (!placed) continue;
      picture = blended(placed->image.cropped(rect), picture, layer.blendMode);
    }
    picture = picture.cropped(rect);
  }
  picture = TitleOverlayPlacement::drawn(instruction, picture, frame.time(), rect, frame.suspension, frame.canvasScale,
                                         frame.workingSpace);
  return picture.cropped(rect);
}

void ViziVideoCompositor::startRequest(std::shared_ptr<platform::AsynchronousVideoCompositionRequest> request) {
  const auto* wrapper = dynamic_cast<const ViziPlatformInstruction*>(request->videoCompositionInstruction().get());
  if (!wrapper || !wrapper->vizi) {
    return request->finishWithError(std::make_exception_ptr(CompositorError::badRequest()));
  }
  const auto buffer = request->renderContext().newPixelBuffer();
  if (!buffer) return request->finishWithError(std::make_exception_ptr(CompositorError::badRequest()));
  const auto& instruction = *wrapper->vizi;
  const DeliveryTarget target = instruction.target();
  const auto& size = request->renderContext().size();
  const CGRect rect{{0, 0}, size};
  try {
    const Image image = compose(instruction, *request, rect, VideoRenderContext::workingSpace(target), target);
    // The output carries the target's colorimetry and nothing the sources propagated.
    buffer->removeAttachment(platform::kCVImageBufferColorPrimariesKey);
    buffer->removeAttachment(platform::kCVImageBufferTransferFunctionKey);
    buffer->removeAttachment(platform::kCVImageBufferYCbCrMatrixKey);
    buffer->removeAttachment(platform::kCVImageBufferMasteringDisplayColorVolumeKey);
    buffer->removeAttachment(platform::kCVImageBufferContentLightLevelInfoKey);
    if (isHDR(target)) {
      const auto mode = platform::AttachmentMode::shouldPropagate;
      buffer->setAttachment(platform::kCVImageBufferColorPrimariesKey,
                            std::string(platform::kCVImageBufferColorPrimaries_ITU_R_2020), mode);
      buffer->setAttachment(platform::kCVImageBufferTransferFunctionKey,
                            std::string(target == DeliveryTarget::hdrHLG
                                            ? platform::kCVImageBufferTransferFunction_ITU_R_2100_HLG
                                            : platform::kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ),
                            mode);
      buffer->setAttachment(platform::kCVImageBufferYCbCrMatrixKey,
                            std::string(platform::kCVImageBufferYCbCrMatrix_ITU_R_2020), mode);
    }
    VideoRenderContext::context(target).render(image, *buffer, rect, VideoRenderContext::outputSpace(target));
  } catch (...) {
    return request->finishWithError(std::current_exception());
  }
  request->finishWithComposedVideoFrame(buffer);
}

std::optional<platform::DrawnSource> ViziVideoCompositor::drawnSourceSize(
    const platform::VideoCompositionInstruction& instruction, std::int32_t trackID, const CMTime& time,
    const CGSize& pictureSize, const CGSize& renderSize, double renderScale) const {
  const auto* wrapper = dynamic_cast<const ViziPlatformInstruction*>(&instruction);
  if (!wrapper || !wrapper->vizi || !(pictureSize.width > 0) || !(pictureSize.height > 0)) return std::nullopt;
  const auto& vizi = *wrapper->vizi;
  const auto suspension = CropSuspensionState::of(vizi.cropSuspension().get());
  // A transition moves and scales whole canvases: its layers come at the most it enlarges them.
  // Effects measure in the picture's pixels, which the compositor scales with it, and some
  // enlarge it; one that samples the picture has the picture's own pixels to sample, so that
  // every size it is shown at shows the same result.
  const auto& base = vizi.layers();
  // A motion-matched dissolve moves each picture as it stands, what lies past the canvas too;
  // other transitions take the canvas each draws.
  const auto& params = vizi.transition();
  const bool movesPictures = base.size() > 1 && params.kind == TransitionKind::dissolve && params.alignment &&
                             params.alignment->shouldApply();
  // A zoom or a spin places each base layer through its canvas's move, now (no enlargement
  // then); other transitions that enlarge take their layers at the most they enlarge them.
  const CGRect canvas{{0, 0}, renderSize};
  const bool placedThroughMoves = base.size() > 1 && !movesPictures && canvasMoves(params, 0.5, canvas).has_value();
  const auto moves = placedThroughMoves ? canvasMoves(params, vizi.fraction(time), canvas) : std::nullopt;
  const double enlarged =
      base.size() > 1 && !placedThroughMoves ? largestTransitionEnlargement(vizi.transition(), renderSize) : 1.0;
  struct Drawn {
    double scale = 1;
    CGRect part;  // of the picture shown, in its pixels
    // The layer's placement of the picture shown, where it comes at the size it is placed at and
    // stays put along the axes: then it comes at the whole pixels it covers.
    std::optional<CGAffineTransform> placedByWholePixels;
    // Where it moves along the axes (placed to a fraction of a pixel): the canvas pixels the
    // picture inside its crop touches, and the rectangle of the picture shown that they cover.
    std::optional<CGRect> sampled;
    CGSize sampledPixels;
  };
  const auto drawnOf = [&](const CompositionLayer& layer, bool base,
                           const CGAffineTransform& move) -> std::optional<Drawn> {
    for (const auto& effect : layer.effects)
      if (ClipEffects::samplesPicture(effect.kind)) return std::nullopt;
    const CGSize shown = displaySize(pictureSize, layer.sourceTransform);
    const ClipTransform g = suspension.displayedGeometry(layer, time);
    // Placed as it is, the picture keeps its own pixels on the canvas, and a canvas composed
    // smaller takes them as much smaller.
    Drawn drawn{renderScale > 0 ? renderScale : 1, CGRect{{0, 0}, shown}, std::nullopt};
    std::optional<CGAffineTransform> placement;
    const bool moved = !move.isIdentity();
    if (!g.isIdentity() || moved) {
      placement = (g.isIdentity() ? CGAffineTransform::makeScale(drawn.scale, drawn.scale)
                                  : g.cropNormalization(shown).concatenating(g.affine(shown, renderSize)))
                      .concatenating(move);
      drawn.scale = linearScale(*placement);
    }
    bool asPlaced = placement && alongAxes(*placement);
    // Only the part of the picture the canvas shows is drawn where nothing but the placement
    // reaches past it: an effect or a stabilization moves or spreads the pixels, the blurred fill
    // draws all of the picture.
    const bool cut = asPlaced && turnsByQuarters(layer.sourceTransform) && layer.effects.empty() &&
                     !layer.isStabilizationActive() && !(base && movesPictures) &&
                     !(base && layer.frameFill == ClipCompositorInstructions::FrameFill::blurredSource);
    // A base layer's blurred fill draws the cropped picture over the whole canvas but is worked
    // out at a share of the canvas's size: it takes the picture at twice that.
    if (base && layer.frameFill == ClipCompositorInstructions::FrameFill::blurredSource) {
      const double fill = linearScale(filling().affine(g.hasCrop() ? g.cropRect(shown).size : shown, renderSize));
      const double needed = 2 * fill * platform::gaussianBlurWorkingScale(padBlurRadius(renderSize));
      if (needed > drawn.scale) drawn.scale = needed, asPlaced = false;
    }
    if (layer.isStabilizationActive()) {
      drawn.scale *= linearScale(layer.stabilization->affine(layer.sourceTime(time), shown));
      asPlaced = false;
    }
    for (const auto& effect : layer.effects) {
      const double magnified = ClipEffects::largestMagnification(effect.kind);
      drawn.scale *= magnified;
      asPlaced = asPlaced && magnified == 1;
    }
    if (base) drawn.scale *= enlarged;
    if (cut) {
      // What of the picture lands on the canvas (inside its crop), with a few pixels about it
      // for the scaler's reach.
      constexpr double reach = 4;
      CGRect seen = CGRect{{0, 0}, renderSize}.insetBy(-reach, -reach);
      if (g.hasCrop()) seen = seen.intersection(g.cropRect(shown).applying(*placement).insetBy(-reach, -reach));
      const CGRect part = seen.applying(placement->inverted()).intersection(drawn.part);
      if (!part.isEmpty()) drawn.part = part;
    }
    const bool stays = staysPut(layer) && !moved;
    if (asPlaced && stays && !(base && enlarged != 1)) drawn.placedByWholePixels = placement;
    if (cut && !stays && !(base && enlarged != 1)) {
      const CGRect shownOnCanvas = (g.hasCrop() ? g.cropRect(shown) : CGRect{{0, 0}, shown}).applying(*placement);
      const CGRect seen = shownOnCanvas.intersection(CGRect{{0, 0}, renderSize});
      if (!seen.isEmpty()) {
        constexpr double slack = 1e-6;
        const double x0 = std::floor(seen.minX() + slack), y0 = std::floor(seen.minY() + slack);
        const CGRect box = platform::CGRectMake(x0, y0, std::ceil(seen.maxX() - slack) - x0, std::ceil(seen.maxY() - slack) - y0);
        if (box.width() > 0 && box.height() > 0) {
          drawn.sampled = box.applying(placement->inverted());
          drawn.sampledPixels = box.size;
        }
      }
    }
    return drawn;
  };
  std::optional<Drawn> drawn;
  CGAffineTransform preferred = CGAffineTransform::identity();
  const auto consider = [&](const CompositionLayer& layer, bool base, const CGAffineTransform& move) {
    if (layer.trackID != trackID) return true;
    const auto own = drawnOf(layer, base, move);
    if (!own) return false;
    if (!drawn) {
      drawn = own;
      preferred = layer.sourceTransform;
    } else {
      drawn->scale = std::max(drawn->scale, own->scale);
      drawn->part = drawn->part.unionWith(own->part);
      drawn->placedByWholePixels.reset();
      drawn->sampled.reset();
    }
    return true;
  };
  for (std::size_t i = 0; i < base.size(); ++i) {
    const CGAffineTransform move = !moves ? CGAffineTransform::identity() : i == 0 ? moves->from : moves->into;
    if (!consider(base[i], true, move)) return std::nullopt;
  }
  for (const auto& layer : vizi.overlayLayers())
    if (!consider(layer, false, CGAffineTransform::identity())) return std::nullopt;
  if (!drawn || !(drawn->scale > 0) || !(drawn->scale < 1)) return std::nullopt;
  // The part in the picture's pixels as decoded, cut where the reader can cut it.
  const CGRect part = decodedPart(drawn->part, pictureSize, preferred);
  const auto down = [](double v, int step) { return std::floor(v / step + 1e-9) * step; };
  const double x0 = std::max(0.0, down(part.minX(), platform::DrawnSource::columnAlignment));
  const double y0 = std::max(0.0, down(part.minY(), platform::DrawnSource::rowAlignment));
  const double x1 = std::min(pictureSize.width, std::ceil(part.maxX() - 1e-9));
  const double y1 = std::min(pictureSize.height, std::ceil(part.maxY() - 1e-9));
  platform::DrawnSource source{platform::CGRectMake(x0, y0, x1 - x0, y1 - y0), {}, {}};
  const bool turned = std::abs(preferred.b) > std::abs(preferred.a);
  if (drawn->sampled) {
    // Brought down once to the canvas pixels it covers, each its own pixel there.
    source.sampled = decodedPart(*drawn->sampled, pictureSize, preferred);
    const CGSize& box = drawn->sampledPixels;
    source.size = turned ? CGSize{box.height, box.width} : box;
    return source;
  }
  if (!drawn->placedByWholePixels) {
    source.size = {source.region.width() * drawn->scale, source.region.height() * drawn->scale};
    return source;
  }
  // The whole pixels its part covers on the canvas, from each edge's nearest; a quarter turn
  // swaps the sides of the picture as decoded.
  const CGRect placed = shownPart(source.region, pictureSize, preferred).applying(*drawn->placedByWholePixels);
  const double wide = std::round(placed.maxX()) - std::round(placed.minX());
  const double high = std::round(placed.maxY()) - std::round(placed.minY());
  source.size = turned ? CGSize{high, wide} : CGSize{wide, high};
  if (!(source.size.width > 0) || !(source.size.height > 0)) return std::nullopt;
  return source;
}

CGAffineTransform ViziVideoCompositor::ciOrientationAffine(const CGAffineTransform& t, const CGSize& naturalSize) {
  if (t.isIdentity()) return t;
  const auto flip = [](double y) { return CGAffineTransform{1, 0, 0, -1, 0, y}; };
  const CGRect turned = CGRect{{0, 0}, naturalSize}.applying(t);
  return flip(naturalSize.height).concatenating(t).concatenating(flip(std::abs(turned.height())));
}

CGSize ViziVideoCompositor::displaySize(const CGSize& naturalSize, const CGAffineTransform& preferredTransform) {
  if (preferredTransform.isIdentity()) return naturalSize;
  const CGRect turned = CGRect{{0, 0}, naturalSize}.applying(preferredTransform);
  return {std::abs(turned.width()), std::abs(turned.height())};
}

std::optional<Image> ViziVideoCompositor::blurredPad(const Image& image, const CGSize& sourceSize, const CGRect& rect,
                                                     const CGAffineTransform& toSource) {
  // The picture scaled up has edge pixels its resampling left part transparent; the blur would
  // carry them on past its border and darken the fill towards it. Scaled from the picture's own
  // edges carried on, it is whole to its border. It is blurred whole, clamped at that border, so
  // what lies beyond the sides of `rect` shows at them; of it only what the blur reaches from
  // `rect` is drawn, which is all that counts.
  const CGAffineTransform enlarge = toSource.concatenating(filling().affine(sourceSize, rect.size));
  const double radius = padBlurRadius(rect.size);
  const double reach = platform::gaussianBlurReach(radius);
  const CGRect drawn = rect.insetBy(-reach, -reach).intersection(image.extent().applying(enlarge));
  return EdgeSafeBlur::gaussian(image.clampedToExtent().transformed(enlarge).cropped(drawn), radius, rect);
}

Image ViziVideoCompositor::pinnedTitleGeometry(const Image& image, const CGAffineTransform& entrance,
                                               const CGAffineTransform& tracking) {
  Image out = image;
  if (!entrance.isIdentity()) out = out.transformed(entrance);
  if (!tracking.isIdentity()) out = out.transformed(tracking);
  return out;
}

}  // namespace tamrin
