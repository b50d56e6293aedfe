/*
 * Finds or builds the cached proxy file of a clip, with at most one registered build per key.
 * ensureProxy hashes the clip's path, size, date, colour space and target into a key, returns a
 * ready file if there is one, and otherwise joins or registers a build. A build waits at its start
 * gate until it is in the table, then reuses an older SDR proxy or transcodes, and publish renames
 * the result into place. lock_ guards the in-flight tables, and a token per build keeps an
 * invalidated build from publishing or from clearing its successor's entry.
 */
#include "Engine/Proxy/ProxyService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "Platform/Concurrency/DispatchQueue.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Platform/Crypto/SHA256.h"
#include "Platform/Json/NumberText.h"
#include "Platform/System/BundleIdentifier.h"
#include "Platform/System/Folders.h"
#include "Platform/System/SafeFile.h"
#include "Platform/System/UUID.h"

namespace tamrin {

namespace {

// Subtracted from Unix seconds when the key text is made, so a file time of 978307201.5 is written
// as 1.5. Changing it would change the key of every file that can be read.
constexpr double kUnixOfReferenceDate = 978307200.0;
constexpr const char* kHDRKeySuffix = "|hdr-main10-preserving-v1";

// The LUT's path is part of the text, so the same clip with two LUT files gets two proxies.
std::string inputSpaceKeyText(const InputColorSpace& space) {
  switch (space.kind) {
    case InputColorSpace::Kind::rec709: return "rec709";
    case InputColorSpace::Kind::hlg: return "hlg";
    case InputColorSpace::Kind::slog3: return "slog3";
    case InputColorSpace::Kind::logWithInputLUT: return "loglut:" + space.path;
  }
  return "rec709";
}

// Sets the modification date to now, on the name itself: a link is never followed.
void touchModificationDate(const std::filesystem::path& url) {
  // The first entry is the access time, left as it is; the second is the modification time, which
  // pruneCache uses as the proxy's age.
  const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  (void)::utimensat(AT_FDCWD, url.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void removeIgnoringFailure(const std::filesystem::path& url) {
  std::error_code ignored;
  std::filesystem::remove(url, ignored);
}

// Counts a build as running from its start until its coroutine frame, with every reader, writer
// and queue it made, is gone.
std::shared_ptr<void> runningBuild(const std::shared_ptr<std::atomic<std::size_t>>& count) {
  // The returned pointer is only a token for its deleter, which lowers the count. The deleter
  // holds its own reference to the counter, so a build that outlives the service can still count
  // itself out.
  count->fetch_add(1, std::memory_order_acq_rel);
  return std::shared_ptr<void>(count.get(), [count](void*) { count->fetch_sub(1, std::memory_order_acq_rel); });
}

// The build of one key: waits for its registration, then transcodes unless the key is already
// served, gone, or its source vanished. Whatever happens it clears its own entry.
platform::Task<std::optional<ProxyService::URL>> runBuild([[maybe_unused]] std::shared_ptr<void> running,
                                                          std::weak_ptr<ProxyService> weak, std::string token,
                                                          std::shared_ptr<ProxyTaskStartGate> gate, std::string key,
                                                          ProxyService::URL destination, MediaReference source,
                                                          InputColorSpace inputSpace, DeliveryTarget target,
                                                          std::optional<std::string> previousKey) {
  // Without this wait a fast build could try to clear its entry before it was registered, and the
  // finished task would then stay in the table.
  co_await gate->wait();
  // The gate resumes its waiters on the thread that opens it, so the build moves to the pool
  // before it touches any file.
  co_await platform::continueOn(platform::WorkerPool::shared());
  // A weak reference lets the service go while builds wait; with it gone there is no table left to
  // clear.
  auto self = weak.lock();
  if (!self) co_return std::nullopt;
  const auto cancellation = co_await platform::currentCancellation();
  if (cancellation.isCancelled()) {
    self->clearInFlight(key, token);
    co_return std::nullopt;
  }
  // Checked again because an earlier build of this key may have published between the request's
  // own check and this registration.
  if (ProxyService::isNonEmptyFile(destination)) {
    self->clearInFlight(key, token);
    co_return destination;
  }
  const auto resolved = source.resolve();
  if (!resolved) {
    self->clearInFlight(key, token);
    co_return std::nullopt;
  }
  // Adoption goes through publish, which needs this build's token, so the entry is cleared only
  // afterwards.
  if (previousKey && self->adoptPreviousSDRProxy(*resolved, *previousKey, key, token)) {
    self->clearInFlight(key, token);
    co_return destination;
  }
  bool published = false;
  try {
    // An exception counts as a failed build, so the entry below is still cleared and a later
    // request can try again.
    published = co_await self->transcode(*resolved, inputSpace, target, key, token, destination);
  } catch (const std::exception&) {
    published = false;
  }
  self->schedulePrune();
  self->clearInFlight(key, token);
  if (published) co_return destination;
  co_return std::nullopt;
}

}  // namespace

// MARK: - Construction

ProxyService::ProxyService(URL cacheDir, Main10Capability capability)
    : cacheDir_(std::move(cacheDir)),
      pruneQueue_(std::make_unique<platform::DispatchQueue>(platform::bundleQueueLabel(".proxy.prune"))),
      main10Capability_(std::move(capability)) {
  try {
    platform::ensurePrivateDirectory(cacheDir_);
  } catch (const std::exception&) {
    // A folder that cannot be made shows up as builds that fail; nothing else depends on it.
  }
}

ProxyService::~ProxyService() = default;

std::shared_ptr<ProxyService> ProxyService::make(std::optional<URL> cacheDir) {
  return make(std::move(cacheDir), &ProxyService::runtimeSupportsHEVCMain10);
}

std::shared_ptr<ProxyService> ProxyService::make(std::optional<URL> cacheDir, Main10Capability main10Capability) {
  std::shared_ptr<ProxyService> service(
      new ProxyService(cacheDir ? std::move(*cacheDir) : defaultCacheDir(), std::move(main10Capability)));
  // Done here and not in the constructor, because schedulePrune calls weak_from_this, which needs
  // a shared_ptr to own the object already.
  service->schedulePrune();
  return service;
}

namespace {
// Lets sharedIfMade answer null without creating the service. The release store pairs with its
// acquire load, so a reader that sees the pointer also sees the finished object.
std::atomic<ProxyService*> madeShared{nullptr};
}  // namespace

ProxyService& ProxyService::shared() {
  static const std::shared_ptr<ProxyService> instance = [] {
    auto made = make();
    madeShared.store(made.get(), std::memory_order_release);
    return made;
  }();
  return *instance;
}

ProxyService* ProxyService::sharedIfMade() { return madeShared.load(std::memory_order_acquire); }

ProxyService::URL ProxyService::defaultCacheDir() { return platform::cachesDirectory() / "PreviewProxies"; }

// MARK: - Keys and readiness

std::string ProxyService::cacheKeyText(const std::string& path, std::optional<std::int64_t> size,
                                       std::optional<double> modificationDate, const InputColorSpace& space,
                                       DeliveryTarget target, std::optional<int> formatVersion) {
  // For path /v/a.mov with no size or date, rec709, the SDR target and format version 7, the text
  // is /v/a.mov|-1|-1.0|rec709|b7. Any change to this layout gives existing proxies new keys, so
  // they are no longer found.
  std::string text = path;
  text += "|" + std::to_string(size.value_or(-1));
  text += "|" + (modificationDate ? platform::swiftNumberText(*modificationDate) : std::string("-1.0"));
  text += "|" + inputSpaceKeyText(space);
  // Each target has its own version, so raising one leaves the other target's proxies valid.
  const int version = target == DeliveryTarget::sdrRec709 ? sdrProxyFormatVersion : proxyFormatVersion;
  text += "|b" + std::to_string(formatVersion.value_or(version));
  if (target != DeliveryTarget::sdrRec709) text += kHDRKeySuffix;
  return text;
}

std::optional<std::string> ProxyService::cacheKeyText(const VideoClip& clip, DeliveryTarget target,
                                                      std::optional<int> formatVersion) {
  const auto resolved = clip.source.resolve();
  if (!resolved) return std::nullopt;
  std::optional<std::int64_t> size;
  std::optional<double> date;
  struct stat info {};
  // stat follows links, so the size and date are those of the real file, and an edited source gets
  // a new key. If it fails, the key is still made, with the placeholder values.
  if (::stat(resolved->c_str(), &info) == 0) {
    size = static_cast<std::int64_t>(info.st_size);
    date = static_cast<double>(info.st_mtim.tv_sec) - kUnixOfReferenceDate +
           static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
  }
  return cacheKeyText(resolved->string(), size, date, clip.color().inputSpace, target, formatVersion);
}

// The hash turns a text that contains slashes and may be very long into 64 hex digits that fit in
// a file name.
std::string ProxyService::cacheKeyOfText(const std::string& text) { return platform::sha256Hex(text); }

std::optional<std::string> ProxyService::cacheKey(const VideoClip& clip, DeliveryTarget target) const {
  auto text = cacheKeyText(clip, target);
  if (!text) return std::nullopt;
  return cacheKeyOfText(*text);
}

// Uses lstat, so a link at the proxy's name does not count as a proxy, nor does an empty file.
bool ProxyService::isNonEmptyFile(const URL& url) {
  struct stat info {};
  if (::lstat(url.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && info.st_size > 0;
}

std::optional<ProxyService::URL> ProxyService::proxyURLIfReady(const VideoClip& clip, DeliveryTarget target) const {
  const auto key = cacheKey(clip, target);
  if (!key) return std::nullopt;
  auto url = proxyURL(*key);
  if (!isNonEmptyFile(url)) return std::nullopt;
  // Each use makes the proxy young again, so pruneCache, which removes by age and then oldest
  // first, keeps those in use longest.
  touchModificationDate(url);
  return url;
}

// MARK: - The in-flight table

ProxyService::BuildTask ProxyService::registerInFlightWithToken(
    const std::string& key, const std::function<BuildTask(const std::string&, std::shared_ptr<ProxyTaskStartGate>)>& maker) {
  std::shared_ptr<ProxyTaskStartGate> gate;
  std::optional<BuildTask> task;
  {
    std::lock_guard hold(lock_);
    // A second request for the same key shares the running task, and its own maker is never
    // called.
    if (auto running = inFlight_.find(key); running != inFlight_.end()) return running->second;
    const auto token = platform::makeUUIDString();
    gate = std::make_shared<ProxyTaskStartGate>();
    // Lookup, start and registration happen under one hold of lock_, so two callers cannot both
    // start a build for one key.
    task.emplace(maker(token, gate));
    // After a stop the build ends as soon as it starts, before any work.
    if (stopped_) task->cancel();
    inFlight_.insert_or_assign(key, *task);
    inFlightTokens_[key] = token;
  }
  // Opened after lock_ is released, because a waiting build resumes inside this call and later
  // needs that lock itself.
  gate->open();
  return *task;
}

// Only the build that owns the entry may remove it. If build A was invalidated and B registered
// under the same key, A's late call finds B's token and changes nothing.
void ProxyService::clearInFlight(const std::string& key, const std::string& token) {
  std::lock_guard hold(lock_);
  auto owner = inFlightTokens_.find(key);
  if (owner == inFlightTokens_.end() || owner->second != token) return;
  inFlightTokens_.erase(owner);
  inFlight_.erase(key);
}

// Clears the entry whoever owns it. The task is not cancelled, but having lost its token it can no
// longer publish.
void ProxyService::clearInFlight(const std::string& key) {
  std::lock_guard hold(lock_);
  inFlightTokens_.erase(key);
  inFlight_.erase(key);
}

std::optional<std::string> ProxyService::inFlightToken(const std::string& key) const {
  std::lock_guard hold(lock_);
  auto owner = inFlightTokens_.find(key);
  if (owner == inFlightTokens_.end()) return std::nullopt;
  return owner->second;
}

// A copy taken under the lock; pruneCache uses it to spare files whose key is being built.
std::set<std::string> ProxyService::inFlightKeys() const {
  std::lock_guard hold(lock_);
  std::set<std::string> keys;
  for (const auto& [key, task] : inFlight_) keys.insert(key);
  return keys;
}

bool ProxyService::publish(const URL& tmp, const URL& destination, const std::string& key, const std::string& token) {
  // The lock spans the file operations, so an invalidation either comes before (and the build
  // is stale) or after (and deletes the published file).
  std::lock_guard hold(lock_);
  auto owner = inFlightTokens_.find(key);
  if (owner == inFlightTokens_.end() || owner->second != token) {
    removeIgnoringFailure(tmp);
    return false;
  }
  // One rename replaces whatever is at the destination, a link included, without following it.
  if (::rename(tmp.c_str(), destination.c_str()) == 0) return true;
  // After a failed rename the build still succeeds if a usable file already stands at the
  // destination.
  const bool present = isNonEmptyFile(destination);
  removeIgnoringFailure(tmp);
  return present;
}

// Moves the proxy of the previous format to the new key instead of transcoding again. An old proxy
// of an HDR source is deleted and never adopted; if the source cannot be profiled, the old file
// stays and the caller transcodes.
bool ProxyService::adoptPreviousSDRProxy(const URL& source, const std::string& previousKey, const std::string& key,
                                         const std::string& token) {
  const auto previous = proxyURL(previousKey);
  if (!isNonEmptyFile(previous)) return false;
  const auto sourceProfile = profile(source);
  if (!sourceProfile) return false;
  if (sourceProfile->isHDRTransfer) {
    removeIgnoringFailure(previous);
    return false;
  }
  return publish(previous, proxyURL(key), key, token);
}

// MARK: - Requests

namespace {

// The key the clip's SDR proxy had in the format before this one.
std::optional<std::string> previousSDRKey(const VideoClip& clip, DeliveryTarget target) {
  if (target != DeliveryTarget::sdrRec709) return std::nullopt;
  // With a current version of 5, this is the key the same clip had under version 4.
  const auto text = ProxyService::cacheKeyText(clip, target, ProxyService::sdrProxyFormatVersion - 1);
  if (!text) return std::nullopt;
  return ProxyService::cacheKeyOfText(*text);
}

}  // namespace

platform::Task<std::optional<ProxyService::URL>> ProxyService::ensureProxy(VideoClip clip, DeliveryTarget target) {
  const auto key = cacheKey(clip, target);
  if (!key) co_return std::nullopt;
  auto destination = proxyURL(*key);
  if (auto ready = proxyURLIfReady(clip, target)) co_return ready;
  std::weak_ptr<ProxyService> weak = weak_from_this();
  // Capturing by reference is sound because the maker runs, if at all, before this call returns.
  // The build itself receives copies and a weak pointer, so it does not keep the service alive.
  auto task = registerInFlightWithToken(*key, [&](const std::string& token, std::shared_ptr<ProxyTaskStartGate> gate) {
    return BuildTask::start(runBuild(runningBuild(runningBuilds_), weak, token, std::move(gate), *key, destination,
                                     clip.source, clip.color().inputSpace, target, previousSDRKey(clip, target)));
  });
  co_return co_await task.wait(platform::WorkerPool::shared());
}

void ProxyService::invalidate(const VideoClip& clip) {
  std::set<std::string> keys;
  for (auto target : {DeliveryTarget::sdrRec709, DeliveryTarget::hdrPQ}) {
    if (auto key = cacheKey(clip, target)) keys.insert(*key);
  }
  // Or it would be taken over by the next request.
  if (auto previous = previousSDRKey(clip, DeliveryTarget::sdrRec709)) keys.insert(*previous);
  // The token goes before the file does, so a build that finishes in between is refused by publish
  // and cannot bring the proxy back.
  for (const auto& key : keys) {
    std::optional<BuildTask> running;
    {
      std::lock_guard hold(lock_);
      if (auto entry = inFlight_.find(key); entry != inFlight_.end()) {
        running = entry->second;
        inFlight_.erase(entry);
      }
      inFlightTokens_.erase(key);
    }
    if (running) running->cancel();
    removeIgnoringFailure(proxyURL(key));
  }
}

void ProxyService::stopAllBuilds() {
  std::vector<BuildTask> running;
  {
    std::lock_guard hold(lock_);
    // Set under the same lock as the copy below: a build is either in the table and cancelled
    // here, or registered later and cancelled by registerInFlightWithToken.
    stopped_ = true;
    for (const auto& [key, task] : inFlight_) running.push_back(task);
  }
  for (const auto& task : running) task.cancel();
}

// Can exceed the size of the in-flight table, since an invalidated build counts until its
// coroutine frame is gone.
std::size_t ProxyService::runningBuilds() const { return runningBuilds_->load(std::memory_order_acquire); }

// MARK: - Start gate

bool ProxyTaskStartGate::Awaiter::await_suspend(std::coroutine_handle<> waiter) {
  std::lock_guard hold(gate.lock_);
  // Returning false lets the coroutine go on at once. Testing and queueing under one lock means
  // open cannot slip in between and leave a waiter behind.
  if (gate.opened_) return false;
  gate.waiters_.push_back(waiter);
  return true;
}

void ProxyTaskStartGate::open() {
  std::vector<std::coroutine_handle<>> waiters;
  {
    std::lock_guard hold(lock_);
    if (opened_) return;
    opened_ = true;
    // The handles are taken out first and resumed without the lock, so a resumed coroutine may use
    // the gate again. A second open returns early, and no handle is resumed twice.
    waiters.swap(waiters_);
  }
  for (auto waiter : waiters) waiter.resume();
}

bool ProxyTaskStartGate::isOpen() const {
  std::lock_guard hold(lock_);
  return opened_;
}

}  // namespace tamrin
