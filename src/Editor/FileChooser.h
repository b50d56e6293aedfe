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
  };

  bool canChooseFiles = true;
  bool canChooseDirectories = false;
  bool allowsMultipleSelection = false;
  Content content = Content::any;
  std::string prompt;

  bool operator==(const OpenPanelRequest&) const = default;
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
};

}  // namespace tamrin
