// The movie and frame export tools: preparation freezes an exact format, execution checks again
// and hands the job to the export controller.
#include "Editor/ExportController.h"
#include "Editor/ViziState.h"
#include "Engine/Export/ExportContent.h"
#include "Engine/Export/ShareTarget.h"
#include "Localization/L10n.h"
#include "MCP/TamrinMCPAdapter.h"
#include "MCP/TamrinMCPToolSupport.h"
#include "Platform/Json/NumberText.h"
#include "Playback/PlaybackController.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

namespace tamrin {
namespace fs = std::filesystem;
using platform::MCPValue;
using namespace mcptools;
using CodecChoice = ExportController::ExportCodecChoice;

namespace {

// Read in both directions by codecFromRaw and rawValue. The names are also spelled out in
// exportMovie's error text, which has to be changed by hand along with this table.
constexpr std::array<std::pair<CodecChoice, const char*>, 5> kCodecs{{{CodecChoice::proRes422, "proRes422"},
                                                                      {CodecChoice::proRes4444, "proRes4444"},
                                                                      {CodecChoice::hevc8, "hevc8"},
                                                                      {CodecChoice::hevc10, "hevc10"},
                                                                      {CodecChoice::h264, "h264"}}};

std::optional<CodecChoice> codecFromRaw(std::string_view raw) {
  for (const auto& [codec, name] : kCodecs)
    if (raw == name) return codec;
  return std::nullopt;
}

std::string rawValue(CodecChoice codec) {
  for (const auto& [c, name] : kCodecs)
    if (c == codec) return name;
  return {};
}

// A member given as a string; any other JSON type counts as absent.
std::optional<std::string> stringMember(const MCPValue& arguments, const char* key) {
  if (!arguments.is_object()) return std::nullopt;
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Tests presence whatever the type. A bitrateMbps given as the string "fast" is present but not
// usable, so it is refused; numberMember alone would make it look absent and it would be ignored.
bool hasMember(const MCPValue& arguments, const char* key) {
  return arguments.is_object() && arguments.find(key) != arguments.end();
}

// A JSON number, integer or not, as a double.
std::optional<double> numberMember(const MCPValue& arguments, const char* key) {
  if (!arguments.is_object()) return std::nullopt;
  const auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// The bit rate an export runs at: at least 1 Mbps, and only one the export controls can keep.
std::optional<double> usableBitrate(const MCPValue& arguments) {
  // A rate of 0.2 or -5 is raised to 1, while 12.5 stays. The raise comes before the storable
  // test, so the value tested is the value returned.
  const auto given = numberMember(arguments, "bitrateMbps");
  if (!given || !std::isfinite(*given)) return std::nullopt;
  const double rate = std::max(*given, 1.0);
  if (!ExportController::isStorableBitrateMbps(rate)) return std::nullopt;
  return rate;
}

// Every delivery target other than SDR Rec. 709 counts as HDR, including one added later.
bool isHDR(const VideoProject& project) { return project.deliveryTarget != DeliveryTarget::sdrRec709; }

constexpr const char* kEmptyExport = "The timeline is empty \u2014 nothing to export.";
constexpr const char* kExportRunning = "An export is already running \u2014 wait or call export_cancel.";

// The nominal H.264 rate of a share target, as %g writes it.
std::string nominalRateText(ShareTarget target) {
  // An average of 12,500,000 bits per second is written "12.5" and 8,000,000 is written "8", since
  // %g drops trailing zeros. A target without a codec entry gives "0".
  const auto codec = tamrin::codec(target);
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(codec ? codec->averageBitRate : 0) / 1'000'000.0);
  return text;
}

}  // namespace

// --- Preparation ----------------------------------------------------------------------------

velka::MCPPreparedToolCall TamrinMCPAdapter::prepareExport(const MCPValue& arguments,
                                                           std::optional<std::string_view> localeID) {
  using R = TamrinPreflightReason;
  // The checks run from project state to path to format, and the first failure is the only one
  // reported. The context is requested with true because its root is needed to resolve the path.
  const auto context = currentProjectContext(true);
  const auto& project = vizi_.project();
  if (!holdsTimelineClip(project)) throw preflightRejection(R::timelineEmpty);
  if (vizi_.isExporting()) throw preflightRejection(R::exportInProgress);
  const auto path = requirePreflightString(arguments, "outputPath", R::invalidPath);
  const auto resolved = preflightScopedURL(path, *context.root);
  const bool overwrite = overwriteFlag(arguments);
  if (const auto block = outputBlock(resolved, overwrite, true)) throw preflightRejection(preflightReason(*block));

  const auto presetText = stringMember(arguments, "preset");
  std::optional<ShareTarget> preset;
  // The assignment inside the condition is deliberate: an absent preset skips it, and a present
  // one is parsed and rejected if unknown. The codec test below has the same form.
  if (presetText && !(preset = shareTargetFromRaw(*presetText))) throw preflightRejection(R::invalidExportPreset);
  const auto codecText = stringMember(arguments, "codec");
  std::optional<CodecChoice> codec;
  if (codecText && !(codec = codecFromRaw(*codecText))) throw preflightRejection(R::invalidExportCodec);
  // An unknown preset has already thrown, so presetText being set means here that a valid preset
  // was named.
  if (codec && presetText) throw preflightRejection(R::exportFormatConflict);
  // Presence and usable value are kept apart: a bad rate is rejected just below, and a good one is
  // still rejected further down if the chosen format has no use for it.
  const bool bitrateGiven = hasMember(arguments, "bitrateMbps");
  const auto bitrate = usableBitrate(arguments);
  if (bitrateGiven && !bitrate) throw preflightRejection(R::invalidExportBitrate);

  MCPValue prepared{{"outputPath", resolved.string()}, {"overwrite", overwrite}};
  std::string label;
  // HDR projects are always prepared as hevc10. A valid preset or codec in the call has no
  // influence on this branch, and the label tells the user that the format is forced.
  if (isHDR(project)) {
    if (bitrateGiven) throw preflightRejection(R::exportBitrateNotApplicable);
    prepared["codec"] = "hevc10";
    label = L10n::tr(L10n::DynamicKey("hevc10 (HDR-forced)"), localeID);
  } else {
    // Without a named codec the preset decides, or failing that the current share target. If that
    // is custom, the codec set in the export controls is filled in, and the block after this one
    // handles it like a named codec.
    if (!codec) {
      const ShareTarget target = preset.value_or(vizi_.shareTarget());
      if (target == ShareTarget::custom) {
        codec = vizi_.exportCodec();
      } else {
        // A fixed preset brings its own rate, so a bit rate given with it is rejected instead of
        // ignored.
        if (bitrateGiven) throw preflightRejection(R::exportBitrateNotApplicable);
        const std::string raw(tamrin::rawValue(target));
        // Only the preset is stored, without its codec, because exportMovie refuses arguments that
        // hold both.
        prepared["preset"] = raw;
        label = target == ShareTarget::proResMaster
                    ? raw + " (proRes422)"
                    : L10n::trf("%@ (h264 at %@ Mbps)", localeID, {raw, nominalRateText(target)});
      }
    }
    // A separate test and not an else, because the custom target may just have filled in the
    // codec.
    if (codec) {
      prepared["codec"] = rawValue(*codec);
      if (*codec == CodecChoice::h264) {
        // With no rate in the call, the one from the export controls is used, raised to at least
        // 1: a control value of 0.5 is prepared as 1. Storing it in the arguments fixes the rate,
        // so later changes to the control do not alter the confirmed export.
        const double rate = bitrate.value_or(std::max(vizi_.exportBitrateMbps(), 1.0));
        prepared["bitrateMbps"] = rate;
        label = L10n::trf("h264 at %@ Mbps", localeID, {platform::swiftNumberText(rate)});
      } else {
        if (bitrateGiven) throw preflightRejection(R::exportBitrateNotApplicable);
        label = rawValue(*codec);
      }
    }
  }
  const char* format =
      overwrite ? "Export to %@ using %@; overwrite allowed" : "Export to %@ using %@; overwrite not allowed";
  return velka::MCPPreparedToolCall(std::move(prepared), L10n::trf(format, localeID, {resolved.string(), label}),
                                    context.value);
}

velka::MCPPreparedToolCall TamrinMCPAdapter::prepareExportFrame(const MCPValue& arguments,
                                                                std::optional<std::string_view> localeID) {
  using R = TamrinPreflightReason;
  const auto context = currentProjectContext(true);
  // Uses the controller's own test for frame content, where the movie export asks for a timeline
  // clip.
  if (!ExportController::hasFrameContent(vizi_.project())) throw preflightRejection(R::timelineEmpty);
  if (vizi_.isExporting()) throw preflightRejection(R::exportInProgress);
  const auto path = requirePreflightString(arguments, "outputPath", R::invalidPath);
  const auto resolved = preflightScopedURL(path, *context.root);
  const bool overwrite = overwriteFlag(arguments);
  if (const auto block = outputBlock(resolved, overwrite, true)) throw preflightRejection(preflightReason(*block));
  // Without seconds the playhead's position is taken now and stored, so moving the playhead after
  // confirmation does not change which frame is exported.
  const double requested =
      numberMember(arguments, "seconds").value_or(platform::CMTimeGetSeconds(vizi_.playback().currentTime.value()));
  // Clamped before the text is built, so the arguments and the sentence hold the same time, even
  // if the caller asked for one outside the timeline.
  const double seconds = platform::CMTimeGetSeconds(clampToTimeline(requested));
  const char* format = overwrite ? "Export frame at %@ seconds to %@; overwrite allowed"
                                 : "Export frame at %@ seconds to %@; overwrite not allowed";
  return velka::MCPPreparedToolCall(
      MCPValue{{"outputPath", resolved.string()}, {"seconds", seconds}, {"overwrite", overwrite}},
      L10n::trf(format, localeID, {platform::swiftNumberText(seconds), resolved.string()}), context.value);
}

// --- Execution ------------------------------------------------------------------------------

TamrinMCPAdapter::Content TamrinMCPAdapter::exportMovie(const MCPValue& arguments, velka::ScopedParent* scopedParent) {
  // Conditions that may have changed since preparation, such as an empty timeline, a running
  // export or a blocked path, get soft replies; malformed format arguments throw AdapterError.
  const auto outputPath = requireString(arguments, "outputPath");
  const auto& project = vizi_.project();
  if (!holdsTimelineClip(project)) return soft("export", kEmptyExport);
  if (vizi_.isExporting()) return soft("export", kExportRunning);
  const fs::path url = expandedFileURL(outputPath);
  const bool overwrite = overwriteFlag(arguments);
  // The destination is examined again, as a file may have appeared there since preparation. The
  // reply is the full sentence from message, where preparation sent only a code.
  if (const auto block = outputBlock(url, overwrite, true)) return soft("export", message(*block, url));

  const auto presetText = stringMember(arguments, "preset");
  std::optional<ShareTarget> preset;
  if (presetText && !(preset = shareTargetFromRaw(*presetText))) {
    std::string names;
    // The separator is added only once names holds something, which gives "a/b/c" without a
    // leading slash.
    for (const auto target : allShareTargets()) names += (names.empty() ? "" : "/") + std::string(tamrin::rawValue(target));
    throw AdapterError::badArgument("preset must be " + names);
  }
  const auto codecText = stringMember(arguments, "codec");
  std::optional<CodecChoice> codec;
  if (codecText && !(codec = codecFromRaw(*codecText)))
    throw AdapterError::badArgument("codec must be proRes422/proRes4444/hevc8/hevc10/h264");
  if (preset && codec) throw AdapterError::badArgument("choose either preset or codec, not both");
  // A named codec implies the custom target; with neither preset nor codec the current share
  // target applies.
  const ShareTarget target = preset ? *preset : codec ? ShareTarget::custom : vizi_.shareTarget();
  // With a preset this is just the codec already set in the controls, so writing it back below
  // leaves that setting as it was.
  const CodecChoice chosenCodec = codec.value_or(vizi_.exportCodec());

  std::optional<double> bitrate;
  if (hasMember(arguments, "bitrateMbps")) {
    // A rate the export controls cannot keep is refused like a non-number, so the confirmed rate
    // is the one that runs.
    bitrate = usableBitrate(arguments);
    if (!bitrate) throw AdapterError::badArgument("bitrateMbps must be a finite number");
    // The same limits as in preparation, judged on the final target and codec, so a rate also
    // passes when the controls themselves lead to custom H.264.
    if (isHDR(project) || target != ShareTarget::custom || chosenCodec != CodecChoice::h264)
      throw AdapterError::badArgument("bitrateMbps applies only to custom H.264 SDR exports");
  }

  // The export call below takes no format and works from these settings, so they have to be set
  // first. All argument checks lie above, which means that a refused call leaves the user's export
  // settings unchanged. After a started export they keep the new values.
  vizi_.setShareTarget(target);
  vizi_.setExportCodec(chosenCodec);
  if (bitrate) vizi_.setExportBitrateMbps(*bitrate);
  // The overwrite choice also travels with the job as its publish policy, in addition to the
  // outputBlock check made above.
  vizi_.exportController().exportWithCurrentSettings(
      url, overwrite ? PublishPolicy::replaceExisting : PublishPolicy::failIfExists, scopedParent,
      ExportController::ExportInitiator::autonomousEngine);
  // keepOutputParentOfStartedExport looks for the status "started" in this reply and then holds on
  // to the folder whose raw pointer the job was given.
  return started("export", "encoding \u2192 " + url.string() + "; poll export_status");
}

TamrinMCPAdapter::Content TamrinMCPAdapter::exportFrame(const MCPValue& arguments, velka::ScopedParent* scopedParent) {
  const auto outputPath = requireString(arguments, "outputPath");
  if (!ExportController::hasFrameContent(vizi_.project())) return soft("export_frame", kEmptyExport);
  if (vizi_.isExporting()) return soft("export_frame", kExportRunning);
  const fs::path url = expandedFileURL(outputPath);
  const bool overwrite = overwriteFlag(arguments);
  if (const auto block = outputBlock(url, overwrite, true)) return soft("export_frame", message(*block, url));
  // The seek has to come before exportFrame, which takes no time of its own. Without seconds the
  // playhead stays where it is. The value is clamped again, because the timeline may have become
  // shorter since preparation.
  if (const auto seconds = numberMember(arguments, "seconds")) vizi_.playback().seek(clampToTimeline(*seconds));
  vizi_.exportController().exportFrame(url, overwrite ? PublishPolicy::replaceExisting : PublishPolicy::failIfExists,
                                       scopedParent);
  return started("export_frame", "rendering frame \u2192 " + url.string() + "; poll export_status");
}

}  // namespace tamrin
