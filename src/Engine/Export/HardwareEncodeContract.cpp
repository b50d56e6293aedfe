/*
 * Answers whether this machine can encode H.264 and HEVC as required, and hands out the
 * specification that demands it. Each check looks in a mutex-guarded cache first and on a miss
 * runs the replaceable probe at the size rounded to whole pixels. One cache holds answers per
 * codec, the other per codec and size, and encoderSpecification reads and fills only the second.
 * Failures are not stored, so the next call probes again.
 */
#include "Engine/Export/HardwareEncodeContract.h"

#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "Engine/Export/ExportError.h"
#include "Platform/Codec/CompressionSession.h"

namespace tamrin::HardwareEncodeContract {

namespace {

// This build's encoder capability query (libx264, libx265), in the platform's statuses: an
// encoder that will not open at the size reads as an invalid session.
platform::OSStatus realProbe(platform::FourCharCode codec, std::int32_t width, std::int32_t height) {
  const platform::OSStatus status = platform::EncoderCapability::probe(codec, width, height);
  // Callers tell apart success, a missing encoder and a refused size, so any other status is
  // folded into kInvalidSession.
  if (status == platform::noErr || status == platform::kVTCouldNotFindVideoEncoderErr) return status;
  return kInvalidSession;
}

struct Caches {
  std::mutex cacheLock;
  std::map<platform::FourCharCode, bool> machineBaselineCache;  // only true is stored
  std::set<std::string> jobEnvelopeCache;
  Probe probe = realProbe;
};

Caches& caches() {
  static Caches shared;
  return shared;
}

std::optional<std::int32_t> wholePixels(double value) {
  const double rounded = std::round(value);  // halves away from zero
  // The range is tested on the double before the cast, because converting an out-of-range double
  // to int32_t is undefined behaviour. NaN and infinities stop at isfinite. A value of 1080.5
  // gives 1081, while 3e9 gives nothing.
  if (!std::isfinite(rounded) || rounded < INT32_MIN || rounded > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(rounded);
}

// The session-creation status at the rounded size; a size that cannot be rounded into 32 bits
// cannot be asked for and reads as refused.
platform::OSStatus probeRequireStatus(platform::FourCharCode codec, const platform::CGSize& size) {
  const auto width = wholePixels(size.width);
  const auto height = wholePixels(size.height);
  if (!width || !height) return kInvalidSession;
  Probe probe;
  {
    std::lock_guard lock(caches().cacheLock);
    // The probe is copied under the lock and called after its release, so a slow probe holds up no
    // other thread and one that calls back into this namespace cannot deadlock on the
    // non-recursive mutex.
    probe = caches().probe;
  }
  return probe(codec, *width, *height);
}

bool machineAnswerCached(platform::FourCharCode codec) {
  std::lock_guard lock(caches().cacheLock);
  const auto it = caches().machineBaselineCache.find(codec);
  return it != caches().machineBaselineCache.end() && it->second;
}

void recordMachineSupport(platform::FourCharCode codec) {
  std::lock_guard lock(caches().cacheLock);
  caches().machineBaselineCache[codec] = true;
}

}  // namespace

EncoderSpecification requireHardwareVideoEncoder() {
  EncoderSpecification hardwareOnly;
  hardwareOnly.requireHardwareAcceleratedVideoEncoder = true;
  return hardwareOnly;
}

bool requiresHardwareEncoder(platform::FourCharCode codec) { return codec == kCodecH264 || codec == kCodecHEVC; }

std::string jobKey(platform::FourCharCode codec, const platform::CGSize& size) {
  const auto width = wholePixels(size.width);
  const auto height = wholePixels(size.height);
  return platform::fourCharCodeString(codec) + "|" + (width ? std::to_string(*width) : "?") + "x" +
         (height ? std::to_string(*height) : "?");
}

bool machineSupportsRequiredHardware(platform::FourCharCode codec, const platform::CGSize& size) {
  if (!requiresHardwareEncoder(codec)) return true;
  if (machineAnswerCached(codec)) return true;
  // A missing encoder and a refused size both read as false here. A false answer for one size does
  // not stop a later call at another size from succeeding.
  if (probeRequireStatus(codec, size) != kProbeSucceeded) return false;
  recordMachineSupport(codec);
  return true;
}

std::optional<EncoderSpecification> encoderSpecification(platform::FourCharCode codec, const platform::CGSize& size) {
  if (!requiresHardwareEncoder(codec)) return std::nullopt;
  const std::string key = jobKey(codec, size);
  {
    std::lock_guard lock(caches().cacheLock);
    if (caches().jobEnvelopeCache.contains(key)) return requireHardwareVideoEncoder();
  }
  const platform::OSStatus status = probeRequireStatus(codec, size);
  if (status == kProbeSucceeded) {
    std::lock_guard lock(caches().cacheLock);
    caches().jobEnvelopeCache.insert(key);
    return requireHardwareVideoEncoder();
  }
  // Only a refused size drops the requirement. Any other failure, such as a missing encoder, still
  // returns it, uncached, so the encoder made for the job is not silently left free to choose.
  if (status == kInvalidSession) return std::nullopt;
  return requireHardwareVideoEncoder();
}

void requireMachineSupportOrThrow(platform::FourCharCode codec, const std::string& displayName) {
  if (!requiresHardwareEncoder(codec)) return;
  if (machineAnswerCached(codec)) return;
  const platform::OSStatus status = probeRequireStatus(codec, canonicalProbeSize);
  if (status == kCouldNotFindVideoEncoder) throw ExportError::hardwareEncoderRequired(displayName);
  if (status != kProbeSucceeded) throw ExportError(ExportError::Case::encoderInitFailed);
  recordMachineSupport(codec);
}

void setProbeForTesting(Probe probe) {
  std::lock_guard lock(caches().cacheLock);
  // An empty std::function would throw when called, so the real probe takes its place. Clearing
  // the caches keeps answers of the former probe from hiding the new one's.
  caches().probe = probe ? std::move(probe) : Probe(realProbe);
  caches().machineBaselineCache.clear();
  caches().jobEnvelopeCache.clear();
}

}  // namespace tamrin::HardwareEncodeContract
