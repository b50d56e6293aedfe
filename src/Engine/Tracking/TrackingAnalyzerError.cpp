/*
 * Resolves the text of a tracking failure once, while the exception is being built. Each kind maps
 * to an English sentence, which doubles as the lookup key, and a note for translators. The
 * looked-up sentence is stored in the object, so what() can return a pointer into it and that
 * pointer lasts only as long as the exception does.
 */
#include "Engine/Tracking/TrackingAnalyzerError.h"

#include <string_view>
#include <utility>

#include "Localization/L10n.h"

namespace tamrin {

namespace {

// The English sentence (the key) and its translator comment.
std::pair<std::string_view, std::string_view> text(TrackingAnalyzerError::Case kind) {
  using Case = TrackingAnalyzerError::Case;
  switch (kind) {
    case Case::noVideoTrack: return {"No video track was found for tracking analysis.", "Title tracking error"};
    case Case::trackLoadFailed: return {"The video file couldn't be read. (Details in the log)", "Stabilization read error"};
    case Case::readerInitFailed:
      return {"The video file couldn't be opened for reading (unsupported format or file currently unavailable).",
              "Stabilization analysis error"};
    case Case::readFailed:
      return {"Reading the video file was interrupted. (Details in the log)", "Stabilization read error"};
    case Case::staleAnchor:
      return {"The pinned frame could not be found at its recorded position. Choose the target again.",
              "Title tracking error"};
    case Case::invalidROI:
      return {"The tracking anchor or target region is invalid — choose a new target.", "Title tracking error"};
    case Case::roiTooSmall: return {"The selected target region is too small to track.", "Title tracking error"};
    case Case::trackingFailed: return {"Object tracking failed. (Details in the log)", "Title tracking error"};
    case Case::anchorDecodeFailed: return {"The anchor frame could not be decoded.", "Title tracking error"};
  }
  // Reached only by a value that matches no enumerator, such as a cast integer. The switch has no
  // default case, so a compiler that warns about unhandled enumerators can point out a newly added
  // kind.
  return {"Object tracking failed. (Details in the log)", "Title tracking error"};
}

}  // namespace

TrackingAnalyzerError::TrackingAnalyzerError(Case kind) : kind_(kind) {
  const auto [key, comment] = text(kind);
  description_ = L10n::tr(key, L10n::kDefaultTable, comment);
}

}  // namespace tamrin
