/*
 * Receives the host's tool calls and resource reads, moves most of them to the main actor, and
 * routes each by name to the code that serves it. A call is either prepared and then executed, or
 * run directly through callTool. Results travel as content items holding one JSON text, which
 * classify decodes again to derive the outcome the host sees. The shared checks come in two kinds:
 * those used during preparation throw a preflight rejection with a reason code, the others an
 * AdapterError with a message.
 */
#include "MCP/TamrinMCPAdapter.h"

#include "Editor/ViziState.h"
#include "Engine/CompositionPlan/CompositionPlan.h"
#include "Engine/SourceAccess/SourceCollision.h"
#include "Engine/Vizi/TemplateLibrary.h"
#include "Engine/Vizi/ViziStyle.h"
#include "MCP/MainActorHop.h"
#include "MCP/TamrinMCPResources.h"
#include "MCP/TamrinMCPToolCatalog.h"
#include "Platform/System/Folders.h"
#include "Platform/System/SafeFile.h"
#include "VelkaFileAccess/PathScopeGuard.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace tamrin {
namespace fs = std::filesystem;
using platform::MCPValue;

namespace {

TamrinMCPAdapter::Content actionContent(const ActionResponse& record) { return TamrinMCPAdapter::jsonContent(record.text()); }

// A leading "~" expanded; a relative path taken from `root`.
std::string expanded(const std::string& path, const fs::path& root) {
  // Only "~" alone or before a slash means the home folder; "~ab/x" is an ordinary relative name
  // under root. An absolute path is returned as it is, even outside root, so keeping it inside is
  // left to the path guard that receives the result.
  std::string text = path;
  if (text == "~" || text.rfind("~/", 0) == 0) text = platform::homeDirectory().string() + text.substr(1);
  if (!text.empty() && text.front() == '/') return text;
  return (root / text).string();
}

}  // namespace

// Only a reference is kept, so the editor state must outlive the adapter.
TamrinMCPAdapter::TamrinMCPAdapter(ViziState& vizi) : vizi_(vizi) {}

// --- Entry points ---------------------------------------------------------------------------

std::vector<velka::MCPToolDescriptor> TamrinMCPAdapter::tools() { return TamrinMCPToolCatalog::all(); }

std::vector<velka::MCPResourceDescriptor> TamrinMCPAdapter::resources() { return TamrinMCPResources::descriptors(); }

velka::MCPPreparedToolCall TamrinMCPAdapter::prepareToolCall(const std::string& name, const MCPValue& arguments) {
  // An agent's reads come in bursts: theirs is prepared here, without a trip to the main thread.
  if (auto read = prepareReadTool(name, arguments)) return *read;
  // Capturing by reference works because onMainActor waits until the work has finished. The extra
  // argument, no locale, selects the main-actor overload instead of calling this one again.
  return onMainActor([&] { return prepareToolCall(name, arguments, std::nullopt); });
}

velka::MCPToolCallOutcome TamrinMCPAdapter::executePreparedToolCall(const std::string& name,
                                                                    const velka::MCPPreparedToolCall& prepared) {
  return classify(executePrepared(name, prepared));
}

TamrinMCPAdapter::Content TamrinMCPAdapter::executePreparedContent(const std::string& name,
                                                                   const velka::MCPPreparedToolCall& prepared) {
  return executePrepared(name, prepared);
}

TamrinMCPAdapter::Content TamrinMCPAdapter::callTool(const std::string& name, const MCPValue& arguments) {
  // Handled on the caller's thread, ahead of the hop that the other tools take. The null parent in
  // the call below selects the three-argument overload, with no opened output folder.
  if (name == "open_project") return openProjectByPath(arguments);
  return onMainActor([&] { return callTool(name, arguments, nullptr); });
}

std::vector<platform::MCPResourceContents> TamrinMCPAdapter::readResource(const std::string& uri) {
  return onMainActor([&] { return TamrinMCPResources::read(*this, uri); });
}

// --- Dispatch -------------------------------------------------------------------------------

