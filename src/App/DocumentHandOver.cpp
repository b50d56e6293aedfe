#include "App/DocumentHandOver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Platform/System/Folders.h"
#include "Platform/System/Log.h"

namespace tamrin {
namespace {

const platform::Log& log() {
  static const platform::Log instance("DocumentHandOver");
  return instance;
}

// How long one side waits for the other within a connection. A peer that stalls longer is
// dropped; the editor never waits on it beyond this.
constexpr int kConnectionTimeoutSeconds = 5;
// How long a launch keeps trying while another launch is becoming the editor.
constexpr auto kClaimPatience = std::chrono::seconds(10);
constexpr auto kClaimRetryInterval = std::chrono::milliseconds(20);

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = socket.native();
  if (text.empty() || text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool peerIsThisUser(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof(credentials)) {
    return false;
  }
  return credentials.uid == ::geteuid();
}

void setTimeouts(int fd) {
  timeval timeout{kConnectionTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}

bool sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Everything up to the peer's end of input, or none when it is larger than `limit`, times out
// or fails.
std::optional<std::string> receiveAll(int fd, std::size_t limit) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    if (bytes.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

constexpr std::string_view kHeaderStart = "open ";
// A browser's sign-in redirect, handed on as it came: "callback <n>\n" and n bytes.
constexpr std::string_view kCallbackHeaderStart = "callback ";
// "callback " and the digits of any size_t, with the newline.
constexpr std::size_t kMaximumHeaderBytes = 32;
constexpr std::string_view kTaken = "ok\n";
constexpr std::string_view kTooLarge = "too-large\n";

// The documents' paths as they are on disk, each followed by a NUL.
std::string encodeList(const std::vector<std::filesystem::path>& documents) {
  std::string list;
  for (const auto& document : documents) {
    const std::string& bytes = document.native();
    // No file name holds a NUL; such an entry names nothing to open.
    if (bytes.empty() || bytes.find('\0') != std::string::npos) continue;
    list += bytes;
    list += '\0';
  }
  return list;
}

// The length the header announces, with any bytes of the list that arrived along with it in
// `rest`; none for a malformed header. A length no size_t holds counts as the largest.
std::optional<std::size_t> receiveHeader(int fd, std::string& rest, bool* callback = nullptr) {
  std::string bytes;
  char buffer[256];
  for (;;) {
    if (const auto newline = bytes.find('\n'); newline != std::string::npos) {
      const std::string_view header(bytes.data(), newline);
      const bool isCallback = header.starts_with(kCallbackHeaderStart);
      if (!header.starts_with(kHeaderStart) && !isCallback) return std::nullopt;
      if (callback) *callback = isCallback;
      const std::string_view digits = header.substr(isCallback ? kCallbackHeaderStart.size() : kHeaderStart.size());
      std::size_t length = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
      if (digits.empty() || end != digits.data() + digits.size()) return std::nullopt;
      if (error == std::errc::result_out_of_range) length = std::numeric_limits<std::size_t>::max();
      else if (error != std::errc()) return std::nullopt;
      rest = bytes.substr(newline + 1);
      return length;
    }
    if (bytes.size() > kMaximumHeaderBytes) return std::nullopt;
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// The absolute paths of a list; none when it is not a run of NUL-terminated entries. Entries
// that are not absolute paths are dropped.
std::optional<std::vector<std::filesystem::path>> parseList(std::string_view list) {
  if (!list.empty() && list.back() != '\0') return std::nullopt;
  std::vector<std::filesystem::path> paths;
  while (!list.empty()) {
    const auto end = list.find('\0');
    const std::string_view entry = list.substr(0, end);
    list.remove_prefix(end + 1);
    if (entry.empty() || entry.front() != '/') continue;
    paths.emplace_back(std::filesystem::path(std::string(entry)).lexically_normal());
  }
  return paths;
}

bool isSocket(const std::filesystem::path& path, ino_t* inode = nullptr) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return false;
  if (inode) *inode = status.st_ino;
  return true;
}

}  // namespace

std::filesystem::path DocumentHandOver::defaultSocketPath() {
  return platform::privateTemporaryDirectory() / "open-documents.sock";
}

DocumentHandOver::Answer DocumentHandOver::handOver(const std::vector<std::filesystem::path>& documents,
                                                    const std::filesystem::path& socket) {
  const std::string list = encodeList(documents);
  std::string message = std::string(kHeaderStart) + std::to_string(list.size()) + "\n";
  // A list over the cap is only announced: the editor refuses it from the header alone.
  if (list.size() <= kMaximumMessageBytes) message += list;
  return send(message, socket);
}

DocumentHandOver::Answer DocumentHandOver::handOverCallback(const std::string& url, const std::filesystem::path& socket) {
  std::string message = std::string(kCallbackHeaderStart) + std::to_string(url.size()) + "\n";
  if (url.size() <= kMaximumCallbackBytes) message += url;
  return send(message, socket);
}

DocumentHandOver::Answer DocumentHandOver::send(const std::string& message, const std::filesystem::path& socket) {
  const auto address = socketAddress(socket);
  if (!address) return Answer::noAnswer;
  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return Answer::noAnswer;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) return Answer::noAnswer;
  // The paths of this user's documents go to this user's editor only.
  if (!peerIsThisUser(fd.get())) {
    log().warning("the hand-over socket {} belongs to another user; not handing over", socket.string());
    return Answer::noAnswer;
  }
  setTimeouts(fd.get());
  if (!sendAll(fd.get(), message)) return Answer::noAnswer;
  ::shutdown(fd.get(), SHUT_WR);
  const auto answer = receiveAll(fd.get(), 16);
  if (!answer || answer->empty()) return Answer::noAnswer;
  return *answer == kTaken ? Answer::taken : Answer::refused;
}

std::variant<DocumentHandOver::HandedOver, std::unique_ptr<DocumentHandOver>> DocumentHandOver::claim(
    const std::vector<std::filesystem::path>& documents, const std::filesystem::path& socket) {
  const auto address = socketAddress(socket);
  if (!address) throw std::runtime_error("hand-over socket path too long: " + socket.string());
  const auto lockPath = std::filesystem::path(socket).replace_extension(".lock");
  const auto deadline = std::chrono::steady_clock::now() + kClaimPatience;
  for (;;) {
    const Answer answer = handOver(documents, socket);
    if (answer == Answer::taken) return HandedOver{};
    if (answer == Answer::refused) {
      throw EditorRunning("the running editor refused the documents: it takes a list of paths of at most " +
                          std::to_string(kMaximumMessageBytes) + " bytes");
    }
    Descriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) throw std::runtime_error("cannot open " + lockPath.string() + ": " + std::strerror(errno));
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      // The lock holder is the one editor, so a socket left here is a dead editor's.
      if (isSocket(socket)) ::unlink(socket.c_str());
      Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (listener.get() < 0 ||
          ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
          ::chmod(socket.c_str(), 0600) != 0 || ::listen(listener.get(), 16) != 0) {
        throw std::runtime_error("cannot listen on " + socket.string() + ": " + std::strerror(errno));
      }
      return std::unique_ptr<DocumentHandOver>(new DocumentHandOver(socket, listener.release(), lock.release()));
    }
    // Another launch holds the lock and is about to listen (or listens but did not answer).
    if (std::chrono::steady_clock::now() >= deadline) {
      throw EditorRunning("the running editor does not answer on " + socket.string());
    }
    std::this_thread::sleep_for(kClaimRetryInterval);
  }
}

DocumentHandOver::DocumentHandOver(std::filesystem::path socket, int listenFD, int lockFD)
    : socket_(std::move(socket)), listenFD_(listenFD), lockFD_(lockFD) {}

DocumentHandOver::~DocumentHandOver() { stop(); }

void DocumentHandOver::start(Deliver deliver) {
  if (thread_.joinable() || stopped_) return;
  deliver_ = std::move(deliver);
  wakeFD_ = ::eventfd(0, EFD_CLOEXEC);
  if (wakeFD_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  thread_ = std::thread([this] { serve(); });
}

void DocumentHandOver::stop() {
  if (stopped_.exchange(true)) return;
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    (void)!::write(wakeFD_, &one, sizeof(one));
    thread_.join();
  }
  if (wakeFD_ >= 0) ::close(wakeFD_);
  // Removed while the lock is still held, so no newer editor's socket can be taken for ours.
  if (isSocket(socket_)) ::unlink(socket_.c_str());
  ::close(listenFD_);
  ::close(lockFD_);
}

void DocumentHandOver::serve() {
  pollfd watched[2] = {{listenFD_, POLLIN, 0}, {wakeFD_, POLLIN, 0}};
  while (!stopped_) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      log().error("hand-over socket poll failed: {}", std::strerror(errno));
      return;
    }
    if (watched[1].revents) return;
    if (!(watched[0].revents & POLLIN)) continue;
    Descriptor connection(::accept4(listenFD_, nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() >= 0) serveConnection(connection.get());
  }
}

