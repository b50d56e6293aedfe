#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "Platform/CoreMedia/CMTimeRange.h"

namespace platform {
class Asset;
class AssetTrack;
struct FormatDescription;
}  // namespace platform

namespace tamrin {

// Whether a video source must be decoded on the wide (HDR) path or may use the narrow one, from
// what its format descriptions say and what its first decoded frames carry. Contradictory or
// non-uniform evidence is refused with a diagnostic, never resolved by preference. Everything is
// pure except the probe, which decodes the file.
namespace HDRSourceBandwidthPolicy {

// Ordered by raw text: absent < hlg < pq < sdr.
enum class TransferClass { absent, hlg, pq, sdr };
std::string rawValue(TransferClass c);
std::optional<TransferClass> transferClassFromRaw(const std::string& raw);
bool isHDR(TransferClass c);

struct TransferSummary {
  enum class Kind { uniform, mixed, absent };
  Kind kind = Kind::absent;
  TransferClass uniformClass = TransferClass::absent;  // for uniform
  std::set<TransferClass> members;                     // for mixed

  static TransferSummary uniform(TransferClass c) { return {Kind::uniform, c, {}}; }
  static TransferSummary mixed(std::set<TransferClass> m) { return {Kind::mixed, TransferClass::absent, std::move(m)}; }
  static TransferSummary none() { return {}; }

  std::string label() const;
  bool operator==(const TransferSummary& o) const {
    return kind == o.kind && (kind != Kind::uniform || uniformClass == o.uniformClass) &&
           (kind != Kind::mixed || members == o.members);
  }
};

struct DecodedBufferProbeResult {
  struct Unavailable {
    std::string reason;
    bool operator==(const Unavailable&) const = default;
  };
  std::variant<std::vector<std::optional<std::string>>, Unavailable> value;

  static DecodedBufferProbeResult samples(std::vector<std::optional<std::string>> s) { return {std::move(s)}; }
  static DecodedBufferProbeResult unavailable(std::string reason) { return {Unavailable{std::move(reason)}}; }
  bool isUnavailable() const { return std::holds_alternative<Unavailable>(value); }

  std::string label() const;
  bool operator==(const DecodedBufferProbeResult&) const = default;
};

enum class EvidenceOrigin { formatDescriptionExtension, decodedBufferAttachment, bothAgree, noHDREvidence, probeUnavailable };
std::string rawValue(EvidenceOrigin origin);
std::optional<EvidenceOrigin> evidenceOriginFromRaw(const std::string& raw);

struct Decision {
  enum class Kind { wide, narrow, reject };
  Kind kind = Kind::narrow;
  EvidenceOrigin from = EvidenceOrigin::noHDREvidence;  // wide and narrow
  std::string diagnostic;                               // reject

  static Decision wide(EvidenceOrigin o) { return {Kind::wide, o, {}}; }
  static Decision narrow(EvidenceOrigin o) { return {Kind::narrow, o, {}}; }
  static Decision reject(std::string d) { return {Kind::reject, EvidenceOrigin::noHDREvidence, std::move(d)}; }
  bool operator==(const Decision& o) const {
    return kind == o.kind && (kind == Kind::reject ? diagnostic == o.diagnostic : from == o.from);
  }
};

// Thrown by the deciding entry points for a reject; its text is the diagnostic.
class UnsupportedTransferEvidence : public std::runtime_error {
 public:
  explicit UnsupportedTransferEvidence(std::string diagnostic)
      : std::runtime_error(diagnostic), diagnostic_(std::move(diagnostic)) {}
  const std::string& diagnostic() const { return diagnostic_; }
  const std::string& errorDescription() const { return diagnostic_; }
  bool operator==(const UnsupportedTransferEvidence& o) const { return diagnostic_ == o.diagnostic_; }

 private:
  std::string diagnostic_;
};

using Tags = std::vector<std::optional<std::string>>;
using Probe = std::function<DecodedBufferProbeResult(const std::shared_ptr<platform::Asset>&,
                                                     const std::shared_ptr<platform::AssetTrack>&,
                                                     const platform::CMTimeRange&)>;

TransferClass classify(const std::optional<std::string>& tag);
std::optional<std::string> formatDescriptionTransfer(const platform::FormatDescription& description);
Tags formatDescriptionTransfers(const std::vector<std::shared_ptr<const platform::FormatDescription>>& descriptions);
TransferSummary summarize(const Tags& tags);

// Decodes up to `maxSamples` frames of the track from the start of the range (as 8-bit 4:2:0) and
// collects each frame's transfer-function attachment. Never throws.
DecodedBufferProbeResult probeDecodedBufferTransfers(const std::shared_ptr<platform::Asset>& asset,
                                                     const std::shared_ptr<platform::AssetTrack>& track,
                                                     const platform::CMTimeRange& timeRange, int maxSamples);

Decision decide(const TransferSummary& format, const TransferSummary& buffer, const std::string& sourceName);
Decision decideUnavailableProbe(const TransferSummary& format, const std::string& reason, const std::string& sourceName);
Decision decide(const Tags& formatDescriptionTransfers, const Tags& decodedBufferTransfers, const std::string& sourceName);
Decision decide(const Tags& formatDescriptionTransfers, const DecodedBufferProbeResult& decodedBuffer,
                const std::string& sourceName);

// True for wide, false for narrow; throws UnsupportedTransferEvidence for a reject.
bool requiresWideSourcePath(const Tags& formatDescriptionTransfers, const DecodedBufferProbeResult& decodedBuffer,
                            const std::string& sourceName);
// The same after probing (4 samples unless another probe is given).
bool requiresWideSourcePath(const std::vector<std::shared_ptr<const platform::FormatDescription>>& formats,
                            const std::shared_ptr<platform::Asset>& asset,
                            const std::shared_ptr<platform::AssetTrack>& track, const platform::CMTimeRange& timeRange,
                            const std::string& sourceName, const Probe& probe = nullptr);

}  // namespace HDRSourceBandwidthPolicy

}  // namespace tamrin