TamrinMCPAdapter::Content TamrinMCPAdapter::callTool(const std::string& name, const MCPValue& arguments,
                                                     velka::ScopedParent* scopedOutputParent) {
  (void)scopedOutputParent;  // the output-writing tools take it
  // Each group returns nothing for a name it does not serve, so the search moves on to the next
  // one; an unmatched name ends in unknownTool at the bottom.
  if (auto c = callWriteTool(name, arguments)) return *c;
  if (auto content = callDocumentTool(name, arguments, scopedOutputParent)) return *content;
  if (name == "list_timeline") return listTimeline(arguments);
  if (name == "get_selection") return jsonContent(selectionResponse().text());
  if (name == "get_project") return jsonContent(projectResponse().text());
  if (name == "export_status") return jsonContent(exportStatusResponse().text());
  if (name == "caption_status") return jsonContent(captionStatusResponse().text());
  if (name == "list_styles") {
    StyleListResponse list;
    for (const auto& style : {ViziStyleLibrary::fastPunchy(), ViziStyleLibrary::smoothFlow(), ViziStyleLibrary::hype(),
                              ViziStyleLibrary::cinematic()})
      list.styles.push_back(style.name);
    return jsonContent(list.text());
  }
  if (name == "list_templates") {
    TemplateListResponse list;
    for (const auto& t : {TemplateLibrary::quickCuts(), TemplateLibrary::smoothMontage(), TemplateLibrary::zoomPunch(),
                          TemplateLibrary::lumaCut()})
      list.templates.push_back(t.name);
    return jsonContent(list.text());
  }
  if (name == "list_looks") return listLooks();
  if (name == "new_project") {
    vizi_.newProject();
    return done("new_project", std::string("new empty project"));
  }
  if (name == "open_project") {
    // Outside a prepared call the document is read by its path.
    return openProjectByPath(arguments);
  }
  throw AdapterError::unknownTool(name);
}

// --- Action results and outcomes ------------------------------------------------------------

TamrinMCPAdapter::Content TamrinMCPAdapter::jsonContent(std::string text) {
  MCPValue item = MCPValue::object();
  item["type"] = "text";
  item["text"] = std::move(text);
  return {std::move(item)};
}

TamrinMCPAdapter::Content TamrinMCPAdapter::done(const std::string& action, const std::optional<std::string>& detail) {
  return actionContent({true, action, "done", detail, std::nullopt});
}

TamrinMCPAdapter::Content TamrinMCPAdapter::started(const std::string& action,
                                                    const std::optional<std::string>& detail) {
  return actionContent({true, action, "started", detail, std::nullopt});
}

TamrinMCPAdapter::Content TamrinMCPAdapter::soft(const std::string& action, const std::string& reason) {
  // A refusal that is an answer, not an exception: the record carries false, the status "skipped"
  // and the reason, and classify later turns that status into a skipped or failed outcome.
  return actionContent({false, action, "skipped", std::nullopt, reason});
}

std::optional<OutcomeEnvelope> TamrinMCPAdapter::outcomeEnvelope(const Content& content) {
  for (const auto& item : content) {
    if (!item.is_object()) continue;
    const auto type = item.find("type");
    const auto text = item.find("text");
    if (type == item.end() || *type != "text" || text == item.end() || !text->is_string()) continue;
    // Text that does not decode as an envelope is passed over, so the first item that does decode
    // decides the outcome.
    if (auto envelope = OutcomeEnvelope::decode(text->get_ref<const std::string&>())) return envelope;
  }
  return std::nullopt;
}

