/*
 * Runs prepared tool calls after checking that the project and the frozen paths are still the ones
 * that were confirmed. pathRoleOf tells which argument holds a path and so picks the route. Calls
 * normally run whole on the main actor through executePreparedOnMain, but a role with bindReadFile
 * goes to openProject, which reads and decodes on the calling thread between two main actor steps.
 * On both routes the project context is compared first, then the path, and only then does the work
 * start.
 */
#include "MCP/TamrinMCPPath.h"

#include "Editor/ErrorDescription.h"
#include "Editor/ViziState.h"
#include "MCP/MainActorHop.h"
#include "MCP/TamrinMCPAdapter.h"
#include "MCP/TamrinMCPToolSupport.h"
#include "Platform/System/Folders.h"
#include "VelkaFileAccess/PathScopeGuard.h"
#include "VelkaFileAccess/ScopedParent.h"
#include "VelkaFileAccess/ScopedReadFile.h"

namespace tamrin {
namespace fs = std::filesystem;

// A tool that gets no role here runs without path revalidation in executePreparedOnMain, so a new
// tool that takes a path needs an entry. The key must match the argument name its preparation
// stores.
std::optional<PathRole> pathRoleOf(const std::string& tool) {
  if (tool == "open_project") return PathRoles::ReadFile{"path", true};
  if (tool == "replace_clip_source") return PathRoles::ReadFile{"path", false};
  if (tool == "export" || tool == "export_frame" || tool == "save_project") return PathRoles::WriteFile{"outputPath"};
  if (tool == "import_media") return PathRoles::ReadFiles{"paths"};
  return std::nullopt;
}

// A frozen path is already in resolved form, so resolving it again must give the same text. Any
// difference means the path now leads elsewhere than what was confirmed, and the call stops.
fs::path TamrinMCPAdapter::revalidateFrozenPath(const std::string& path, const fs::path& root,
                                                const velka::PathScopeGuard& pathScope) {
  fs::path resolved = scopedURL(path, root, pathScope);
  if (resolved.string() != path) throw AdapterError::pathChangedSinceConfirmation();
  return resolved;
}

// Applies the single-path check to every element. The first path that no longer matches throws, so
// the whole call fails before the tool handles any of the files.
std::vector<fs::path> TamrinMCPAdapter::revalidateFrozenPaths(const platform::MCPValue& arguments,
                                                              const std::string& key, const fs::path& root,
                                                              const velka::PathScopeGuard& pathScope) {
  const auto it = arguments.is_object() ? arguments.find(key) : arguments.end();
  if (!arguments.is_object() || it == arguments.end() || !it->is_array() || it->empty())
    throw AdapterError::badArgument("missing string array '" + key + "'");
  for (const auto& element : *it)
    if (!element.is_string() || element.get_ref<const std::string&>().empty())
      throw AdapterError::badArgument(key + " must be non-empty strings");
  std::vector<fs::path> resolved;
  for (const auto& element : *it) resolved.push_back(revalidateFrozenPath(element.get<std::string>(), root, pathScope));
  return resolved;
}

// Compares contexts only if the call was prepared with one; a call without a context passes. The
// returned root may be empty, and callers that need a folder must test for it.
std::optional<fs::path> TamrinMCPAdapter::confirmedProjectRoot(const velka::MCPPreparedToolCall& prepared) {
  const auto current = currentProjectContext(false);
  if (prepared.context() && !platform::mcpExactlyEqual(*prepared.context(), current.value))
    throw AdapterError::projectChanged();
  return current.root;
}

TamrinMCPAdapter::Content TamrinMCPAdapter::executePrepared(const std::string& name,
                                                            const velka::MCPPreparedToolCall& prepared) {
  const auto role = pathRoleOf(name);
  const auto* read = role ? std::get_if<PathRoles::ReadFile>(&*role) : nullptr;
  // Everything except a bound read runs entirely on the main actor.
  if (!read || !read->bindReadFile) return onMainActor([&] { return executePreparedOnMain(name, prepared); });
  const std::string key = read->key;
  // The outer lambda may capture by reference because openProject calls it before returning. It
  // does the checks on the main actor and hands back the reader that runs later on the calling
  // thread.
  return openProject(prepared.arguments(), [&]() -> std::function<VideoProject()> {
    const auto root = confirmedProjectRoot(prepared);
    if (!root) throw AdapterError::projectChanged();
    // Shared ownership keeps the guard alive inside the returned reader after this scope ends.
    // std::function also needs copyable captures, which a unique_ptr would not be.
    auto guard = std::make_shared<const velka::PathScopeGuard>(root->string());
    const auto resolved = revalidateFrozenPath(requireString(prepared.arguments(), key), *root, *guard);
    // The confirmed document is read through a descriptor opened inside the project folder,
    // never through its path again.
    return [guard, resolved] {
      auto file = guard->openReadFile(resolved.string());
      std::vector<std::uint8_t> bytes;
      try {
        // The document size limit goes into the read, so it applies before decoding. The file is
        // closed on both the failing and the normal path, and the rethrown exception becomes the
        // failure text in openProject.
        bytes = file->readAll(VideoProject::maximumDocumentBytes);
      } catch (...) {
        file->close();
        throw;
      }
      file->close();
      return VideoProject::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    };
  });
}

// The context check comes first, so it also covers tools without a path role. Tools with a role
// need a project folder too, and its absence is reported as a changed project.
TamrinMCPAdapter::Content TamrinMCPAdapter::executePreparedOnMain(const std::string& name,
                                                                  const velka::MCPPreparedToolCall& prepared) {
  const auto root = confirmedProjectRoot(prepared);
  const auto role = pathRoleOf(name);
  const auto& arguments = prepared.arguments();
  if (!role) return callTool(name, arguments, nullptr);
  if (!root) throw AdapterError::projectChanged();
  const velka::PathScopeGuard guard(root->string());

  if (const auto* read = std::get_if<PathRoles::ReadFile>(&*role)) {
    revalidateFrozenPath(requireString(arguments, read->key), *root, guard);
    return callTool(name, arguments, nullptr);
  }
  if (const auto* write = std::get_if<PathRoles::WriteFile>(&*role)) {
    const auto resolved = revalidateFrozenPath(requireString(arguments, write->key), *root, guard);
    // The parent folder is opened before the tool runs, and the tool only borrows the pointer.
    // Ownership moves on after callTool returns, so that a started export can keep the folder
    // beyond this call.
    auto parent = guard.openParent(resolved.string());
    auto content = callTool(name, arguments, parent.get());
    keepOutputParentOfStartedExport(name, content, std::move(parent));
    return content;
  }
  // ReadFiles is the one alternative left at this point. A fourth role added to the variant would
  // make std::get throw here, so it needs its own branch above.
  revalidateFrozenPaths(arguments, std::get<PathRoles::ReadFiles>(*role).key, *root, guard);
  return callTool(name, arguments, nullptr);
}

// Shares the opening sequence but loads straight from the expanded path, with no frozen path or
// context to compare. The reader captures the path by value because it runs after the lambda that
// made it has returned.
TamrinMCPAdapter::Content TamrinMCPAdapter::openProjectByPath(const platform::MCPValue& arguments) {
  return openProject(arguments, [&]() -> std::function<VideoProject()> {
    const fs::path url = mcptools::expandedFileURL(requireString(arguments, "path"));
    return [url] { return VideoProject::load(url); };
  });
}

TamrinMCPAdapter::Content TamrinMCPAdapter::openProject(const platform::MCPValue& arguments,
                                                        const std::function<std::function<VideoProject()>()>& reach) {
  // The main actor confirms what is read and lets the open document's last edits reach its file;
  // the read and decode run on the calling thread, so the window keeps answering a big document;
  // the project is installed back on the main actor.
  fs::path url;
  std::optional<platform::UUID> before;
  std::function<VideoProject()> read;
  onMainActor([&] {
    url = mcptools::expandedFileURL(requireString(arguments, "path"));
    // If the checks in reach throw, prepareToOpenProject is never called, so a refused path leaves
    // the open project as it was.
    read = reach();
    // Taken before prepareToOpenProject, so an error raised while the last edits are being written
    // also counts as new.
    if (const auto& shown = vizi_.lastError()) before = shown->id;
    vizi_.prepareToOpenProject();
  });
  std::optional<VideoProject> loaded;
  std::string failure;
  // Exceptions must not escape here, since finishOpeningProject has to run either way. It then
  // receives an empty project together with the failure text.
  try {
    loaded = read();
  } catch (...) {
    failure = localizedDescription(std::current_exception());
  }
  return onMainActor([&] {
    vizi_.finishOpeningProject(url, std::move(loaded), failure);
    const auto& after = vizi_.lastError();
    if (after && (!before || after->id != *before)) return soft("open_project", after->title + ": " + after->message);
    return done("open_project", vizi_.project().name);
  });
}

}  // namespace tamrin
