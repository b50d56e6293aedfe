/*
 * Turns a chosen source into a store artefact or hands the source back. canonicalized filters by
 * name and size, waits for a gate lease, then runs runJob on the worker pool; there
 * canonicalConversion reads, hashes and stream-copies the bytes, and transcodeRefused takes over
 * for refusals that have a route. An absent result at any of these levels becomes the source path.
 * The gate and the pool share one limit, and the lease is held until the job has ended and its
 * artefact is recorded. Gate changes reach observers through a relay.
 */
#include "Engine/Remux/ImportRemuxService.h"

#include <sys/stat.h>
#include <unistd.h>

#include <coroutine>
#include <limits>

#include "Engine/Remux/UnsupportedContainers.h"
#include "Platform/System/Log.h"

namespace tamrin {

namespace fs = std::filesystem;
using Snapshot = ImportRemuxGate::Snapshot;

namespace {

const platform::Log& log() {
  static const platform::Log channel("ImportRemuxService");
  return channel;
}

std::uint64_t physicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for an unknown value; the 0 returned here leads defaultMaxConcurrentRemuxes
  // to one job.
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

// The size the file system reports for the item at the path; 0 when it cannot be read.
std::int64_t itemSize(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_size;
}

// Suspends the task until `work` has run on `queue`, and continues it there. Unlike a hop, it
// does not test cancellation: an admitted job runs to its end.
class RunOnQueue {
 public:
  RunOnQueue(platform::Executor& queue, std::function<void()> work) : queue_(queue), work_(std::move(work)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> awaiting) {
    // The work moves into the posted closure because the worker may resume the task, and so
    // destroy this awaiter, before post returns. Nothing here may touch a member after the post.
    // An exception from work would skip the resume, so the work passed in must not throw.
    queue_.post([awaiting, work = std::move(work_)] {
      work();
      awaiting.resume();
    });
  }
  void await_resume() const noexcept {}

 private:
  platform::Executor& queue_;
  std::function<void()> work_;
};

}  // namespace

// Holds the published snapshot. The gate reports one change at a time; the lock lets other
// threads read the current value and subscribe while it does.
class ImportRemuxService::QueueStateRelay {
 public:
  void send(const Snapshot& snapshot) {
    std::lock_guard lock(mutex_);
    subject_.set(snapshot);
  }
  Snapshot current() const {
    std::lock_guard lock(mutex_);
    return subject_.value();
  }
  platform::Subscription subscribe(platform::Published<Snapshot>::Observer observer,
                                   platform::Published<Snapshot>::Delivery delivery) {
    std::lock_guard lock(mutex_);
    return subject_.subscribe(std::move(observer), delivery);
  }

