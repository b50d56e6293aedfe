#pragma once

#include "MCP/TamrinMCPAdapterTypes.h"
#include "MCP/TamrinMCPRecords.h"
#include "MCP/TamrinMCPWrite.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/System/UUID.h"
#include "Editor/EditorTypes.h"
#include "VelkaMCP/MCPAppAdapter.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velka {
class PathScopeGuard;
class ScopedParent;
}  // namespace velka

namespace tamrin {

class ViziState;
struct VideoClip;
class VideoProject;
struct VideoTrack;

// The editor as the tool server's application: publishes the tool catalogue and the six
// "tamrin://" resources, prepares each call (refusals, summaries, the frozen project context and
// paths) and runs it against the editor state, answering one compact JSON text per call.
// Everything runs on the main actor; the host-facing entry points move there from the host's
// threads and wait. Tools not served yet answer AdapterError::unknownTool.
class TamrinMCPAdapter final : public velka::MCPAppAdapter {
 public:
  // The project context: the JSON value frozen at preparation and the project folder.
  struct ProjectContext {
    platform::MCPValue value;
    std::optional<std::filesystem::path> root;
  };
  using Content = std::vector<platform::MCPContent>;

  explicit TamrinMCPAdapter(ViziState& vizi);

  // --- MCPAppAdapter (any thread) ---------------------------------------------------------
  std::vector<velka::MCPToolDescriptor> tools() override;
  std::vector<velka::MCPResourceDescriptor> resources() override;
  velka::MCPPreparedToolCall prepareToolCall(const std::string& name, const platform::MCPValue& arguments) override;
  velka::MCPToolCallOutcome executePreparedToolCall(const std::string& name,
                                                    const velka::MCPPreparedToolCall& prepared) override;
  Content executePreparedContent(const std::string& name, const velka::MCPPreparedToolCall& prepared) override;
  Content callTool(const std::string& name, const platform::MCPValue& arguments) override;
  std::vector<platform::MCPResourceContents> readResource(const std::string& uri) override;

  // --- Main actor -------------------------------------------------------------------------
  velka::MCPPreparedToolCall prepareToolCall(const std::string& name, const platform::MCPValue& arguments,
                                             std::optional<std::string_view> localeID);
  Content callTool(const std::string& name, const platform::MCPValue& arguments,
                   velka::ScopedParent* scopedOutputParent);

  static Content jsonContent(std::string text);
  static Content done(const std::string& action, const std::optional<std::string>& detail = std::nullopt);
  static Content started(const std::string& action, const std::optional<std::string>& detail = std::nullopt);
  static Content soft(const std::string& action, const std::string& reason);
  static std::optional<OutcomeEnvelope> outcomeEnvelope(const Content& content);
  static velka::MCPToolCallOutcome classify(Content content);

  static std::string requireString(const platform::MCPValue& arguments, const std::string& key);
  static std::string requirePreflightString(const platform::MCPValue& arguments, const std::string& key,
                                            TamrinPreflightReason reason);
  platform::UUID requireClipID(const platform::MCPValue& arguments) const;
  platform::UUID requirePreflightClipID(const platform::MCPValue& arguments) const;
  static velka::MCPPreflightRejection preflightRejection(TamrinPreflightReason reason);

  ProjectContext currentProjectContext(bool requireSavedProject) const;
  static std::filesystem::path preflightScopedURL(const std::string& path, const std::filesystem::path& root);
  static std::filesystem::path scopedURL(const std::string& path, const std::filesystem::path& root);
  static std::filesystem::path scopedURL(const std::string& path, const std::filesystem::path& root,
                                         const velka::PathScopeGuard& pathScope);
  std::optional<TamrinOutputBlock> outputBlock(const std::filesystem::path& url, bool overwrite,
                                               bool protectingDocument = true) const;
  platform::CMTime clampToTimeline(double seconds) const;

  // --- Reads ------------------------------------------------------------------------------
  TrackSummary trackSummary(const VideoTrack& track) const;
  ClipSummary clipSummary(const VideoClip& clip) const;
  std::optional<SpeedRampSummary> speedRampSummary(const VideoClip& clip) const;
  Content listTimeline(const platform::MCPValue& arguments) const;
  TimelineResponse timelineResponse(std::int64_t offset, std::optional<std::int64_t> limit) const;
  SelectionResponse selectionResponse() const;
  ProjectResponse projectResponse() const;
  ExportStatusResponse exportStatusResponse() const;
  CaptionStatusResponse captionStatusResponse() const;
  std::optional<BeatResponse> beatResponse() const;
  Content listLooks() const;

  // --- Document tools ---------------------------------------------------------------------
  // An agent's open: `reach`, on the main actor, confirms the document and gives what reads it.
  Content openProject(const platform::MCPValue& arguments, const std::function<std::function<VideoProject()>()>& reach);
  Content openProjectByPath(const platform::MCPValue& arguments);

  // Re-resolves a path frozen at preparation; throws when it no longer names the same place.
  static std::filesystem::path revalidateFrozenPath(const std::string& path, const std::filesystem::path& root,
                                                    const velka::PathScopeGuard& pathScope);
  static std::vector<std::filesystem::path> revalidateFrozenPaths(const platform::MCPValue& arguments,
                                                                  const std::string& key,
                                                                  const std::filesystem::path& root,
                                                                  const velka::PathScopeGuard& pathScope);


