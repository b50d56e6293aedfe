/*
 * Exercises the measurement that finds how far one frame must move to line up with another. Frames
 * are first reduced by a common factor, then registered, and the translation in pixels is turned
 * into fractions of the frame with a confidence that drops to zero when the shift is too large.
 * The tests check these steps apart and then together on a synthetic texture, both through the
 * direct call and through the coroutine. The registration count and the log sinks are shared by
 * the whole process, so the test that reads them resets or detaches them itself.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <sstream>

#include "Engine/Imaging/TransitionAlignmentAnalyzer.h"
#include "Platform/Image/Filter.h"
#include "Platform/System/Log.h"

using namespace tamrin;
using namespace platform;

namespace {

// A blurred noise texture everywhere, so that a shifted frame is filled to its edges.
Image texture()
{
    auto noise = Filter::make("CIRandomGenerator")->outputImage();
    auto blur = Filter::make("CIGaussianBlur");
    blur->setValue(kCIInputImageKey, *noise);
    blur->setValue(kCIInputRadiusKey, 6.0);
    return *blur->outputImage();
}

TEST(TransitionAlignmentAnalyzerTest, DownscalesBothByOneFactor)
{
    const Image hd = Image::constantColor({}).cropped(CGRectMake(0, 0, 1920, 1080));
    const auto [a, b] = TransitionAlignmentAnalyzer::downscalePair(hd, hd);
    // Both sides are divided by 4: 1920 / 4 = 480 and 1080 / 4 = 270. The smaller pair further
    // down is already small enough and comes back with its recipes unchanged.
    EXPECT_EQ(a.extent(), CGRectMake(0, 0, 480, 270));
    EXPECT_EQ(b.extent(), CGRectMake(0, 0, 480, 270));
    const Image small = Image::constantColor({}).cropped(CGRectMake(0, 0, 400, 300));
    const Image smaller = Image::constantColor({}).cropped(CGRectMake(0, 0, 200, 100));
    const auto [c, d] = TransitionAlignmentAnalyzer::downscalePair(small, smaller);
    EXPECT_TRUE(c.isSameRecipe(small));
    EXPECT_TRUE(d.isSameRecipe(smaller));
}

TEST(TransitionAlignmentAnalyzerTest, TranslationBecomesFractionsAndTrust)
{
    struct Case {
        double tx, ty, confidence, dx, dy, kept;
    };
    // On a 480 by 270 frame the limit is 0.2 × 270 = 54 px. A shift of 60 px still reports dx = 60
    // / 480 = 0.125 but loses its confidence, while 54 px keeps it. A confidence of 1.5 is capped
    // at 1, and a NaN translation gives zeros throughout.
    const Case cases[] = {
        {24, 0, 0.8, 0.05, 0, 0.8},
        {60, 0, 0.8, 0.125, 0, 0},
        {54, 0, 0.7, 0.1125, 0, 0.7}, // exactly 0.2 of the shorter side
        {0, -27, 1.5, 0, -0.1, 1},
        {std::nan(""), 0, 0.9, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto a = TransitionAlignmentAnalyzer::alignmentFromTranslation(c.tx, c.ty, c.confidence, 480, 270);
        EXPECT_NEAR(a.dx, c.dx, 1e-12) << c.tx;
        EXPECT_NEAR(a.dy, c.dy, 1e-12) << c.tx;
        EXPECT_NEAR(a.confidence, c.kept, 1e-12) << c.tx;
        EXPECT_FALSE(a.successorID);
    }
}

TEST(TransitionAlignmentAnalyzerTest, MeasuresAShiftedFrame)
{
    TransitionAlignmentAnalyzer::resetRegistrationCount();
    const CGRect hd = CGRectMake(0, 0, 1920, 1080);
    const Image scene = texture();
    const Image outgoing = scene.cropped(hd);
    // The incoming frame sees the scene 96 px further right: it must move right to match.
    const Image incoming = scene.transformed(CGAffineTransform::makeTranslation(-96, 0)).cropped(hd);
    const auto near = TransitionAlignmentAnalyzer::align(outgoing, incoming);
    EXPECT_NEAR(near.dx, 0.05, 0.003);
    EXPECT_NEAR(near.dy, 0.0, 0.005);
    EXPECT_GT(near.confidence, 0.2);
    // 240 px exceeds a fifth of the shorter side, 0.2 × 1080 = 216, so the confidence must be
    // zero.
    const Image far = scene.transformed(CGAffineTransform::makeTranslation(-240, 0)).cropped(hd);
    EXPECT_EQ(TransitionAlignmentAnalyzer::align(outgoing, far).confidence, 0.0);
    // A frame without a finite extent cannot be registered: the zero alignment, still counted,
    // and one error line on the analyzer's channel.
    std::ostringstream captured;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    Log::addSink(sink);
    const auto none = TransitionAlignmentAnalyzer::align(Image::constantColor({}), incoming);
    // The sink writes into the local stream, so it has to be detached before that stream is
    // destroyed.
    Log::removeSink(sink);
    EXPECT_EQ(none, ClipTransitionAlignment::make(0, 0, 0));
    const std::string line = captured.str();
    EXPECT_NE(line.find(":TransitionAlignmentAnalyzer [error] translational registration failed: "), std::string::npos) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    // The near, far and failed calls each count once since the reset.
    EXPECT_EQ(TransitionAlignmentAnalyzer::registrationCount(), 3);
}

TEST(TransitionAlignmentAnalyzerTest, OfflineAlignmentGivesTheSameResult)
{
    const CGRect frame = CGRectMake(0, 0, 640, 360);
    const Image scene = texture();
    const Image outgoing = scene.cropped(frame);
    const Image incoming = scene.transformed(CGAffineTransform::makeTranslation(-16, 8)).cropped(frame);
    std::promise<ClipTransitionAlignment> result;
    auto flow = [&]() -> Task<void> { result.set_value(co_await TransitionAlignmentAnalyzer::alignOffline(outgoing, incoming)); };
    // The coroutine uses the lambda's captures by reference and may still be running after this
    // call, so the lambda, the promise and both images have to outlive it.
    detach(flow());
    auto future = result.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto offline = future.get();
    EXPECT_EQ(offline, TransitionAlignmentAnalyzer::align(outgoing, incoming));
    // The alignment is opposite to the shift of (-16, 8): 16 / 640 = 0.025 and -8 / 360 ≈ -0.022.
    EXPECT_NEAR(offline.dx, 16.0 / 640, 0.004);
    EXPECT_NEAR(offline.dy, -8.0 / 360, 0.006);
}

} // namespace
