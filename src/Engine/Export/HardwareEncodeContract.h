#pragma once

// The one place that knows the encoder rule: H.264 and HEVC are encoded by the machine's
// required encoder, every encoder made for a job is told so through its encoder settings, and a
// movie export refuses to start where the encoder is missing, naming the codec. Answers are
// cached for the process (successes only); every other codec passes without a probe.
// Safe from any thread; the cache lock is never held while probing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Geometry/CGSize.h"
#include "Platform/Media/AssetWriterSettings.h"
#include "Platform/Media/FourCharCode.h"

namespace tamrin::HardwareEncodeContract {

inline constexpr platform::FourCharCode kCodecH264 = platform::makeFourCharCode("avc1");
inline constexpr platform::FourCharCode kCodecHEVC = platform::makeFourCharCode("hvc1");

// The probe's outcomes, as the platform's session creation reports them.
inline constexpr platform::OSStatus kProbeSucceeded = 0;
inline constexpr platform::OSStatus kInvalidSession = -12903;        // the encoder refuses the size
inline constexpr platform::OSStatus kCouldNotFindVideoEncoder = -12908;  // no such encoder here

// What a job's encoder is told: the required encoder only.
using EncoderSpecification = platform::VideoEncoderSpecification;
EncoderSpecification requireHardwareVideoEncoder();

inline constexpr platform::CGSize canonicalProbeSize{1920, 1080};

bool requiresHardwareEncoder(platform::FourCharCode codec);
// True for other codecs; for H.264 and HEVC the cached machine answer, else a probe at `size`
// (a success is cached for the codec, whatever the size).
bool machineSupportsRequiredHardware(platform::FourCharCode codec, const platform::CGSize& size);
// None for other codecs, and for a size the encoder refuses (the encoder then chooses freely);
// otherwise the requirement, cached per codec and whole-pixel size once a probe succeeded.
std::optional<EncoderSpecification> encoderSpecification(platform::FourCharCode codec, const platform::CGSize& size);
// Probes at canonicalProbeSize unless the machine answer is cached. Throws ExportError:
// hardwareEncoderRequired(displayName) when the encoder is missing, encoderInitFailed otherwise.
void requireMachineSupportOrThrow(platform::FourCharCode codec, const std::string& displayName);

// "<codec fourcc>|<width>x<height>" of the rounded size: the job cache's key.
std::string jobKey(platform::FourCharCode codec, const platform::CGSize& size);

// Tests force each outcome: the probe is called with the rounded size. nullptr restores the real
// probe; both caches are cleared either way.
using Probe = std::function<platform::OSStatus(platform::FourCharCode codec, std::int32_t width, std::int32_t height)>;
void setProbeForTesting(Probe probe);

}  // namespace tamrin::HardwareEncodeContract
