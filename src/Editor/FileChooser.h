#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tamrin {

// One modal open panel as the editor asks for it: what may be chosen, which content is allowed
// and the label of the confirming button.
struct OpenPanelRequest {
  enum class Content {
    any,            // no restriction
    image,          // still images of the formats the image layer reads
    cubeLUT,        // files with the extension "cube"
    media,          // movies and video: QuickTime, MPEG-4, and the "mkv" and "webm" containers
    audio,          // sound files
    audioAndMovie,  // sound files and movies (a movie's sound becomes an audio clip)
    json,           // files with the extension "json" (vizi templates)
  };

  bool canChooseFiles = true;
  bool canChooseDirectories = false;
  bool allowsMultipleSelection = false;
  Content content = Content::any;
  std::string prompt;
  // The panel's explanation of what to choose; empty for none.
  std::string message;

  bool operator==(const OpenPanelRequest&) const = default;
};

// One modal save panel: the file name it proposes, the content it allows and its button label.
struct SavePanelRequest {
  std::string proposedFileName;
  OpenPanelRequest::Content content = OpenPanelRequest::Content::any;
  std::string prompt;

  bool operator==(const SavePanelRequest&) const = default;
};

// The open panels of the editor. The window implements it with the toolkit's file dialog; the
// editor state calls it on the main actor and waits for the answer. Nothing means the user
// cancelled (or the panel gave no file).
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  virtual std::optional<std::filesystem::path> chooseOpen(const OpenPanelRequest& request) = 0;
  // The chosen files in the panel's order; empty when cancelled. A chooser without multiple
  // selection answers with its one file.
  virtual std::vector<std::filesystem::path> chooseOpenFiles(const OpenPanelRequest& request) {
    auto one = chooseOpen(request);
    if (!one) return {};
    return {std::move(*one)};
  }
  // The file to write; a chooser without save panels counts every request as cancelled.
  virtual std::optional<std::filesystem::path> chooseSave(const SavePanelRequest& request) {
    (void)request;
    return std::nullopt;
  }
};

}  // namespace tamrin
