#include "Platform/Vision/TranslationalImageRegistration.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Platform/Image/RenderContext.h"
#include "Platform/Media/GreyPixelFormat.h"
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

// The Hann-windowed picture's complex spectrum, zero-padded to the next fast transform size.
cv::Mat windowedSpectrum(const cv::Mat& grey)
{
    // One window per size: a sequence registers frame after frame at the same size.
    thread_local cv::Mat window;
    if (window.size() != grey.size()) cv::createHanningWindow(window, grey.size(), CV_32F);
    const int rows = cv::getOptimalDFTSize(grey.rows), cols = cv::getOptimalDFTSize(grey.cols);
    // Scratch kept per thread: frames come one after another at one size.
    thread_local cv::Mat windowed;
    windowed.create(rows, cols, CV_32F);
    if (rows != grey.rows || cols != grey.cols) windowed.setTo(cv::Scalar::all(0));
    cv::multiply(window, grey, windowed(cv::Rect(0, 0, grey.cols, grey.rows)));
    cv::Mat spectrum;
    cv::dft(windowed, spectrum, cv::DFT_COMPLEX_OUTPUT);
    return spectrum;
}

// Phase correlation of two spectra of one size: the move that lays the target onto the reference,
// with the strength of its peak.
std::optional<TranslationalAlignmentObservation> correlate(const cv::Mat& reference, const cv::Mat& target)
{
    thread_local cv::Mat cross, surface;
    cv::mulSpectrums(reference, target, cross, 0, true);
    // Every frequency keeps its phase alone; the epsilon keeps empty frequencies at zero.
    for (int y = 0; y < cross.rows; ++y) {
        auto* row = cross.ptr<cv::Vec2f>(y);
        for (int x = 0; x < cross.cols; ++x) {
            const float magnitude = std::sqrt(row[x][0] * row[x][0] + row[x][1] * row[x][1]);
            row[x] *= magnitude / (magnitude * magnitude + FLT_EPSILON);
        }
    }
    cv::idft(cross, surface, cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
    cv::Point peak;
    cv::minMaxLoc(surface, nullptr, nullptr, nullptr, &peak);
    // The peak's centre of mass over 5 × 5 samples, around the surface's wrapped edges.
    const int rows = surface.rows, cols = surface.cols;
    double sum = 0, cx = 0, cy = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        const float* row = surface.ptr<float>(((peak.y + dy) % rows + rows) % rows);
        for (int dx = -2; dx <= 2; ++dx) {
            const double value = row[((peak.x + dx) % cols + cols) % cols];
            sum += value;
            cx += dx * value;
            cy += dy * value;
        }
    }
    const double weight = sum + DBL_EPSILON;
    // Lags past the middle are negative ones.
    const double lagX = (peak.x >= cols / 2 ? peak.x - cols : peak.x) + cx / weight;
    const double lagY = (peak.y >= rows / 2 ? peak.y - rows : peak.y) + cy / weight;
    if (!std::isfinite(lagX) || !std::isfinite(lagY)) return std::nullopt;
    // The peak lies at the move that lays the target onto the reference; y flips to point up.
    return TranslationalAlignmentObservation{lagX, -lagY,
                                             static_cast<float>(std::clamp(std::isfinite(sum) ? sum : 0.0, 0.0, 1.0))};
}

// OpenCV reports its failures as its own exceptions.
template <class Step>
auto registering(Step step)
{
    try {
        return step();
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
    return registering([&] {
        return correlate(windowedSpectrum(grey(context, reference, bounds, int(w), int(h))),
                         windowedSpectrum(grey(context, target, bounds, int(w), int(h))));
    });
}

struct RegistrationFrame::Grey {
    cv::Mat pixels; // CV_32F, 0…1

    // Made once, by whichever registration of the frame comes first: a frame is the target of one
    // pair and the reference of the next, and the two may run at once.
    const cv::Mat& spectrum() const
    {
        std::call_once(made_, [this] { spectrum_ = windowedSpectrum(pixels); });
        return spectrum_;
    }

private:
    mutable std::once_flag made_;
    mutable cv::Mat spectrum_;
};

RegistrationFrame RegistrationFrame::make(const PixelBuffer& buffer, double maxSide)
{
    const FourCharCode format = buffer.pixelFormatType();
    if (format != kCVPixelFormatType_32BGRA && format != kCVPixelFormatType_OneComponent8)
        throw VisionError(VisionError::Code::invalidImage, "registration frames are made from BGRA or grey buffers");
    auto* base = const_cast<std::uint8_t*>(buffer.baseAddress());
    auto grey = std::make_shared<Grey>();
    if (format == kCVPixelFormatType_OneComponent8) {
        // Luma is already the weighted sum the colour path computes.
        cv::Mat(buffer.height(), buffer.width(), CV_8UC1, base, buffer.bytesPerRow())
            .convertTo(grey->pixels, CV_32F, 1.0 / 255);
    } else {
        cv::Mat colour;
        cv::Mat(buffer.height(), buffer.width(), CV_8UC4, base, buffer.bytesPerRow()).convertTo(colour, CV_32FC4, 1.0 / 255);
        // The encoded values with Rec. 709 weights, as images are registered.
        cv::transform(colour, grey->pixels, cv::Matx14f(0.0722f, 0.7152f, 0.2126f, 0.0f));
    }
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
    return registering([&] { return correlate(reference.grey().spectrum(), target.grey().spectrum()); });
}

} // namespace platform