void DocumentHandOver::serveConnection(int fd) {
  // Asked of the kernel before a byte is read: whoever is not this user gets nothing read.
  if (!peerIsThisUser(fd)) {
    log().warning("refused a document hand-over from another user");
    return;
  }
  setTimeouts(fd);
  std::string list;
  bool callback = false;
  const auto length = receiveHeader(fd, list, &callback);
  if (!length) {
    log().warning("ignored a malformed document hand-over");
    return;
  }
  if (callback) {
    serveCallback(fd, *length, std::move(list));
    return;
  }
  if (*length > kMaximumMessageBytes) {
    log().warning("refused a document hand-over of {} bytes", *length);
    sendAll(fd, std::string(kTooLarge));
    return;
  }
  if (list.size() > *length) {
    log().warning("ignored a malformed document hand-over");
    return;
  }
  const auto more = receiveAll(fd, *length - list.size());
  if (!more) return;
  list += *more;
  auto paths = list.size() == *length ? parseList(list) : std::nullopt;
  if (!paths) {
    log().warning("ignored a malformed document hand-over");
    return;
  }
  sendAll(fd, std::string(kTaken));
  if (deliver_) deliver_(std::move(*paths));
}

void DocumentHandOver::serveCallback(int fd, std::size_t length, std::string url) {
  // The URL is never logged: it carries a sign-in code.
  if (length > kMaximumCallbackBytes || url.size() > length) {
    log().warning("refused a sign-in callback of {} bytes", length);
    sendAll(fd, std::string(kTooLarge));
    return;
  }
  const auto more = receiveAll(fd, length - url.size());
  if (!more) return;
  url += *more;
  if (url.size() != length || url.find('\0') != std::string::npos) {
    log().warning("ignored a malformed sign-in callback");
    return;
  }
  sendAll(fd, std::string(kTaken));
  if (deliverCallback_) deliverCallback_(std::move(url));
}

}  // namespace tamrin
