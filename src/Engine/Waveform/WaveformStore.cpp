/*
 * Keeps envelopes cached by source path and starts extractions for missing ones. envelope answers
 * at once from the cache; on a miss it may register the path in inFlight and post an extraction,
 * which waits at the gate, runs the extractor, releases its slot and stores the result. Promotions
 * and withdrawals reach the gate through a CommandStream that pumpCommands applies in order. Paths
 * that a visible request wanted while they were already in flight sit in wantedVisible, and a
 * finishing extraction may restart them. This state belongs to the main actor and has no lock.
 */
#include "Engine/Waveform/WaveformStore.h"

#include <coroutine>
#include <deque>
#include <vector>

#include "Engine/Document/VideoClip.h"
#include "Engine/Waveform/AudioWaveform.h"

namespace tamrin {

namespace {

using platform::Task;

// One message to the gate. Which fields matter depends on kind; barrier carries the coroutine to
// wake once everything queued ahead of it has been applied.
struct GateCommand {
  enum class Kind { requestVisible, withdraw, clearPending, clear, barrier };
  Kind kind = Kind::barrier;
  std::string path;
  bool displaceIfSaturated = false;
  std::set<std::string> paths;
  std::uint64_t epoch = 0;
  std::coroutine_handle<> barrier;
};

// The ordered, unbounded command stream between the store and its pump; main actor only.
struct CommandStream {
  std::deque<GateCommand> commands;
  std::coroutine_handle<> waitingPump;
  bool finished = false;
  platform::MainActor* main = nullptr;

  void put(GateCommand command) {
    if (finished) return;
    commands.push_back(std::move(command));
    wakePump();
  }
  void finish() {
    finished = true;
    wakePump();
  }
  // Clears the handle before posting, so several puts in one turn resume the pump once; it then
  // finds the later commands in the queue without suspending.
  void wakePump() {
    if (!waitingPump) return;
    const auto pump = std::exchange(waitingPump, {});
    main->post([pump] { pump.resume(); });
  }
};

// Serves a single pump, since the stream holds just one waiting handle. Commands queued before
// finish are still delivered; an empty queue on resumption means the stream has ended.
class NextCommand {
 public:
  explicit NextCommand(CommandStream& stream) : stream_(stream) {}
  bool await_ready() const noexcept { return !stream_.commands.empty() || stream_.finished; }
  void await_suspend(std::coroutine_handle<> pump) { stream_.waitingPump = pump; }
  std::optional<GateCommand> await_resume() {
    if (stream_.commands.empty()) return std::nullopt;  // finished
    auto command = std::move(stream_.commands.front());
    stream_.commands.pop_front();
    return command;
  }

 private:
  CommandStream& stream_;
};

// Takes the commands one at a time and awaits each gate operation before the next.
Task<void> pumpCommands(std::shared_ptr<CommandStream> stream, std::shared_ptr<WaveformDecodeGate> gate) {
  while (true) {
    NextCommand next(*stream);
    auto command = co_await next;
    if (!command) co_return;
    using Kind = GateCommand::Kind;
    switch (command->kind) {
      case Kind::requestVisible: {
        auto applying = gate->requestVisible(command->path, command->displaceIfSaturated, command->epoch);
        co_await applying;
        break;
      }
      case Kind::withdraw: {
        auto applying = gate->withdraw(command->paths, command->epoch);
        co_await applying;
        break;
      }
      case Kind::clearPending: {
        auto applying = gate->clearPending(command->path, command->epoch);
        co_await applying;
        break;
      }
      case Kind::clear: {
        auto applying = gate->clear(command->epoch);
        co_await applying;
        break;
      }
      case Kind::barrier: {
        const auto caller = command->barrier;
        stream->main->post([caller] { caller.resume(); });
        break;
      }
    }
  }
}

// Lets drainInFlight wait for the end of one extraction task.
struct Completion {
  bool done = false;
  std::vector<std::coroutine_handle<>> waiters;
};

class CompletionAwaiter {
 public:
  CompletionAwaiter(std::shared_ptr<Completion> completion) : completion_(std::move(completion)) {}
  bool await_ready() const noexcept { return completion_->done; }
  void await_suspend(std::coroutine_handle<> awaiting) { completion_->waiters.push_back(awaiting); }
  void await_resume() const noexcept {}

