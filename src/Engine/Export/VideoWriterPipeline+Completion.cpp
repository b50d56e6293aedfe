// The small decisions both writer paths take before they start and after their drains ended.
#include "Engine/Export/VideoWriterPipeline.h"
#include "Engine/Export/VideoWriterPipelineInternal.h"

namespace tamrin::VideoWriterPipeline {

using Case = ExportError::Case;

// One track with the spectral algorithm is enough for a yes. Null entries are skipped, and a
// missing mix counts as no.
bool requiresSpectralPitch(const platform::AudioMix* audioMix) {
  if (!audioMix) return false;
  for (const auto& parameters : audioMix->inputParameters) {
    if (parameters && parameters->audioTimePitchAlgorithm() == platform::AVAudioTimePitchAlgorithmSpectral) return true;
  }
  return false;
}

// Takes the latest end, not the last instruction's, so the order of instructions does not matter:
// ends at 10 s and 4 s give 10 s. With no instruction ending after zero, the fallback is returned.
platform::CMTime presentationEnd(const platform::VideoComposition& videoComposition, const platform::CMTime& fallback) {
  platform::CMTime end = platform::kCMTimeZero;
  for (const auto& instruction : videoComposition.instructions) {
    if (instruction) end = platform::CMTimeMaximum(end, platform::CMTimeRangeGetEnd(instruction->timeRange));
  }
  return end > platform::kCMTimeZero ? end : fallback;
}

// Both conditions must hold. With spectral pitch, a 12 s composition and a 10 s presentation need
// the trim, but at exactly 10 s, or without spectral pitch, they do not.
bool needsPresentationTrim(const platform::MutableComposition& composition, const platform::AudioMix* audioMix,
                           const platform::CMTime& presentationEnd) {
  return requiresSpectralPitch(audioMix) && composition.duration() > presentationEnd;
}

std::optional<ExportError> videoDrainCompletionError(bool videoDrainFailed, std::int64_t videoFrames) {
  // A failed drain is reported ahead of a missing frame, since a failure before the first append
  // would otherwise be blamed on an empty video.
  if (videoDrainFailed) return ExportError(Case::writerFailed);
  if (videoFrames <= 0) return ExportError(Case::noVideoFrames);
  return std::nullopt;
}

// Judges the audio only for a trimmed export. The reader's own failure outranks a drain failure,
// because a drain may fail just as a result of it.
std::optional<ExportError> postrollAudioCompletionError(bool trimToPresentationEnd,
                                                        std::optional<platform::AssetReaderStatus> readerStatus,
                                                        bool hasAudioInput, bool audioDrainFailed,
                                                        std::int64_t audioChunksAppended) {
  if (!trimToPresentationEnd) return std::nullopt;
  if (!readerStatus) return ExportError(audioDrainFailed ? Case::writerFailed : Case::readerFailed);
  if (*readerStatus == platform::AssetReaderStatus::failed) return ExportError(Case::readerFailed);
  if (audioDrainFailed) return ExportError(Case::writerFailed);
  // Success needs all three: a reader that reached its end, an audio input and at least one
  // appended chunk. A reader still reading or cancelled falls through to readerFailed.
  if (*readerStatus == platform::AssetReaderStatus::completed && hasAudioInput && audioChunksAppended >= 1) {
    return std::nullopt;
  }
  return ExportError(Case::readerFailed);
}

// Reduces everything that may have gone wrong in a run to one error, the first match winning.
// Cancellation leads, so that errors caused by stopping the run are not shown as failures, and the
// frame counts are compared only when nothing else was reported.
std::optional<ExportError> streamCompletionError(bool cancelled, bool readerFailed,
                                                 const std::optional<std::string>& readerError,
                                                 std::optional<platform::OSStatus> encodeError,
                                                 const std::optional<ExportError>& feedError, bool writerFailed,
                                                 const std::optional<std::string>& writerError,
                                                 std::int64_t framesFed, std::int64_t framesAppended) {
  const auto& log = detail::log();
  if (cancelled) return ExportError(Case::cancelled);
  if (readerFailed) {
    log.error("HDR reader failed during export: {}", readerError.value_or("reader failed"));
    return ExportError(Case::readerFailed);
  }
  if (encodeError) {
    log.error("VTCompressionSession callback failed: {}", *encodeError);
    return ExportError(Case::encoderFailed);
  }
  if (feedError) return feedError;
  if (writerFailed) {
    log.error("HDR writer failed during export: {}", writerError.value_or("writer failed"));
    return ExportError(Case::writerFailed);
  }
  // Tested before the equality below, where zero fed and zero appended would pass as a complete
  // movie.
  if (framesAppended == 0) {
    log.error("HDR export produced no video frames (fed={})", framesFed);
    return ExportError(Case::noVideoFrames);
  }
  // Each fed frame must have reached the writer: 300 fed and 299 appended gives incompleteVideo.
  if (framesAppended == framesFed) return std::nullopt;
  log.error("HDR export wrote {} of {} encoded frames", framesAppended, framesFed);
  return ExportError(Case::incompleteVideo);
}

}  // namespace tamrin::VideoWriterPipeline
