#include "Platform/Vision/TranslationalImageRegistration.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Platform/Image/RenderContext.h"
#include "Platform/Media/PixelBuffer.h"

namespace platform {

namespace {

constexpr double kMaxSide = 4096;

cv::Mat grey(const RenderContext& context, const Image& image, const CGRect& bounds, int w, int h)
{
    const std::vector<float> rgba = context.renderRGBA(image, bounds, std::nullopt);
    cv::Mat out(h, w, CV_32F);
    for (int y = 0; y < h; ++y) {
        const float* p = rgba.data() + static_cast<std::size_t>(y) * w * 4;
        float* o = out.ptr<float>(y);
        for (int x = 0; x < w; ++x, p += 4) o[x] = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
    }
    return out;
}

// Phase correlation of two grey images of one size.
std::optional<TranslationalAlignmentObservation> correlate(const cv::Mat& ref, const cv::Mat& moved)
{
    try {
        // One window per size: a sequence registers frame after frame at the same size.
        thread_local cv::Mat window;
        if (window.size() != ref.size()) cv::createHanningWindow(window, ref.size(), CV_32F);
        double response = 0;
        const cv::Point2d shift = cv::phaseCorrelate(ref, moved, window, &response);
        if (!std::isfinite(shift.x) || !std::isfinite(shift.y)) return std::nullopt;
        // phaseCorrelate reports where the target's content went (image rows run down); moving
        // it back is the opposite shift, and y flips to point up.
        return TranslationalAlignmentObservation{-shift.x, shift.y,
                                                 static_cast<float>(std::clamp(std::isfinite(response) ? response : 0.0, 0.0, 1.0))};
    } catch (const cv::Exception& e) {
        throw VisionError(VisionError::Code::registrationFailed, e.what());
    }
}

} // namespace

std::optional<TranslationalAlignmentObservation> registerTranslation(const Image& reference, const Image& target)
{
    const CGRect extent = reference.extent();
    if (extent.isEmpty() || extent.isInfinite())
        throw VisionError(VisionError::Code::invalidImage, "the reference image has no finite extent");
    const CGRect bounds = extent.integral();
    const double w = bounds.width(), h = bounds.height();
    if (w < 8 || h < 8 || w > kMaxSide || h > kMaxSide)
        throw VisionError(VisionError::Code::invalidImage, "the reference image is too small or too large to register");
    // Grey levels in the encoded space, where differences are closest to what the eye matches.
    const RenderContext context(RenderContext::Options{ColorSpace::rec709()});
    return correlate(grey(context, reference, bounds, int(w), int(h)), grey(context, target, bounds, int(w), int(h)));
}

struct RegistrationFrame::Grey {
    cv::Mat pixels; // CV_32F, 0…1
};

RegistrationFrame RegistrationFrame::make(const PixelBuffer& buffer, double maxSide)
{
    if (buffer.pixelFormatType() != kCVPixelFormatType_32BGRA)
        throw VisionError(VisionError::Code::invalidImage, "registration frames are made from BGRA buffers");
    const cv::Mat bgra(buffer.height(), buffer.width(), CV_8UC4, const_cast<std::uint8_t*>(buffer.baseAddress()),
                       buffer.bytesPerRow());
    cv::Mat colour;
    bgra.convertTo(colour, CV_32FC4, 1.0 / 255);
    auto grey = std::make_shared<Grey>();
    // The encoded values with Rec. 709 weights, as images are registered.
    cv::transform(colour, grey->pixels, cv::Matx14f(0.0722f, 0.7152f, 0.2126f, 0.0f));
    const double scale = maxSide / std::max(buffer.width(), buffer.height());
    if (scale < 1) {
        const int w = std::max(1, static_cast<int>(std::lround(buffer.width() * scale)));
        const int h = std::max(1, static_cast<int>(std::lround(buffer.height() * scale)));
        cv::resize(grey->pixels, grey->pixels, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    }
    if (grey->pixels.cols < 8 || grey->pixels.rows < 8 || grey->pixels.cols > kMaxSide || grey->pixels.rows > kMaxSide)
        throw VisionError(VisionError::Code::invalidImage, "the frame is too small or too large to register");
    return RegistrationFrame(std::move(grey));
}

int RegistrationFrame::width() const { return grey_->pixels.cols; }
int RegistrationFrame::height() const { return grey_->pixels.rows; }

std::optional<TranslationalAlignmentObservation> registerTranslation(const RegistrationFrame& reference,
                                                                     const RegistrationFrame& target)
{
    if (reference.width() != target.width() || reference.height() != target.height())
        throw VisionError(VisionError::Code::invalidImage, "the frames to register differ in size");
    return correlate(reference.grey().pixels, target.grey().pixels);
}

} // namespace platform