 private:
  std::shared_ptr<Completion> completion_;
};

class BarrierAwaiter {
 public:
  explicit BarrierAwaiter(CommandStream& stream) : stream_(stream) {}
  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> awaiting) {
    // A finished stream would drop the barrier and the caller would not wake, so it continues at
    // once instead.
    if (stream_.finished) return false;
    GateCommand barrier;
    barrier.barrier = awaiting;
    stream_.put(std::move(barrier));
    return true;
  }
  void await_resume() const noexcept {}

 private:
  CommandStream& stream_;
};

}  // namespace

// State that extractions refer to weakly: once it is gone, a running extraction still releases its
// slot and completes, but its envelope is discarded.
struct WaveformStore::Core {
  struct InFlight {
    platform::CancellationToken token;
    std::shared_ptr<Completion> completion;
    TaskPriority priority = TaskPriority::medium;
  };

  platform::MainActor& main;
  platform::Published<Cache> cache;
  std::map<std::string, InFlight> inFlight;
  std::set<std::string> prefetchTierInFlight;
  std::map<std::string, std::filesystem::path> wantedVisible;
  std::optional<std::set<std::string>> lastKeepSet;
  std::uint64_t requestEpoch = 0;
  std::shared_ptr<WaveformDecodeGate> gate;
  std::shared_ptr<CommandStream> commands = std::make_shared<CommandStream>();
  Extractor extractor = [](std::filesystem::path url) { return AudioWaveform::extract(std::move(url), defaultBuckets); };
  std::weak_ptr<Core> self;

  explicit Core(platform::MainActor& actor)
      : main(actor), gate(std::make_shared<WaveformDecodeGate>(actor, 3)) {
    commands->main = &actor;
  }

  void put(GateCommand command) { commands->put(std::move(command)); }
  void putRequestVisible(const std::string& path, bool displace) {
    GateCommand command;
    command.kind = GateCommand::Kind::requestVisible;
    command.path = path;
    command.displaceIfSaturated = displace;
    command.epoch = requestEpoch;
    put(std::move(command));
  }
  void putClearPending(const std::string& path) {
    GateCommand command;
    command.kind = GateCommand::Kind::clearPending;
    command.path = path;
    command.epoch = requestEpoch;
    put(std::move(command));
  }

  // Registers the path before posting, so a second request in the same turn sees it in flight. The
  // posted task works with its own copy of entry and with the extractor current at this moment; a
  // later setExtractor doesn't affect it.
  void startExtraction(const std::string& path, const std::filesystem::path& url, bool visibleTier, TaskPriority priority) {
    InFlight entry{platform::CancellationToken(), std::make_shared<Completion>(), priority};
    inFlight[path] = entry;
    // Like a task on the main actor: it starts on a later turn, never inside the request.
    main.post([weak = self, gate = gate, actor = &main, path, url, visibleTier, run = extractor, entry] {
      platform::detach(extraction(weak, gate, actor, path, url, visibleTier, run, entry.completion)
                           .withCancellation(entry.token));
    });
  }

