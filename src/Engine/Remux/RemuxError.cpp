/*
 * Turns a conversion failure into one line of text and a yes-or-no routing answer. The
 * constructors and factories in the header end in describe, which starts from caseName and appends
 * the value the case carries, if it has one; what() then only hands out the stored text. The two
 * quality functions at the end are independent of the error type and map a level to a tag and a
 * number.
 */
#include "Engine/Remux/RemuxError.h"

namespace tamrin {

// Nested by describe inside the outer case's parentheses: rates 24000 and 48000 read
// "aacRequiresDecodeReencode(distinctOutputClock(core: 24000, output: 48000))".
std::string AACTranscodeReason::description() const {
  switch (kind) {
    case Case::distinctOutputClock:
      return "distinctOutputClock(core: " + std::to_string(core) + ", output: " + std::to_string(output) + ")";
    case Case::nonStandardFrameLength: return "nonStandardFrameLength(coreFrames: " + std::to_string(coreFrames) + ")";
    case Case::activeSBR: return "activeSBR";
    case Case::parametricStereo: return "parametricStereo";
  }
  // Reached only when kind holds a value outside the enumerators, since the switch returns for
  // each of them.
  return "activeSBR";
}

std::string_view RemuxError::caseName(Case kind) {
  switch (kind) {
    case Case::unsupportedVideoCodec: return "unsupportedVideoCodec";
    case Case::unsupportedTimecodeScale: return "unsupportedTimecodeScale";
    case Case::unsupportedAudioCodec: return "unsupportedAudioCodec";
    case Case::aacRequiresDecodeReencode: return "aacRequiresDecodeReencode";
    case Case::formatDescriptionFailed: return "formatDescriptionFailed";
    case Case::sampleBufferFailed: return "sampleBufferFailed";
    case Case::finishFailed: return "finishFailed";
    case Case::noVideoTrack: return "noVideoTrack";
    case Case::missingCodecPrivate: return "missingCodecPrivate";
    case Case::variableFrameRate: return "variableFrameRate";
    case Case::hdrNotSupported: return "hdrNotSupported";
    case Case::displayGeometryRequiresTranscode: return "displayGeometryRequiresTranscode";
    case Case::missingAudioMetadata: return "missingAudioMetadata";
    case Case::emptyAudioTrack: return "emptyAudioTrack";
    case Case::audioVideoOffsetOverflow: return "audioVideoOffsetOverflow";
    case Case::invalidAACConfiguration: return "invalidAACConfiguration";
    case Case::invalidColorMetadata: return "invalidColorMetadata";
    case Case::rangeRequiresTranscode: return "rangeRequiresTranscode";
    case Case::writerInitFailed: return "writerInitFailed";
    case Case::cannotAddInput: return "cannotAddInput";
    case Case::appendFailed: return "appendFailed";
    case Case::invalidNALFraming: return "invalidNALFraming";
  }
  return "appendFailed";
}

// Rebuilds the text from scratch, so a second call replaces the first. withStatus relies on this:
// its constructor call yields "sampleBufferFailed(0)", and the call after status_ is set to -1
// yields "sampleBufferFailed(-1)". A pointer obtained from what() earlier may dangle afterwards.
void RemuxError::describe() {
  std::string out(caseName(kind_));
  switch (kind_) {
    case Case::unsupportedVideoCodec:
    case Case::unsupportedAudioCodec:
    case Case::finishFailed: out += "(\"" + text_ + "\")"; break;
    case Case::unsupportedTimecodeScale: out += "(" + std::to_string(timecodeScale_) + ")"; break;
    case Case::aacRequiresDecodeReencode: out += "(" + aacReason_.description() + ")"; break;
    case Case::formatDescriptionFailed:
    case Case::sampleBufferFailed: out += "(" + std::to_string(status_) + ")"; break;
    default: break;
  }
  description_ = std::move(out);
}

// A case not listed here counts as no transcode route, so a new enumerator gets false until it is
// added.
bool RemuxError::isTranscodeRoute() const {
  switch (kind_) {
    case Case::unsupportedVideoCodec:
    case Case::unsupportedAudioCodec:
    case Case::aacRequiresDecodeReencode:
    case Case::variableFrameRate:
    case Case::hdrNotSupported:
    case Case::displayGeometryRequiresTranscode:
    case Case::rangeRequiresTranscode: return true;
    default: return false;
  }
}

namespace TranscodeToCFRRemux {

std::string_view keyTag(Quality quality) {
  switch (quality) {
    case Quality::visuallyLossless: return "vl";
    case Quality::balanced: return "bal";
    case Quality::compact: return "cmp";
  }
  return "bal";
}

// remuxImpl passes this number to the HEVC encoder. The value after the switch equals balanced,
// matching the fallback in keyTag.
float value(Quality quality) {
  switch (quality) {
    case Quality::visuallyLossless: return 0.85f;
    case Quality::balanced: return 0.65f;
    case Quality::compact: return 0.5f;
  }
  return 0.65f;
}

}  // namespace TranscodeToCFRRemux

}  // namespace tamrin
