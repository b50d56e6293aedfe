// velka-mcp-bridge: what an agent launches to reach the editor's tool server. It reads the
// handshake file, connects to the socket it names, presents the session token as the first line
// and then relays whole messages (lines) between its standard input/output and the socket. When
// the agent's input ends, the bridge still waits, for a bounded time, for the answers to the
// requests it has passed on before it ends its side of the connection.

#include "VelkaMCP/Transport/MCPBridgeHandshake.h"
#include "VelkaMCP/Transport/MCPLocalServerSession.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

bool writeAll(int fd, const char* data, std::size_t size, bool socket) {
  while (size > 0) {
    ssize_t n = socket ? ::send(fd, data, size, MSG_NOSIGNAL) : ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// How long the bridge waits for outstanding answers once the agent's input has ended.
constexpr std::chrono::seconds kAnswerWait{120};

// The id of a request ("method" and a string or integer "id"), or of an answer ("id" and "result"
// or "error"), as comparable text; empty for anything else.
std::string requestID(const std::string& line) {
  auto message = nlohmann::json::parse(line, nullptr, false);
  if (!message.is_object() || !message.contains("method")) return {};
  const auto id = message.find("id");
  if (id == message.end() || !(id->is_string() || id->is_number_integer())) return {};
  return id->dump();
}
std::string answerID(const std::string& line) {
  auto message = nlohmann::json::parse(line, nullptr, false);
  if (!message.is_object() || message.contains("method")) return {};
  if (!message.contains("result") && !message.contains("error")) return {};
  const auto id = message.find("id");
  return id == message.end() ? std::string() : id->dump();
}

// Complete lines out of a byte stream: `take` returns each line with its newline.
struct LineBuffer {
  std::string pending;
  template <typename Each>
  void take(const char* data, std::size_t size, Each&& each) {
    pending.append(data, size);
    std::size_t start = 0;
    for (auto newline = pending.find('\n'); newline != std::string::npos; newline = pending.find('\n', start)) {
      each(pending.substr(start, newline + 1 - start));
      start = newline + 1;
    }
    pending.erase(0, start);
  }
};

int fail(const std::string& message) {
  std::fprintf(stderr, "velka-mcp-bridge: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::string handshakePath = velka::MCPLocalEndpointPaths::forCurrentUser().handshakePath;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--handshake" && i + 1 < argc) handshakePath = argv[++i];
    else if (arg == "--help") {
      std::printf("usage: velka-mcp-bridge [<handshake path> | --handshake <path>]\n");
      return 0;
    } else if (argc == 2 && !arg.empty() && arg[0] != '-') {
      // What agent clients are told to run: the handshake file as the only argument.
      handshakePath = arg;
    } else return fail("unknown argument " + arg);
  }
  velka::MCPBridgeHandshake handshake;
  try {
    handshake = velka::MCPBridgeHandshake::read(handshakePath);
  } catch (const std::exception&) {
    return fail("the editor's tool server is not running (no readable " + handshakePath + ")");
  }
  if (handshake.socketPath.empty() || handshake.socketPath.size() > 103 ||
      handshake.socketPath.find('\0') != std::string::npos)
    return fail("handshake names an invalid socket");
  // The token goes only to a socket of our own user, served by a process of our own user.
  struct stat info {};
  if (::lstat(handshake.socketPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid())
    return fail("the tool server's socket is missing or not ours");
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(std::string("socket: ") + std::strerror(errno));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, handshake.socketPath.c_str(), handshake.socketPath.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return fail(std::string("cannot connect to the tool server: ") + std::strerror(errno));
  ucred peer{};
  socklen_t peerLength = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 || peer.uid != ::geteuid())
    return fail("the tool server's socket is served by another user");
  std::string tokenLine = handshake.token + "\n";
  if (!writeAll(fd, tokenLine.data(), tokenLine.size(), true)) return fail("the tool server closed the connection");

  char buffer[16384];
  bool inputOpen = true;
  bool writeShut = false;
  LineBuffer fromAgent, fromServer;
  std::set<std::string> outstanding;  // requests passed on and not yet answered
  std::chrono::steady_clock::time_point waitUntil{};
  auto shutWrite = [&] {
    if (!writeShut) ::shutdown(fd, SHUT_WR);
    writeShut = true;
  };
  for (;;) {
    if (!inputOpen && !writeShut && (outstanding.empty() || std::chrono::steady_clock::now() >= waitUntil)) shutWrite();
    int timeout = -1;
    if (!inputOpen && !writeShut) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(waitUntil - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<long long>(0, left.count()));
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, static_cast<short>(inputOpen ? POLLIN : 0), 0}};
    const int ready = ::poll(fds, inputOpen ? 2 : 1, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;  // the wait for answers ran out
    if (fds[0].revents) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (!fromServer.pending.empty()) writeAll(STDOUT_FILENO, fromServer.pending.data(), fromServer.pending.size(), false);
        break;
      }
      bool written = true;
      // Each message is passed on first and read for its id after, out of the agent's way: an
      // answer of a listing is parsed whole for it.
      fromServer.take(buffer, static_cast<std::size_t>(n), [&](const std::string& line) {
        written = written && writeAll(STDOUT_FILENO, line.data(), line.size(), false);
        if (auto id = answerID(line); !id.empty()) outstanding.erase(id);
      });
      if (!written) break;
    }
    if (inputOpen && fds[1].revents) {
      ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      bool sent = true;
      auto pass = [&](const std::string& line) {
        sent = sent && writeAll(fd, line.data(), line.size(), true);
        if (auto id = requestID(line); !id.empty()) outstanding.insert(id);
      };
      if (n <= 0) {
        inputOpen = false;
        // A last message without its newline is still a whole message.
        if (!fromAgent.pending.empty()) pass(fromAgent.pending + "\n");
        fromAgent.pending.clear();
        waitUntil = std::chrono::steady_clock::now() + kAnswerWait;
        if (!sent) break;
        continue;
      }
      fromAgent.take(buffer, static_cast<std::size_t>(n), pass);
      if (!sent) break;
    }
  }
  ::close(fd);
  return 0;
}