velka::MCPToolCallOutcome TamrinMCPAdapter::classify(Content content) {
  using velka::MCPToolCallOutcome;
  // Content without an envelope counts as success, and so does a status not tested below, such as
  // the "done" written by done.
  const auto envelope = outcomeEnvelope(content);
  if (!envelope) return MCPToolCallOutcome::success(std::move(content));
  auto code = [](std::string_view raw) { return MCPToolCallOutcome::normalizedReasonCode(raw); };
  if (envelope->status == "started")
    return MCPToolCallOutcome::started(std::move(content), code(envelope->action + ".started"));
  if (envelope->status == "skipped") {
    // A project that was not opened is reported as a failure, while a skip by another tool is a
    // harmless no-op: soft("open_project", reason) ends as failed with the load reason.
    if (envelope->action == "open_project")
      return MCPToolCallOutcome::failed(code(rawValue(TamrinOutcomeReason::persistenceLoadFailed)), std::move(content));
    return MCPToolCallOutcome::skipped(code(rawValue(TamrinOutcomeReason::persistenceNoop)), std::move(content));
  }
  if (envelope->status == "failed")
    return MCPToolCallOutcome::failed(code(rawValue(TamrinOutcomeReason::persistenceSaveFailed)), std::move(content));
  return MCPToolCallOutcome::success(std::move(content));
}

// --- Shared checks --------------------------------------------------------------------------

