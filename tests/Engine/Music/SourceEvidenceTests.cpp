/*
 * Checks that capturing a file's evidence yields its SHA-256 and identity, and that a file that
 * changes, is replaced or isn't a regular file ends in SourceEvidenceError. Tests steer the
 * capture through its system calls: RecordingCalls wraps the live read and path look-up, so a test
 * can note the requests or alter the file at an exact point between two reads. Two tests also
 * compare the number of open descriptors before and after, because a capture that throws must
 * still close its own.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "Engine/Music/MusicBedPreflight.h"
#include "Platform/Concurrency/CancellationToken.h"
#include "Platform/Crypto/Hex.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t MiB = SourceEvidence::maximumChunk;

void writeBytes(const fs::path& path, std::size_t size, char fill = 'a') {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string bytes(size, fill);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Gives a reference digest from a separate tool. The tool prints the file name after the digest,
// so only the first field is kept, in a file beside the source.
std::string sha256sumOf(const fs::path& path) {
  const auto out = path.string() + ".sum";
  test::runCommand("sha256sum '" + path.string() + "' | cut -d' ' -f1 > '" + out + "'");
  std::ifstream in(out);
  std::string hex;
  in >> hex;
  return hex;
}

std::string hexOf(const SourceEvidence::Digest& digest) { return platform::hexEncode(digest); }

// The live calls, with every read request recorded and a hook that runs before each read.
struct RecordingCalls {
  std::vector<std::size_t> requests;
  std::function<void(int call)> beforeRead = [](int) {};
  std::function<void()> beforeLookUp = [] {};
  // The returned functions hold this object's address, so it must outlive the capture that uses
  // them.
  SourceEvidence::SystemCalls calls() {
    auto live = SourceEvidence::SystemCalls::live();
    // Copied before the member is replaced, so the wrapper forwards to the live read and not to
    // itself.
    auto liveRead = live.read;
    live.read = [this, liveRead](int fd, void* buffer, std::size_t count) {
      // The hook gets the number of reads already requested, 0 before the first, because the
      // request is recorded after it runs.
      beforeRead(static_cast<int>(requests.size()));
      requests.push_back(count);
      return liveRead(fd, buffer, count);
    };
    auto liveLookUp = live.statPath;
    live.statPath = [this, liveLookUp](const char* path, struct statx* status) {
      beforeLookUp();
      return liveLookUp(path, status);
    };
    return live;
  }
};

const auto never = [] { return false; };

// Listing the directory opens a descriptor that is counted too, so only the difference between two
// calls has a meaning.
std::size_t openDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST(SourceEvidence, DigestEqualsSha256sumAndReadsInChunksOfAtMostOneMebibyte) {
  test::TempDir dir{"tamrin-evidence"};
  // Requests follow the file's size: MiB + 1 bytes are asked for as one full chunk, then the 1
  // byte left, then 1 more that must find the end. An empty file needs only that last request.
  struct Case {
    std::size_t size;
    std::vector<std::size_t> requests;  // the last one is the probe for more data
  } cases[] = {
      {0, {1}},
      {5, {5, 1}},
      {MiB, {MiB, 1}},
      {MiB + 1, {MiB, 1, 1}},
  };
  for (const auto& c : cases) {
    const auto file = dir / ("f" + std::to_string(c.size));
    writeBytes(file, c.size);
    RecordingCalls recording;
    const auto evidence = SourceEvidence::capture(file, never, recording.calls());
    EXPECT_EQ(hexOf(evidence.sha256), sha256sumOf(file)) << c.size;
    EXPECT_EQ(recording.requests, c.requests) << c.size;
    EXPECT_EQ(evidence.identity.size, static_cast<std::int64_t>(c.size));
    EXPECT_EQ(hexOf(MusicBedPreflight::sourceEvidenceDigest(file, never)), hexOf(evidence.sha256));
  }
}

TEST(SourceEvidence, IdentityIsTheFilesOwnAndIgnoresTheModificationTime) {
  test::TempDir dir{"tamrin-evidence"};
  const auto file = dir / "song.bin";
  writeBytes(file, 4096);
  const auto first = SourceEvidence::capture(file, never);

  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(first.identity.device, static_cast<std::uint64_t>(status.st_dev));
  EXPECT_EQ(first.identity.inode, static_cast<std::uint64_t>(status.st_ino));
  EXPECT_EQ(first.identity.generation, 0u);
  // GNU stat prints the birth second, or 0 where the file system keeps none.
  const auto born = dir / "born";
  test::runCommand("stat -c %W '" + file.string() + "' > '" + born.string() + "'");
  std::int64_t bornSeconds = -1;
  std::ifstream(born) >> bornSeconds;
  EXPECT_EQ(first.identity.bornSeconds, bornSeconds);

  // Only the modification time changes: the evidence does not.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
  // The access time is omitted and the modification time set to a fixed second. The system also
  // updates the file's change time here, so neither time may be part of the compared evidence.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(SourceEvidence::capture(file, never), first);
  // Content of the same length does.
  writeBytes(file, 4096, 'b');
  EXPECT_NE(SourceEvidence::capture(file, never).sha256, first.sha256);
}

TEST(SourceEvidence, DevicesKeepAllSixtyFourBits) {
  struct statx status {};
  status.stx_mask = STATX_BASIC_STATS;
  status.stx_mode = S_IFREG | 0644;
  // makedev places the major number's bits above the lowest twelve beyond bit 31, so this pair
  // gives a device number that a 32-bit field would cut short.
  status.stx_dev_major = 0x12345;
  status.stx_dev_minor = 0x6789a;
  const auto state = SourceEvidence::FileState::make(status);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->device, static_cast<std::uint64_t>(makedev(0x12345, 0x6789a)));
  EXPECT_GT(state->device, 0xffff'ffffull);
  EXPECT_EQ(state->born, SourceEvidence::FileState::Time{}) << "no birth time recorded: 0";

  // The same record marked as a directory gives no state, since only regular files count.
  status.stx_mode = S_IFDIR | 0755;
  EXPECT_FALSE(SourceEvidence::FileState::make(status));
}

TEST(SourceEvidence, AFileThatIsNotStillIsStale) {
  test::TempDir dir{"tamrin-evidence"};
  const auto file = dir / "song.bin";
  const auto other = dir / "other.bin";
  // With 100 bytes, read 0 takes the content and read 1 is the probe for more; with 2 MiB, reads 0
  // and 1 take one chunk each. A hook on call 1 therefore acts after the first chunk is hashed, or
  // just before the probe.
  struct Case {
    const char* name;
    std::size_t size;
    std::function<void(int call)> beforeRead;
    std::function<void()> beforeLookUp = [] {};
  } cases[] = {
      {"appended while hashed", 100,
       [&](int call) {
         if (call == 0) std::ofstream(file, std::ios::app | std::ios::binary) << "more";
       }},
      {"grown by one byte after the last chunk", 100,
       [&](int call) {
         if (call == 1) std::ofstream(file, std::ios::app | std::ios::binary) << "x";
       }},
      {"truncated while hashed", 2 * MiB, [&](int call) {
         if (call == 1) fs::resize_file(file, 10);
       }},
      {"rewritten in place", 2 * MiB,
       [&](int call) {
         if (call != 1) return;
         std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
         // This byte lies in the chunk about to be read and the length stays the same, so neither
         // a short read nor the probe can reveal the change.
         out.seekp(MiB + 5);
         out << 'z';
       }},
      {"another file renamed over the name", 100,
       [&](int call) {
         if (call == 0) fs::rename(other, file);
       }},
      // After the last byte and the descriptor's second look: only looking the name up again
      // tells that the name now holds another file.
      {"another file renamed over the name after the last byte", 100, [](int) {},
       [&] { fs::rename(other, file); }},
  };
  for (const auto& c : cases) {
    // Each case needs fresh files, because a rename uses up the second one and other cases change
    // the length of the first.
    writeBytes(file, c.size);
    // Both files have the same size and bytes, so after a rename the digest is no help: the open
    // descriptor still reads the old file, and only the file's identity or status can differ.
    writeBytes(other, c.size);
    RecordingCalls recording;
    recording.beforeRead = c.beforeRead;
    recording.beforeLookUp = c.beforeLookUp;
    const auto before = openDescriptors();
    EXPECT_THROW(SourceEvidence::capture(file, never, recording.calls()), SourceEvidenceError) << c.name;
    EXPECT_EQ(openDescriptors(), before) << c.name << ": the descriptor is closed";
  }
}

TEST(SourceEvidence, WhatIsNotARegularFileIsStaleAtOnce) {
  test::TempDir dir{"tamrin-evidence"};
  const auto fifo = dir / "song.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& path : {fifo, dir.path(), dir / "missing.m4a"}) {
    // Runs on another thread because opening a FIFO for reading can block until a writer appears,
    // which would hang the whole test.
    auto capture = std::async(std::launch::async, [path] {
      try {
        SourceEvidence::capture(path, never);
      } catch (const SourceEvidenceError&) {
        return true;
      }
      return false;
    });
    // Watchdog only: a blocking open would wait for a writer forever, so give it one.
    if (capture.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Non-blocking, so this open can't hang either: with no reader waiting it fails, which is
      // why the descriptor is checked before it is closed.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      capture.wait();
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << path << ": the capture waited on the FIFO";
      continue;
    }
    EXPECT_TRUE(capture.get()) << path;
  }
}

TEST(SourceEvidence, InterruptedReadsAreRetriedAndCancellationWins) {
  test::TempDir dir{"tamrin-evidence"};
  const auto file = dir / "song.bin";
  writeBytes(file, MiB + 7);
  const auto expected = SourceEvidence::capture(file, never);

  // Each read, the chunk reads and the final one-byte read, is interrupted once.
  auto calls = SourceEvidence::SystemCalls::live();
  auto liveRead = calls.read;
  int interrupted = 0, reads = 0;
  calls.read = [&](int fd, void* buffer, std::size_t count) -> ssize_t {
    // Even-numbered calls fail and odd ones go through, so a capture that retries gets past each
    // interruption on its second attempt.
    if (reads++ % 2 == 0) {
      ++interrupted;
      errno = EINTR;
      return -1;
    }
    return liveRead(fd, buffer, count);
  };
  EXPECT_EQ(SourceEvidence::capture(file, never, calls), expected);
  // MiB + 7 bytes need a full chunk, a 7-byte read and the probe: three reads, each failing once,
  // so six calls in all.
  EXPECT_EQ(interrupted, 3);

  // A probe that already answers cancelled wins over a missing file; one that answers after the
  // first chunk stops the capture with the descriptor closed.
  EXPECT_THROW(SourceEvidence::capture(dir / "missing", [] { return true; }), platform::CancellationError);
  int asked = 0;
  const auto before = openDescriptors();
  EXPECT_THROW(SourceEvidence::capture(file, [&] { return ++asked > 2; }), platform::CancellationError);
  EXPECT_EQ(asked, 3) << "asked at the start, before the first chunk and before the second";
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace tamrin