  // A read tool is prepared from its name and arguments alone, on any thread: it reads nothing of
  // the editor. Nothing for a tool of another tier or none.
  static std::optional<velka::MCPPreparedToolCall> prepareReadTool(const std::string& name,
                                                                   const platform::MCPValue& arguments);

  // --- Write tools: intents, targeting, transitions, captions, export cancel, crop ------------
  // Nothing for a name these tools do not serve.
  std::optional<velka::MCPPreparedToolCall> prepareWriteTool(const std::string& name,
                                                             const platform::MCPValue& arguments);
  std::optional<Content> callWriteTool(const std::string& name, const platform::MCPValue& arguments);
  velka::MCPPreparedToolCall prepareWrite(const std::string& name, const platform::MCPValue& arguments);
  std::vector<platform::MCPValue> clipIDArguments(TamrinMCPWrite::Verb verb, const platform::MCPValue& arguments) const;
  Content performWrite(const TamrinMCPWrite::Intent& intent);
  std::vector<platform::UUID> targetedClipIDs(const std::optional<platform::UUID>& clipID,
                                              InspectorBatchDomain domain) const;
  static std::string clipsTouched(const std::vector<platform::UUID>& ids);
  void requireAtLeastOneFrame(double seconds) const;
  // The seconds at 1/600 s rounded to whole frames (halves away from zero); unrounded when the
  // project's frame is not a positive time.
  platform::CMTime frameRoundedDuration(double seconds) const;
  Content setTransition(TransitionKind kind, std::optional<double> durationSec,
                        const std::optional<platform::UUID>& clipID);
  Content applyTransitionToAllCuts(TransitionKind kind);
  Content clearTransition(const std::optional<platform::UUID>& clipID);
  Content generateCaptions();
  Content cancelExport();
  Content setClipCrop(const TamrinMCPWrite::CropArguments& crop, const std::optional<platform::UUID>& clipID);

 private:
  velka::MCPPreparedToolCall prepareOpenProject(const platform::MCPValue& arguments,
                                                std::optional<std::string_view> localeID);
  Content executePrepared(const std::string& name, const velka::MCPPreparedToolCall& prepared);
  Content executePreparedOnMain(const std::string& name, const velka::MCPPreparedToolCall& prepared);
  // The project folder of the current context, once the prepared call's context is confirmed.
  std::optional<std::filesystem::path> confirmedProjectRoot(const velka::MCPPreparedToolCall& prepared);

  // --- Document, vizi, source, export, look, import and save tools -------------------------
 public:
  Content generateVizi(const platform::MCPValue& arguments);
  Content applyTemplate(const platform::MCPValue& arguments);
  Content replaceClipSource(const platform::MCPValue& arguments);
  Content exportMovie(const platform::MCPValue& arguments, velka::ScopedParent* scopedParent);
  Content exportFrame(const platform::MCPValue& arguments, velka::ScopedParent* scopedParent);
  Content importMedia(const platform::MCPValue& arguments);
  Content saveProject(const platform::MCPValue& arguments, velka::ScopedParent* scopedParent);
  Content applyLook(const std::string& look, const std::optional<platform::UUID>& clipID);
  bool effectiveSaveOverwrite(const platform::MCPValue& arguments, const std::filesystem::path& dest) const;

 private:
  // The routes of these tools; none for any other name.
  std::optional<velka::MCPPreparedToolCall> prepareDocumentTool(const std::string& name,
                                                                const platform::MCPValue& arguments,
                                                                std::optional<std::string_view> localeID);
  std::optional<Content> callDocumentTool(const std::string& name, const platform::MCPValue& arguments,
                                          velka::ScopedParent* scopedOutputParent);
  velka::MCPPreparedToolCall prepareGenerateVizi(const platform::MCPValue& arguments,
                                                 std::optional<std::string_view> localeID);
  velka::MCPPreparedToolCall prepareApplyTemplate(const platform::MCPValue& arguments,
                                                  std::optional<std::string_view> localeID);
  velka::MCPPreparedToolCall prepareReplaceClipSource(const platform::MCPValue& arguments,
                                                      std::optional<std::string_view> localeID);
  velka::MCPPreparedToolCall prepareExport(const platform::MCPValue& arguments,
                                           std::optional<std::string_view> localeID);
  velka::MCPPreparedToolCall prepareExportFrame(const platform::MCPValue& arguments,
                                                std::optional<std::string_view> localeID);
  velka::MCPPreparedToolCall prepareImportMedia(const platform::MCPValue& arguments,
                                                std::optional<std::string_view> localeID);
  velka::MCPPreparedToolCall prepareSaveProject(const platform::MCPValue& arguments,
                                                std::optional<std::string_view> localeID);
  velka::MCPPreparedToolCall prepareApplyLook(const platform::MCPValue& arguments);
  // An export job writes through the opened output folder after the call has answered, so the
  // folder of the export that started last is kept open; the next export replaces it.
  void keepOutputParentOfStartedExport(const std::string& name, const Content& content,
                                       std::unique_ptr<velka::ScopedParent> parent);
  std::shared_ptr<velka::ScopedParent> exportOutputParent_;

  ViziState& vizi_;
};

}  // namespace tamrin
