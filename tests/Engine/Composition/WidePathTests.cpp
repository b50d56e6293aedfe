/*
 * Checks how a build decides whether its sources need HDR or deep-colour compositing, and how
 * build errors read. Bit depth is read from format descriptions, the probe turns a track into a
 * pair of answers (HDR, deep SDR), and loadSourceWidePath folds these into flags from which
 * compositorClass picks the compositor. Files come from the shared fixtures or from ExtraSources,
 * which encodes its own with ffmpeg on first use. The last tests cover error texts and equality,
 * and the checks made before any source is opened.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/Composition/CompositionBuilder.h"
#include "Engine/Composition/SourceWidePathProbe.h"
#include "Engine/Proxy/ProxyService.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/FormatDescription.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using test::MediaFixture;
using Flags = CompositionBuilder::WidePathFlags;
using Decision = SourceWidePathProbe::WidePathDecision;

// Sources the shared fixtures lack, made once per process.
struct ExtraSources {
  // Must stay the first member: the paths below are built from it in declaration order, and the
  // directory has to exist before the constructor body writes into it.
  test::TempDir dir{"tamrin-widepath"};
  std::filesystem::path rec709Hevc8 = dir / "rec709-8bit.mov";
  std::filesystem::path rec709Deep = dir / "rec709-10bit.mov";
  std::filesystem::path rec709Hevc12 = dir / "rec709-12bit.mov";
  // The container's colour atom says PQ while the bitstream (and so every decoded frame) says Rec.709.
  std::filesystem::path contradictory = dir / "pq-box-709-frames.mov";

  ExtraSources() {
    // The three files differ in pixel format alone and carry the same Rec.709 tags, so a different
    // answer between them comes from bit depth and not from colour.
    for (const auto& [file, format] : {std::pair{rec709Hevc8, "yuv420p"}, std::pair{rec709Deep, "yuv420p10le"},
                                       std::pair{rec709Hevc12, "yuv420p12le"}}) {
      test::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -t 0.4 -c:v libx265 "
                       "-x265-params log-level=error -pix_fmt " + std::string(format) +
                       " -color_primaries bt709 -color_trc bt709 -colorspace bt709 -tag:v hvc1 '" + file.string() + "'");
    }
    const auto pq = dir / "pq.mov";
    test::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -t 0.4 -c:v libx265 "
                     "-x265-params log-level=error -pix_fmt yuv420p10le -color_primaries bt2020 "
                     "-color_trc smpte2084 -colorspace bt2020nc -tag:v hvc1 '" + pq.string() + "'");
    // Copies the stream without encoding again, while the bitstream filter rewrites the colour
    // fields inside it to 1, which means Rec.709. The PQ input has to be finished first, since the
    // container's PQ tag comes from there.
    test::runCommand("ffmpeg -v error -y -i '" + pq.string() + "' -c copy -tag:v hvc1 -bsf:v "
                     "hevc_metadata=transfer_characteristics=1:colour_primaries=1:matrix_coefficients=1 '" +
                     contradictory.string() + "'");
  }
};

const ExtraSources& extra() {
  // Built on the first call and kept until the process ends, so the files outlast the test that
  // first asked for them. Tests that don't call this never pay for the encoding.
  static const ExtraSources sources;
  return sources;
}

struct Source {
  std::shared_ptr<platform::Asset> asset;
  std::shared_ptr<platform::AssetTrack> track;
};

Source open(const std::filesystem::path& path) {
  auto asset = platform::Asset::make(path);
  // Throws if the file has no video track, which ends the test at once instead of passing a null
  // track on.
  return {asset, asset->loadTracks(platform::kCMMediaType_Video).at(0)};
}

// Longer than the 0.4 s clips made above, so for them the range runs past the end of the media.
const platform::CMTimeRange kFirstSecond{platform::kCMTimeZero, platform::CMTimeMake(1, 1)};

// Carries no atoms or extensions, so a case built on it holds just the evidence it adds itself.
platform::FormatDescription video(const char* subtype) {
  platform::FormatDescription d;
  d.mediaType = platform::kCMMediaType_Video;
  d.mediaSubType = platform::makeFourCharCode(subtype);
  return d;
}

// The first video format description of a file.
platform::FormatDescription firstFormat(const std::filesystem::path& file) {
  const auto source = open(file);
  if (source.track->formatDescriptions().empty()) return {};
  return *source.track->formatDescriptions().front();
}

TEST(ProxyServiceSourceBitDepth, ReadsCodecTypeThenHvcCThenTheExtension) {
  const auto deep = firstFormat(extra().rec709Deep);
  // Fatal, because the cases below copy this record or cut it short, and they would prove nothing
  // without it.
  ASSERT_TRUE(deep.extensionAtoms.contains("hvcC"));
  struct Case {
    const char* name;
    platform::FormatDescription description;
    std::optional<int> depth;
  };
  std::vector<Case> cases;
  for (const char* t : {"apcn", "apch", "apcs", "apco"}) cases.push_back({t, video(t), 10});
  for (const char* t : {"ap4h", "ap4x"}) cases.push_back({t, video(t), 12});
  {
    // Two sources disagree here: the codec type gives 12 bits and the borrowed record gives 10.
    // The answer of 12 shows the type is consulted first.
    auto d = video("ap4h");
    d.extensionAtoms["hvcC"] = deep.extensionAtoms.at("hvcC");
    cases.push_back({"the codec type wins over any record", d, 12});
  }
  {
    // The record still says 10 while the extension says 8, so an answer of 10 shows that the
    // extension isn't reached when the record can be read.
    auto d = deep;
    d.extensions[platform::kCMFormatDescriptionExtension_BitsPerComponent] = std::int64_t{8};
    cases.push_back({"hvcC before the extension", d, 10});
  }
  {
    auto d = deep;
    // Twelve bytes end before the record's bit depth fields. The reader must notice the length and
    // move on to the extension, whose 12 differs from the original 10 and so shows where the
    // answer came from.
    d.extensionAtoms["hvcC"].resize(12);
    d.extensions[platform::kCMFormatDescriptionExtension_BitsPerComponent] = std::int64_t{12};
    cases.push_back({"a cut-short hvcC falls back to the extension", d, 12});
  }
  {
    auto d = video("avc1");
    // The other cases store the value as a 64-bit integer. A string is not parsed, even though its
    // text is a number, so the depth stays unknown.
    d.extensions[platform::kCMFormatDescriptionExtension_BitsPerComponent] = std::string("10");
    cases.push_back({"an extension of another type reads as nothing", d, std::nullopt});
  }
  cases.push_back({"nothing to read", video("avc1"), std::nullopt});
  for (const auto& c : cases) EXPECT_EQ(ProxyService::sourceBitDepth(c.description), c.depth) << c.name;
}

TEST(ProxyServiceSourceBitDepth, ReadsRealTracks) {
  struct Case {
    std::filesystem::path file;
    std::optional<int> depth;
    bool hasHvcC;
  } cases[] = {
      {test::mediaFixture(MediaFixture::prores422), 10, false},
      {test::mediaFixture(MediaFixture::hevc10Hlg), 10, true},
      {extra().rec709Hevc8, 8, true},
      {extra().rec709Deep, 10, true},
      {extra().rec709Hevc12, 12, true},
      {test::mediaFixture(MediaFixture::h264BFrames), std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto format = firstFormat(c.file);
    EXPECT_EQ(format.extensionAtoms.contains("hvcC"), c.hasHvcC) << c.file;
    // An unknown depth counts as 8 on both sides, so the H.264 file passes whether its depth reads
    // as nothing or as 8. The difference between the two is checked in the test above.
    EXPECT_EQ(ProxyService::sourceBitDepth(format).value_or(8), c.depth.value_or(8)) << c.file;
  }
}

// Answers are remembered between builds, but a file replaced under the same name is a new source.
TEST(SourceWidePathProbe, AFileReplacedInPlaceIsDecidedAfresh) {
  test::TempDir dir;
  const auto file = dir / "clip.mov";
  // Opens the file again on each call, so every decision starts from a new asset and anything
  // remembered has to be found by way of the file itself.
  const auto decide = [&] {
    const auto source = open(file);
    return SourceWidePathProbe::decide(source.asset, source.track, kFirstSecond, "clip.mov", true, true);
  };
  std::filesystem::copy_file(test::mediaFixture(MediaFixture::h264BFrames), file);
  EXPECT_EQ(decide(), Decision(false, false));
  EXPECT_EQ(decide(), Decision(false, false));
  const auto stamp = std::filesystem::last_write_time(file);
  std::filesystem::copy_file(test::mediaFixture(MediaFixture::hevc10Hlg), file,
                             std::filesystem::copy_options::overwrite_existing);
  // Two copies can fall within one tick of the file system's clock. Setting the time one second
  // past the first stamp, and two seconds for the next copy, makes each replacement show a
  // different modification time.
  std::filesystem::last_write_time(file, stamp + std::chrono::seconds(1));
  EXPECT_EQ(decide(), Decision(true, false));
  std::filesystem::copy_file(extra().rec709Deep, file, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::last_write_time(file, stamp + std::chrono::seconds(2));
  EXPECT_EQ(decide(), Decision(false, true));
}

// The first value of a decision is HDR, the second deep SDR. A source found to be HDR gets false
// for the second even with the deep probe on, and 10-bit Rec.709 counts as deep only when that
// probe is on. Without a transfer decision both stay false, even for PQ.
TEST(SourceWidePathProbe, DecidesRealSources) {
  struct Case {
    const char* name;
    std::filesystem::path file;
    bool needsTransferDecision;
    bool needsDeepProbe;
    Decision expected;
  } cases[] = {
      {"PQ without a transfer decision", test::mediaFixture(MediaFixture::hevc10Pq), false, true, {}},
      {"PQ", test::mediaFixture(MediaFixture::hevc10Pq), true, true, {true, false}},
      {"HLG, deep probe on", test::mediaFixture(MediaFixture::hevc10Hlg), true, true, {true, false}},
      {"HLG, deep probe off", test::mediaFixture(MediaFixture::hevc10Hlg), true, false, {true, false}},
      {"10-bit Rec.709, deep probe on", extra().rec709Deep, true, true, {false, true}},
      {"10-bit Rec.709, deep probe off", extra().rec709Deep, true, false, {false, false}},
      {"8-bit Rec.709", test::mediaFixture(MediaFixture::h264BFrames), true, true, {false, false}},
      {"8-bit Rec.709 HEVC", extra().rec709Hevc8, true, true, {false, false}},
      {"12-bit Rec.709 HEVC", extra().rec709Hevc12, true, true, {false, true}},
  };
  for (const auto& c : cases) {
    const auto source = open(c.file);
    EXPECT_EQ(SourceWidePathProbe::decide(source.asset, source.track, kFirstSecond, c.name, c.needsTransferDecision,
                                          c.needsDeepProbe),
              c.expected)
        << c.name;
  }
}

TEST(SourceWidePathProbe, ContradictoryEvidenceIsRefusedWithTheBuildError) {
  const auto source = open(extra().contradictory);
  try {
    SourceWidePathProbe::decide(source.asset, source.track, kFirstSecond, "clash.mov", true, true);
    FAIL() << "a PQ box over Rec.709 frames was accepted";
  } catch (const CompositionBuilder::BuildError& error) {
    EXPECT_EQ(error.kind(), CompositionBuilder::BuildError::Case::unsupportedTransferEvidence);
    // The label passed to decide() travels in the carried text for diagnosis, while the
    // description shown to the user doesn't mention it.
    EXPECT_NE(error.carried().find("clash.mov"), std::string::npos) << error.carried();
    EXPECT_EQ(error.errorDescription(),
              "This source contains conflicting HDR information. Choose another source to continue.");
  }
  // With no transfer decision (HDR delivery) the same source is never looked at.
  EXPECT_EQ(SourceWidePathProbe::decide(source.asset, source.track, kFirstSecond, "clash.mov", false, false),
            Decision::notNeeded());
}

TEST(SourceWidePathProbe, WithoutDecodableFramesTheFormatDecides) {
  // An empty range gives the frame probe nothing to decode: the track's tags alone decide.
  const platform::CMTimeRange empty{platform::kCMTimeZero, platform::kCMTimeZero};
  const auto hlg = open(test::mediaFixture(MediaFixture::hevc10Hlg));
  EXPECT_EQ(SourceWidePathProbe::decide(hlg.asset, hlg.track, empty, "hlg", true, true), Decision(true, false));
  const auto deep = open(extra().rec709Deep);
  EXPECT_EQ(SourceWidePathProbe::decide(deep.asset, deep.track, empty, "deep", true, true), Decision(false, true));
}

// The build folds each placement's answer in placement order (through the function every video
// placement calls); the switches follow the flags.
Flags fold(DeliveryTarget target, const std::vector<std::filesystem::path>& files) {
  Flags flags;
  for (const auto& file : files) {
    const auto source = open(file);
    // The same flags object goes through each call, so a later file sees what earlier ones set.
    // That makes the result depend on order: HLG then 10-bit gives {true, false}, the reverse
    // gives {true, true}.
    CompositionBuilder::loadSourceWidePath(source.asset, source.track, kFirstSecond, file.filename().string(), target,
                                           flags);
  }
  return flags;
}

// HDR delivery or any HDR source selects the HDR compositor, whatever the deep flag says.
// Otherwise the deep flag selects the deep SDR one, and with neither set the plain one is used. So
// {true, true} for SDR delivery still ends at HDRViziVideoCompositor.
TEST(CompositionBuilderWidePath, FoldsSourcesAndChoosesTheCompositor) {
  const auto hlg = test::mediaFixture(MediaFixture::hevc10Hlg);
  const auto deep = extra().rec709Deep;
  const auto plain = test::mediaFixture(MediaFixture::h264BFrames);
  struct Case {
    const char* name;
    DeliveryTarget target;
    std::vector<std::filesystem::path> files;
    Flags flags;
    const char* compositor;
  } cases[] = {
      {"one 8-bit Rec.709 clip", DeliveryTarget::sdrRec709, {plain}, {false, false}, "ViziVideoCompositor"},
      {"one 8-bit Rec.709 HEVC clip", DeliveryTarget::sdrRec709, {extra().rec709Hevc8}, {false, false},
       "ViziVideoCompositor"},
      {"an HLG clip", DeliveryTarget::sdrRec709, {hlg}, {true, false}, "HDRViziVideoCompositor"},
      {"a 10-bit Rec.709 clip", DeliveryTarget::sdrRec709, {deep}, {false, true}, "DeepSDRViziVideoCompositor"},
      // After the HLG clip the deep clip is classified but its bit depth is not looked at.
      {"HLG then 10-bit", DeliveryTarget::sdrRec709, {hlg, deep}, {true, false}, "HDRViziVideoCompositor"},
      {"10-bit then HLG", DeliveryTarget::sdrRec709, {deep, hlg}, {true, true}, "HDRViziVideoCompositor"},
      {"PQ delivery classifies nothing", DeliveryTarget::hdrPQ, {hlg, deep}, {false, false}, "HDRViziVideoCompositor"},
      {"HLG delivery, plain clip", DeliveryTarget::hdrHLG, {plain}, {false, false}, "HDRViziVideoCompositor"},
  };
  for (const auto& c : cases) {
    const auto flags = fold(c.target, c.files);
    EXPECT_EQ(flags, c.flags) << c.name;
    EXPECT_EQ(CompositionBuilder::compositorClass(c.target, flags).name, c.compositor) << c.name;
    // Makes an instance as well, so the name in the table and the behaviour of the class it
    // creates can't drift apart.
    EXPECT_EQ(CompositionBuilder::compositorClass(c.target, flags).make()->supportsHDRSourceFrames(),
              std::string(c.compositor) == "HDRViziVideoCompositor")
        << c.name;
  }
}

// Finding HDR early spares later sources the bit depth check but not the transfer check, so the
// conflict in the second file still stops the build. Under PQ delivery the same file isn't
// classified, and the flags stay at their defaults.
TEST(CompositionBuilderWidePath, AContradictorySourceFailsEvenAfterAnHDROne) {
  const auto hlg = test::mediaFixture(MediaFixture::hevc10Hlg);
  EXPECT_THROW(fold(DeliveryTarget::sdrRec709, {hlg, extra().contradictory}), CompositionBuilder::BuildError);
  EXPECT_EQ(fold(DeliveryTarget::hdrPQ, {extra().contradictory}), Flags{});
}

// Texts that name a source cut the carried path down to its last component, and a string without a
// slash, such as "music bed", appears whole. The speed and out-of-bounds texts leave the carried
// string out altogether, so it can hold an internal reason.
TEST(CompositionBuilderBuildError, TextsShowTheFileNameOfTheCarriedPath) {
  using E = CompositionBuilder::BuildError;
  struct Case {
    E error;
    const char* text;
  } cases[] = {
      {E::unresolvedSource("/Volumes/Shoot/a.mov"),
       "Media is unavailable: a.mov. Choose File > Relink Missing Media to find it. Your timeline is preserved."},
      {E::unsupportedSpeedRamp("Speed ramp requires Phase B"),
       "This project contains an unsupported speed change. Adjust the clip\u2019s speed and try again."},
      {E::missingVideoTrack("/tmp/clips/voice.m4a"), "No video track in voice.m4a"},
      {E::sourceOutOfBounds("spectral audio postroll"),
       "A clip extends beyond the available media. Relink the correct source or shorten the clip."},
      {E::musicBedInsertFailed("music bed"),
       "The music track music bed could not be added. Check that its source is available and try again."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.errorDescription(), c.text) << c.error.what();
  // Equality takes in both the kind of error and the carried string: changing either one makes two
  // errors differ.
  EXPECT_EQ(E::unresolvedSource("a"), E::unresolvedSource("a"));
  EXPECT_FALSE(E::unresolvedSource("a") == E::missingVideoTrack("a"));
  EXPECT_FALSE(E::unresolvedSource("a") == E::unresolvedSource("b"));
}

}  // namespace
}  // namespace tamrin

namespace tamrin {
namespace {

TEST(CompositionBuilderBuildError, SpeedAndMissingMediaAreRefusedBeforeAnyFileIsOpened) {
  CompositionPlan plan;
  CompositionPlan::Placement present;
  present.source = MediaReference::make(test::mediaFixture(test::MediaFixture::h264BFrames));
  present.compVideoTrackID = 2;
  present.timelineDuration = platform::CMTimeMake(1, 1);
  // One default segment is enough to count as retimed for this check. `missing` is copied from
  // this placement afterwards and inherits it, so its refusal is about the media and not the
  // speed.
  present.retimeSegments = {{}};
  CompositionPlan::Placement missing = present;
  missing.source = MediaReference({}, "/nowhere/a.mov");
  missing.compVideoTrackID = 1;  // placed first
  plan.placements = {present, missing};
  try {
    CompositionBuilder::checkBeforeOpening(plan);
    FAIL() << "a missing source passed";
  } catch (const CompositionBuilder::BuildError& error) {
    EXPECT_EQ(error.errorDescription(),
              "Media is unavailable: a.mov. Choose File > Relink Missing Media to find it. Your timeline is preserved.");
  }
  CompositionPlan::AudioPlacement unretimed;
  unretimed.timelineDuration = platform::CMTimeMake(1, 1);
  // The missing clip is still in the plan at this point, yet the speed error is the one thrown.
  // Speed is therefore checked over the whole plan, audio included, before any media is looked
  // for.
  plan.audioPlacements = {unretimed};
  try {
    CompositionBuilder::checkBeforeOpening(plan);
    FAIL() << "an unvalidated speed change passed";
  } catch (const CompositionBuilder::BuildError& error) {
    EXPECT_EQ(error, CompositionBuilder::BuildError::unsupportedSpeedRamp("Speed ramp requires Phase B"));
    EXPECT_EQ(error.errorDescription(),
              "This project contains an unsupported speed change. Adjust the clip\u2019s speed and try again.");
  }
  // Both causes have to go before the plan can pass: the audio placement without segments and the
  // clip whose file doesn't exist.
  plan.audioPlacements.clear();
  plan.placements = {present};
  EXPECT_NO_THROW(CompositionBuilder::checkBeforeOpening(plan));
}

}  // namespace
}  // namespace tamrin
