/*
 * Shrinks two frames by a shared factor, registers one against the other and turns the measured
 * pixels into fractions of the reduced outgoing frame. align runs the whole path through
 * downscalePair and alignmentFromTranslation, and alignOffline does the same after moving to a
 * queue. The state shared between calls is the registration counter, which has its own mutex
 * because align can run on several threads.
 */
#include "Engine/Imaging/TransitionAlignmentAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Platform/Concurrency/DispatchQueue.h"
#include "Platform/System/InfoPlist.h"
#include "Platform/System/Log.h"
#include "Platform/Vision/TranslationalImageRegistration.h"

namespace tamrin {

using namespace platform;

namespace {

std::mutex countMutex;
std::int64_t count = 0;

std::string bundleIdentifier()
{
    try {
        if (auto id = InfoPlist::main().bundleIdentifier()) return *id;
    } catch (const std::exception&) {
        // No Info.json (a test binary): the queue still needs a name.
    }
    return "tamrin";
}

const Log& log()
{
    static const Log channel("TransitionAlignmentAnalyzer");
    return channel;
}

DispatchQueue& analysisQueue()
{
    // Built on the first call and then shared by every alignOffline, which is what puts their work
    // in one line.
    static DispatchQueue queue(bundleIdentifier() + ".transition-alignment");
    return queue;
}

} // namespace

std::pair<Image, Image> TransitionAlignmentAnalyzer::downscalePair(const Image& outgoing, const Image& incoming)
{
    const CGRect a = outgoing.extent(), b = incoming.extent();
    const double largest = std::max({a.width(), a.height(), b.width(), b.height()});
    // A 1920×1080 pair gives 480 / 1920 = 0.25, so 480×270 frames. The floor of 1 keeps the
    // division finite for empty extents, and small pairs are not enlarged.
    const double s = downscaleMaxPixel / std::max(largest, 1.0);
    if (s >= 1) return {outgoing, incoming};
    const auto scale = CGAffineTransform::makeScale(s, s);
    return {outgoing.transformed(scale), incoming.transformed(scale)};
}

ClipTransitionAlignment TransitionAlignmentAnalyzer::alignmentFromTranslation(double tx, double ty, double confidence,
                                                                             double width, double height)
{
    const double w = std::max(width, 1.0), h = std::max(height, 1.0), m = std::min(w, h);
    double dx = tx / w, dy = ty / h;
    if (!std::isfinite(dx)) dx = 0;
    if (!std::isfinite(dy)) dy = 0;
    const double offset = std::hypot(tx, ty) / m;
    // Measured against the shorter side: on 480×270 a shift of (48, 20) is 52 / 270 ≈ 0.19 and
    // keeps its confidence, while (60, 20) is about 0.23 and drops to 0. The shift itself is
    // passed on either way.
    const double trusted = offset <= maxTrustedOffsetFraction ? confidence : 0.0; // NaN compares false
    return ClipTransitionAlignment::make(dx, dy, trusted);
}

ClipTransitionAlignment TransitionAlignmentAnalyzer::align(const Image& outgoing, const Image& incoming)
{
    {
        // Counted before the attempt, so failed registrations are included. The lock covers the
        // increment alone and does not hold up other registrations.
        std::lock_guard lock(countMutex);
        ++count;
    }
    const auto [reference, target] = downscalePair(outgoing, incoming);
    try {
        const auto observation = registerTranslation(reference, target);
        const CGRect extent = reference.extent();
        if (!observation) return alignmentFromTranslation(0, 0, 0, extent.width(), extent.height());
        return alignmentFromTranslation(observation->tx, observation->ty, observation->confidence, extent.width(),
                                        extent.height());
    } catch (const std::exception& e) {
        log().error("translational registration failed: {}", e.what());
        return ClipTransitionAlignment::make(0, 0, 0);
    }
}

Task<ClipTransitionAlignment> TransitionAlignmentAnalyzer::alignOffline(Image outgoing, Image incoming)
{
    // The images are by-value parameters, so the coroutine keeps them alive across this
    // suspension.
    co_await resumeOn(analysisQueue());
    co_return align(outgoing, incoming);
}

std::int64_t TransitionAlignmentAnalyzer::registrationCount()
{
    std::lock_guard lock(countMutex);
    return count;
}

void TransitionAlignmentAnalyzer::resetRegistrationCount()
{
    std::lock_guard lock(countMutex);
    count = 0;
}

} // namespace tamrin
