#pragma once

#include <cstdint>
#include <utility>

#include "Engine/Document/ClipTransitionAlignment.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Image/Image.h"

namespace tamrin {

// Measures how far the incoming frame of a cut must move to lie on the outgoing one, from the
// two frames, by translational registration at no more than 480 pixels. The result is unstamped.
namespace TransitionAlignmentAnalyzer {

inline constexpr double downscaleMaxPixel = 480;
inline constexpr double maxTrustedOffsetFraction = 0.2;

// Never fails: a registration that cannot be made gives the zero alignment (and is logged).
ClipTransitionAlignment align(const platform::Image& outgoing, const platform::Image& incoming);

// The same on the analyser's own serial queue, one registration at a time.
platform::Task<ClipTransitionAlignment> alignOffline(platform::Image outgoing, platform::Image incoming);

// Both reduced by one common factor so that the longest side of either is at most 480 pixels.
std::pair<platform::Image, platform::Image> downscalePair(const platform::Image& outgoing,
                                                          const platform::Image& incoming);

// Registrations started since launch or the last reset.
std::int64_t registrationCount();
void resetRegistrationCount();

// The alignment from a measured translation (pixels of the reduced frames, y up) and confidence
// on a reduced outgoing frame of `width` × `height`.
ClipTransitionAlignment alignmentFromTranslation(double tx, double ty, double confidence, double width, double height);

} // namespace TransitionAlignmentAnalyzer

} // namespace tamrin
