/*
 * Tests the storage side of ImportRemuxService by calling its helpers directly instead of
 * importing through canonicalized. It covers the bounded read of a source, the content hash, the
 * placing of finished bytes at their destination, the clearing of old temporary files and the list
 * of recently issued names. Races and failures are staged through a substitute read call and
 * through hooks in publishAtomically, so their outcome does not depend on timing.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "Engine/Remux/ImportRemuxService.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using Bytes = ImportRemuxService::Bytes;
constexpr auto kBalanced = TranscodeToCFRRemux::Quality::balanced;

void writeBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Multiplying by 131 spreads the values inside a 256-byte run, and the shifted term adds one for
// each 4096 bytes, so neighbouring 4 KiB blocks differ: byte 0 is 0 and byte 4096 is 1. A short
// pattern is the beginning of a longer one, which is why the publishing tests tell writers apart
// by length.
Bytes pattern(std::size_t size) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
  return b;
}

// Works in the file clock itself, which avoids converting between clocks. The change must come
// after the last write, as writing would renew the time.
void setAge(const fs::path& path, std::chrono::seconds age) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

struct StoreFixture : ::testing::Test {
  test::TempDir temp{"tamrin-remux-store"};
  fs::path store = temp / "RemuxedMedia";
  // The fixture does not create the store folder. Tests that publish make it first, and storeNames
  // throws if it is missing.
  ImportRemuxService service{store, 1024, kBalanced, 1, [](std::span<const std::uint8_t>) -> Bytes { return {}; }};

  std::vector<std::string> storeNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(store)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(StoreFixture, BoundedReadRefusesWhatIsNotAWholeRegularFileWithinTheBound) {
  fs::create_directories(temp / "folder");
  writeBytes(temp / "empty", {});
  writeBytes(temp / "over", pattern(1025));
  writeBytes(temp / "exact", pattern(1024));
  // The pipe has no writer, so an ordinary blocking open for reading would hang the test instead
  // of failing it.
  ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
  fs::create_symlink(temp / "exact", temp / "link");

  struct Case {
    const char* name;
    bool gives;
  };
  // The bound is inclusive: 1024 bytes are read and 1025 refused. A symbolic link is followed
  // here, and what counts is the regular file it points to.
  for (const Case c : {Case{"empty", false}, Case{"over", false}, Case{"folder", false}, Case{"fifo", false},
                       Case{"missing", false}, Case{"exact", true}, Case{"link", true}}) {
    const auto data = ImportRemuxService::boundedSourceData(temp / c.name, 1024);  // a FIFO must not block
    EXPECT_EQ(data.has_value(), c.gives) << c.name;
    if (data) {
      EXPECT_EQ(*data, pattern(1024)) << c.name;
    }
  }
}

// The read goes through the system call in chunks of at most 4 MiB, retries an interrupted call
// and gives nothing when the file ends early (truncated by another process while it is read).
TEST_F(StoreFixture, BoundedReadStreamsInChunksAndNeverTrustsAShrinkingFile) {
  const Bytes nine = pattern(9 * 1024 * 1024);
  writeBytes(temp / "nine", nine);

  // Static, so that lambdas without captures can reach them. They keep their values between
  // scenarios, hence the resets before each read.
  static std::vector<std::size_t> asked;
  static int interruptions;
  static std::size_t truncateAfter;
  asked.clear();
  interruptions = 1;
  truncateAfter = 0;
  const ImportRemuxService::ReadCall recording = [](int fd, void* buffer, std::size_t count) -> long {
    asked.push_back(count);
    // The call is recorded before the simulated interruption, so the interrupted request shows up
    // in the list as well.
    if (interruptions-- > 0) {
      errno = EINTR;
      return -1;
    }
    // Zero switches this off. With 1, the first call reads normally and the second reports the end
    // of the file, although the file on disk keeps its 9 MiB.
    if (truncateAfter && asked.size() > truncateAfter) return 0;
    return ::read(fd, buffer, count);
  };
  const auto data = ImportRemuxService::boundedSourceData(temp / "nine", 16 * 1024 * 1024, recording);
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, nine);
  // Nine MiB take 4 + 4 + 1. The additional first entry is the interrupted call, which is repeated
  // with the same size.
  EXPECT_EQ(asked, (std::vector<std::size_t>{4u << 20, 4u << 20, 4u << 20, 1u << 20}));

  asked.clear();
  interruptions = 0;
  truncateAfter = 1;
  EXPECT_FALSE(ImportRemuxService::boundedSourceData(temp / "nine", 16 * 1024 * 1024, recording));

  // A real truncation between opening and reading: the size seen at open is what must arrive.
  static fs::path victim;
  victim = temp / "nine";
  asked.clear();
  truncateAfter = 0;
  const ImportRemuxService::ReadCall truncating = [](int fd, void* buffer, std::size_t count) -> long {
    // The first read call happens after the size was taken, so shrinking the file here falls
    // exactly between the two steps.
    if (asked.empty()) fs::resize_file(victim, 5 * 1024 * 1024);
    asked.push_back(count);
    return ::read(fd, buffer, count);
  };
  EXPECT_FALSE(ImportRemuxService::boundedSourceData(victim, 16 * 1024 * 1024, truncating));
  // The first call gets 4 MiB, the second gets the 1 MiB that is left, and the third gets nothing
  // while 4 MiB are still owed, so the read is given up.
  EXPECT_EQ(asked.size(), 3u) << "4 MiB, 1 MiB, then the end of the file";
}

TEST_F(StoreFixture, ContentAddressIsLowerCaseHexOfSha256) {
  const std::string text = "abc";
  const Bytes bytes(text.begin(), text.end());
  // This is the well-known SHA-256 digest of "abc", so the check does not depend on another call
  // to the same code.
  EXPECT_EQ(ImportRemuxService::sha256Hex(bytes), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(StoreFixture, PublishPlacesBytesAndKeepsAReadyDestination) {
  fs::create_directories(store);
  const fs::path destination = store / "a-v9.mov";

  // Nothing there: placed.
  EXPECT_EQ(service.publish(pattern(10), destination), destination);
  EXPECT_EQ(readBytes(destination), pattern(10));

  // A ready file stays as it is; the new temporary file is removed.
  EXPECT_EQ(service.publish(pattern(20), destination), destination);
  EXPECT_EQ(readBytes(destination), pattern(10));

  // An empty leftover is repaired; so is a symbolic link planted where the artefact belongs.
  const fs::path empty = store / "b-v9.mov";
  writeBytes(empty, {});
  int repaired = 0;
  // The last argument is a hook that runs when an unusable destination is being replaced. It must
  // fire once here.
  EXPECT_EQ(service.publishAtomically(pattern(7), empty, {}, [&] { ++repaired; }), empty);
  EXPECT_EQ(readBytes(empty), pattern(7));
  EXPECT_EQ(repaired, 1);
  writeBytes(temp / "elsewhere", pattern(3));
  const fs::path linked = store / "c-v9.mov";
  // The link's target has content, so a readiness check that followed the link would take it for a
  // finished artefact. The link itself has to be judged and replaced.
  fs::create_symlink(temp / "elsewhere", linked);
  EXPECT_EQ(service.publish(pattern(5), linked), linked);
  EXPECT_FALSE(fs::is_symlink(linked));
  EXPECT_EQ(readBytes(temp / "elsewhere"), pattern(3)) << "the link's target is untouched";

  EXPECT_EQ(storeNames(), (std::vector<std::string>{"a-v9.mov", "b-v9.mov", "c-v9.mov"})) << "no tmp- file left";

  // A store folder that cannot be written: nothing, and nothing left behind.
  ImportRemuxService nowhere{temp / "missing" / "store", 1024, kBalanced, 1, {}};
  // Publishing does not create the folders it needs: the result is empty and no exception leaves
  // the call.
  EXPECT_FALSE(nowhere.publish(pattern(5), temp / "missing" / "store" / "d-v9.mov"));
}

TEST_F(StoreFixture, ConcurrentPublishesToOneDestinationPlaceOneFile) {
  fs::create_directories(store);
  const fs::path destination = store / "same-v9.mov";
  // Both temporary files exist before either publisher takes the destination lock.
  std::promise<void> aWritten, bWritten, aDone;
  auto aWrittenF = aWritten.get_future();
  auto bWrittenF = bWritten.get_future();
  auto aDoneF = aDone.get_future();
  std::optional<fs::path> first, second;
  std::thread a([&] {
    // The hooks fix the order: a waits until b's temporary file exists, then b waits until a has
    // finished, so a is the one that places its file. If the hook ran with the destination lock
    // held, a would wait for b while b waited for the lock.
    first = service.publishAtomically(pattern(100), destination, [&] {
      aWritten.set_value();
      bWrittenF.wait();
    }, {});
    aDone.set_value();
  });
  std::thread b([&] {
    aWrittenF.wait();
    second = service.publishAtomically(pattern(200), destination, [&] {
      bWritten.set_value();
      aDoneF.wait();
    }, {});
  });
  a.join();
  b.join();
  EXPECT_EQ(first, destination);
  EXPECT_EQ(second, destination);
  // 100 bytes means a's file stayed. The later publisher still gets the destination back as a
  // success, and its temporary file is gone.
  EXPECT_EQ(readBytes(destination), pattern(100));
  EXPECT_EQ(storeNames(), (std::vector<std::string>{"same-v9.mov"}));
}

TEST_F(StoreFixture, SweepRemovesOnlyTemporaryFilesAnHourOld) {
  fs::create_directories(store);
  const std::string oldTmp = "tmp-11111111-2222-3333-4444-555555555555.mov";
  const std::string youngTmp = "tmp-AAAAAAAA-2222-3333-4444-555555555555.mov";
  const std::string artefact = std::string(64, 'a') + "-v9.mov";
  for (const auto& name : {oldTmp, youngTmp, artefact}) writeBytes(store / name, pattern(4));
  fs::create_directories(store / "tmp-folder");
  // The ages lie on both sides of one hour. The artefact is far older and must stay, so age alone
  // is no reason to delete, and the old folder shows that the prefix alone is not one either.
  setAge(store / oldTmp, std::chrono::hours(2));
  setAge(store / youngTmp, std::chrono::minutes(30));
  setAge(store / artefact, std::chrono::hours(200));
  setAge(store / "tmp-folder", std::chrono::hours(2));

  service.prepareStoreIfNeeded();
  EXPECT_EQ(storeNames(), (std::vector<std::string>{artefact, youngTmp, "tmp-folder"}));

  // Once per service: a later orphan waits for the next run.
  writeBytes(store / oldTmp, pattern(4));
  setAge(store / oldTmp, std::chrono::hours(2));
  service.prepareStoreIfNeeded();
  EXPECT_TRUE(fs::exists(store / oldTmp));

  // A store the service makes itself is private: it holds copies of the user's media.
  ImportRemuxService fresh{temp / "fresh" / "RemuxedMedia", 1024, kBalanced, 1, {}};
  fresh.prepareStoreIfNeeded();
  struct stat info {};
  ASSERT_EQ(::stat((temp / "fresh" / "RemuxedMedia").c_str(), &info), 0);
  // The permission bits must give access to the owner and nobody else.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(StoreFixture, IssuedNamesWithinTheWindowAreStrictlyYounger) {
  // One fixed time serves both the records and the query, so the 100 ms between young and edge
  // does not depend on how fast the test runs.
  const auto t = std::chrono::system_clock::now();
  using std::chrono::milliseconds;
  service.recordIssuedArtifact(store / "young.mov", t - milliseconds(59900));
  service.recordIssuedArtifact(store / "edge.mov", t - milliseconds(60000));
  service.recordIssuedArtifact(store / "future.mov", t + milliseconds(5000));
  service.recordIssuedArtifact(store / "moved.mov", t - milliseconds(600000));
  service.recordIssuedArtifact(store / "moved.mov", t - milliseconds(1000));  // handed out again
  // At 59.9 seconds a name is inside the window and at exactly 60 it is out. A time in the future
  // counts as young. For moved.mov the later record replaces the one from 600 seconds ago, since
  // otherwise a file just handed out again would look old.
  EXPECT_EQ(service.issuedArtifactNames(60, t), (std::set<std::string>{"future.mov", "moved.mov", "young.mov"}));
}

}  // namespace
}  // namespace tamrin
