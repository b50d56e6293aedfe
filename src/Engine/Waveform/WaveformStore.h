#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Engine/Waveform/WaveformDecodeGate.h"
#include "Engine/Waveform/WaveformEnvelope.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Observation/Published.h"

namespace tamrin {

struct VideoClip;

// How urgent a task's work is; extraction tasks carry the priority of the request that started
// them.
enum class TaskPriority { background, utility, medium, userInitiated, high };

// The editor's in-memory cache of waveform envelopes, one per source path, never evicted. Views
// ask synchronously on the main actor and get the cached envelope or nothing; a fetch policy
// then starts an extraction (at most three decode at once, through the gate). Visible requests
// are never refused and overtake waiting prefetches; prefetches are refused once 12 paths are in
// flight and can be withdrawn in bulk. A visible request that arrives while its path is in flight
// is remembered, and the path is tried once more if that extraction ends without an envelope.
//
// Confined to the main actor, extraction tasks included (the extractor itself runs elsewhere).
// Promotions, withdrawals and resets reach the gate in issue order through a command pump.
class WaveformStore {
 public:
  struct FetchPolicy {
    enum class Kind { fetch, cachedOnly };
    Kind kind = Kind::cachedOnly;
    TaskPriority priority = TaskPriority::medium;

    static FetchPolicy fetch(TaskPriority priority) { return {Kind::fetch, priority}; }
    static FetchPolicy cachedOnly() { return {Kind::cachedOnly, TaskPriority::medium}; }
    static FetchPolicy visible() { return fetch(TaskPriority::userInitiated); }
    static FetchPolicy prefetch() { return fetch(TaskPriority::utility); }

    bool operator==(const FetchPolicy& other) const {
      return kind == other.kind && (kind == Kind::cachedOnly || priority == other.priority);
    }
  };

  using Extractor = std::function<platform::Task<WaveformEnvelope>(std::filesystem::path)>;
  using Resolve = std::function<std::optional<std::filesystem::path>()>;
  using Cache = std::map<std::string, WaveformEnvelope>;

  static constexpr std::size_t admissionLimit = 12;
  static constexpr std::int64_t defaultBuckets = 600;

  explicit WaveformStore(platform::MainActor& main);
  // On the process's main actor, which must be installed by then.
  WaveformStore();
  ~WaveformStore();
  WaveformStore(const WaveformStore&) = delete;
  WaveformStore& operator=(const WaveformStore&) = delete;

  // `resolve` is called at most once, and only when an extraction starts or a visible want is
  // recorded.
  std::optional<WaveformEnvelope> envelope(const std::string& sourcePath, FetchPolicy policy, const Resolve& resolve);
  // Keyed by the clip source's last known path, resolved through its reference.
  std::optional<WaveformEnvelope> envelope(const VideoClip& clip, FetchPolicy policy);
  // The same without copying the cached envelope, for a painter that reads a thousand blocks'
  // waveforms a frame: valid until the cache next changes.
  const WaveformEnvelope* cachedEnvelope(const VideoClip& clip, FetchPolicy policy);

  // Cancels the prefetch-tier extractions of every path not kept.
  void cancelPrefetches(const std::set<std::string>& notIn);
  // A new request epoch: recorded wants and the keep set are forgotten; the cache and running
  // extractions stay.
  void resetRequestState();

  // Every change of the cache, for views to redraw; the envelopes themselves come from
  // `envelope`.
  platform::Subscription subscribe(std::function<void(const Cache&)> observer);

  WaveformDecodeGate& decodeGate();
  const Extractor& extractor() const;
  void setExtractor(Extractor extractor);  // for extractions started afterwards

  std::size_t inFlightCount() const;
  std::size_t wantedVisibleCount() const;
  std::uint64_t currentRequestEpoch() const;
  // The priority the path's in-flight extraction was started with, if it is in flight.
  std::optional<TaskPriority> inFlightPriority(const std::string& path) const;
  bool isPrefetchTierInFlight(const std::string& path) const;

  // Returns when nothing is in flight, also counting extractions started meanwhile.
  platform::Task<void> drainInFlight();
  // Returns when every gate command issued before it has been applied.
  platform::Task<void> drainGateCommands();

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace tamrin
