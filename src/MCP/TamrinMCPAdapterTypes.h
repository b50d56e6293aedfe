#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace tamrin {

// Why preparation refused a call. The code is what travels to the agent and the audit log.
enum class TamrinPreflightReason {
  projectNotSaved,
  projectRootUnavailable,
  pathOutsideProject,
  invalidPath,
  unknownViziStyle,
  unknownTemplate,
  unknownLook,
  looksNotApplicableOnHDR,
  invalidClipID,
  clipNotFound,
  clipNotVideo,
  unknownTransitionKind,
  timelineEmpty,
  exportInProgress,
  outputIsDirectory,
  outputExists,
  outputCollidesWithSource,
  outputParentMissing,
  outputParentUnwritable,
  invalidExportPreset,
  invalidExportCodec,
  exportFormatConflict,
  invalidExportBitrate,
  exportBitrateNotApplicable,
};
std::string_view rawValue(TamrinPreflightReason reason);
// Exact, case-sensitive.
std::optional<TamrinPreflightReason> preflightReasonFromRaw(std::string_view raw);

// The outcome codes of a call that did not simply succeed.
enum class TamrinOutcomeReason { persistenceLoadFailed, persistenceSaveFailed, persistenceNoop };
std::string_view rawValue(TamrinOutcomeReason reason);
std::optional<TamrinOutcomeReason> outcomeReasonFromRaw(std::string_view raw);

// Why an output path cannot be written.
namespace OutputBlock {
struct CollidesWithSource {
  bool includesDocument = false;
  bool operator==(const CollidesWithSource&) const = default;
};
struct IsDirectory {
  bool operator==(const IsDirectory&) const = default;
};
struct Exists {
  bool operator==(const Exists&) const = default;
};
struct ParentMissing {
  bool operator==(const ParentMissing&) const = default;
};
struct ParentUnwritable {
  bool operator==(const ParentUnwritable&) const = default;
};
}  // namespace OutputBlock
using TamrinOutputBlock = std::variant<OutputBlock::CollidesWithSource, OutputBlock::IsDirectory, OutputBlock::Exists,
                                       OutputBlock::ParentMissing, OutputBlock::ParentUnwritable>;
TamrinPreflightReason preflightReason(const TamrinOutputBlock& block);
// The sentence an agent reads when an executed call finds its destination blocked.
std::string message(const TamrinOutputBlock& block, const std::filesystem::path& file);

// The adapter's own failures. The text is fixed English; the host never passes it to agents.
class AdapterError : public std::runtime_error {
 public:
  enum class Case {
    unknownTool,
    unknownResource,
    unknownClip,
    unknownStyle,
    unknownTemplate,
    unknownLook,
    badArgument,
    projectChanged,
    pathChangedSinceConfirmation,
  };

  static AdapterError unknownTool(std::string name) { return {Case::unknownTool, std::move(name)}; }
  static AdapterError unknownResource(std::string uri) { return {Case::unknownResource, std::move(uri)}; }
  static AdapterError unknownClip(std::string id) { return {Case::unknownClip, std::move(id)}; }
  static AdapterError unknownStyle(std::string name) { return {Case::unknownStyle, std::move(name)}; }
  static AdapterError unknownTemplate(std::string name) { return {Case::unknownTemplate, std::move(name)}; }
  static AdapterError unknownLook(std::string name) { return {Case::unknownLook, std::move(name)}; }
  static AdapterError badArgument(std::string explanation) { return {Case::badArgument, std::move(explanation)}; }
  static AdapterError projectChanged() { return {Case::projectChanged, {}}; }
  static AdapterError pathChangedSinceConfirmation() { return {Case::pathChangedSinceConfirmation, {}}; }

  Case errorCase() const { return case_; }
  // Empty for the two cases without one.
  const std::string& payload() const { return payload_; }
  std::string description() const { return what(); }
  std::string errorDescription() const { return what(); }
  bool operator==(const AdapterError& other) const { return case_ == other.case_ && payload_ == other.payload_; }

 private:
  AdapterError(Case c, std::string payload);
  Case case_;
  std::string payload_;
};

}  // namespace tamrin
