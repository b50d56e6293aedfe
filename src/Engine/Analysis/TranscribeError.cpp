/*
 * Turns each failure kind into a localised sentence, built once on construction and kept for
 * `what()`. The limits below only fill in the texts; they time nothing.
 */
#include "Engine/Analysis/TranscribeError.h"

#include "Localization/L10n.h"

namespace tamrin {

namespace {
// The standard limits of the transcriber, in seconds, as the messages state them.
constexpr long long idleLimitSeconds = 30;
constexpr long long hardLimitSeconds = 300;
constexpr long long authorizationLimitSeconds = 120;
// The context passed with most messages; two cases give a more specific one.
constexpr const char* recognitionError = "Speech recognition error";
}  // namespace

// `userMessage()` reads `kind_`, so that member must be initialised, and therefore declared,
// before `what_`.
TranscribeError::TranscribeError(Case kind) : kind_(kind), what_(userMessage()) {}

std::string TranscribeError::userMessage() const {
  switch (kind_) {
    case Case::unauthorized:
      return L10n::tr("Speech recognition permission was denied or restricted.", {}, recognitionError);
    case Case::unavailable:
      return L10n::tr("Speech recognition is not available on this Mac.", {}, recognitionError);
    case Case::noResult:
      return L10n::tr("No speech was recognized in this clip.", {}, recognitionError);
    case Case::onDeviceUnsupported:
      return L10n::tr("On-device speech recognition is not available. Velka Video never sends clip audio to Apple's "
                      "servers.",
                      {}, "Speech recognition error — privacy fail-closed");
    case Case::recognitionFailed:
      return L10n::tr("Speech recognition failed. Try again or use a different clip.", {}, recognitionError);
    case Case::idleTimeout:
      // `%lld` requires a `long long` argument, which is why the limits have that type. With 30
      // the text reads "30s".
      return L10n::trf("Speech recognition timed out — no progress for %llds. Try a shorter clip, or check that the "
                       "audio has clear speech.",
                       std::nullopt, {idleLimitSeconds}, recognitionError);
    case Case::hardTimeout:
      return L10n::trf("Speech recognition hit the %lld-second hard cap while still receiving results. Try a "
                       "shorter clip.",
                       std::nullopt, {hardLimitSeconds}, recognitionError);
    case Case::authorizationUnanswered:
      return L10n::trf("Speech recognition permission was not answered within %lld seconds. That is not a denial — "
                       "try again, or enable speech recognition in System Settings.",
                       std::nullopt, {authorizationLimitSeconds},
                       "Speech recognition error — authorization prompt did not complete");
  }
  // No `default` above, so a compiler can warn about an unhandled enumerator; only a value outside
  // the enumeration gets here, and its message is empty.
  return {};
}

}  // namespace tamrin
