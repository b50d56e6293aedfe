/*
 * Decides between the wide and narrow decoding paths by reducing two lists of transfer tags, one
 * from format descriptions and one from decoded frames, to a summary each and comparing the
 * summaries. The last requiresWideSourcePath runs the whole sequence: probe, collect, summarize,
 * decide, and turn a reject into an exception. When the built-in probe can't run, its reason
 * travels on as a value instead of an error, and the format descriptions decide alone.
 */
#include "Engine/Color/HDRSourceBandwidthPolicy.h"

#include <array>
#include <utility>

#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderTrackOutput.h"
#include "Platform/Media/AssetTrack.h"
#include "Platform/Media/ColorTags.h"
#include "Platform/Media/FormatDescription.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/SampleBuffer.h"

namespace tamrin::HDRSourceBandwidthPolicy {

namespace {

// Used in both directions, for writing and for parsing. A class without an entry here would be
// written as "absent" and could not be read back.
constexpr std::array<std::pair<TransferClass, const char*>, 4> kClassNames{{
    {TransferClass::absent, "absent"}, {TransferClass::hlg, "hlg"}, {TransferClass::pq, "pq"}, {TransferClass::sdr, "sdr"}}};

// An origin without an entry would be written as an empty text.
constexpr std::array<std::pair<EvidenceOrigin, const char*>, 5> kOriginNames{{
    {EvidenceOrigin::formatDescriptionExtension, "formatDescriptionExtension"},
    {EvidenceOrigin::decodedBufferAttachment, "decodedBufferAttachment"},
    {EvidenceOrigin::bothAgree, "bothAgree"},
    {EvidenceOrigin::noHDREvidence, "noHDREvidence"},
    {EvidenceOrigin::probeUnavailable, "probeUnavailable"},
}};

// The class a summary holds an opinion of; nothing for absent (also uniform absent) and mixed.
std::optional<TransferClass> opinion(const TransferSummary& s) {
  if (s.kind != TransferSummary::Kind::uniform || s.uniformClass == TransferClass::absent) return std::nullopt;
  return s.uniformClass;
}

// Both labels are appended whatever the reason, so a message always shows what each side said,
// even when only one of them caused the reject.
std::string diagnostic(const std::string& sourceName, const std::string& reason, const std::string& formatLabel,
                       const std::string& bufferLabel) {
  return "Unsupported transfer evidence for " + sourceName + ": " + reason + " [format-description=" + formatLabel +
         "; decoded-buffer=" + bufferLabel + "]. Refusing wide/narrow guess to avoid false-color output.";
}

std::string saidBoth(const TransferSummary& f, const TransferSummary& b) {
  return "(format-description said " + f.label() + "; decoded-buffer said " + b.label() + ")";
}

}  // namespace

std::string rawValue(TransferClass c) {
  for (const auto& [k, name] : kClassNames)
    if (k == c) return name;
  return "absent";
}

std::optional<TransferClass> transferClassFromRaw(const std::string& raw) {
  for (const auto& [k, name] : kClassNames)
    if (raw == name) return k;
  return std::nullopt;
}

bool isHDR(TransferClass c) { return c == TransferClass::pq || c == TransferClass::hlg; }

std::string rawValue(EvidenceOrigin origin) {
  for (const auto& [k, name] : kOriginNames)
    if (k == origin) return name;
  return {};
}

std::optional<EvidenceOrigin> evidenceOriginFromRaw(const std::string& raw) {
  for (const auto& [k, name] : kOriginNames)
    if (raw == name) return k;
  return std::nullopt;
}

// A uniform summary reads as its class, such as "pq"; a mixed one lists its members, so PQ and HLG
// together read "mixed(hlg,pq)".
std::string TransferSummary::label() const {
  switch (kind) {
    case Kind::uniform: return rawValue(uniformClass);
    case Kind::absent: return "absent";
    case Kind::mixed: break;
  }
  // The enum's declaration order is the raw texts' order, so the set is already sorted.
  std::string text = "mixed(";
  bool first = true;
  for (const auto c : members) {
    if (!first) text += ",";
    text += rawValue(c);
    first = false;
  }
  return text + ")";
}

// Labels the summary rather than the single frames: tags of PQ, none, PQ read "pq".
std::string DecodedBufferProbeResult::label() const {
  if (const auto* u = std::get_if<Unavailable>(&value)) return "unavailable(" + u->reason + ")";
  return summarize(std::get<Tags>(value)).label();
}

// Any tag that is present but names neither PQ nor HLG counts as sdr. An unfamiliar tag is
// therefore evidence for the narrow path and can contradict an HDR tag, whereas a missing tag
// contradicts nothing.
TransferClass classify(const std::optional<std::string>& tag) {
  if (!tag) return TransferClass::absent;
  if (*tag == platform::kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ) return TransferClass::pq;
  if (*tag == platform::kCVImageBufferTransferFunction_ITU_R_2100_HLG) return TransferClass::hlg;
  return TransferClass::sdr;
}

// A value that isn't text is treated like a missing one.
std::optional<std::string> formatDescriptionTransfer(const platform::FormatDescription& description) {
  const auto value = description.extension(platform::kCVImageBufferTransferFunctionKey);
  if (!value) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&*value)) return *text;
  return std::nullopt;
}

