#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace tamrin {

class ViziState;

// What a list of files and folders brought to the editor does: a project document opens, video
// files and the videos in dropped folders are imported, anything else is refused with a status
// line. The window's drop, a drop on a timeline lane (the media only) and documents handed over
// without a project all take this one decision. Classification reads names and file metadata
// only, never a file's content; `applyWindow` runs on the main actor. The window's own part of a
// drop (the drag, the highlight, loading the dropped URLs) is in UI/DropImport.
namespace DropImport {

// The dropped folder is level 0.
inline constexpr int maxFolderDepth = 6;
// Project documents are not counted.
inline constexpr std::size_t maxMediaFiles = 256;

struct Classification {
  std::vector<std::filesystem::path> projects;
  std::vector<std::filesystem::path> media;
  std::vector<std::filesystem::path> ignored;
  bool operator==(const Classification&) const = default;
};

struct Action {
  struct OpenProject {
    std::filesystem::path url;
    bool operator==(const OpenProject&) const = default;
  };
  struct ImportMedia {
    std::vector<std::filesystem::path> urls;
    bool operator==(const ImportMedia&) const = default;
  };
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Reject {
    bool operator==(const Reject&) const = default;
  };
  std::variant<None, OpenProject, ImportMedia, Reject> value;
  static Action none() { return {None{}}; }
  static Action reject() { return {Reject{}}; }
  static Action openProject(std::filesystem::path url) { return {OpenProject{std::move(url)}}; }
  static Action importMedia(std::vector<std::filesystem::path> urls) { return {ImportMedia{std::move(urls)}}; }
  bool operator==(const Action&) const = default;
};

// Folders are walked depth first in plain path order (upper case before lower case), hidden
// entries skipped, links resolved; a folder reached a second time (the same device and inode, as
// through a link to an ancestor) is not listed again.
Classification classify(const std::vector<std::filesystem::path>& urls);
std::vector<std::filesystem::path> importableMediaURLs(const std::vector<std::filesystem::path>& urls);
// By the name's extension alone: a video type of the shared MIME database, or a container the
// import converts ("mkv", "webm").
bool isImportableMedia(const std::filesystem::path& url);
Action windowAction(const std::vector<std::filesystem::path>& urls);
void applyWindow(const std::vector<std::filesystem::path>& urls, ViziState& state);
// "Velka Video can import video files and folders, or open .tamrin projects."
std::string unsupportedNotice();

}  // namespace DropImport

}  // namespace tamrin
