/*
 * Builds the two texts of an export error: a translated sentence for the user, and an untranslated
 * case name with its values for logs. The factories and the public constructor all end in the
 * private constructor, which composes the log text once, while errorDescription() looks up its
 * sentence at each call. sentence() and caseName() are parallel switches over the same enum, so a
 * new case needs an entry in both.
 */
#include "Engine/Export/ExportError.h"

#include "Localization/L10n.h"

namespace tamrin {

namespace {

constexpr std::string_view kComment = "Export error";

// The returned view points at a string literal, so it stays valid for the life of the program.
std::string_view sentence(ExportError::Case kind) {
  using C = ExportError::Case;
  switch (kind) {
    // The placeholders are filled in order, codec then file type, so errorDescription() has to
    // pass first_ before second_.
    case C::incompatibleContainer: return "%@ can't be written to a %@ file — choose a compatible format.";
    case C::hardwareEncoderRequired:
      return "%@ export requires an Apple Silicon Mac — this Mac doesn't have the required hardware video encoder "
             "available.";
    case C::failed: return "Export couldn't be completed.";
    case C::unsupportedTransferEvidence:
      return "Export refused this clip because its HDR transfer tags contradict each other.";
    case C::noSession: return "Couldn't create an export session for this project.";
    case C::sourceFileCollision:
      return "That file is one this project uses (a source clip, music, a sticker, or the project document) — choose "
             "a different name or folder.";
    case C::readerInitFailed: return "Couldn't read this project's media for export.";
    case C::readerStartFailed: return "Export couldn't start reading the project media.";
    case C::readerFailed: return "Reading the project media failed during export.";
    case C::writerInitFailed: return "Couldn't create the export file — check the destination and codec.";
    case C::writerStartFailed: return "Export couldn't start writing the output file.";
    case C::writerFailed: return "Writing the export file failed.";
    case C::exportSessionFailed: return "The system couldn't complete the export.";
    case C::noVideoFrames: return "Export produced no video frames.";
    case C::encoderInitFailed: return "The HDR video encoder couldn't be started.";
    case C::encoderFailed: return "Encoding the export failed.";
    case C::pipelineStalled: return "Export stopped because the video pipeline made no progress.";
    case C::incompleteVideo: return "Export ended before every video frame was written.";
    case C::cancelled: return "Export cancelled.";
  }
  // Reached only by a value outside the enumerators, which then reads like failed.
  return "Export couldn't be completed.";
}

const char* caseName(ExportError::Case kind) {
  using C = ExportError::Case;
  switch (kind) {
    case C::incompatibleContainer: return "incompatibleContainer";
    case C::hardwareEncoderRequired: return "hardwareEncoderRequired";
    case C::failed: return "failed";
    case C::unsupportedTransferEvidence: return "unsupportedTransferEvidence";
    case C::noSession: return "noSession";
    case C::sourceFileCollision: return "sourceFileCollision";
    case C::readerInitFailed: return "readerInitFailed";
    case C::readerStartFailed: return "readerStartFailed";
    case C::readerFailed: return "readerFailed";
    case C::writerInitFailed: return "writerInitFailed";
    case C::writerStartFailed: return "writerStartFailed";
    case C::writerFailed: return "writerFailed";
    case C::exportSessionFailed: return "exportSessionFailed";
    case C::noVideoFrames: return "noVideoFrames";
    case C::encoderInitFailed: return "encoderInitFailed";
    case C::encoderFailed: return "encoderFailed";
    case C::pipelineStalled: return "pipelineStalled";
    case C::incompleteVideo: return "incompleteVideo";
    case C::cancelled: return "cancelled";
  }
  return "failed";
}

}  // namespace

// Delegates with empty values, so for a case without values what() is the bare name, such as
// "noSession".
ExportError::ExportError(Case kind) : ExportError(kind, {}, {}) {}

ExportError::ExportError(Case kind, std::string first, std::string second)
    : kind_(kind), first_(std::move(first)), second_(std::move(second)) {
  // what() is noexcept and returns a pointer, so the text is built here and kept in a member that
  // lives as long as the error. This body reads the members because the parameters have already
  // been moved from.
  whatText_ = caseName(kind_);
  // This case writes both values even when they are empty. The others add parentheses only for a
  // non-empty first value: failed with "disk full" gives "failed(disk full)", and with an empty
  // message just "failed".
  if (kind_ == Case::incompatibleContainer) {
    whatText_ += "(" + first_ + ", " + second_ + ")";
  } else if (!first_.empty()) {
    whatText_ += "(" + first_ + ")";
  }
}

// The braced return picks the private three-argument constructor, so outside code can set values
// only through these factories.
ExportError ExportError::incompatibleContainer(std::string codec, std::string fileType) {
  return {Case::incompatibleContainer, std::move(codec), std::move(fileType)};
}
ExportError ExportError::hardwareEncoderRequired(std::string codecDisplayName) {
  return {Case::hardwareEncoderRequired, std::move(codecDisplayName), {}};
}
ExportError ExportError::failed(std::string message) { return {Case::failed, std::move(message), {}}; }
ExportError ExportError::unsupportedTransferEvidence(std::string message) {
  return {Case::unsupportedTransferEvidence, std::move(message), {}};
}

std::string ExportError::errorDescription() const {
  switch (kind_) {
    case Case::incompatibleContainer:
      return L10n::trf(sentence(kind_), std::nullopt, {first_, second_}, kComment);
    case Case::hardwareEncoderRequired:
      return L10n::trf(sentence(kind_), std::nullopt, {first_}, kComment);
    // These sentences have no placeholder and are looked up without arguments. A case whose
    // sentence gains a %@ needs its own branch above, or its value would not be filled in.
    default:
      return L10n::tr(sentence(kind_), L10n::kDefaultTable, kComment);
  }
}

}  // namespace tamrin
