#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class MainActor;
}

namespace tamrin {

// Receives the documents handed to the running application (the command line of a second launch,
// the desktop's "open with", the hand-over socket) and keeps them until start-up has installed
// its open-documents handler, so that no document handed over during launch is lost. It only
// passes file locations on: it never opens, reads or runs what a location names.
//
// Unbound (no handler): arriving lists are buffered in arrival order. Bound: each list goes to
// the handler, and the buffer stays empty. Binding drains the buffer in one call. The handler
// runs one list at a time: it may ask about untitled work in an event loop of its own, and a list
// arriving meanwhile waits until it returns, then goes in its own call, in arrival order.
// `applicationOpen` and `bindOpenDocuments` run on the main actor and call the handler
// synchronously; a sender on another thread uses `postOpen`.
class TamrinAppDelegate {
 public:
  using OpenDocuments = std::function<void(const std::vector<std::filesystem::path>&)>;

  TamrinAppDelegate() = default;
  TamrinAppDelegate(const TamrinAppDelegate&) = delete;
  TamrinAppDelegate& operator=(const TamrinAppDelegate&) = delete;

  // The open-documents callback: the list goes to the handler as received (once the list it runs
  // with, if any, is done), or to the end of the buffer while no handler is installed.
  void applicationOpen(std::vector<std::filesystem::path> urls);

  // Installs the handler (replacing an earlier one) and hands it the buffered documents, all in
  // arrival order, in one call; nothing is called when the buffer is empty. The buffer is emptied
  // before the handler runs, so a list arriving while it runs is delivered once it returns.
  void bindOpenDocuments(OpenDocuments handler);

  // The installed handler, if any.
  OpenDocuments openDocuments() const;
  void setOpenDocuments(OpenDocuments handler);

  // For a sender off the main actor (the hand-over socket's reader): the list is delivered on
  // `actor` through `applicationOpen`. The delegate must outlive the posted job (it lives for the
  // whole process).
  void postOpen(platform::MainActor& actor, std::vector<std::filesystem::path> urls);

  // How many documents wait for a handler, or for the running one to return.
  std::size_t pendingCount() const;

  // The document locations among command-line style arguments: absolute and relative paths
  // (resolved against `workingDirectory`) and local "file:" URLs (percent-decoded; the host empty
  // or "localhost"). Other URL schemes, options ("-…", "--"), empty texts and texts holding NUL
  // are left out. Paths are made lexically normal; nothing is touched on disk.
  static std::vector<std::filesystem::path> documentURLs(const std::vector<std::string>& arguments,
                                                         const std::filesystem::path& workingDirectory);
  // One argument under the rule above; none when it names no local document.
  static std::optional<std::filesystem::path> documentURL(std::string_view argument,
                                                          const std::filesystem::path& workingDirectory);

 private:
  // Runs the handler on `urls`, then on each list that arrived meanwhile. `handling_` is set.
  void deliverInTurn(OpenDocuments handler, std::vector<std::filesystem::path> urls);

  mutable std::mutex mutex_;
  OpenDocuments openDocuments_;
  std::vector<std::filesystem::path> pendingURLs_;
  std::deque<std::vector<std::filesystem::path>> waitingLists_;
  bool handling_ = false;
};

}  // namespace tamrin
