/*
 * Checks how a media file is judged before it enters a project. Decode support is read from the
 * asset and, together with the file's extension, decides whether the import is refused and with
 * which message. The probe reads track ranges and picture size, and a requested source range is
 * validated against those bounds. Failures surface in two ways: the bounds and the validation
 * throw a typed error, while the size lookup and the import probe return empty values. Real
 * fixture files drive most tests, and hand-built bounds cover the range rules.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Engine/Import/MediaImport.h"
#include "Engine/Import/MediaSourceProbe.h"
#include "Engine/Remux/ImportRemuxService.h"
#include "Platform/Media/Asset.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using platform::CMTimeMake;
using platform::CMTimeRange;
using platform::CMTimeRangeMake;
using Support = MediaImport::VideoDecodeSupport;
using ProbeCase = MediaSourceProbeError::Case;
using test::MediaFixture;
using test::mediaFixture;

// The extension is matched without regard to case, but the message repeats the file name as it was
// written.
const std::string kMatroskaGuidance =
    "a.MKV is a Matroska (.mkv) file Velka Video can't open directly yet — convert it to MP4 or MOV first (free "
    "with HandBrake or VLC).";
const std::string kDecodeGuidance =
    "Velka Video can't decode the video in d.mp4 on this computer — re-encode it first to H.264 or another format "
    "this computer can decode (free with HandBrake or VLC).";

TEST(MediaImport, RejectionMessagesByVerdictAndContainer) {
  struct Case {
    Support support;
    const char* file;
    std::optional<std::string> message;
  };
  const std::string webm =
      "b.webm is a WebM (.webm) file Velka Video can't open directly yet — convert it to MP4 or MOV first (free with "
      "HandBrake or VLC).";
  // The extension matters only when the verdict is inconclusive: a known container gets conversion
  // guidance, anything else a plain read failure. Decodable files and files without a video track
  // give no message, so a.MKV passes once it is known to decode. Messages show the last path
  // component, as /x/noext becomes noext.
  for (const Case& c : std::vector<Case>{
           {Support::decodable, "a.MKV", std::nullopt},
           {Support::noVideoTrack, "song.m4a", std::nullopt},
           {Support::undecodable, "d.mp4", kDecodeGuidance},
           {Support::inconclusive, "a.MKV", kMatroskaGuidance},
           {Support::inconclusive, "b.webm", webm},
           {Support::inconclusive, "c.mka", std::string("Couldn't read c.mka")},
           {Support::inconclusive, "/x/noext", std::string("Couldn't read noext")},
       }) {
    EXPECT_EQ(MediaImport::importRejectionMessage(c.support, c.file), c.message) << c.file;
  }
  // Here the answer rests on the extension alone, with no decode verdict, and the directory is
  // dropped from the message.
  EXPECT_EQ(MediaImport::unsupportedMessage("/media/a.MKV"), kMatroskaGuidance);
  EXPECT_EQ(MediaImport::unsupportedMessage("/media/a.mov"), std::nullopt);
  // The remux converts exactly the containers the guidance names.
  EXPECT_EQ(MediaImport::canonicalizableExtensions(), (std::set<std::string>{"mkv", "webm"}));
}

TEST(MediaImport, DecodeSupportOfRealFiles) {
  struct Case {
    MediaFixture fixture;
    Support expected;
  };
  for (const Case c : {Case{MediaFixture::h264BFrames, Support::decodable}, Case{MediaFixture::wavStereo, Support::noVideoTrack},
                       Case{MediaFixture::vp9Mp4, Support::undecodable}}) {
    const auto asset = platform::Asset::make(mediaFixture(c.fixture));
    EXPECT_EQ(MediaImport::videoDecodeSupport(*asset), c.expected) << mediaFixture(c.fixture);
  }
  const auto failing = platform::Asset::make(mediaFixture(MediaFixture::h264BFrames));
  // The file itself decodes, so the changed verdict can come only from the injected load failure:
  // an asset that fails to load is inconclusive, not undecodable.
  failing->injectLoadFailure(platform::MediaError(platform::MediaError::Kind::damaged, "test"));
  EXPECT_EQ(MediaImport::videoDecodeSupport(*failing), Support::inconclusive);
}

TEST(MediaSourceProbe, BoundsOfRealFilesAndTheirFailures) {
  const auto clip = MediaReference::make(mediaFixture(MediaFixture::h264BFrames));
  const auto b = MediaSourceProbe::bounds(clip);
  ASSERT_TRUE(b.video && b.audio);
  EXPECT_NEAR(platform::CMTimeGetSeconds(b.video->duration), 2.0, 0.05);
  EXPECT_EQ(b.naturalSize, (platform::CGSize{320, 240}));
  EXPECT_EQ(MediaSourceProbe::naturalSize(clip), (platform::CGSize{320, 240}));

  const auto song = MediaSourceProbe::bounds(MediaReference::make(mediaFixture(MediaFixture::wavStereo)));
  // A file with sound only is no failure: its video range and size stay empty and nothing is
  // thrown.
  EXPECT_FALSE(song.video);
  EXPECT_FALSE(song.naturalSize);
  EXPECT_TRUE(song.audio);

  // The reference holds just a path that does not exist, which must be reported as offline rather
  // than unreadable.
  const MediaReference offline(std::nullopt, "/nowhere/gone.mp4");
  try {
    MediaSourceProbe::bounds(offline);
    // Reached only if nothing was thrown; without it a probe that wrongly succeeded would pass the
    // test.
    ADD_FAILURE() << "offline media probed";
  } catch (const MediaSourceProbeError& e) {
    EXPECT_EQ(e, MediaSourceProbeError(ProbeCase::offline, "/nowhere/gone.mp4"));
    EXPECT_EQ(e.errorDescription(), "Media is offline: /nowhere/gone.mp4");
  }
  // The size lookup swallows the failure that the bounds throw for the same reference.
  EXPECT_EQ(MediaSourceProbe::naturalSize(offline), std::nullopt);

  test::TempDir temp;
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // reference to it is made.
  std::ofstream(temp / "junk.mp4") << "not a movie at all";
  const auto junk = MediaReference::make(temp / "junk.mp4");
  try {
    MediaSourceProbe::bounds(junk);
    ADD_FAILURE() << "junk probed";
  } catch (const MediaSourceProbeError& e) {
    EXPECT_EQ(e.kind(), ProbeCase::unreadable);
    EXPECT_FALSE(e.reason().empty());
    // The reason comes from the reader beneath, so the test requires it to be present and to end
    // the description, without fixing its wording.
    EXPECT_EQ(e.errorDescription(), "Could not inspect media " + junk.lastKnownPath + ": " + e.reason());
  }
  EXPECT_EQ(MediaSourceProbe::naturalSize(junk), std::nullopt);
}

TEST(MediaSourceProbe, ImportProbeMeasuresTheFirstVideoTrack) {
  const auto phone = platform::Asset::make(mediaFixture(MediaFixture::rotatedPhone));
  const auto probed = MediaSourceProbe::importProbe(*phone);
  EXPECT_EQ(probed.support, Support::decodable);
  EXPECT_EQ(probed.naturalSize, (platform::CGSize{1280, 720})) << "stored size, not turned";
  ASSERT_TRUE(probed.orientation);
  // A quarter turn has b = 1 or -1 depending on its direction, and the absolute value accepts
  // both.
  EXPECT_NEAR(std::abs(probed.orientation->b), 1.0, 1e-9) << "a quarter turn";
  ASSERT_TRUE(probed.duration);
  EXPECT_GT(platform::CMTimeGetSeconds(*probed.duration), 0);

  const auto song = MediaSourceProbe::importProbe(*platform::Asset::make(mediaFixture(MediaFixture::wavStereo)));
  EXPECT_EQ(song.support, Support::noVideoTrack);
  EXPECT_FALSE(song.orientation || song.naturalSize);

  const auto failing = platform::Asset::make(mediaFixture(MediaFixture::h264BFrames));
  failing->injectLoadFailure(platform::MediaError(platform::MediaError::Kind::damaged, "test"));
  const auto failed = MediaSourceProbe::importProbe(*failing);
  EXPECT_EQ(failed.support, Support::inconclusive);
  // Unlike the bounds, the import probe does not throw on a load failure; it leaves each measured
  // value empty.
  EXPECT_FALSE(failed.duration || failed.orientation || failed.naturalSize);
}

TEST(MediaSourceProbe, RangeMustLieExactlyInsideTheTracksAsked) {
  const CMTimeRange video = CMTimeRangeMake(CMTimeMake(0, 600), CMTimeMake(1200, 600));
  const CMTimeRange shortAudio = CMTimeRangeMake(CMTimeMake(0, 600), CMTimeMake(600, 600));
  // The three values are the video range, the audio range and the picture size. Sound here lasts
  // 600 / 600 = 1 s against 1200 / 600 = 2 s of video, so a 2 s request fits the picture but not
  // the sound.
  const MediaSourceProbe::Bounds both{video, shortAudio, std::nullopt};
  const MediaSourceProbe::Bounds silent{video, std::nullopt, std::nullopt};
  const MediaSourceProbe::Bounds audioOnly{std::nullopt, video, std::nullopt};
  const CMTimeRange whole = CMTimeRangeMake(CMTimeMake(0, 1), CMTimeMake(2, 1));  // other timescale, same span
  // 1201 / 600 s is a single unit beyond the 2 s track, which shows that the end is compared
  // without tolerance.
  const CMTimeRange pastEnd = CMTimeRangeMake(CMTimeMake(0, 600), CMTimeMake(1201, 600));
  const CMTimeRange empty = CMTimeRangeMake(CMTimeMake(300, 600), CMTimeMake(0, 600));
  const CMTimeRange beforeStart = CMTimeRangeMake(CMTimeMake(-1, 600), CMTimeMake(100, 600));
  const CMTimeRange indefinite = CMTimeRangeMake(CMTimeMake(0, 600), platform::kCMTimeIndefinite);

  struct Case {
    const char* what;
    CMTimeRange requested;
    MediaSourceProbe::Bounds bounds;
    bool video, audio, optionalAudio;
    std::optional<ProbeCase> fails;
  };
  // The three flags ask for video, for audio, and for audio only if the file has it. Optional
  // audio that is absent passes, but when present it must cover the whole request. Audio that is
  // shorter than the request goes unnoticed if no flag asks for it.
  for (const Case& c : std::vector<Case>{
           {"the whole track", whole, silent, true, false, false, std::nullopt},
           {"one unit past the end", pastEnd, silent, true, false, false, ProbeCase::sourceOutOfBounds},
           {"an empty range", empty, silent, true, false, false, ProbeCase::sourceOutOfBounds},
           {"before the start", beforeStart, silent, true, false, false, ProbeCase::sourceOutOfBounds},
           {"indefinite", indefinite, silent, true, false, false, ProbeCase::sourceOutOfBounds},
           {"video asked of audio only", whole, audioOnly, true, true, false, ProbeCase::missingVideoTrack},
           {"audio asked of a silent file", whole, silent, false, true, false, ProbeCase::missingAudioTrack},
           {"optional audio absent", whole, silent, true, false, true, std::nullopt},
           {"optional audio too short", whole, both, true, false, true, ProbeCase::sourceOutOfBounds},
           {"audio not checked", whole, both, true, false, false, std::nullopt},
       }) {
    try {
      MediaSourceProbe::validate(c.requested, c.bounds, "clip.mov", c.video, c.audio, c.optionalAudio);
      // Reached when validation passes, so it fails for a case that expected an error. In the
      // handler, an empty expectation never equals a kind, so an unexpected error fails too.
      EXPECT_FALSE(c.fails) << c.what;
    } catch (const MediaSourceProbeError& e) {
      EXPECT_EQ(c.fails, e.kind()) << c.what;
      EXPECT_EQ(e.name(), "clip.mov");
    }
  }
  EXPECT_EQ(MediaSourceProbeError(ProbeCase::sourceOutOfBounds, "clip.mov").errorDescription(),
            "The requested source range is outside clip.mov");
}

TEST(MediaSourceProbe, ClipValidationProbesItsSource) {
  const auto source = MediaReference::make(mediaFixture(MediaFixture::h264BFrames));
  // The length counts units of 1/600 s from the start of the source: 600 is 1 s, inside the clip
  // of about 2 s, and 6000 is 10 s, far past its end.
  const auto clip = [&](std::int64_t frames) {
    return VideoClip(platform::UUID::random(), source, platform::kCMTimeZero, CMTimeMake(frames, 600), platform::kCMTimeZero);
  };
  EXPECT_NO_THROW(MediaSourceProbe::validate(clip(600), true, false, false));
  EXPECT_THROW(MediaSourceProbe::validate(clip(6000), true, false, false), MediaSourceProbeError);

  // A reference through a path with "." segments shares its key with the plain one.
  const fs::path file = mediaFixture(MediaFixture::h264BFrames);
  const auto dotted = MediaReference(std::nullopt, (file.parent_path() / "." / file.filename()).string());
  EXPECT_EQ(MediaSourceProbe::cacheKey(dotted), MediaSourceProbe::cacheKey(source));
  // For a path that does not exist the key is the path as written, with its "." segment left in
  // place.
  EXPECT_EQ(MediaSourceProbe::cacheKey(MediaReference(std::nullopt, "/gone/./x.mp4")), "/gone/./x.mp4");
}

}  // namespace
}  // namespace tamrin
