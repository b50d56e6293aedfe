/*
 * Maps each export destination to its stored name, display text, suggested canvas shape, codec and
 * container. Names go through one table that is searched in both directions, while codec and shape
 * are chosen by switches and the container by the enum's order.
 */
#include "Engine/Export/ShareTarget.h"

#include "Engine/Document/DocumentText.h"
#include "Engine/Document/RawValueTable.h"

namespace tamrin {
namespace {

// The raw names are what shareTargetFromRaw matches, so changing one makes the old name
// unreadable. A new target needs a row here and a larger array size, here and in allShareTargets.
constexpr std::array<RawValueEntry<ShareTarget>, 6> table{{
    {ShareTarget::standard, "standard", "Standard (H.264)"},
    {ShareTarget::reels, "reels", "Reels / TikTok"},
    {ShareTarget::youtube, "youtube", "YouTube"},
    {ShareTarget::square, "square", "Square (1:1)"},
    {ShareTarget::proResMaster, "proResMaster", "ProRes Master"},
    {ShareTarget::custom, "custom", "Custom\u2026"},
}};
constexpr auto allCases = allCasesOf(table);

}  // namespace

const std::array<ShareTarget, 6>& allShareTargets() { return allCases; }
std::string_view rawValue(ShareTarget target) { return rawEntry(table, target).raw; }
std::optional<ShareTarget> shareTargetFromRaw(std::string_view raw) { return caseFromRaw(table, raw); }

std::string displayName(ShareTarget target) {
  const char* comment = target == ShareTarget::standard ? "General-purpose MP4 export target" : "Export target";
  return documentText(rawEntry(table, target).english, comment);
}

std::optional<AspectPreset> suggestedAspect(ShareTarget target) {
  switch (target) {
    case ShareTarget::reels: return AspectPreset::vertical9x16;
    case ShareTarget::youtube: return AspectPreset::landscape16x9;
    case ShareTarget::square: return AspectPreset::square1x1;
    default: return std::nullopt;
  }
}

std::optional<ExportCodec> codec(ShareTarget target) {
  switch (target) {
    case ShareTarget::standard:
    case ShareTarget::youtube: return ExportCodec::h264(20'000'000);
    case ShareTarget::reels:
    case ShareTarget::square: return ExportCodec::h264(12'000'000);
    case ShareTarget::proResMaster: return ExportCodec::of(ExportCodec::Kind::proRes422);
    case ShareTarget::custom: return std::nullopt;
  }
  // Reached only by a value outside the enum, since the switch covers each enumerator.
  return std::nullopt;
}

ExportFileType fileType(ShareTarget target) {
  // Depends on the declaration order of ShareTarget: standard to square (0 to 3) lie below
  // proResMaster (4) and give MP4, while proResMaster and custom (5) give QuickTime. A target
  // inserted in the enum takes its container from its position.
  return static_cast<int>(target) < static_cast<int>(ShareTarget::proResMaster) ? ExportFileType::mpeg4
                                                                                 : ExportFileType::quickTimeMovie;
}

}  // namespace tamrin
