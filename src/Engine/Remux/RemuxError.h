#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace tamrin {

// Why AAC audio must be decoded and encoded again instead of copied.
struct AACTranscodeReason {
  enum class Case { distinctOutputClock, nonStandardFrameLength, activeSBR, parametricStereo };

  static AACTranscodeReason distinctOutputClock(std::uint32_t core, std::uint32_t output) {
    return {Case::distinctOutputClock, core, output, 0};
  }
  static AACTranscodeReason nonStandardFrameLength(std::uint16_t coreFrames) {
    return {Case::nonStandardFrameLength, 0, 0, coreFrames};
  }
  static AACTranscodeReason activeSBR() { return {Case::activeSBR, 0, 0, 0}; }
  static AACTranscodeReason parametricStereo() { return {Case::parametricStereo, 0, 0, 0}; }

  Case kind = Case::activeSBR;
  std::uint32_t core = 0;    // distinctOutputClock: sampling rates in hertz
  std::uint32_t output = 0;
  std::uint16_t coreFrames = 0;  // nonStandardFrameLength

  std::string description() const;
  bool operator==(const AACTranscodeReason&) const = default;
};

// Why a conversion of a Matroska source failed. The import service transcodes on seven of the
// cases (isTranscodeRoute) and keeps the source in use on every other. No message texts of its
// own: what() is the case name with its value; finishFailed carries the writer's text.
class RemuxError : public std::exception {
 public:
  enum class Case {
    unsupportedVideoCodec,             // text: codec identifier
    unsupportedTimecodeScale,          // timecodeScale (ns)
    unsupportedAudioCodec,             // text: codec identifier
    aacRequiresDecodeReencode,         // aacReason
    formatDescriptionFailed,           // status
    sampleBufferFailed,                // status (-1 for an empty packet)
    finishFailed,                      // text
    noVideoTrack,
    missingCodecPrivate,
    variableFrameRate,
    hdrNotSupported,
    displayGeometryRequiresTranscode,
    missingAudioMetadata,
    emptyAudioTrack,
    audioVideoOffsetOverflow,
    invalidAACConfiguration,
    invalidColorMetadata,
    rangeRequiresTranscode,
    writerInitFailed,
    cannotAddInput,
    appendFailed,
    invalidNALFraming,
  };

  static RemuxError unsupportedVideoCodec(std::string codecID) { return {Case::unsupportedVideoCodec, std::move(codecID)}; }
  static RemuxError unsupportedTimecodeScale(std::uint64_t ns) {
    RemuxError e(Case::unsupportedTimecodeScale);
    e.timecodeScale_ = ns;
    e.describe();
    return e;
  }
  static RemuxError unsupportedAudioCodec(std::string codecID) { return {Case::unsupportedAudioCodec, std::move(codecID)}; }
  static RemuxError aacRequiresDecodeReencode(AACTranscodeReason reason) {
    RemuxError e(Case::aacRequiresDecodeReencode);
    e.aacReason_ = reason;
    e.describe();
    return e;
  }
  static RemuxError formatDescriptionFailed(std::int32_t status) { return withStatus(Case::formatDescriptionFailed, status); }
  static RemuxError sampleBufferFailed(std::int32_t status) { return withStatus(Case::sampleBufferFailed, status); }
  static RemuxError finishFailed(std::string text) { return {Case::finishFailed, std::move(text)}; }
  // The cases without a value.
  explicit RemuxError(Case kind) : kind_(kind) { describe(); }

  Case kind() const { return kind_; }
  const std::string& text() const { return text_; }
  std::uint64_t timecodeScale() const { return timecodeScale_; }
  const AACTranscodeReason& aacReason() const { return aacReason_; }
  std::int32_t status() const { return status_; }

  // The seven refusals the import service answers with a transcode.
  bool isTranscodeRoute() const;

  const std::string& errorDescription() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }
  bool operator==(const RemuxError& o) const {
    return kind_ == o.kind_ && text_ == o.text_ && timecodeScale_ == o.timecodeScale_ &&
           aacReason_ == o.aacReason_ && status_ == o.status_;
  }

  static std::string_view caseName(Case kind);

 private:
  RemuxError(Case kind, std::string text) : kind_(kind), text_(std::move(text)) { describe(); }
  static RemuxError withStatus(Case kind, std::int32_t status) {
    RemuxError e(kind);
    e.status_ = status;
    e.describe();
    return e;
  }
  void describe();

  Case kind_;
  std::string text_;
  std::uint64_t timecodeScale_ = 0;
  AACTranscodeReason aacReason_;
  std::int32_t status_ = 0;
  std::string description_;
};

// What the passthrough remuxer reports of a finished movie.
struct RemuxResult {
  std::int64_t videoFrameCount = 0;
  bool audioIncluded = false;
  double durationSeconds = 0;
  bool convertedAnnexB = false;
  std::int64_t reorderShiftTicks = 0;  // in the output video timescale
  bool operator==(const RemuxResult&) const = default;
};

namespace TranscodeToCFRRemux {

// The transcode's quality level: keyTag names artefacts, value is the encoder's quality.
enum class Quality { visuallyLossless, balanced, compact };
std::string_view keyTag(Quality quality);
float value(Quality quality);

}  // namespace TranscodeToCFRRemux

}  // namespace tamrin
