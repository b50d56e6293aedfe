/*
 * Turns each kind of analyzer failure into a localised sentence and supplies the localised details
 * that a general failure carries. The constructor stores the finished sentence, so what() can hand
 * out a pointer that lives as long as the exception, while errorDescription() looks the sentence
 * up anew on each call.
 */
#include "Engine/Analysis/StabilizationAnalyzerError.h"

#include "Localization/L10n.h"

namespace tamrin::StabilizationAnalyzer {

namespace {
constexpr std::string_view errorComment = "Stabilization analysis error";
constexpr std::string_view readComment = "Stabilization read error";
}  // namespace

// Members initialise in the order they are declared: errorDescription() reads kind_ and message_,
// so both must stay declared before what_.
AnalyzerError::AnalyzerError(Case kind, std::string message)
    : kind_(kind), message_(std::move(message)), what_(errorDescription()) {}

std::string AnalyzerError::errorDescription() const {
  switch (kind_) {
    case Case::failed:
      return L10n::trf("Stabilization analysis failed: %@", std::nullopt, {message_}, errorComment);
    case Case::noVideoTrack:
      return L10n::tr(
          "No video track was found — even after a second attempt. Check that the file is still in its original "
          "location, is not damaged, and is not currently being used by another operation.",
          L10n::kDefaultTable, errorComment);
    case Case::readerInitFailed:
      return L10n::tr(
          "The video file couldn't be opened for reading (unsupported format or file currently unavailable).",
          L10n::kDefaultTable, errorComment);
  }
  // Reached only if kind_ holds a value outside the enumerators.
  return {};
}

const std::string& trackLoadFailedMessage() {
  // Built on the first call and kept, so a later language change does not alter it.
  static const std::string text =
      L10n::tr("The video file couldn't be read. (Details in the log)", L10n::kDefaultTable, readComment);
  return text;
}

const std::string& readStartFailedMessage() {
  static const std::string text =
      L10n::tr("Reading the video file couldn't be started. (Details in the log)", L10n::kDefaultTable, readComment);
  return text;
}

const std::string& readInterruptedMessage() {
  static const std::string text =
      L10n::tr("Reading the video file was interrupted. (Details in the log)", L10n::kDefaultTable, readComment);
  return text;
}

}  // namespace tamrin::StabilizationAnalyzer
