/*
 * Sorts dropped paths into project documents, importable media and ignored items, then turns that
 * result into a single window action. A path is tried as a project first, then as a folder to
 * walk, and last as a file judged by its extension. One set of visited folders is shared by all
 * paths of a call, so overlapping drops list a folder once. The limit on media files is shared in
 * the same way, with each walk receiving what the earlier paths left.
 */
#include "Editor/DropImport.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "Editor/ExternalProjectOpen.h"
#include "Editor/ViziState.h"
#include "Engine/Remux/ImportRemuxing.h"
#include "Engine/Remux/UnsupportedContainers.h"
#include "Localization/L10n.h"
#include "Platform/UniformTypes/UniformTypes.h"

namespace tamrin::DropImport {
namespace {

namespace fs = std::filesystem;
using FolderID = std::pair<dev_t, ino_t>;

// Resolves as much of the path as exists; on an error the path comes back unchanged, so a caller
// always has something to classify.
fs::path resolvedLinks(const fs::path& url) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(url, error);
  return error ? url : resolved;
}

// Follows links; false when the metadata cannot be read.
bool folderIdentity(const fs::path& path, FolderID& id) {
  struct stat info {};
  // A plain file gives false too, which sends it on to the extension check in both callers.
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  id = {info.st_dev, info.st_ino};
  return true;
}

// As the path's extension: after the file name's last dot, none for a name that only starts
// with one; lower-cased (ASCII). Read straight from the text, as a walk asks for every entry.
std::string lowercasedExtension(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // "/a/Clip.MOV" gives "mov", while ".mkv" and "clip" give an empty string, which
  // isImportableMedia refuses.
  if (dot == std::string_view::npos || dot == 0 || name == "..") return {};
  std::string extension(name.substr(dot + 1));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

std::vector<fs::path> collectMedia(const fs::path& folder, int depth, std::size_t remaining,
                                   std::set<FolderID>& walked) {
  std::vector<fs::path> collected;
  // Folders at levels 0 to 6 are listed; one at level 7 returns nothing.
  if (remaining < 1 || depth > maxFolderDepth) return collected;
  FolderID id;
  // The folder is recorded before its entries are read, so a link below it that leads back here
  // ends the recursion.
  if (!folderIdentity(folder, id) || !walked.insert(id).second) return collected;
  struct Entry {
    fs::path path;
    bool link;
    bool folder;
  };
  std::vector<Entry> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string& full = it->path().native();
    const auto slash = full.rfind('/');
    // Without a slash, npos + 1 wraps to 0 and the test looks at the first character of the whole
    // path.
    if (slash + 1 < full.size() && full[slash + 1] == '.') continue;
    // The listing's own entry types: no further metadata read for plain files.
    std::error_code kind;
    const bool link = it->is_symlink(kind);
    // is_directory follows links, so links are set apart first and resolved in the loop below.
    const bool folder = !link && it->is_directory(kind);
    entries.push_back({it->path(), link, folder});
  }
  // Sorting comes before the limit is applied, so which files are kept does not depend on the
  // order the file system lists them in.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.path.native() < b.path.native(); });
  for (const auto& entry : entries) {
    if (collected.size() >= remaining) break;
    // Below a resolved folder only a link needs resolving.
    const fs::path resolved = entry.link ? resolvedLinks(entry.path) : entry.path;
    FolderID child;
    if ((entry.folder || entry.link) && folderIdentity(resolved, child)) {
      // The check above keeps this difference at 1 or more: with 256 allowed and 250 collected,
      // the subfolder may add 6.
      auto inner = collectMedia(resolved, depth + 1, remaining - collected.size(), walked);
      collected.insert(collected.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
    } else if (isImportableMedia(resolved)) {
      // The resolved name decides, so a link "a" to "b.mov" is collected as "b.mov".
      collected.push_back(resolved);
    }
  }
  return collected;
}

}  // namespace

bool isImportableMedia(const fs::path& url) {
  const std::string extension = lowercasedExtension(url.native());
  if (extension.empty()) return false;
  if (MediaImport::canonicalizableExtensions().count(extension)) return true;
  return platform::UniformTypes::isMovieExtension(extension);
}

Classification classify(const std::vector<fs::path>& urls) {
  Classification result;
  std::set<FolderID> walked;
  for (const auto& url : urls) {
    if (const auto project = ExternalProjectOpen::resolvedProjectFile(url)) {
      result.projects.push_back(*project);
      continue;
    }
    const fs::path resolved = resolvedLinks(url);
    FolderID id;
    if (folderIdentity(resolved, id)) {
      // The inner min keeps the unsigned subtraction from wrapping below zero.
      const std::size_t budget = maxMediaFiles - std::min(maxMediaFiles, result.media.size());
      auto found = collectMedia(resolved, 0, budget, walked);
      // Nothing is found either when the folder was already walked or the budget is used up, so
      // such a folder is listed as ignored.
      if (found.empty()) {
        result.ignored.push_back(resolved);
      } else {
        result.media.insert(result.media.end(), found.begin(), found.end());
      }
      continue;
    }
    if (isImportableMedia(resolved)) {
      // A media file beyond the limit is left out of both lists.
      if (result.media.size() < maxMediaFiles) result.media.push_back(resolved);
    } else {
      result.ignored.push_back(resolved);
    }
  }
  return result;
}

std::vector<fs::path> importableMediaURLs(const std::vector<fs::path>& urls) { return classify(urls).media; }

// A project wins over media in the same drop, and only the first project is opened.
Action windowAction(const std::vector<fs::path>& urls) {
  if (urls.empty()) return Action::none();
  auto found = classify(urls);
  if (!found.projects.empty()) return Action::openProject(found.projects.front());
  if (!found.media.empty()) return Action::importMedia(std::move(found.media));
  return Action::reject();
}

std::string unsupportedNotice() {
  return L10n::tr("Velka Video can import video files and folders, or open .tamrin projects.", {},
                  "Drop import rejection");
}

void applyWindow(const std::vector<fs::path>& urls, ViziState& state) {
  const Action action = windowAction(urls);
  if (const auto* open = std::get_if<Action::OpenProject>(&action.value)) {
    // The open goes ahead only if the state agrees to give up untitled work.
    if (state.mayLetUntitledWorkGo()) state.openProjectInBackground(open->url);
  } else if (const auto* media = std::get_if<Action::ImportMedia>(&action.value)) {
    state.importClips(media->urls, std::make_shared<DefaultImportRemuxer>(), std::nullopt);
  } else if (std::holds_alternative<Action::Reject>(action.value)) {
    state.setStatusMessage(unsupportedNotice());
  }
}

}  // namespace tamrin::DropImport
