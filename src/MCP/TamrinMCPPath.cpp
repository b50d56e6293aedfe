#include "MCP/TamrinMCPPath.h"

#include "Editor/ViziState.h"
#include "MCP/TamrinMCPAdapter.h"
#include "MCP/TamrinMCPToolSupport.h"
#include "Platform/System/Folders.h"
#include "VelkaFileAccess/PathScopeGuard.h"
#include "VelkaFileAccess/ScopedParent.h"
#include "VelkaFileAccess/ScopedReadFile.h"

namespace tamrin {
namespace fs = std::filesystem;

std::optional<PathRole> pathRoleOf(const std::string& tool) {
  if (tool == "open_project") return PathRoles::ReadFile{"path", true};
  if (tool == "replace_clip_source") return PathRoles::ReadFile{"path", false};
  if (tool == "export" || tool == "export_frame" || tool == "save_project") return PathRoles::WriteFile{"outputPath"};
  if (tool == "import_media") return PathRoles::ReadFiles{"paths"};
  return std::nullopt;
}

fs::path TamrinMCPAdapter::revalidateFrozenPath(const std::string& path, const fs::path& root,
                                                const velka::PathScopeGuard& pathScope) {
  fs::path resolved = scopedURL(path, root, pathScope);
  if (resolved.string() != path) throw AdapterError::pathChangedSinceConfirmation();
  return resolved;
}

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

TamrinMCPAdapter::Content TamrinMCPAdapter::executePreparedOnMain(const std::string& name,
                                                                  const velka::MCPPreparedToolCall& prepared) {
  const auto current = currentProjectContext(false);
  if (prepared.context() && !platform::mcpExactlyEqual(*prepared.context(), current.value))
    throw AdapterError::projectChanged();
  const auto role = pathRoleOf(name);
  const auto& arguments = prepared.arguments();
  if (!role) return callTool(name, arguments, nullptr);
  if (!current.root) throw AdapterError::projectChanged();
  const fs::path& root = *current.root;
  const velka::PathScopeGuard guard(root.string());

  if (const auto* read = std::get_if<PathRoles::ReadFile>(&*role)) {
    const auto resolved = revalidateFrozenPath(requireString(arguments, read->key), root, guard);
    if (!read->bindReadFile) return callTool(name, arguments, nullptr);
    // The confirmed document is read through a descriptor opened inside the project folder,
    // never through its path again.
    return openProject(arguments, [&guard, resolved](const fs::path&) {
      auto file = guard.openReadFile(resolved.string());
      std::vector<std::uint8_t> bytes;
      try {
        bytes = file->readAll(VideoProject::maximumDocumentBytes);
      } catch (...) {
        file->close();
        throw;
      }
      file->close();
      return VideoProject::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    });
  }
  if (const auto* write = std::get_if<PathRoles::WriteFile>(&*role)) {
    const auto resolved = revalidateFrozenPath(requireString(arguments, write->key), root, guard);
    auto parent = guard.openParent(resolved.string());
    auto content = callTool(name, arguments, parent.get());
    keepOutputParentOfStartedExport(name, content, std::move(parent));
    return content;
  }
  revalidateFrozenPaths(arguments, std::get<PathRoles::ReadFiles>(*role).key, root, guard);
  return callTool(name, arguments, nullptr);
}

TamrinMCPAdapter::Content TamrinMCPAdapter::openProject(
    const platform::MCPValue& arguments, const std::function<VideoProject(const fs::path&)>& load) {
  const fs::path url = mcptools::expandedFileURL(requireString(arguments, "path"));
  std::optional<platform::UUID> before;
  if (const auto& shown = vizi_.lastError()) before = shown->id;
  vizi_.openProject(url, [&] { return load(url); });
  const auto& after = vizi_.lastError();
  if (after && (!before || after->id != *before)) return soft("open_project", after->title + ": " + after->message);
  return done("open_project", vizi_.project().name);
}

}  // namespace tamrin
