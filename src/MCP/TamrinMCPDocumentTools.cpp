// The vizi and source tools, and the routes of the document, export, import and save tools.
#include "Editor/ViziState.h"
#include "Engine/Export/ExportContent.h"
#include "Engine/DisplayNames/L10nDisplayNames.h"
#include "Engine/Vizi/TemplateLibrary.h"
#include "Engine/Vizi/ViziStyle.h"
#include "Localization/L10n.h"
#include "MCP/TamrinMCPAdapter.h"
#include "MCP/TamrinMCPToolSupport.h"
#include "VelkaFileAccess/ScopedParent.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tamrin {
using platform::MCPValue;
using namespace mcptools;

namespace {

// The characters are taken as unsigned because std::tolower is undefined for negative values other
// than EOF, which bytes above 127 would be where char is signed. Ranges of different length are
// unequal, so a trailing space prevents a match.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::array<ViziStyle, 4> builtInStyles() {
  return {ViziStyleLibrary::fastPunchy(), ViziStyleLibrary::smoothFlow(), ViziStyleLibrary::hype(),
          ViziStyleLibrary::cinematic()};
}

std::array<ViziTemplate, 4> builtInTemplates() {
  return {TemplateLibrary::quickCuts(), TemplateLibrary::smoothMontage(), TemplateLibrary::zoomPunch(),
          TemplateLibrary::lumaCut()};
}

// The first catalogue item whose name matches, letter case aside.
template <class Item, std::size_t N>
std::optional<Item> named(const std::array<Item, N>& items, std::string_view name) {
  // The item is returned by value. Callers pass the temporary array from builtInStyles or
  // builtInTemplates, and a reference into it would dangle once their statement ended.
  for (const auto& item : items)
    if (sameIgnoringCase(item.name, name)) return item;
  return std::nullopt;
}

constexpr const char* kEmptyTimeline = "Import clips first \u2014 the timeline is empty.";

}  // namespace

// Preparation half of the dispatch; nullopt means the name is not one of these tools. The names
// have to match those in callDocumentTool, or a tool could be prepared without being executable.
std::optional<velka::MCPPreparedToolCall> TamrinMCPAdapter::prepareDocumentTool(
    const std::string& name, const MCPValue& arguments, std::optional<std::string_view> localeID) {
  if (name == "generate_vizi") return prepareGenerateVizi(arguments, localeID);
  if (name == "apply_template") return prepareApplyTemplate(arguments, localeID);
  if (name == "replace_clip_source") return prepareReplaceClipSource(arguments, localeID);
  if (name == "export") return prepareExport(arguments, localeID);
  if (name == "export_frame") return prepareExportFrame(arguments, localeID);
  if (name == "import_media") return prepareImportMedia(arguments, localeID);
  if (name == "save_project") return prepareSaveProject(arguments, localeID);
  return std::nullopt;
}

// Execution half of the dispatch. The scoped parent goes only to the tools that write to an output
// path: export, export_frame and save_project.
std::optional<TamrinMCPAdapter::Content> TamrinMCPAdapter::callDocumentTool(const std::string& name,
                                                                            const MCPValue& arguments,
                                                                            velka::ScopedParent* scopedOutputParent) {
  if (name == "generate_vizi") return generateVizi(arguments);
  if (name == "apply_template") return applyTemplate(arguments);
  if (name == "replace_clip_source") return replaceClipSource(arguments);
  if (name == "export") return exportMovie(arguments, scopedOutputParent);
  if (name == "export_frame") return exportFrame(arguments, scopedOutputParent);
  if (name == "import_media") return importMedia(arguments);
  if (name == "save_project") return saveProject(arguments, scopedOutputParent);
  return std::nullopt;
}

// Takes ownership of the folder handle that the export was given as a raw pointer. If the name or
// the status does not fit, the handle is released on return and the one stored earlier stays in
// place.
void TamrinMCPAdapter::keepOutputParentOfStartedExport(const std::string& name, const Content& content,
                                                       std::unique_ptr<velka::ScopedParent> parent) {
  if (name != "export" && name != "export_frame") return;
  const auto envelope = outcomeEnvelope(content);
  // A new job starts only once the last one has ended, so its folder is no longer in use.
  if (envelope && envelope->status == "started") exportOutputParent_ = std::move(parent);
}

// --- Preparation ----------------------------------------------------------------------------

velka::MCPPreparedToolCall TamrinMCPAdapter::prepareGenerateVizi(const MCPValue& arguments,
                                                                 std::optional<std::string_view> localeID) {
  const auto text = nonEmptyString(arguments, "style");
  // Missing text and an unmatched name both leave style empty and end in the same rejection.
  const auto style = text ? named(builtInStyles(), *text) : std::nullopt;
  if (!style) throw preflightRejection(TamrinPreflightReason::unknownViziStyle);
  // With a locale the catalogue name is translated for that locale; without one the display-name
  // helper chooses the text. Only the shown sentence depends on this, not the prepared argument.
  const std::string shown =
      localeID ? L10n::tr(L10n::DynamicKey(style->name), localeID) : L10nDisplayNames::viziStyleName(*style);
  // The argument carries the catalogue's own spelling, whatever letter case the caller used, so
  // execution finds the same style again.
  return velka::MCPPreparedToolCall(
      MCPValue{{"style", style->name}},
      L10n::trf("Rebuild the current timeline using the \u201C%@\u201D auto-vizi style", localeID, {shown}),
      currentProjectContext(false).value);
}

