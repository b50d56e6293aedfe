#pragma once

// The entry of the import remux: a chosen file comes back either as itself or as a canonical MOV
// artefact made once from it. Only "mkv" and "webm" files (any letter case) up to the size bound
// are converted; every failure gives the source back. Artefacts are named by the SHA-256 of the
// source bytes and the format version, kept in the store folder and found again by name.
//
// Threads: `canonicalized` may be awaited from any task; admission suspends the task (it never
// blocks a thread), the conversion runs synchronously on one of the service's worker threads.
// The store members (bounded read, hash, publish, sweep, issued-artefact registry) are safe from
// any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Engine/Remux/ImportRemuxGate.h"
#include "Engine/Remux/RemuxError.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Observation/Published.h"
#include "Platform/System/BundleIdentifier.h"

namespace tamrin {

// What canonicalisation reports while it works, in the order a job can reach them.
enum class ImportCanonicalizationPhase {
  waitingForWorker,             // the source qualifies; admission is requested next
  remuxing,                     // admitted, handed to the worker
  convertingVariableFrameRate,  // the stream copy refused; the transcode starts
  convertingHDRToSDR,
  convertingUnsupportedCodec,
};

// Called from the awaiting task or from the worker thread.
using ImportProgress = std::function<void(ImportCanonicalizationPhase)>;

class ImportRemuxService {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using Path = std::filesystem::path;
  using Date = std::chrono::system_clock::time_point;

  // The answer of the job override hook.
  struct RemuxJobVerdict {
    enum class Kind { handled, runReal };
    Kind kind = Kind::runReal;
    std::optional<Path> url;  // handled: the job's result (absent: the source)

    static RemuxJobVerdict handled(std::optional<Path> url) { return {Kind::handled, std::move(url)}; }
    static RemuxJobVerdict runReal() { return {Kind::runReal, std::nullopt}; }
  };
  // Called on a worker thread, once per job.
  using RemuxJobOverride = std::function<RemuxJobVerdict(const Path& source)>;

  // The stream copy of a whole Matroska source into MP4 bytes; throws RemuxError (or anything
  // else) when it refuses. Replaceable so tests can count conversions or force refusals.
  using StreamCopy = std::function<Bytes(std::span<const std::uint8_t> source)>;
  static StreamCopy defaultStreamCopy();
  // The transcode to constant frame rate of a source the stream copy refused with a transcode
  // route; nothing (or empty bytes) when it cannot be made. Replaceable like the stream copy.
  using Transcode =
      std::function<std::optional<Bytes>(std::span<const std::uint8_t> source, TranscodeToCFRRemux::Quality quality)>;
  static Transcode defaultTranscode();
  // The route text a refusal enters the transcode artefact's name with, and the phase reported
  // before the transcode starts; nothing for a refusal no transcode answers.
  struct TranscodeRoute {
    std::string_view routeText;
    std::optional<ImportCanonicalizationPhase> phase;
  };
  static std::optional<TranscodeRoute> transcodeRoute(const RemuxError& refusal);

  static constexpr std::int64_t defaultMaxSourceBytes = 2147483648LL;  // 2 GiB
  static constexpr int remuxFormatVersion = 9;
  // The worker queue's label: the bundle identifier followed by ".import.remux".
  static inline const std::string queueLabel = platform::bundleQueueLabel(".import.remux");

  // `storeDir` absent: defaultStoreDir(). `maxConcurrentRemuxes` absent: from the machine's
  // memory; below 1 becomes 1. Nothing is created on disk here.
  explicit ImportRemuxService(std::optional<Path> storeDir = std::nullopt,
                              std::int64_t maxSourceBytes = defaultMaxSourceBytes,
                              TranscodeToCFRRemux::Quality transcodeQuality = TranscodeToCFRRemux::Quality::balanced,
                              std::optional<int> maxConcurrentRemuxes = std::nullopt,
                              StreamCopy streamCopy = defaultStreamCopy(), Transcode transcode = defaultTranscode());
  ~ImportRemuxService();
  ImportRemuxService(const ImportRemuxService&) = delete;
  ImportRemuxService& operator=(const ImportRemuxService&) = delete;

  static ImportRemuxService& shared();

  // Three times the source bound per job against half the memory, between 1 and 4.
  static int defaultMaxConcurrentRemuxes(std::uint64_t physicalMemory, std::int64_t maxSourceBytes);

