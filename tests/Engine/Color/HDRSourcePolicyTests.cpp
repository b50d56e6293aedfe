/*
 * Checks how transfer tags from a track's format descriptions and from its decoded frames combine
 * into a wide, narrow or reject decision. The tests climb in layers: single tags are classified,
 * tag lists are summarized into labels, two lists are decided against each other, and finally real
 * fixtures go through the decoder probe. The labels checked first reappear inside the reject
 * diagnostics compared later, so a change to label wording or order breaks both groups. Evidence
 * that conflicts is refused rather than resolved in favour of one side, while a missing tag is no
 * conflict.
 */
#include <gtest/gtest.h>

#include <string>

#include "Engine/Color/HDRSourceBandwidthPolicy.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetTrack.h"
#include "Platform/Media/ColorTags.h"
#include "Platform/Media/FormatDescription.h"
#include "Support/MediaFixtures.h"

namespace tamrin {
namespace {

using namespace HDRSourceBandwidthPolicy;
using O = EvidenceOrigin;

const std::string PQ = platform::kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ;
const std::string HLG = platform::kCVImageBufferTransferFunction_ITU_R_2100_HLG;
const std::string R709 = platform::kCVImageBufferTransferFunction_ITU_R_709_2;
const std::string LINEAR = platform::kCVImageBufferTransferFunction_Linear;
// Stands for a missing tag, both as a direct argument and as an element of a tag list.
const std::nullopt_t none = std::nullopt;

TEST(HDRSourceBandwidthPolicy, ClassesSummariesAndLabels) {
  EXPECT_EQ(classify(none), TransferClass::absent);
  EXPECT_EQ(classify(PQ), TransferClass::pq);
  EXPECT_EQ(classify(HLG), TransferClass::hlg);
  EXPECT_EQ(classify(LINEAR), TransferClass::sdr);  // never absent
  EXPECT_EQ(classify(std::string("")), TransferClass::sdr);
  // The same order shows in the mixed labels below: PQ, HLG, R709, PQ reads mixed(hlg,pq,sdr),
  // sorted and with the repeated pq listed once.
  EXPECT_LT(TransferClass::hlg, TransferClass::pq);  // raw-text order
  EXPECT_EQ(transferClassFromRaw("hlg"), TransferClass::hlg);
  // Raw values match by exact case, so the upper-case spelling yields no class.
  EXPECT_EQ(transferClassFromRaw("HLG"), std::nullopt);
  EXPECT_EQ(evidenceOriginFromRaw("bothAgree"), O::bothAgree);

  struct Case {
    Tags tags;
    std::string label;
  } cases[] = {
      {{}, "absent"},
      {{none, none}, "absent"},
      {{PQ, none, none, none}, "pq"},  // missing tags never make a list mixed
      {{R709, PQ}, "mixed(pq,sdr)"},
      {{PQ, HLG, R709, PQ}, "mixed(hlg,pq,sdr)"},
  };
  for (const auto& c : cases) EXPECT_EQ(summarize(c.tags).label(), c.label);
  EXPECT_EQ(DecodedBufferProbeResult::unavailable("x").label(), "unavailable(x)");
  EXPECT_EQ(DecodedBufferProbeResult::samples({HLG, none}).label(), "hlg");
}

// The origin is compared along with the width. An untagged frame beside an HLG one still counts as
// agreement, and a linear buffer tag is evidence of sdr, so it gives decodedBufferAttachment where
// two untagged frames give noHDREvidence.
TEST(HDRSourceBandwidthPolicy, DecisionsFromBothKindsOfEvidence) {
  struct Case {
    Tags format;
    Tags buffer;
    Decision decision;
  } cases[] = {
      {{PQ}, {}, Decision::wide(O::formatDescriptionExtension)},
      {{}, {HLG, HLG}, Decision::wide(O::decodedBufferAttachment)},
      {{}, {none, none}, Decision::narrow(O::noHDREvidence)},
      {{HLG}, {HLG, none}, Decision::wide(O::bothAgree)},
      {{R709}, {R709}, Decision::narrow(O::bothAgree)},
      {{R709}, {}, Decision::narrow(O::formatDescriptionExtension)},
      {{}, {LINEAR}, Decision::narrow(O::decodedBufferAttachment)},
  };
  for (const auto& c : cases) EXPECT_EQ(decide(c.format, c.buffer, "a.mov"), c.decision);

  const std::string tail = ". Refusing wide/narrow guess to avoid false-color output.";
  // Both lists are uniform here, pq on one side and sdr on the other, so the text reports a
  // contradiction instead of a mixed source.
  EXPECT_EQ(decide(Tags{PQ}, Tags{R709, R709}, "clip.mov").diagnostic,
            "Unsupported transfer evidence for clip.mov: format-description transfer (pq) contradicts decoded-buffer "
            "transfer (sdr) \u2014 format-description said pq, decoded-buffer said sdr [format-description=pq; "
            "decoded-buffer=sdr]" + tail);
  // Mixed format tags are refused whatever the frames say.
  EXPECT_EQ(decide(Tags{PQ, HLG}, Tags{PQ}, "b.mov").diagnostic,
            "Unsupported transfer evidence for b.mov: format-description transfer tags are not uniform within the "
            "source (format-description said mixed(hlg,pq); decoded-buffer said pq) [format-description=mixed(hlg,pq); "
            "decoded-buffer=pq]" + tail);
  // An absent format tag does not excuse frames that disagree among themselves: sdr, pq, sdr is
  // refused.
  EXPECT_EQ(decide(Tags{}, Tags{R709, PQ, R709}, "c.mov").diagnostic,
            "Unsupported transfer evidence for c.mov: decoded-buffer transfer attachments are not uniform within the "
            "source (format-description said absent; decoded-buffer said mixed(pq,sdr)) [format-description=absent; "
            "decoded-buffer=mixed(pq,sdr)]" + tail);
  // Both sides are HDR, yet the classes must match, not merely the width they would lead to.
  EXPECT_EQ(decide(Tags{PQ}, Tags{HLG}, "d.mov").kind, Decision::Kind::reject);  // PQ against HLG
}

TEST(HDRSourceBandwidthPolicy, AnUnavailableProbeLeavesTheDecisionToTheFormatTags) {
  const auto down = DecodedBufferProbeResult::unavailable("AVAssetReader cannot add track output");
  EXPECT_EQ(decide(Tags{HLG}, down, "a"), Decision::wide(O::formatDescriptionExtension));
  EXPECT_EQ(decide(Tags{R709}, down, "a"), Decision::narrow(O::formatDescriptionExtension));
  // With no tag and no probe the result is still narrow, but its origin separates "could not look"
  // from "looked and found nothing".
  EXPECT_EQ(decide(Tags{none}, down, "a"), Decision::narrow(O::probeUnavailable));
  // Mixed format tags are refused even without a probe, and the probe's reason is carried into the
  // text.
  EXPECT_EQ(decide(Tags{PQ, R709}, down, "e.mov").diagnostic,
            "Unsupported transfer evidence for e.mov: format-description transfer tags are not uniform within the "
            "source (format-description said mixed(pq,sdr); decoded-buffer probe unavailable: AVAssetReader cannot "
            "add track output) [format-description=mixed(pq,sdr); decoded-buffer=unavailable(AVAssetReader cannot add "
            "track output)]. Refusing wide/narrow guess to avoid false-color output.");
  EXPECT_TRUE(requiresWideSourcePath(Tags{PQ}, down, "a"));
  EXPECT_FALSE(requiresWideSourcePath(Tags{}, down, "a"));
  // A plain catch is used because the message matters too: the exception must carry the same
  // diagnostic that decide returns for this input.
  try {
    requiresWideSourcePath(Tags{PQ, HLG}, down, "e.mov");
    FAIL() << "a reject must throw";
  } catch (const UnsupportedTransferEvidence& e) {
    EXPECT_EQ(e.errorDescription(), decide(Tags{PQ, HLG}, down, "e.mov").diagnostic);
  }
}

TEST(HDRSourceBandwidthPolicy, ProbeReadsTheFixturesDecodedTransfers) {
  using test::MediaFixture;
  const platform::CMTimeRange start{platform::kCMTimeZero, platform::CMTimeMake(1, 1)};
  struct Case {
    MediaFixture fixture;
    std::optional<std::string> transfer;
    bool wide;
  } cases[] = {
      {MediaFixture::hevc10Hlg, HLG, true},
      {MediaFixture::hevc10Pq, PQ, true},
      {MediaFixture::h264BFrames, R709, false},
  };
  for (const auto& c : cases) {
    auto asset = platform::Asset::make(test::mediaFixture(c.fixture));
    auto track = asset->loadTracks(platform::kCMMediaType_Video).at(0);
    const auto result = probeDecodedBufferTransfers(asset, track, start, 4);
    // Has to stop the test on failure, since the std::get below throws if the result holds no tag
    // list.
    ASSERT_FALSE(result.isUnavailable()) << result.label();
    const auto& tags = std::get<Tags>(result.value);
    // The one-second range must yield as many frames as the limit of 4 asks for.
    EXPECT_EQ(tags.size(), 4u);
    for (const auto& tag : tags) EXPECT_EQ(tag, c.transfer);
    EXPECT_EQ(requiresWideSourcePath(track->formatDescriptions(), asset, track, start, "fixture"), c.wide);
  }
  auto asset = platform::Asset::make(test::mediaFixture(MediaFixture::prores422));
  auto track = asset->loadTracks(platform::kCMMediaType_Video).at(0);
  // A zero sample limit and an empty time range come back as unavailable results with a reason,
  // not as exceptions.
  EXPECT_EQ(probeDecodedBufferTransfers(asset, track, start, 0), DecodedBufferProbeResult::unavailable("maxSamples must be positive"));
  EXPECT_EQ(probeDecodedBufferTransfers(asset, track, {platform::kCMTimeZero, platform::kCMTimeZero}, 4),
            DecodedBufferProbeResult::unavailable("timeRange is invalid or empty"));
  EXPECT_FALSE(probeDecodedBufferTransfers(asset, track, start, 2).isUnavailable());
  // A probe passed in replaces the decoder: frames of PQ against SDR format tags are refused.
  const Probe pq = [](auto&&, auto&&, auto&&) { return DecodedBufferProbeResult::samples({PQ}); };
  // The loop above found this clip narrow with its own frames, so the refusal here comes from the
  // substituted PQ sample alone.
  auto sdr = platform::Asset::make(test::mediaFixture(MediaFixture::h264BFrames));
  auto sdrTrack = sdr->loadTracks(platform::kCMMediaType_Video).at(0);
  EXPECT_THROW(requiresWideSourcePath(sdrTrack->formatDescriptions(), sdr, sdrTrack, start, "x", pq),
               UnsupportedTransferEvidence);
}

}  // namespace
}  // namespace tamrin