velka::MCPPreparedToolCall TamrinMCPAdapter::prepareApplyTemplate(const MCPValue& arguments,
                                                                  std::optional<std::string_view> localeID) {
  const auto text = nonEmptyString(arguments, "template");
  const auto recipe = text ? named(builtInTemplates(), *text) : std::nullopt;
  if (!recipe) throw preflightRejection(TamrinPreflightReason::unknownTemplate);
  const std::string shown =
      localeID ? L10nDisplayNames::templateName(*recipe, *localeID) : L10nDisplayNames::templateName(*recipe);
  // As with styles, the catalogue name is the argument and the localized name appears only in the
  // sentence.
  return velka::MCPPreparedToolCall(
      MCPValue{{"template", recipe->name}},
      L10n::trf("Rebuild the current timeline using the \u201C%@\u201D template", localeID, {shown}),
      currentProjectContext(false).value);
}

velka::MCPPreparedToolCall TamrinMCPAdapter::prepareReplaceClipSource(const MCPValue& arguments,
                                                                      std::optional<std::string_view> localeID) {
  // Asks for the context with true, because the path check below dereferences context.root; the
  // style and template tools pass false and never touch the root.
  const auto context = currentProjectContext(true);
  const auto path = requirePreflightString(arguments, "path", TamrinPreflightReason::invalidPath);
  // Path problems are reported before clip problems. The resolved path, not the text as typed,
  // goes into both the arguments and the sentence, so what is confirmed is what execution
  // receives.
  const auto resolved = preflightScopedURL(path, *context.root);
  const auto clipID = requirePreflightClipID(arguments);
  if (vizi_.trackKind(clipID) != VideoTrack::Kind::video) throw preflightRejection(TamrinPreflightReason::clipNotVideo);
  const std::string id = clipID.uuidString();
  return velka::MCPPreparedToolCall(
      MCPValue{{"clipID", id}, {"path", resolved.string()}},
      L10n::trf("Replace video clip %@ source with %@", localeID, {id, resolved.string()}), context.value);
}

// --- Execution ------------------------------------------------------------------------------

TamrinMCPAdapter::Content TamrinMCPAdapter::generateVizi(const MCPValue& arguments) {
  const auto name = requireString(arguments, "style");
  // Looked up again from the arguments, since nothing but the prepared values carries over from
  // preparation. Here a failure is an AdapterError instead of a preflight rejection.
  const auto style = named(builtInStyles(), name);
  if (!style) throw AdapterError::unknownStyle(name);
  // The timeline is tested at execution because preparation does not look at it; an empty one
  // gives a soft reply, not an exception.
  if (!holdsTimelineClip(vizi_.project())) return soft("generate_vizi", kEmptyTimeline);
  vizi_.autoVizi.generateVizi(*style);
  return started("generate_vizi", "building \u201C" + style->name + "\u201D \u2014 check the timeline shortly");
}

TamrinMCPAdapter::Content TamrinMCPAdapter::applyTemplate(const MCPValue& arguments) {
  const auto name = requireString(arguments, "template");
  const auto recipe = named(builtInTemplates(), name);
  if (!recipe) throw AdapterError::unknownTemplate(name);
  if (!holdsTimelineClip(vizi_.project())) return soft("apply_template", kEmptyTimeline);
  // A full copy, not a reference: the comparison below needs the state from before the edit.
  const VideoProject before = vizi_.project();
  vizi_.autoVizi.applyTemplate(*recipe);
  // applyTemplate's result is judged by comparing projects. If nothing changed, the editor's
  // status message explains why, with a fixed sentence when that message is absent or empty.
  if (vizi_.project() == before) {
    const auto& status = vizi_.statusMessage();
    return soft("apply_template",
                status && !status->empty() ? *status : std::string("The template produced no usable clips."));
  }
  return done("apply_template", recipe->name);
}

TamrinMCPAdapter::Content TamrinMCPAdapter::replaceClipSource(const MCPValue& arguments) {
  const auto clipID = requireClipID(arguments);
  const auto path = requireString(arguments, "path");
  // Tested again, because the clip may have changed or gone since preparation.
  if (vizi_.trackKind(clipID) != VideoTrack::Kind::video)
    return soft("replace_clip_source", "Replace source works on video clips only.");
  // The selection has to be set first: replaceSelectedClipSource takes no clip ID and works on the
  // selected clip. The call therefore also moves the selection in the editor.
  vizi_.setSelectedClipID(clipID);
  vizi_.replaceSelectedClipSource(expandedFileURL(path));
  // Replies started, not done, so the caller is told to look at the clip later.
  return started("replace_clip_source", std::string("swapping source \u2014 check the clip shortly"));
}

}  // namespace tamrin
