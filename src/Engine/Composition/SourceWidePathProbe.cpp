/*
 * Answers whether a video source carries HDR or deep SDR, and remembers the answers for the life
 * of the process. A request first passes the cheap exits, no decision needed or an answer already
 * kept, and only then are frames decoded and weighed against the track's format descriptions. The
 * memo is shared by all callers and guarded by its own mutex, which is not held while decoding, so
 * two threads may work out the same answer at once.
 */
#include "Engine/Composition/SourceWidePathProbe.h"

#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <tuple>

#include "Engine/Color/HDRSourceBandwidthPolicy.h"
#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Proxy/ProxyService.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetTrack.h"
#include "Platform/Media/FormatDescription.h"

namespace tamrin {

namespace {

// Every rebuild of the preview asks again for the same files and ranges, and each answer decodes
// frames. Answers are kept per file version (its size and modification time) and range; a file
// replaced in place is probed afresh.
struct ProbeKey {
  // Times are compared as raw value and timescale, so 1/1 and 600/600 are different keys although
  // they are the same instant; the price is one more probe, not a wrong answer.
  std::filesystem::path file;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified;
  std::int64_t start = 0, duration = 0;
  std::int32_t startScale = 0, durationScale = 0;
  // Part of the key because {false, false} means less without the depth look: a 10-bit narrow
  // source gives that answer when depth is not asked for, and {false, true} when it is.
  bool deepProbe = false;

  // A field added to the key must be added here too, or two keys that differ only in it would
  // share one answer.
  auto tied() const { return std::tie(file, size, modified, start, startScale, duration, durationScale, deepProbe); }
  bool operator<(const ProbeKey& other) const { return tied() < other.tied(); }
};

// Gives nothing when the file's size or modification time cannot be read. The source is then still
// classified, but its answer is neither looked up nor kept.
std::optional<ProbeKey> probeKey(const platform::Asset& asset, const platform::CMTimeRange& range, bool deepProbe) {
  std::error_code error;
  const auto size = std::filesystem::file_size(asset.url(), error);
  if (error) return std::nullopt;
  const auto modified = std::filesystem::last_write_time(asset.url(), error);
  if (error) return std::nullopt;
  return ProbeKey{asset.url(), size, modified, range.start.value, range.duration.value, range.start.timescale,
                  range.duration.timescale, deepProbe};
}

// A least-recently-used cache: the map finds an answer, and the list holds the same keys in order
// of use. Each map entry keeps an iterator to its list node, so both must change together under
// the mutex.
class DecisionMemo {
 public:
  static DecisionMemo& shared() {
    static DecisionMemo memo;
    return memo;
  }

  std::optional<SourceWidePathProbe::WidePathDecision> find(const ProbeKey& key) {
    std::lock_guard guard(mutex_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    // Moves the entry to the recently used end. Splicing relinks the node without invalidating the
    // iterator stored in the map.
    order_.splice(order_.end(), order_, found->second.second);
    return found->second.first;
  }

  void remember(const ProbeKey& key, SourceWidePathProbe::WidePathDecision decision) {
    std::lock_guard guard(mutex_);
    // Two threads that both missed can arrive with the same key; the first answer stays. Without
    // this check the list would gain a node that no map entry points to, and later evictions would
    // go wrong.
    if (entries_.contains(key)) return;
    order_.push_back(key);
    entries_.emplace(key, std::make_pair(decision, std::prev(order_.end())));
    if (entries_.size() > kCapacity) {
      // The 4097th entry pushes out the oldest. The map entry goes first because its key is read
      // from the list's front node; the new entry sits at the back and is not the one dropped.
      entries_.erase(order_.front());
      order_.pop_front();
    }
  }

 private:
  static constexpr std::size_t kCapacity = 4096;
  std::mutex mutex_;
  std::list<ProbeKey> order_;  // least recently used first
  std::map<ProbeKey, std::pair<SourceWidePathProbe::WidePathDecision, std::list<ProbeKey>::iterator>> entries_;
};

// Declared ahead because decide calls it; the definition below lies in the same unnamed namespace
// and is therefore the same function.
SourceWidePathProbe::WidePathDecision decideByDecoding(const std::shared_ptr<platform::Asset>& asset,
                                                        const std::shared_ptr<platform::AssetTrack>& track,
                                                        const platform::CMTimeRange& timeRange,
                                                        const std::string& sourceName, bool needsDeepProbe);

}  // namespace

SourceWidePathProbe::WidePathDecision SourceWidePathProbe::decide(const std::shared_ptr<platform::Asset>& asset,
                                                                  const std::shared_ptr<platform::AssetTrack>& track,
                                                                  const platform::CMTimeRange& timeRange,
                                                                  const std::string& sourceName,
                                                                  bool needsTransferDecision, bool needsDeepProbe) {
  // Returns before the file is touched, so such a request costs neither a file lookup nor a
  // decode.
  if (!needsTransferDecision) return WidePathDecision::notNeeded();
  const auto key = asset ? probeKey(*asset, timeRange, needsDeepProbe) : std::nullopt;
  if (key) {
    if (const auto known = DecisionMemo::shared().find(*key)) return *known;
  }
  // A refusal throws and is not kept: it is asked again, and fails again, on the next build.
  const auto decision = decideByDecoding(asset, track, timeRange, sourceName, needsDeepProbe);
  if (key) DecisionMemo::shared().remember(*key, decision);
  return decision;
}

namespace {

SourceWidePathProbe::WidePathDecision decideByDecoding(const std::shared_ptr<platform::Asset>& asset,
                                                                  const std::shared_ptr<platform::AssetTrack>& track,
                                                        const platform::CMTimeRange& timeRange,
                                                        const std::string& sourceName, bool needsDeepProbe) {
  namespace Policy = HDRSourceBandwidthPolicy;
  // The track's descriptions were read when its asset loaded its tracks; a failure there reached
  // the caller before this point.
  const auto& formats = track->formatDescriptions();
  const auto probe = Policy::probeDecodedBufferTransfers(asset, track, timeRange, 4);
  const auto formatSummary = Policy::summarize(Policy::formatDescriptionTransfers(formats));
  Policy::Decision decision;
  // The probe holds either a reason it could not run or the tags it saw. Being unavailable is not
  // an error in itself: the policy then decides from the format descriptions and that reason.
  if (const auto* unavailable = std::get_if<Policy::DecodedBufferProbeResult::Unavailable>(&probe.value)) {
    decision = Policy::decideUnavailableProbe(formatSummary, unavailable->reason, sourceName);
  } else {
    decision = Policy::decide(formatSummary, Policy::summarize(std::get<Policy::Tags>(probe.value)), sourceName);
  }
  switch (decision.kind) {
    // The depth is left unread for a wide source, even when asked for, because HDR already
    // outranks deep SDR in the choice of compositor.
    case Policy::Decision::Kind::wide: return {true, false};
    case Policy::Decision::Kind::reject:
      throw CompositionBuilder::BuildError::unsupportedTransferEvidence(decision.diagnostic);
    case Policy::Decision::Kind::narrow: break;
  }
  if (!needsDeepProbe) return {false, false};
  // One description above 8 bits is enough: depths of 8 and 10 give deep SDR, 8 alone does not.
  // Empty descriptions and unknown depths count as not deep.
  for (const auto& format : formats) {
    if (!format) continue;
    if (auto depth = ProxyService::sourceBitDepth(*format); depth && *depth > 8) return {false, true};
  }
  return {false, false};
}

}  // namespace

}  // namespace tamrin