  // An admitted call must reach release whatever happens, so exceptions from the extractor are
  // swallowed, and a token cancelled while waiting skips only the decode. Core is locked
  // afterwards, just for the bookkeeping.
  static Task<void> extraction(std::weak_ptr<Core> weak, std::shared_ptr<WaveformDecodeGate> gate,
                               platform::MainActor* actor, std::string path, std::filesystem::path url,
                               bool visibleTier, Extractor run, std::shared_ptr<Completion> completion) {
    const auto token = co_await platform::currentCancellation();
    auto admitting = gate->admit(path, visibleTier);
    const bool admitted = co_await admitting;
    std::optional<WaveformEnvelope> envelope;
    if (admitted) {
      if (!token.isCancelled()) {
        try {
          auto extracting = run(url);
          envelope = co_await extracting;
        } catch (...) {
          envelope.reset();  // failures and cancellation alike leave nothing behind
        }
        // The extractor may finish on a worker thread, and the code below needs the main actor.
        // The hop stands outside the handler because co_await is not allowed in a catch block.
        co_await platform::continueOn(*actor);
      }
      auto releasing = gate->release(path);
      co_await releasing;
    }
    if (auto core = weak.lock()) {
      if (envelope && !token.isCancelled()) {
        core->store(std::move(*envelope), path);
      } else {
        core->finishAndHeal(path);
      }
    }
    // Set after the bookkeeping, so that whoever waits for it no longer finds the old entry in
    // inFlight.
    completion->done = true;
    for (const auto waiter : completion->waiters) actor->post([waiter] { waiter.resume(); });
  }

  void store(WaveformEnvelope envelope, const std::string& path) {
    inFlight.erase(path);
    prefetchTierInFlight.erase(path);
    wantedVisible.erase(path);
    cache.modify([&](Cache& entries) { entries[path] = std::move(envelope); });
    // Removes a promotion the gate may still remember for a path that was already past admit. Left
    // there, it would make a later prefetch of the same path count as visible.
    putClearPending(path);
    healWantedVisible();
  }

  // Ends an extraction that failed, was cancelled or was turned away. Unlike store, it leaves the
  // path in wantedVisible, so a visible request made meanwhile can get a fresh start.
  void finishAndHeal(const std::string& path) {
    inFlight.erase(path);
    prefetchTierInFlight.erase(path);
    putClearPending(path);
    healWantedVisible();
  }

  // Iterates over a copy, since entries are erased on the way. Paths now cached or outside the
  // last keep set are forgotten; paths still in flight are left for a later pass.
  void healWantedVisible() {
    const auto wanted = wantedVisible;
    for (const auto& [path, url] : wanted) {
      if (cache->contains(path) || (lastKeepSet && !lastKeepSet->contains(path))) {
        wantedVisible.erase(path);
        continue;
      }
      if (inFlight.contains(path)) continue;
      // Forgotten before the restart, so a file that keeps failing isn't retried without end:
      // another visible request has to ask again.
      wantedVisible.erase(path);
      startExtraction(path, url, true, TaskPriority::userInitiated);
    }
  }
};

WaveformStore::WaveformStore(platform::MainActor& main) : core_(std::make_shared<Core>(main)) {
  core_->self = core_;
  platform::detach(pumpCommands(core_->commands, core_->gate));
}

WaveformStore::WaveformStore() : WaveformStore(platform::MainActor::shared()) {}

// The pump shares ownership of the stream and the gate, so it can work off the remaining commands
// after the store is gone.
WaveformStore::~WaveformStore() { core_->commands->finish(); }

std::optional<WaveformEnvelope> WaveformStore::envelope(const std::string& sourcePath, FetchPolicy policy,
                                                        const Resolve& resolve) {
  auto& core = *core_;
  if (const auto cached = core.cache->find(sourcePath); cached != core.cache->end()) return cached->second;
  if (policy.kind == FetchPolicy::Kind::cachedOnly) return std::nullopt;
  const bool prefetchTier = policy == FetchPolicy::prefetch();
  if (core.inFlight.contains(sourcePath)) {
    if (prefetchTier) return std::nullopt;
    // The erase succeeds just once, so a prefetch is promoted by the first visible request and not
    // again by repeated ones.
    if (core.prefetchTierInFlight.erase(sourcePath) > 0) core.putRequestVisible(sourcePath, false);
    if (!core.wantedVisible.contains(sourcePath)) {
      if (auto url = resolve()) core.wantedVisible[sourcePath] = std::move(*url);
    }
    return std::nullopt;
  }
  // At the limit a prefetch is refused, while a visible request still goes ahead and has the gate
  // turn away its newest waiting prefetch, if there is one.
  const bool saturated = core.inFlight.size() >= admissionLimit;
  if (prefetchTier && saturated) return std::nullopt;
  if (sourcePath.empty()) return std::nullopt;
  const auto url = resolve();
  if (!url) return std::nullopt;
  if (!prefetchTier && saturated) core.putRequestVisible(sourcePath, true);
  if (prefetchTier) core.prefetchTierInFlight.insert(sourcePath);
  core.startExtraction(sourcePath, *url, !prefetchTier, policy.priority);
  return std::nullopt;
}

