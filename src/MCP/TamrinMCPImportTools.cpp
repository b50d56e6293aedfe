// The media import and project save tools.
#include "Editor/ViziState.h"
#include "Engine/Remux/ImportRemuxing.h"
#include "Engine/SourceAccess/SourceCollision.h"
#include "Localization/L10n.h"
#include "MCP/TamrinMCPAdapter.h"
#include "MCP/TamrinMCPToolSupport.h"

#include <sys/stat.h>

namespace tamrin {
namespace fs = std::filesystem;
using platform::MCPValue;
using namespace mcptools;

namespace {

// Keeps only the last component of each path, in input order, so /a/x.mov and /b/y.mov give
// "x.mov, y.mov". An empty list gives an empty string.
std::string joinedNames(const std::vector<fs::path>& paths) {
  std::string names;
  for (const auto& path : paths) {
    if (!names.empty()) names += ", ";
    names += path.filename().string();
  }
  return names;
}

}  // namespace

// Prepares an import for confirmation without starting it. The prepared call holds the resolved
// paths instead of the caller's spelling, and the context value that confirmedProjectRoot compares
// again when the call runs.
velka::MCPPreparedToolCall TamrinMCPAdapter::prepareImportMedia(const MCPValue& arguments,
                                                                std::optional<std::string_view> localeID) {
  const auto context = currentProjectContext(true);
  const auto it = arguments.is_object() ? arguments.find("paths") : arguments.end();
  if (!arguments.is_object() || it == arguments.end() || !it->is_array() || it->empty())
    throw preflightRejection(TamrinPreflightReason::invalidPath);
  // The whole list is checked before any path is resolved, so one empty or non-string element
  // rejects the call as invalidPath.
  for (const auto& element : *it)
    if (!element.is_string() || element.get_ref<const std::string&>().empty())
      throw preflightRejection(TamrinPreflightReason::invalidPath);
  std::vector<fs::path> resolved;
  resolved.reserve(it->size());
  for (const auto& element : *it) resolved.push_back(preflightScopedURL(element.get<std::string>(), *context.root));

  // These strings are the frozen form: revalidateFrozenPath later resolves each again and demands
  // identical text, so they must be stored exactly as resolved.
  MCPValue paths = MCPValue::array();
  for (const auto& path : resolved) paths.push_back(path.string());
  // One path names the file alone; two or more give the count and the joined names. The cast
  // matches the 64-bit %lld in the format.
  const std::string summary =
      resolved.size() == 1
          ? L10n::trf("Import \u201C%@\u201D onto the timeline", localeID, {resolved.front().filename().string()})
          : L10n::trf("Import %lld files (%@) onto the timeline", localeID,
                      {static_cast<std::int64_t>(resolved.size()), joinedNames(resolved)});
  return velka::MCPPreparedToolCall(MCPValue{{"paths", std::move(paths)}}, summary, context.value);
}

// Checks the argument shape itself and throws badArgument, where the preparation throws a
// preflight rejection. The reply reports a start, not a result, which is why it sends the caller
// back to the timeline.
TamrinMCPAdapter::Content TamrinMCPAdapter::importMedia(const MCPValue& arguments) {
  const auto it = arguments.is_object() ? arguments.find("paths") : arguments.end();
  if (!arguments.is_object() || it == arguments.end() || !it->is_array() || it->empty())
    throw AdapterError::badArgument("missing string array 'paths'");
  std::vector<fs::path> urls;
  urls.reserve(it->size());
  for (const auto& element : *it) {
    if (!element.is_string() || element.get_ref<const std::string&>().empty())
      throw AdapterError::badArgument("paths must be non-empty strings");
    urls.push_back(expandedFileURL(element.get<std::string>()));
  }
  // Must be built before the next statement, which moves urls away and leaves nothing dependable
  // to count or name.
  const std::string detail = urls.size() == 1 ? "importing " + urls.front().filename().string()
                                              : "importing " + std::to_string(urls.size()) + " files";
  vizi_.importClips(std::move(urls), std::make_shared<DefaultImportRemuxer>(), std::nullopt);
  return started("import_media", detail + " \u2014 check the timeline shortly");
}

// Overwriting counts as allowed when the caller's flag says so or when the destination is the open
// project's own file, so saving in place needs no flag. prepareSaveProject and saveProject both
// ask here, which keeps the confirmed text and the run on one rule.
bool TamrinMCPAdapter::effectiveSaveOverwrite(const MCPValue& arguments, const fs::path& dest) const {
  if (overwriteFlag(arguments)) return true;
  if (!vizi_.projectURL) return false;
  struct stat document {};
  struct stat destination {};
  // Equal device and inode numbers mean the same file even under two spellings, since stat follows
  // symbolic links and hard links share an inode. If either file can't be examined, for example
  // because the destination doesn't exist yet, the comparison falls back to canonical paths.
  if (::stat(vizi_.projectURL->c_str(), &document) == 0 && ::stat(dest.c_str(), &destination) == 0)
    return document.st_dev == destination.st_dev && document.st_ino == destination.st_ino;
  return SourceCollision::canonicalPath(*vizi_.projectURL) == SourceCollision::canonicalPath(dest);
}

// Stores the effective overwrite decision, not the caller's raw flag. Saving onto the open project
// without a flag is therefore prepared with overwrite set to true, and the summary says so.
velka::MCPPreparedToolCall TamrinMCPAdapter::prepareSaveProject(const MCPValue& arguments,
                                                                std::optional<std::string_view> localeID) {
  const auto context = currentProjectContext(true);
  const auto path = requirePreflightString(arguments, "outputPath", TamrinPreflightReason::invalidPath);
  const auto resolved = preflightScopedURL(path, *context.root);
  const bool overwrite = effectiveSaveOverwrite(arguments, resolved);
  // A blocked destination is rejected here, before anyone is asked to confirm it.
  if (const auto block = outputBlock(resolved, overwrite, false)) throw preflightRejection(preflightReason(*block));
  const char* format = overwrite ? "Save project as %@; overwrite allowed" : "Save project as %@; overwrite not allowed";
  return velka::MCPPreparedToolCall(MCPValue{{"outputPath", resolved.string()}, {"overwrite", overwrite}},
                                    L10n::trf(format, localeID, {resolved.string()}), context.value);
}

// Decides overwrite and tests the destination again, because the disk may have changed since
// preparation. A blocked destination becomes a soft reply here instead of an exception.
TamrinMCPAdapter::Content TamrinMCPAdapter::saveProject(const MCPValue& arguments, velka::ScopedParent* scopedParent) {
  const fs::path url = expandedFileURL(requireString(arguments, "outputPath"));
  const bool overwrite = effectiveSaveOverwrite(arguments, url);
  if (const auto block = outputBlock(url, overwrite, false)) return soft("save_project", message(*block, url));
  // Remembers which error was already showing, so an old one isn't mistaken for a failure of this
  // save.
  std::optional<platform::UUID> before;
  if (const auto& shown = vizi_.lastError()) before = shown->id;
  // The overwrite decision is passed on as a policy too, so it reaches the save itself and not
  // just the check above.
  vizi_.saveProject(url, scopedParent, overwrite ? PublishPolicy::replaceExisting : PublishPolicy::failIfExists);
  const auto& after = vizi_.lastError();
  // Only a new error id means failure. With error A before and after, the save is reported as
  // done; with A before and B after, or none before and A after, it is reported as failed.
  if (after && (!before || after->id != *before))
    return jsonContent(ActionResponse{false, "save_project", "failed", std::nullopt, after->title + ": " + after->message}
                           .text());
  return done("save_project", url.filename().string());
}

}  // namespace tamrin
