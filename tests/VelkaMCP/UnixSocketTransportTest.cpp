/*
 * Drives the listening socket transport through a real socket in a temporary folder: refused
 * connects, newline framing, the limit of one client, and cancellation. The usual path is an
 * accept on a second thread, a client that sends the token line first, and then connect on the
 * accepted connection before its stream is read. Failures are compared by their exact message
 * text.
 */
#include "McpTestSupport.h"
#include "Support/TempDir.h"
#include "VelkaMCP/Transport/UnixSocketServerTransport.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

using namespace velka;
using tamrin::test::fdOf;
using tamrin::test::LineClient;

namespace {

const std::string kToken(64, 'f');

// Members are initialised in the order written, and each needs the one before: path is built from
// dir, transport from path.
struct Listening {
  tamrin::test::TempDir dir{"tamrin-uds"};
  std::string path = (dir.path() / "Tamrin" / "mcp.sock").string();
  std::shared_ptr<UnixSocketServerTransport> transport = UnixSocketServerTransport::make(path, kToken);
  Listening() { transport->connect(); }
};

// A run that throws nothing yields "no error", so a comparison with an expected message fails
// instead of passing unnoticed.
std::string errorText(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no error";
}

}  // namespace

TEST(UnixSocketServerTransport, ConnectRefusals) {
  Listening live;
  struct stat info {};
  ASSERT_EQ(::lstat(live.path.c_str(), &info), 0);
  // The mask drops the file type bits; what remains must give read and write to the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(errorText([&] { live.transport->connect(); }), "socket transport is already connected");
  EXPECT_EQ(errorText([&] { UnixSocketServerTransport::make(live.path, kToken)->connect(); }),
            "endpoint is already live: " + live.path);
  // 1 + 98 + 5 = 104 characters, one more than the 103 the message allows.
  std::string longPath = "/" + std::string(98, 'p') + "/x.sk";
  ASSERT_EQ(longPath.size(), 104u);
  EXPECT_EQ(errorText([&] { UnixSocketServerTransport::make(longPath, kToken)->connect(); }),
            "socket path too long (104 > 103): " + longPath);

  // A replaced socket file is left alone by disconnect.
  std::filesystem::remove(live.path);
  std::ofstream(live.path) << "someone else";
  live.transport->disconnect();
  EXPECT_TRUE(std::filesystem::exists(live.path));
  EXPECT_EQ(errorText([&] { live.transport->acceptConnection(); }), "no client connected");
}

TEST(UnixSocketServerTransport, FramesMessagesAndDeliversBytesAfterTheTokenFirst) {
  Listening endpoint;
  auto accepted = std::async(std::launch::async, [&] { return endpoint.transport->acceptConnection(); });
  LineClient client(endpoint.path);
  // One write carries the token line, message A, an empty line and the start of B. The bytes
  // behind the token must not be lost, the empty line yields no message, and B is complete only
  // once its newline follows.
  client.send(kToken + "\nA\n\nB");
  auto connection = accepted.get();
  connection->connect();
  auto stream = connection->receive();
  EXPECT_EQ(stream->next(), "A");
  client.send("\n");
  EXPECT_EQ(stream->next(), "B");
  EXPECT_THROW(connection->receive()->next(), UnixSocketSetupError);

  connection->send("abc");
  char bytes[4];
  // MSG_WAITALL waits for all four bytes, the three sent and the newline that send adds, even if
  // they arrive in pieces.
  ASSERT_EQ(::recv(fdOf(client), bytes, 4, MSG_WAITALL), 4);
  EXPECT_EQ(std::string(bytes, 4), "abc\n");

  // Only one client at a time.
  EXPECT_EQ(errorText([&] { endpoint.transport->acceptConnection(); }), "the previous socket connection is still active");
  stream->terminate();
  EXPECT_EQ(errorText([&] { connection->send("x"); }), "no client connected");
}

TEST(UnixSocketServerTransport, CancellingAWaitingAcceptLeavesTheListenerUsable) {
  Listening endpoint;
  platform::CancellationToken token;
  std::promise<void> waiting;
  auto first = std::async(std::launch::async, [&] {
    // Set before the accept begins, so it proves only that the thread is running, not that the
    // accept is already waiting.
    waiting.set_value();
    return errorText([&] { endpoint.transport->acceptConnection(token); });
  });
  waiting.get_future().wait();
  // The second call either finds the first pending or, if it has not begun yet, waits itself; in
  // both cases cancelling ends every wait on this token.
  auto second = std::async(std::launch::async, [&] { return errorText([&] { endpoint.transport->acceptConnection(token); }); });
  token.cancel();
  std::string a = first.get(), b = second.get();
  EXPECT_TRUE(a == "the operation was cancelled" || a == "another socket accept is already pending") << a;
  EXPECT_TRUE(b == "the operation was cancelled" || b == "another socket accept is already pending") << b;
  // Two "already pending" answers would mean that no call ever waited, so at least one must report
  // the cancellation.
  EXPECT_TRUE(a == "the operation was cancelled" || b == "the operation was cancelled");

  auto accepted = std::async(std::launch::async, [&] { return endpoint.transport->acceptConnection(); });
  LineClient client(endpoint.path);
  client.send(kToken + "\n");
  auto connection = accepted.get();
  connection->connect();
  auto stream = connection->receive();
  endpoint.transport->disconnect();
  // Disconnecting the listener also ends the stream of the accepted client, as a plain end and not
  // as an exception.
  EXPECT_EQ(stream->next(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(endpoint.path));
}