std::string TamrinMCPAdapter::requireString(const MCPValue& arguments, const std::string& key) {
  if (arguments.is_object()) {
    const auto it = arguments.find(key);
    if (it != arguments.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      return it->get<std::string>();
  }
  throw AdapterError::badArgument("missing string '" + key + "'");
}

std::string TamrinMCPAdapter::requirePreflightString(const MCPValue& arguments, const std::string& key,
                                                     TamrinPreflightReason reason) {
  // The same test as for a direct call, with its message replaced by the reason the caller chose;
  // a missing, non-string or empty value gives the same rejection.
  try {
    return requireString(arguments, key);
  } catch (const AdapterError&) {
    throw preflightRejection(reason);
  }
}

platform::UUID TamrinMCPAdapter::requireClipID(const MCPValue& arguments) const {
  const auto it = arguments.is_object() ? arguments.find("clipID") : arguments.end();
  if (!arguments.is_object() || it == arguments.end()) throw AdapterError::badArgument("missing string 'clipID'");
  if (!it->is_string()) throw AdapterError::badArgument("clipID must be a string");
  const auto& text = it->get_ref<const std::string&>();
  if (text.empty()) throw AdapterError::badArgument("clipID must not be empty");
  const auto id = platform::UUID::parse(text);
  if (!id) throw AdapterError::badArgument("clipID is not a valid UUID");
  // Tested last and with its own error case, because requirePreflightClipID uses that case to tell
  // a well-formed ID with no clip from an invalid one.
  if (!vizi_.clip(*id)) throw AdapterError::unknownClip(text);
  return *id;
}

platform::UUID TamrinMCPAdapter::requirePreflightClipID(const MCPValue& arguments) const {
  try {
    return requireClipID(arguments);
  } catch (const AdapterError& error) {
    throw preflightRejection(error.errorCase() == AdapterError::Case::unknownClip ? TamrinPreflightReason::clipNotFound
                                                                                  : TamrinPreflightReason::invalidClipID);
  }
}

velka::MCPPreflightRejection TamrinMCPAdapter::preflightRejection(TamrinPreflightReason reason) {
  return velka::MCPPreflightRejection(std::string(rawValue(reason)));
}

TamrinMCPAdapter::ProjectContext TamrinMCPAdapter::currentProjectContext(bool requireSavedProject) const {
  const std::string revision = std::to_string(vizi_.currentProjectRevision());
  // An unsaved project still has a context, with null project and root beside the revision, unless
  // the caller needs a folder to work in.
  if (!vizi_.projectURL) {
    if (requireSavedProject) throw preflightRejection(TamrinPreflightReason::projectNotSaved);
    return {MCPValue{{"project", nullptr}, {"root", nullptr}, {"revision", revision}}, std::nullopt};
  }
  std::string canonical;
  try {
    // With "/" as its root the guard does not confine the path to a project folder; it serves here
    // to resolve the document's path. A failure of any kind is reported as a changed project.
    canonical = velka::PathScopeGuard(std::string("/")).resolve(fs::absolute(*vizi_.projectURL).string());
  } catch (...) {
    throw AdapterError::projectChanged();
  }
  const fs::path root = fs::path(canonical).parent_path();
  // A document whose folder is gone can serve no call.
  std::error_code error;
  if (!fs::is_directory(root, error)) throw AdapterError::projectChanged();
  return {MCPValue{{"project", canonical}, {"root", root.string()}, {"revision", revision}}, root};
}

fs::path TamrinMCPAdapter::preflightScopedURL(const std::string& path, const fs::path& root) {
  try {
    // The path is expanded before the guard judges it: with root /work/p, "clips/a.mov" is checked
    // as /work/p/clips/a.mov, and "~/a.mov" as a path under the home folder. Only a violation of
    // the outsideRoot kind blames the path; the rest blame the root.
    return velka::PathScopeGuard(root.string()).resolve(expanded(path, root));
  } catch (const velka::PathScopeGuard::Violation& violation) {
    throw preflightRejection(violation.kind() == velka::PathScopeGuard::Violation::Kind::outsideRoot
                                 ? TamrinPreflightReason::pathOutsideProject
                                 : TamrinPreflightReason::projectRootUnavailable);
  }
}

fs::path TamrinMCPAdapter::scopedURL(const std::string& path, const fs::path& root) {
  return scopedURL(path, root, velka::PathScopeGuard(root.string()));
}

fs::path TamrinMCPAdapter::scopedURL(const std::string& path, const fs::path& root,
                                     const velka::PathScopeGuard& pathScope) {
  try {
    // For a caller that already holds a guard. Relative paths are joined to root but judged by
    // pathScope, so both must stand for the same folder.
    return pathScope.resolve(expanded(path, root));
  } catch (const velka::PathScopeGuard::Violation& violation) {
    if (violation.kind() == velka::PathScopeGuard::Violation::Kind::outsideRoot)
      throw AdapterError::badArgument("path must stay inside the open project folder");
    throw AdapterError::badArgument("the open project folder is unavailable");
  }
}

std::optional<TamrinOutputBlock> TamrinMCPAdapter::outputBlock(const fs::path& url, bool overwrite,
                                                               bool protectingDocument) const {
  std::error_code error;
  // The link itself is examined here, so a dangling symbolic link counts as an existing file and
  // needs overwrite. The directory test below follows links, so a link to a folder is refused as a
  // folder, whatever overwrite says.
  const auto status = fs::symlink_status(url, error);
  if (fs::exists(status)) {
    if (fs::is_directory(fs::status(url, error))) return OutputBlock::IsDirectory{};
    if (!overwrite) return OutputBlock::Exists{};
  }
  // Permission to overwrite does not lift this check: the target is still compared with the
  // project's protected files. The saved document is among them only when protectingDocument is
  // true.
  const auto document = protectingDocument ? vizi_.projectURL : std::nullopt;
  if (SourceCollision::collidesWithProtected(vizi_.project(), document, url))
    return OutputBlock::CollidesWithSource{protectingDocument};
  const fs::path parent = url.parent_path();
  if (!fs::is_directory(parent, error)) return OutputBlock::ParentMissing{};
  if (::access(parent.c_str(), W_OK) != 0) return OutputBlock::ParentUnwritable{};
  return std::nullopt;
}

platform::CMTime TamrinMCPAdapter::clampToTimeline(double seconds) const {
  const auto& project = vizi_.project();
  double end = platform::CMTimeGetSeconds(CompositionPlan::composedDuration(CompositionPlan::DurationKey(project)));
  // An empty or unmeasurable timeline sets no upper limit: 15 s stays 15 s. With a 10 s timeline,
  // 15 becomes 10 and -2 becomes 0.
  if (!std::isfinite(end) || end <= 0) end = std::fabs(seconds);
  const double lower = seconds > 0 ? seconds : 0;
  return platform::CMTimeMakeWithSeconds(std::min(end, lower), project.timescale);
}

}  // namespace tamrin
