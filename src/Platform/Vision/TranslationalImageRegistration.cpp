#include "Platform/Vision/TranslationalImageRegistration.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Platform/Image/RenderContext.h"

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
    const cv::Mat ref = grey(context, reference, bounds, int(w), int(h));
    const cv::Mat moved = grey(context, target, bounds, int(w), int(h));
    try {
        cv::Mat window;
        cv::createHanningWindow(window, ref.size(), CV_32F);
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

} // namespace platform