  const Path& storeDirectory() const { return dir_; }
  std::int64_t maxSourceBytes() const { return maxSourceBytes_; }
  int maxConcurrentRemuxes() const { return maxConcurrentRemuxes_; }
  const platform::WorkerPool& workerQueue() const { return *queue_; }
  // Every transcode's quality; its tag enters the transcode artefact's name.
  TranscodeToCFRRemux::Quality transcodeQuality() const { return transcodeQuality_; }

  // The gate's counts: the current snapshot at once (with `currentAndChanges`), then every one
  // the gate reports, in order, on the thread that changed the gate. An observer must not wait
  // for the gate.
  platform::Subscription observeQueueState(
      platform::Published<ImportRemuxGate::Snapshot>::Observer observer,
      platform::Published<ImportRemuxGate::Snapshot>::Delivery delivery =
          platform::Published<ImportRemuxGate::Snapshot>::Delivery::currentAndChanges);
  ImportRemuxGate::Snapshot queueSnapshot() const;

  // Granted only while no job is admitted or waiting; while held, every new job waits.
  bool acquireDestructionLease();
  void releaseDestructionLease();

  // The file to use for `source`: itself, or an artefact in the store folder. Never fails.
  platform::Task<Path> canonicalized(Path source, ImportProgress progress = {});
  // Whether `canonicalized` hands `source` back by its name alone, without looking at the file.
  static bool keepsByName(const Path& source);

  void setRemuxJobOverride(RemuxJobOverride hook);
  std::shared_ptr<const RemuxJobOverride> remuxJobOverride() const;

  // --- the store -------------------------------------------------------------------------------

  // Application Support / RemuxedMedia. Not created here.
  static Path defaultStoreDir();
  // Creates the store folder and sweeps it, once per service.
  void prepareStoreIfNeeded();
  // Removes "tmp-" files an hour old or older; artefacts and everything else stay.
  static void sweepTmpOrphans(const Path& folder);

  // The whole file, read into memory: nothing when it cannot be opened, is not a regular file,
  // is empty or larger than `maxBytes`, or ends before the size it had when opened. The file is
  // opened without blocking (a FIFO or device is refused at once) and never mapped, so another
  // process truncating it cannot fault the reader. `read` is the system call, for tests.
  using ReadCall = long (*)(int fd, void* buffer, std::size_t count);
  static std::optional<Bytes> boundedSourceData(const Path& path, std::int64_t maxBytes, ReadCall read = nullptr);
  static constexpr std::size_t kSourceReadChunk = 4 * 1024 * 1024;

  static std::string sha256Hex(std::span<const std::uint8_t> bytes);
  // A regular file (not a symbolic link) with a size above 0.
  static bool isReady(const Path& url);

  // Places `bytes` at `destination` through a "tmp-" file and a rename that never replaces a
  // ready file: returns the destination (also when another publisher placed it first), or
  // nothing. An unready leftover (an empty file) is replaced.
  std::optional<Path> publish(std::span<const std::uint8_t> bytes, const Path& destination);
  std::optional<Path> publishAtomically(std::span<const std::uint8_t> bytes, const Path& destination,
                                        const std::function<void()>& beforeDestinationLock,
                                        const std::function<void()>& willRepairInvalidDestination);

  void recordIssuedArtifact(const Path& url);
  void recordIssuedArtifact(const Path& url, Date date);
  // Names handed out less than `within` seconds before `now` (later dates included).
  std::set<std::string> issuedArtifactNames(double within, Date now) const;

 private:
  std::optional<Path> canonicalConversion(const Path& source, const ImportProgress& progress);
  // Where the stream copy refused a source, the conversion continues here.
  std::optional<Path> transcodeRefused(const RemuxError& refusal, std::span<const std::uint8_t> bytes,
                                       const std::string& hash, const ImportProgress& progress);
  Path runJob(const Path& source, const ImportProgress& progress);

  class QueueStateRelay;

  Path dir_;
  std::int64_t maxSourceBytes_;
  int maxConcurrentRemuxes_;
  TranscodeToCFRRemux::Quality transcodeQuality_;
  StreamCopy streamCopy_;
  Transcode transcode_;
  std::shared_ptr<QueueStateRelay> queueStateRelay_;
  std::shared_ptr<ImportRemuxGate> gate_;

  mutable std::mutex issuedLock_;
  std::unordered_map<std::string, Date> issuedArtifacts_;

  // Read once per job on the worker; written by clients from any thread.
  std::atomic<std::shared_ptr<const RemuxJobOverride>> remuxJobOverride_;

  std::mutex prepareLock_;
  bool storePrepared_ = false;

  // The worker queue (queueLabel): as many threads as the gate admits jobs.
  std::unique_ptr<platform::WorkerPool> queue_;
};

}  // namespace tamrin
