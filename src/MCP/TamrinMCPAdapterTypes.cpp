/*
 * Gives the adapter's reasons and errors their fixed text. Two constant tables pair enum cases
 * with the codes that stand for them, and the same pair of search templates reads them both ways,
 * so writing and parsing a code share one source. A blocked output path becomes a code in two
 * steps, first through preflightReason to a reason and then through rawValue, while message turns
 * the same block into a full sentence. AdapterError has its sentence composed once, on
 * construction, and keeps case and payload beside it for comparison.
 */
#include "MCP/TamrinMCPAdapterTypes.h"

#include <array>
#include <utility>

namespace tamrin {
namespace {

// The size is written out, so a row too many does not compile. A row too few does: the rest of the
// array is value-initialized, which pairs the first enum case with an empty code. Change the
// number together with the rows.
constexpr std::array<std::pair<TamrinPreflightReason, std::string_view>, 24> kPreflightCodes{{
    {TamrinPreflightReason::projectNotSaved, "project-not-saved"},
    {TamrinPreflightReason::projectRootUnavailable, "project-root-unavailable"},
    {TamrinPreflightReason::pathOutsideProject, "path-outside-project"},
    {TamrinPreflightReason::invalidPath, "invalid-path"},
    {TamrinPreflightReason::unknownViziStyle, "unknown-vizi-style"},
    {TamrinPreflightReason::unknownTemplate, "unknown-template"},
    {TamrinPreflightReason::unknownLook, "unknown-look"},
    {TamrinPreflightReason::looksNotApplicableOnHDR, "looks-not-applicable-on-hdr"},
    {TamrinPreflightReason::invalidClipID, "invalid-clip-id"},
    {TamrinPreflightReason::clipNotFound, "clip-not-found"},
    {TamrinPreflightReason::clipNotVideo, "clip-not-video"},
    {TamrinPreflightReason::unknownTransitionKind, "unknown-transition-kind"},
    {TamrinPreflightReason::timelineEmpty, "timeline-empty"},
    {TamrinPreflightReason::exportInProgress, "export-in-progress"},
    {TamrinPreflightReason::outputIsDirectory, "output-is-directory"},
    {TamrinPreflightReason::outputExists, "output-exists"},
    {TamrinPreflightReason::outputCollidesWithSource, "output-collides-with-source"},
    {TamrinPreflightReason::outputParentMissing, "output-parent-missing"},
    {TamrinPreflightReason::outputParentUnwritable, "output-parent-unwritable"},
    {TamrinPreflightReason::invalidExportPreset, "invalid-export-preset"},
    {TamrinPreflightReason::invalidExportCodec, "invalid-export-codec"},
    {TamrinPreflightReason::exportFormatConflict, "export-format-conflict"},
    {TamrinPreflightReason::invalidExportBitrate, "invalid-export-bitrate"},
    {TamrinPreflightReason::exportBitrateNotApplicable, "export-bitrate-not-applicable"},
}};

constexpr std::array<std::pair<TamrinOutcomeReason, std::string_view>, 3> kOutcomeCodes{{
    {TamrinOutcomeReason::persistenceLoadFailed, "persistence.load-failed"},
    {TamrinOutcomeReason::persistenceSaveFailed, "persistence.save-failed"},
    {TamrinOutcomeReason::persistenceNoop, "persistence.noop"},
}};

// Linear search, first match wins. The returned view points into a string literal, so it stays
// valid after the call.
template <class Enum, std::size_t N>
std::string_view codeOf(const std::array<std::pair<Enum, std::string_view>, N>& table, Enum value) {
  for (const auto& [e, code] : table)
    if (e == value) return code;
  // An enum case that has no row yields an empty view, not an exception, so a new case needs its
  // row here to get a code.
  return {};
}

// The reverse search over the same table. Codes have to be distinct within a table, since a
// repeated one would parse to its first row only.
template <class Enum, std::size_t N>
std::optional<Enum> caseOf(const std::array<std::pair<Enum, std::string_view>, N>& table, std::string_view raw) {
  for (const auto& [e, code] : table)
    if (code == raw) return e;
  return std::nullopt;
}

std::string messageFor(AdapterError::Case c, const std::string& a) {
  using C = AdapterError::Case;
  // There is no default branch, so compilers can warn when a case is added without a text. The
  // return after the switch serves only values outside the enum.
  switch (c) {
    case C::unknownTool: return "Unknown tool: " + a;
    case C::unknownResource: return "Unknown resource: " + a;
    case C::unknownClip: return "No clip with id " + a + " on the timeline \u2014 call list_timeline first.";
    case C::unknownStyle: return "No auto-vizi style named \u201C" + a + "\u201D \u2014 call list_styles.";
    case C::unknownTemplate: return "No template named \u201C" + a + "\u201D \u2014 call list_templates.";
    case C::unknownLook: return "No built-in look named \u201C" + a + "\u201D \u2014 call list_looks.";
    case C::badArgument: return "Bad argument: " + a;
    // This case and the next ignore the payload; their factories pass an empty one.
    case C::projectChanged:
      return "The project changed after confirmation; review the updated state and try again.";
    case C::pathChangedSinceConfirmation:
      return "The prepared path changed after confirmation; review the destination and try again.";
  }
  return {};
}

// The URL's path form: no trailing separator (the root stays "/").
std::string urlPath(const std::filesystem::path& p) {
  // The size test keeps the root: "/a/b//" becomes "/a/b", while "//" and "/" both end as "/".
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::string_view rawValue(TamrinPreflightReason reason) { return codeOf(kPreflightCodes, reason); }
std::optional<TamrinPreflightReason> preflightReasonFromRaw(std::string_view raw) { return caseOf(kPreflightCodes, raw); }
std::string_view rawValue(TamrinOutcomeReason reason) { return codeOf(kOutcomeCodes, reason); }
std::optional<TamrinOutcomeReason> outcomeReasonFromRaw(std::string_view raw) { return caseOf(kOutcomeCodes, raw); }

TamrinPreflightReason preflightReason(const TamrinOutputBlock& block) {
  // One overload per alternative and no generic one, so a new kind of block fails to compile here
  // until it is given a reason.
  struct Visitor {
    TamrinPreflightReason operator()(const OutputBlock::CollidesWithSource&) const {
      return TamrinPreflightReason::outputCollidesWithSource;
    }
    TamrinPreflightReason operator()(const OutputBlock::IsDirectory&) const {
      return TamrinPreflightReason::outputIsDirectory;
    }
    TamrinPreflightReason operator()(const OutputBlock::Exists&) const { return TamrinPreflightReason::outputExists; }
    TamrinPreflightReason operator()(const OutputBlock::ParentMissing&) const {
      return TamrinPreflightReason::outputParentMissing;
    }
    TamrinPreflightReason operator()(const OutputBlock::ParentUnwritable&) const {
      return TamrinPreflightReason::outputParentUnwritable;
    }
  };
  return std::visit(Visitor{}, block);
}

std::string message(const TamrinOutputBlock& block, const std::filesystem::path& file) {
  const std::string p = urlPath(file);
  // The parent is taken from the trimmed text. For "/a/b/" that gives "/a"; parent_path of the
  // untrimmed path would give "/a/b".
  const std::string f = urlPath(std::filesystem::path(p).parent_path());
  if (const auto* c = std::get_if<OutputBlock::CollidesWithSource>(&block)) {
    if (c->includesDocument)
      return p + " is a file this project uses (a source clip, music, sticker, or the project document) \u2014 "
                 "writing there would corrupt it. Choose another path.";
    return p + " is a file this project uses (a source clip, music, or a sticker) \u2014 writing there would corrupt "
               "it. Choose another path.";
  }
  if (std::holds_alternative<OutputBlock::IsDirectory>(block))
    return p + " is a folder, not a file \u2014 choose a file path.";
  if (std::holds_alternative<OutputBlock::Exists>(block))
    return "A file already exists at " + p + ". Pass overwrite=true or choose another path.";
  if (std::holds_alternative<OutputBlock::ParentMissing>(block))
    return "The folder " + f + " doesn't exist \u2014 create it or choose another path.";
  // Reached by elimination for ParentUnwritable. A further alternative would also end here,
  // without a compile error, unless it gets its own test above.
  return "The folder " + f + " isn't writable \u2014 choose another path.";
}

// The base class is initialized before the members, so messageFor reads the payload while it is
// still whole; only afterwards is it moved into payload_.
AdapterError::AdapterError(Case c, std::string payload)
    : std::runtime_error(messageFor(c, payload)), case_(c), payload_(std::move(payload)) {}

}  // namespace tamrin