Tags formatDescriptionTransfers(const std::vector<std::shared_ptr<const platform::FormatDescription>>& descriptions) {
  Tags tags;
  tags.reserve(descriptions.size());
  // A null description still takes its place as an untagged entry, so the result has one entry for
  // each input.
  for (const auto& d : descriptions) tags.push_back(d ? formatDescriptionTransfer(*d) : std::nullopt);
  return tags;
}

// Untagged entries are left out, so PQ beside untagged entries is still uniform PQ, while PQ
// beside sdr is mixed. An empty or wholly untagged list gives none(), never a uniform absent.
TransferSummary summarize(const Tags& tags) {
  std::set<TransferClass> seen;
  for (const auto& tag : tags) {
    const auto c = classify(tag);
    if (c != TransferClass::absent) seen.insert(c);
  }
  if (seen.empty()) return TransferSummary::none();
  if (seen.size() > 1) return TransferSummary::mixed(std::move(seen));
  return TransferSummary::uniform(*seen.begin());
}

// Whatever stops the probe before reading begins is reported as unavailable with a reason. Once
// reading has begun the result is a sample list, however short; a read that fails at the first
// frame gives an empty list, which summarizes as absent.
DecodedBufferProbeResult probeDecodedBufferTransfers(const std::shared_ptr<platform::Asset>& asset,
                                                     const std::shared_ptr<platform::AssetTrack>& track,
                                                     const platform::CMTimeRange& timeRange, int maxSamples) {
  using Result = DecodedBufferProbeResult;
  if (maxSamples < 1) return Result::unavailable("maxSamples must be positive");
  // Validity is checked before the comparison, because comparing times says nothing useful about
  // an invalid one.
  if (!platform::CMTimeRangeIsValid(timeRange) || !platform::CMTimeIsValid(timeRange.duration) ||
      platform::CMTimeCompare(timeRange.duration, platform::kCMTimeZero) <= 0) {
    return Result::unavailable("timeRange is invalid or empty");
  }
  std::shared_ptr<platform::AssetReader> reader;
  try {
    // Thrown into the handler below, so a missing asset and a reader that can't be made are
    // reported in the same form.
    if (!asset) throw platform::MediaError(platform::MediaError::Kind::invalidArgument, "no asset");
    reader = platform::AssetReader::make(asset);
  } catch (const std::exception& error) {
    return Result::unavailable(std::string("AVAssetReader init failed: ") + error.what());
  }
  // The range and the output have to be in place before startReading; a reader doesn't accept them
  // afterwards.
  reader->setTimeRange(timeRange);
  // Only the pictures' tags are read, and they are the decoded frames' own whatever the output
  // format. 8-bit 4:2:0 is the cheapest to make: wide RGBA took two thirds of a 4K probe.
  constexpr auto format = platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
  // A missing track leaves the output null and ends in the same unavailable result as an output
  // the reader refuses.
  auto output =
      track ? platform::AssetReaderTrackOutput::make(track, platform::PixelBufferAttributes{format, {}, {}, {}}) : nullptr;
  if (!output || !reader->canAddOutput(*output)) return Result::unavailable("AVAssetReader cannot add track output");
  // The frames may share the reader's storage, which is enough here because their attachments are
  // read and the pixels are never written.
  output->alwaysCopiesSampleData = false;
  reader->addOutput(output);
  if (!reader->startReading()) {
    const auto error = reader->error();
    return Result::unavailable(std::string("AVAssetReader startReading failed: ") + (error ? error->what() : "unknown"));
  }
  Tags tags;
  // Every sample adds one entry, tagged or not, so the list's size counts the frames read. With
  // maxSamples 4 and two frames in the range, the third read returns null and two entries remain.
  while (static_cast<int>(tags.size()) < maxSamples) {
    std::shared_ptr<platform::SampleBuffer> sample;
    try {
      sample = output->copyNextSampleBuffer();
    } catch (const std::exception&) {
      break;  // a read error ends the list
    }
    if (!sample) break;
    // Stays empty for a sample without a picture, a picture without the attachment, or an
    // attachment that isn't text.
    std::optional<std::string> tag;
    if (const auto& image = sample->imageBuffer()) {
      if (const auto value = image->attachment(platform::kCVImageBufferTransferFunctionKey)) {
        if (const auto* text = std::get_if<std::string>(&*value)) tag = *text;
      }
    }
    tags.push_back(std::move(tag));
  }
  // The loop often stops before the range is used up, so the reader is told to give up the rest.
  reader->cancelReading();
  return Result::samples(std::move(tags));
}

