#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "App/DocumentHandOver.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;
using Answer = DocumentHandOver::Answer;

// A message as the protocol frames it: the announced length, then the list.
std::string message(const std::string& list, std::optional<std::size_t> announced = std::nullopt) {
  return "open " + std::to_string(announced.value_or(list.size())) + "\n" + list;
}

int connectTo(const fs::path& socket) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends raw bytes as one message; the answer, read to the end.
std::string talkTo(const fs::path& socket, const std::string& bytes) {
  const int fd = connectTo(socket);
  if (fd < 0) return "<no connection>";
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buffer[64];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return reply;
}

// The one editor of a test: a listener on a private socket that records what it is handed.
class DocumentHandOverTest : public ::testing::Test {
 protected:
  void SetUp() override { listener = becomeEditor(); }

  std::unique_ptr<DocumentHandOver> becomeEditor() {
    auto claimed = DocumentHandOver::claim({}, socket);
    auto* editor = std::get_if<std::unique_ptr<DocumentHandOver>>(&claimed);
    if (!editor) return nullptr;
    (*editor)->start([this](Paths paths) {
      std::lock_guard lock(mutex);
      delivered.push_back(std::move(paths));
      arrived.notify_all();
    });
    return std::move(*editor);
  }

  // The lists delivered once `count` have arrived (or what arrived within a generous limit).
  std::vector<Paths> waitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(10), [&] { return delivered.size() >= count; });
    return delivered;
  }

  test::TempDir folder;
  fs::path socket = folder / "open-documents.sock";
  std::unique_ptr<DocumentHandOver> listener;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Paths> delivered;
};

TEST_F(DocumentHandOverTest, ALaterLaunchHandsItsDocumentsToTheRunningEditor) {
  ASSERT_TRUE(listener);
  auto second = DocumentHandOver::claim({"/home/me/b.tamrin", "/home/me/c.tamrin"}, socket);
  EXPECT_TRUE(std::holds_alternative<DocumentHandOver::HandedOver>(second));
  EXPECT_EQ(waitFor(1), (std::vector<Paths>{{"/home/me/b.tamrin", "/home/me/c.tamrin"}}));
}

TEST_F(DocumentHandOverTest, AfterTheEditorEndsTheNextLaunchBecomesTheEditor) {
  listener->stop();
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_EQ(DocumentHandOver::handOver({"/a.tamrin"}, socket), Answer::noAnswer);
  EXPECT_TRUE(becomeEditor());

  // A socket left behind by an editor that was killed is taken over, too.
  listener.reset();
  {
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);
  }
  listener = becomeEditor();
  ASSERT_TRUE(listener);
  EXPECT_EQ(DocumentHandOver::handOver({"/a.tamrin"}, socket), Answer::taken);
}

