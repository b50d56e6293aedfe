// velka-mcp-bridge: what an agent launches to reach the editor's tool server. It reads the
// handshake file, connects to the socket it names, presents the session token as the first line
// and then relays bytes between its standard input/output and the socket until either side ends.

#include "VelkaMCP/Transport/MCPBridgeHandshake.h"
#include "VelkaMCP/Transport/MCPLocalServerSession.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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
      std::printf("usage: velka-mcp-bridge [--handshake <path>]\n");
      return 0;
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
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, static_cast<short>(inputOpen ? POLLIN : 0), 0}};
    if (::poll(fds, inputOpen ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (!writeAll(STDOUT_FILENO, buffer, static_cast<std::size_t>(n), false)) break;
    }
    if (inputOpen && fds[1].revents) {
      ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        inputOpen = false;
        ::shutdown(fd, SHUT_WR);
        continue;
      }
      if (!writeAll(fd, buffer, static_cast<std::size_t>(n), true)) break;
    }
  }
  ::close(fd);
  return 0;
}
