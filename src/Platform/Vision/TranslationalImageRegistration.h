#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include <memory>

#include "Platform/Image/Image.h"

namespace platform {

class VisionError : public std::runtime_error {
public:
    enum class Code { invalidImage, registrationFailed, trackingFailed };
    VisionError(Code code, const std::string& detail) : std::runtime_error(detail), code_(code) {}
    Code code() const noexcept { return code_; }
    std::string errorDescription() const { return what(); }

private:
    Code code_;
};

struct TranslationalAlignmentObservation {
    double tx = 0; // pixels, y up: the move that lays the target onto the reference
    double ty = 0;
    float confidence = 0; // 0…1, the strength of the correlation peak
    bool operator==(const TranslationalAlignmentObservation&) const = default;
};

// Translational registration of a target image onto a reference by phase correlation of their
// grey levels (a Hann window against edge effects), both rendered over the reference's extent.
// Throws `VisionError` for an empty or infinite reference, or one too large to analyse.
std::optional<TranslationalAlignmentObservation> registerTranslation(const Image& reference, const Image& target);

class PixelBuffer;

// The grey levels of one decoded frame, made once so that a sequence registers each frame against
// the previous one without reading either twice. Copies share the pixels.
class RegistrationFrame {
 public:
  // From a BGRA buffer, reduced by area averaging when its longer side exceeds `maxSide`. Throws
  // `VisionError` for another format or a side below 8 pixels once reduced.
  static RegistrationFrame make(const PixelBuffer& buffer, double maxSide);

  int width() const;
  int height() const;

  struct Grey;
  const Grey& grey() const { return *grey_; }

 private:
  explicit RegistrationFrame(std::shared_ptr<const Grey> grey) : grey_(std::move(grey)) {}
  std::shared_ptr<const Grey> grey_;
};

// The same registration as for images, on frames of equal size; throws `VisionError` when the
// sizes differ.
std::optional<TranslationalAlignmentObservation> registerTranslation(const RegistrationFrame& reference,
                                                                     const RegistrationFrame& target);

} // namespace platform