 private:
  // Recursive because observers run inside send on the same thread: one that reads current() or
  // subscribes from its callback would otherwise deadlock.
  mutable std::recursive_mutex mutex_;
  platform::Published<Snapshot> subject_{Snapshot::idle()};
};

ImportRemuxService::ImportRemuxService(std::optional<Path> storeDir, std::int64_t maxSourceBytes,
                                       TranscodeToCFRRemux::Quality transcodeQuality,
                                       std::optional<int> maxConcurrentRemuxes, StreamCopy streamCopy,
                                       Transcode transcode)
    : dir_(storeDir ? std::move(*storeDir) : defaultStoreDir()),
      maxSourceBytes_(maxSourceBytes),
      maxConcurrentRemuxes_(std::max(
          1, maxConcurrentRemuxes.value_or(defaultMaxConcurrentRemuxes(physicalMemory(), maxSourceBytes)))),
      transcodeQuality_(transcodeQuality),
      streamCopy_(std::move(streamCopy)),
      transcode_(std::move(transcode)),
      queueStateRelay_(std::make_shared<QueueStateRelay>()) {
  // The callback holds the relay, not the service.
  gate_ = ImportRemuxGate::make(maxConcurrentRemuxes_,
                                [relay = queueStateRelay_](const Snapshot& snapshot) { relay->send(snapshot); });
  // One thread per lease, so an admitted job does not queue behind another conversion.
  queue_ = std::make_unique<platform::WorkerPool>(static_cast<std::size_t>(maxConcurrentRemuxes_), queueLabel);
}

ImportRemuxService::~ImportRemuxService() = default;

ImportRemuxService& ImportRemuxService::shared() {
  static ImportRemuxService service;
  return service;
}

// Divides half the memory by three source bounds. With a 2 GiB bound the budget is 6 GiB: 16 GiB
// of memory gives 8 / 6 = 1 job, 32 GiB gives 16 / 6 = 2, and 64 GiB gives 5, capped to 4. Unknown
// memory (0) gives 1.
int ImportRemuxService::defaultMaxConcurrentRemuxes(std::uint64_t physicalMemory, std::int64_t maxSourceBytes) {
  std::uint64_t budget = 3;
  if (maxSourceBytes >= 1) {
    const auto bound = static_cast<std::uint64_t>(maxSourceBytes);
    // Tested before multiplying, since 3 * bound would wrap to a small budget and admit too many
    // jobs.
    if (bound > std::numeric_limits<std::uint64_t>::max() / 3) return 1;
    budget = 3 * bound;
  }
  const std::uint64_t pool = physicalMemory / 2;
  if (budget > pool) return 1;
  const std::uint64_t n = pool / budget;
  // The comparison is made on the 64-bit value, so a huge quotient is capped before the narrowing
  // to int.
  return n > 3 ? 4 : static_cast<int>(n);
}

platform::Subscription ImportRemuxService::observeQueueState(platform::Published<Snapshot>::Observer observer,
                                                            platform::Published<Snapshot>::Delivery delivery) {
  return queueStateRelay_->subscribe(std::move(observer), delivery);
}

// Reads the last snapshot the relay received, so it does not take the gate's lock.
Snapshot ImportRemuxService::queueSnapshot() const { return queueStateRelay_->current(); }

bool ImportRemuxService::acquireDestructionLease() { return gate_->acquireDestructionLease(); }
void ImportRemuxService::releaseDestructionLease() { gate_->releaseDestructionLease(); }

void ImportRemuxService::setRemuxJobOverride(RemuxJobOverride hook) {
  // An empty hook is stored as null, which runJob takes as no override. A job that has already
  // loaded the old hook keeps it alive through its shared pointer.
  remuxJobOverride_.store(hook ? std::make_shared<const RemuxJobOverride>(std::move(hook)) : nullptr);
}

std::shared_ptr<const ImportRemuxService::RemuxJobOverride> ImportRemuxService::remuxJobOverride() const {
  return remuxJobOverride_.load();
}

bool ImportRemuxService::keepsByName(const Path& source) {
  return !MediaImport::canonicalizableExtensions().contains(MediaImport::lowercasedPathExtension(source.string()));
}

platform::Task<fs::path> ImportRemuxService::canonicalized(Path source, ImportProgress progress) {
  const ImportProgress report = progress ? std::move(progress) : [](ImportCanonicalizationPhase) {};
  if (keepsByName(source)) co_return source;
  const std::int64_t size = itemSize(source);
  // Only an early filter that spares a wait: boundedSourceData checks the bound again on the
  // opened file. An unreadable item has size 0, passes here and is refused there.
  if (size > maxSourceBytes_) co_return source;

  report(ImportCanonicalizationPhase::waitingForWorker);
  std::optional<ImportRemuxGate::Lease> lease;
  try {
    lease = co_await gate_->acquire(size);
  } catch (const platform::CancellationError&) {
    co_return source;
  }
  const platform::CancellationToken token = co_await platform::currentCancellation();
  // Cancellation can arrive once the lease is already granted, when acquire no longer throws; the
  // lease must then be given back here or its slot stays taken.
  if (token.isCancelled()) {
    gate_->release(*lease);
    co_return source;
  }

  report(ImportCanonicalizationPhase::remuxing);
  Path result = source;
  // The references point into this coroutine's frame, which stays alive while suspended. From here
  // on the task continues on the worker thread.
  co_await RunOnQueue(*queue_, [&] { result = runJob(source, report); });
  // Recorded before the release: once the lease is gone a destruction lease can be granted, and by
  // then the name must be in the registry.
  if (result != source) recordIssuedArtifact(result);
  gate_->release(*lease);
  co_return result;
}

// Lets no exception out, because RunOnQueue resumes the task only after its work returns normally.
// A handled verdict without a path also means the source.
fs::path ImportRemuxService::runJob(const Path& source, const ImportProgress& progress) {
  try {
    if (const auto hook = remuxJobOverride_.load(); hook && *hook) {
      const RemuxJobVerdict verdict = (*hook)(source);
      if (verdict.kind == RemuxJobVerdict::Kind::handled) return verdict.url.value_or(source);
    }
    return canonicalConversion(source, progress).value_or(source);
  } catch (const std::exception& error) {
    log().error("conversion of {} failed: {}", platform::privateValue(source.string()), error.what());
  } catch (...) {
    log().error("conversion of {} failed", platform::privateValue(source.string()));
  }
  return source;
}

std::optional<fs::path> ImportRemuxService::canonicalConversion(const Path& source, const ImportProgress& progress) {
  prepareStoreIfNeeded();
  std::optional<Bytes> bytes = boundedSourceData(source, maxSourceBytes_);
  if (!bytes) return std::nullopt;
  // The name comes from the same buffer that is converted, so a file changed on disk meanwhile
  // cannot put other content under this hash. With format version 9 the artefact is
  // "<hash>-v9.mov", and equal bytes under different paths share it.
  const std::string hash = sha256Hex(*bytes);
  const Path destination = dir_ / (hash + "-v" + std::to_string(remuxFormatVersion) + ".mov");
  if (isReady(destination)) return destination;

  Bytes output;
  try {
    output = streamCopy_(*bytes);
  } catch (const RemuxError& refusal) {
    log().info("stream copy refused {}: {}", platform::privateValue(source.string()), refusal.what());
    // An exception thrown from here is not caught by the handler below; it travels to runJob,
    // which returns the source.
    return transcodeRefused(refusal, *bytes, hash, progress);
  } catch (const std::exception& failure) {
    log().error("stream copy of {} failed: {}", platform::privateValue(source.string()), failure.what());
    return std::nullopt;
  }
  bytes.reset();  // the source is not needed for publishing
  if (output.empty()) return std::nullopt;
  return publish(output, destination);
}

// The texts differ per refusal, so artefacts made for different reasons never share a name. The
// views point at string literals and stay valid.
std::optional<ImportRemuxService::TranscodeRoute> ImportRemuxService::transcodeRoute(const RemuxError& refusal) {
  using C = RemuxError::Case;
  using P = ImportCanonicalizationPhase;
  switch (refusal.kind()) {
    case C::unsupportedVideoCodec: return TranscodeRoute{"-vp9", P::convertingUnsupportedCodec};
    case C::unsupportedAudioCodec: return TranscodeRoute{"-audio", P::convertingUnsupportedCodec};
    case C::aacRequiresDecodeReencode: return TranscodeRoute{"-aac-reencode", P::convertingUnsupportedCodec};
    case C::variableFrameRate: return TranscodeRoute{"-", P::convertingVariableFrameRate};
    case C::hdrNotSupported: return TranscodeRoute{"-hdr", P::convertingHDRToSDR};
    // A geometry transcode reports no phase of its own: the job stays "remuxing".
    case C::displayGeometryRequiresTranscode: return TranscodeRoute{"-geometry", std::nullopt};
    case C::rangeRequiresTranscode: return TranscodeRoute{"-range", P::convertingUnsupportedCodec};
    default: return std::nullopt;
  }
}

std::optional<fs::path> ImportRemuxService::transcodeRefused(const RemuxError& refusal,
                                                             std::span<const std::uint8_t> bytes,
                                                             const std::string& hash, const ImportProgress& progress) {
  const auto route = transcodeRoute(refusal);
  if (!route || !transcode_) return std::nullopt;
  // An HDR source becomes "<hash>-v9-hdr", then the quality tag, then ".mov". The tag keeps
  // services with different qualities from reusing each other's transcodes.
  const Path destination = dir_ / (hash + "-v" + std::to_string(remuxFormatVersion) + std::string(route->routeText) +
                                   std::string(TranscodeToCFRRemux::keyTag(transcodeQuality_)) + ".mov");
  if (isReady(destination)) return destination;
  // Reported after the readiness test, so a transcode found in the store announces no conversion.
  if (route->phase) progress(*route->phase);
  std::optional<Bytes> movie = transcode_(bytes, transcodeQuality_);
  if (!movie || movie->empty()) {
    log().info("transcode of {} gave no movie", hash);
    return std::nullopt;
  }
  return publish(*movie, destination);
}

}  // namespace tamrin
