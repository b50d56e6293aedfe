/*
 * Measures the shift that lays one picture onto another by phase correlation in the OpenCV module.
 * Two images are rendered over the reference's extent and correlated at once; a buffer becomes a
 * RegistrationFrame, whose grey levels can serve several pairs. Both paths end in the same
 * conversion, which throws on a failure and returns nothing when the module found no shift.
 */
#include "Platform/Vision/TranslationalImageRegistration.h"

#include "Platform/Image/RenderContext.h"
#include "Platform/Media/GreyPixelFormat.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Vision/OpenCVModule.h"

namespace platform {

namespace {

constexpr double kMaxSide = 4096;

// The module is opened on first use, and a failed opening throws again on every later call.
const opencv::Functions& module() {
    std::string error;
    const opencv::Functions* functions = opencv::functions(error);
    if (!functions) throw VisionError(VisionError::Code::registrationFailed, error);
    return *functions;
}

void throwIfFailed(const opencv::Failure& failure) {
    if (!failure) return;
    const auto code = failure.kind == opencv::Failure::Kind::invalidImage ? VisionError::Code::invalidImage
                                                                           : VisionError::Code::registrationFailed;
    throw VisionError(code, failure.message);
}

std::shared_ptr<const opencv::GreyFrame> greyOf(opencv::GreyResult made) {
    throwIfFailed(made.failure);
    return std::move(made.frame);
}

std::optional<TranslationalAlignmentObservation> observation(const opencv::Alignment& alignment) {
    throwIfFailed(alignment.failure);
    if (!alignment.found) return std::nullopt;
    return TranslationalAlignmentObservation{alignment.tx, alignment.ty, alignment.confidence};
}

} // namespace

std::optional<TranslationalAlignmentObservation> registerTranslation(const Image& reference, const Image& target)
{
    const CGRect extent = reference.extent();
    if (extent.isEmpty() || extent.isInfinite())
        throw VisionError(VisionError::Code::invalidImage, "the reference image has no finite extent");
    // Whole pixels, so the later casts of `w` and `h` to int lose nothing: an extent from 0.5 to
    // 100.2 becomes 0 to 101.
    const CGRect bounds = extent.integral();
    const double w = bounds.width(), h = bounds.height();
    // Checked before rendering because the cost grows with the area: at 4096 × 4096, four floats a
    // pixel take 256 MiB for each image.
    if (w < 8 || h < 8 || w > kMaxSide || h > kMaxSide)
        throw VisionError(VisionError::Code::invalidImage, "the reference image is too small or too large to register");
    const opencv::Functions& cv = module();
    // Grey levels in the encoded space, where differences are closest to what the eye matches.
    const RenderContext context(RenderContext::Options{ColorSpace::rec709()});
    const auto grey = [&](const Image& image) {
        // The target too is drawn over the reference's bounds, which gives both grids one size and
        // origin; whatever it has beyond them plays no part.
        const std::vector<float> rgba = context.renderRGBA(image, bounds, std::nullopt);
        return greyOf(cv.greyFromRGBA(rgba.data(), int(w), int(h)));
    };
    const auto referenceGrey = grey(reference);
    const auto targetGrey = grey(target);
    return observation(cv.correlate(*referenceGrey, *targetGrey));
}

struct RegistrationFrame::Grey {
    std::shared_ptr<const opencv::GreyFrame> frame;
};

RegistrationFrame RegistrationFrame::make(const PixelBuffer& buffer, double maxSide)
{
    const FourCharCode format = buffer.pixelFormatType();
    if (format != kCVPixelFormatType_32BGRA && format != kCVPixelFormatType_OneComponent8)
        throw VisionError(VisionError::Code::invalidImage, "registration frames are made from BGRA or grey buffers");
    const opencv::Pixels pixels{buffer.baseAddress(), buffer.width(), buffer.height(), buffer.bytesPerRow(),
                                format == kCVPixelFormatType_OneComponent8 ? 1 : 4};
    auto grey = std::make_shared<Grey>();
    // `pixels` only points into the buffer, and the module converts it into grey levels of its own
    // before returning. With `maxSide` 480, a 1920 × 1080 buffer becomes 480 × 270.
    grey->frame = greyOf(module().greyFromPixels(pixels, maxSide));
    return RegistrationFrame(std::move(grey));
}

int RegistrationFrame::width() const { return grey_->frame->width(); }
int RegistrationFrame::height() const { return grey_->frame->height(); }

std::optional<TranslationalAlignmentObservation> registerTranslation(const RegistrationFrame& reference,
                                                                     const RegistrationFrame& target)
{
    // Spectra are multiplied element by element, so sizes must agree. These are the reduced sizes:
    // 1920 × 1080 and 960 × 540 buffers, both made with `maxSide` 480, can be paired.
    if (reference.width() != target.width() || reference.height() != target.height())
        throw VisionError(VisionError::Code::invalidImage, "the frames to register differ in size");
    return observation(module().correlate(*reference.grey().frame, *target.grey().frame));
}

} // namespace platform