TEST_F(DocumentHandOverTest, OnlyWellFormedMessagesAreTakenAndOnlyAbsolutePathsPass) {
  using namespace std::string_literals;
  const struct {
    std::string message;
    std::string reply;
  } cases[] = {
      {R"({"open": ["/a.tamrin"]})", ""},
      {"open x\n/a.tamrin\0"s, ""},
      {"open 9\n/a.tamrin"s, ""},             // the entry is not terminated
      {message("/a.tamrin\0"s, 99), ""},      // shorter than announced
      {message("/a.tamrin\0"s, 3), ""},       // longer than announced
      {"open " + std::string(40, '1') + "\n", "too-large\n"},
      {message("", DocumentHandOver::kMaximumMessageBytes + 1), "too-large\n"},
      {message("relative.tamrin\0\0/x/../ok.tamrin\0"s), "ok\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(talkTo(socket, c.message), c.reply) << c.message.substr(0, 60);
  EXPECT_EQ(waitFor(1), (std::vector<Paths>{{"/ok.tamrin"}}));
}

// A path is a file name's bytes, whatever they are: a name that is not UTF-8 arrives exactly.
TEST_F(DocumentHandOverTest, APathThatIsNotUTF8ArrivesByteForByte) {
  const Paths documents{fs::path("/home/me/caf\xe9 \xff\xfe.tamrin"), fs::path("/home/me/\x01\n\x7f.tamrin"),
                        fs::path("/home/me/plain.tamrin")};
  auto second = DocumentHandOver::claim(documents, socket);
  EXPECT_TRUE(std::holds_alternative<DocumentHandOver::HandedOver>(second));
  const auto delivered = waitFor(1);
  ASSERT_EQ(delivered.size(), 1u);
  ASSERT_EQ(delivered[0].size(), documents.size());
  for (std::size_t i = 0; i < documents.size(); ++i) EXPECT_EQ(delivered[0][i].native(), documents[i].native());
}

// A list over the cap is refused with an answer, and the launch that sent it learns that an
// editor runs: it must not become a second one.
TEST_F(DocumentHandOverTest, AListOverTheCapIsRefusedAndTheLaunchDoesNotBecomeAnEditor) {
  Paths many;
  for (std::size_t total = 0; total <= DocumentHandOver::kMaximumMessageBytes; total += 4001) {
    many.emplace_back("/" + std::string(3999, 'a') + std::to_string(many.size()));
  }
  EXPECT_EQ(DocumentHandOver::handOver(many, socket), Answer::refused);
  EXPECT_THROW(DocumentHandOver::claim(many, socket), DocumentHandOver::EditorRunning);
  EXPECT_EQ(DocumentHandOver::handOver({"/after.tamrin"}, socket), Answer::taken) << "the editor still serves";
  EXPECT_EQ(waitFor(1), (std::vector<Paths>{{"/after.tamrin"}}));
}

TEST_F(DocumentHandOverTest, AnotherUserIsDroppedBeforeAnythingIsRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  // Let the other user reach the socket at all, so that only the listener's own check stands.
  fs::permissions(folder.path(), fs::perms::all);
  fs::permissions(socket, fs::perms::all);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const std::string reply = talkTo(socket, message(std::string("/etc/stranger.tamrin\0", 21)));
    ::_exit(reply == "<no connection>" ? 2 : reply.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the stranger was answered; 2: it could not connect; 3: no setuid";

  // The editor still serves its own user afterwards, and the stranger's list never arrived.
  EXPECT_EQ(DocumentHandOver::handOver({"/mine.tamrin"}, socket), Answer::taken);
  EXPECT_EQ(waitFor(1), (std::vector<Paths>{{"/mine.tamrin"}}));
}

TEST_F(DocumentHandOverTest, SignInCallbacksGoToTheirReceiverNeverToDocuments) {
  listener.reset();
  auto claimed = DocumentHandOver::claim({}, socket);
  auto& editor = std::get<std::unique_ptr<DocumentHandOver>>(claimed);
  std::vector<std::string> callbacks;
  editor->setCallbackReceiver([&](std::string url) {
    std::lock_guard lock(mutex);
    callbacks.push_back(std::move(url));
    arrived.notify_all();
  });
  editor->start([this](Paths paths) {
    std::lock_guard lock(mutex);
    delivered.push_back(std::move(paths));
    arrived.notify_all();
  });
  using namespace std::string_literals;
  const std::string url = "tamrin://oauth/callback?state=S&code=C";
  EXPECT_EQ(DocumentHandOver::handOverCallback(url, socket), Answer::taken);
  EXPECT_EQ(DocumentHandOver::handOverCallback("tamrin://oauth/callback?code=" + std::string(9000, 'c'), socket),
            Answer::refused);
  EXPECT_EQ(talkTo(socket, "callback 3\na\0b"s), "");
  {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(10), [&] { return !callbacks.empty(); });
  }
  EXPECT_EQ(DocumentHandOver::handOver({"/a.tamrin"}, socket), Answer::taken);
  std::unique_lock lock(mutex);
  arrived.wait_for(lock, std::chrono::seconds(10), [&] { return !delivered.empty(); });
  EXPECT_EQ(callbacks, std::vector<std::string>{url});
  EXPECT_EQ(delivered, (std::vector<Paths>{{"/a.tamrin"}}));
}

}  // namespace
}  // namespace tamrin