std::optional<WaveformEnvelope> WaveformStore::envelope(const VideoClip& clip, FetchPolicy policy) {
  const auto& source = clip.source;
  return envelope(source.lastKnownPath, policy, [&source] { return source.resolve(); });
}

const WaveformEnvelope* WaveformStore::cachedEnvelope(const VideoClip& clip, FetchPolicy policy) {
  auto& core = *core_;
  if (const auto cached = core.cache->find(clip.source.lastKnownPath); cached != core.cache->end()) return &cached->second;
  (void)envelope(clip, policy);
  return nullptr;
}

void WaveformStore::cancelPrefetches(const std::set<std::string>& notIn) {
  auto& core = *core_;
  // Recorded even when nothing gets cancelled, because healWantedVisible consults it later.
  core.lastKeepSet = notIn;
  std::set<std::string> doomed;
  for (const auto& path : core.prefetchTierInFlight) {
    if (!notIn.contains(path)) doomed.insert(path);
  }
  if (doomed.empty()) return;
  for (const auto& path : doomed) {
    // Cancelling the token reaches a decode already running; calls still waiting at the gate are
    // not woken by it and need the withdraw command below.
    if (const auto found = core.inFlight.find(path); found != core.inFlight.end()) found->second.token.cancel();
  }
  GateCommand command;
  command.kind = GateCommand::Kind::withdraw;
  command.paths = std::move(doomed);
  command.epoch = core.requestEpoch;
  core.put(std::move(command));
}

// The epoch rises before the clear command is built, so once that is applied the gate ignores
// promotions and withdrawals carrying an older one. Extractions in flight and cached envelopes
// stay.
void WaveformStore::resetRequestState() {
  auto& core = *core_;
  ++core.requestEpoch;
  core.wantedVisible.clear();
  core.lastKeepSet.reset();
  GateCommand command;
  command.kind = GateCommand::Kind::clear;
  command.epoch = core.requestEpoch;
  core.put(std::move(command));
}

platform::Subscription WaveformStore::subscribe(std::function<void(const Cache&)> observer) {
  return core_->cache.subscribe(std::move(observer));
}
WaveformDecodeGate& WaveformStore::decodeGate() { return *core_->gate; }
const WaveformStore::Extractor& WaveformStore::extractor() const { return core_->extractor; }
void WaveformStore::setExtractor(Extractor extractor) { core_->extractor = std::move(extractor); }
std::size_t WaveformStore::inFlightCount() const { return core_->inFlight.size(); }
std::size_t WaveformStore::wantedVisibleCount() const { return core_->wantedVisible.size(); }
std::uint64_t WaveformStore::currentRequestEpoch() const { return core_->requestEpoch; }

std::optional<TaskPriority> WaveformStore::inFlightPriority(const std::string& path) const {
  const auto found = core_->inFlight.find(path);
  if (found == core_->inFlight.end()) return std::nullopt;
  return found->second.priority;
}

bool WaveformStore::isPrefetchTierInFlight(const std::string& path) const {
  return core_->prefetchTierInFlight.contains(path);
}

// Waits for one extraction at a time and then looks again, since a finishing one may have
// restarted a wanted path. Holding core keeps the state alive while this waits, even if the store
// goes away.
Task<void> WaveformStore::drainInFlight() {
  const auto core = core_;
  while (!core->inFlight.empty()) {
    CompletionAwaiter ending(core->inFlight.begin()->second.completion);
    co_await ending;
  }
}

Task<void> WaveformStore::drainGateCommands() {
  const auto core = core_;
  BarrierAwaiter barrier(*core->commands);
  co_await barrier;
}

}  // namespace tamrin
