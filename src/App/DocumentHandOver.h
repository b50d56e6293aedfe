#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace tamrin {

// One editor per user: a later launch hands its documents to the running editor through a
// local socket and ends. The socket lives in the user's private runtime folder and speaks one
// message per connection: the line "open <n>\n", then n bytes holding each path's bytes followed
// by a NUL. Paths are file names as the system has them, so any byte but NUL passes exactly. The
// answer is "ok\n" once taken, or "too-large\n" for a list over the cap, which is refused
// before its bytes are read.
//
// The listener asks the kernel who is connecting (SO_PEERCRED) before it reads a byte and drops
// anyone but this user; a message is capped in size and time, and only absolute paths pass. The
// paths are only handed on to be opened as documents; nothing they name is run.
class DocumentHandOver {
 public:
  using Deliver = std::function<void(std::vector<std::filesystem::path>)>;

  // The largest list of paths the listener takes.
  static constexpr std::size_t kMaximumMessageBytes = 1u << 20;

  // "open-documents.sock" in the private temporary folder ($XDG_RUNTIME_DIR/tamrin).
  static std::filesystem::path defaultSocketPath();

  enum class Answer {
    taken,     // the running editor confirmed the documents
    refused,   // it answered, and did not take them
    noAnswer,  // no editor listens there, the one there is not this user's, or it did not answer
  };
  // Sends the documents to the editor listening at `socket`.
  static Answer handOver(const std::vector<std::filesystem::path>& documents, const std::filesystem::path& socket);

  // A browser's sign-in redirect ("callback <n>\n" and its bytes), never taken for documents.
  static constexpr std::size_t kMaximumCallbackBytes = 8 * 1024;
  static Answer handOverCallback(const std::string& url, const std::filesystem::path& socket);
  // Where handed-over callbacks go (on the serving thread); without one they are dropped.
  void setCallbackReceiver(std::function<void(std::string url)> receiver) { deliverCallback_ = std::move(receiver); }

  // Another editor runs (it holds the lock) but did not take the documents: this launch must
  // end rather than become a second editor.
  struct EditorRunning : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // Either the running editor took the documents (this launch should end), or this process is
  // now the one editor: its listener is bound, and connections wait until `start`. Two launches
  // at once agree through a lock file beside the socket, so exactly one listens. Throws
  // EditorRunning when the running editor refuses the documents or does not answer in time.
  struct HandedOver {};
  static std::variant<HandedOver, std::unique_ptr<DocumentHandOver>> claim(
      const std::vector<std::filesystem::path>& documents, const std::filesystem::path& socket);

  ~DocumentHandOver();
  DocumentHandOver(const DocumentHandOver&) = delete;
  DocumentHandOver& operator=(const DocumentHandOver&) = delete;

  const std::filesystem::path& socketPath() const { return socket_; }
  // Serves connections on a thread of its own; `deliver` runs there with each message's paths.
  void start(Deliver deliver);
  // Stops serving and removes the socket; the destructor does the same.
  void stop();

 private:
  DocumentHandOver(std::filesystem::path socket, int listenFD, int lockFD);
  void serve();
  void serveConnection(int fd);
  void serveCallback(int fd, std::size_t length, std::string url);
  static Answer send(const std::string& message, const std::filesystem::path& socket);

  std::filesystem::path socket_;
  int listenFD_;
  int lockFD_;
  int wakeFD_ = -1;
  Deliver deliver_;
  std::function<void(std::string)> deliverCallback_;
  std::thread thread_;
  std::atomic<bool> stopped_{false};
};

}  // namespace tamrin