// Checks run from conflict to silence: mixed evidence on either side, then disagreement between
// the sides, then agreement, then one side alone, then none. Mixed has to come first, because
// opinion() returns nothing for it and the later steps would take it for silence.
Decision decide(const TransferSummary& f, const TransferSummary& b, const std::string& sourceName) {
  using K = TransferSummary::Kind;
  if (f.kind == K::mixed) {
    return Decision::reject(diagnostic(
        sourceName, "format-description transfer tags are not uniform within the source " + saidBoth(f, b), f.label(),
        b.label()));
  }
  if (b.kind == K::mixed) {
    return Decision::reject(diagnostic(
        sourceName, "decoded-buffer transfer attachments are not uniform within the source " + saidBoth(f, b),
        f.label(), b.label()));
  }
  const auto fc = opinion(f), bc = opinion(b);
  // Classes are compared, not just HDR against SDR: PQ against HLG is rejected although both would
  // lead to the wide path.
  if (fc && bc && *fc != *bc) {
    return Decision::reject(diagnostic(sourceName,
                                       "format-description transfer (" + rawValue(*fc) +
                                           ") contradicts decoded-buffer transfer (" + rawValue(*bc) +
                                           ") \u2014 format-description said " + f.label() + ", decoded-buffer said " +
                                           b.label(),
                                       f.label(), b.label()));
  }
  // Both classes are equal from here on, so testing one of them is enough.
  if (fc && bc) return isHDR(*fc) ? Decision::wide(EvidenceOrigin::bothAgree) : Decision::narrow(EvidenceOrigin::bothAgree);
  if (fc) {
    return isHDR(*fc) ? Decision::wide(EvidenceOrigin::formatDescriptionExtension)
                      : Decision::narrow(EvidenceOrigin::formatDescriptionExtension);
  }
  if (bc) {
    return isHDR(*bc) ? Decision::wide(EvidenceOrigin::decodedBufferAttachment)
                      : Decision::narrow(EvidenceOrigin::decodedBufferAttachment);
  }
  // Neither side carries a tag, which is read as ordinary narrow material.
  return Decision::narrow(EvidenceOrigin::noHDREvidence);
}

// The format descriptions decide alone: mixed tags are still rejected, uniform PQ gives wide,
// uniform sdr narrow. Without any tag the result is narrow with the origin probeUnavailable, which
// keeps "could not look" apart from "looked and found nothing".
Decision decideUnavailableProbe(const TransferSummary& f, const std::string& reason, const std::string& sourceName) {
  if (f.kind == TransferSummary::Kind::mixed) {
    return Decision::reject(diagnostic(sourceName,
                                       "format-description transfer tags are not uniform within the source "
                                       "(format-description said " +
                                           f.label() + "; decoded-buffer probe unavailable: " + reason + ")",
                                       f.label(), "unavailable(" + reason + ")"));
  }
  if (const auto fc = opinion(f)) {
    return isHDR(*fc) ? Decision::wide(EvidenceOrigin::formatDescriptionExtension)
                      : Decision::narrow(EvidenceOrigin::formatDescriptionExtension);
  }
  return Decision::narrow(EvidenceOrigin::probeUnavailable);
}

Decision decide(const Tags& formatTags, const Tags& bufferTags, const std::string& sourceName) {
  return decide(summarize(formatTags), summarize(bufferTags), sourceName);
}

// An unavailable probe takes its own route; passed on as an empty tag list it would lose its
// reason and be recorded as noHDREvidence.
Decision decide(const Tags& formatTags, const DecodedBufferProbeResult& buffer, const std::string& sourceName) {
  if (const auto* u = std::get_if<DecodedBufferProbeResult::Unavailable>(&buffer.value)) {
    return decideUnavailableProbe(summarize(formatTags), u->reason, sourceName);
  }
  return decide(summarize(formatTags), summarize(std::get<Tags>(buffer.value)), sourceName);
}

bool requiresWideSourcePath(const Tags& formatTags, const DecodedBufferProbeResult& buffer, const std::string& sourceName) {
  const auto decision = decide(formatTags, buffer, sourceName);
  if (decision.kind == Decision::Kind::reject) throw UnsupportedTransferEvidence(decision.diagnostic);
  return decision.kind == Decision::Kind::wide;
}

bool requiresWideSourcePath(const std::vector<std::shared_ptr<const platform::FormatDescription>>& formats,
                            const std::shared_ptr<platform::Asset>& asset,
                            const std::shared_ptr<platform::AssetTrack>& track, const platform::CMTimeRange& timeRange,
                            const std::string& sourceName, const Probe& probe) {
  // The probe runs even when the format tags alone would force a reject, so the diagnostic can
  // also name what the frames said. A given probe chooses its own number of samples.
  const auto result = probe ? probe(asset, track, timeRange) : probeDecodedBufferTransfers(asset, track, timeRange, 4);
  return requiresWideSourcePath(formatDescriptionTransfers(formats), result, sourceName);
}

}  // namespace tamrin::HDRSourceBandwidthPolicy
