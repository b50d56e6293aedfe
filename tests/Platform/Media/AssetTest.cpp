/*
 * Loads real media files through Asset and checks the tracks, format descriptions, timing and
 * errors it reports against ffprobe's reading of the same file or against values worked out by
 * hand. Shared clips come from mediaFixture, while tests that need unusual input build it in a
 * TempDir with ffmpeg, mkvmerge or plain file calls. The small functions at the top turn ffprobe's
 * strings and tick counts into the colour names, CMTime values and rates being compared. Times go
 * through CMTimeCompare, so equal instants in different timescales match.
 */
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderTrackOutput.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <limits>

#include "Platform/Geometry/CGRect.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace platform {
namespace {

using tamrin::test::ffprobe;
using tamrin::test::MediaFixture;
using tamrin::test::mediaFixture;

// Gives nullopt both when ffprobe names no transfer curve and when the name is not in this list,
// so for such a stream the test expects the description to state no transfer function. A fixture
// with another curve needs its row here first.
std::optional<std::string> expectedTransfer(const nlohmann::json& stream) {
  if (!stream.contains("color_transfer")) return std::nullopt;
  const std::string trc = stream["color_transfer"];
  if (trc == "bt709") return "ITU_R_709_2";
  if (trc == "smpte2084") return "SMPTE_ST_2084_PQ";
  if (trc == "arib-std-b67") return "ITU_R_2100_HLG";
  return std::nullopt;
}

// The key must be present and hold a JSON integer in stream ticks, as start_pts and duration_ts
// do. Fields that ffprobe prints as strings, such as nb_read_packets, would throw in get.
CMTime streamTime(const nlohmann::json& stream, const char* key) {
  return CMTimeMake(stream[key].get<std::int64_t>(), tamrin::test::ffprobeTimescale(stream));
}

// Takes ffprobe's "num/den" form: "30000/1001" splits at the slash into 30000 and 1001 and gives
// about 29.97. ffprobe writes "0/0" for an unknown rate, and the check on den turns that into 0
// instead of a division by zero.
double ffprobeRate(const std::string& rate) {
  const auto slash = rate.find('/');
  const double den = std::stod(rate.substr(slash + 1));
  return den > 0 ? std::stod(rate.substr(0, slash)) / den : 0;
}

// The shortest gap between neighbouring presentation times of the video packets.
CMTime shortestFrameInterval(const std::filesystem::path& path, std::int32_t timescale) {
  std::vector<std::int64_t> times;
  const auto probe = ffprobe(path, "-select_streams v -show_entries packet=pts");
  for (const auto& packet : probe["packets"])
    times.push_back(packet["pts"].get<std::int64_t>());
  // Packets are listed in file order, which is decode order, so with B-frames the presentation
  // times jump back and forth. Without the sort, neighbours such as 0, 1024, 512 would give a
  // negative gap.
  std::sort(times.begin(), times.end());
  std::int64_t shortest = std::numeric_limits<std::int64_t>::max();
  // Sorted times 0, 512, 1536 have gaps 512 and 1024, so the result is 512 ticks. Two equal times
  // would give 0, and with fewer than two packets the starting maximum stays, which no real track
  // duration matches.
  for (std::size_t i = 1; i < times.size(); ++i) shortest = std::min(shortest, times[i] - times[i - 1]);
  return CMTimeMake(shortest, timescale);
}

// Everything a track reports is what ffprobe says about the same file.
TEST(Asset, TracksMatchWhatFfprobeReports) {
  struct Case {
    MediaFixture fixture;
    const char* videoSubtype;
    // What the format description itself says, kept apart from bitDepth, which the track must
    // always answer. The H.264 rows expect no stated value and still a depth of 8.
    std::optional<int> statedBits;
    int bitDepth;
  };
  const Case cases[] = {
      {MediaFixture::h264BFrames, "avc1", std::nullopt, 8},
      {MediaFixture::h264Vfr, "avc1", std::nullopt, 8},
      {MediaFixture::h264Delayed, "avc1", std::nullopt, 8},
      {MediaFixture::hevc10Hlg, "hvc1", 10, 10},
      {MediaFixture::hevc10Pq, "hvc1", 10, 10},
      {MediaFixture::prores422, "apcn", 10, 10},
  };
  for (const auto& c : cases) {
    const auto& path = mediaFixture(c.fixture);
    SCOPED_TRACE(path.filename().string());
    // The -count_packets option makes ffprobe read the whole file and fill in nb_read_packets,
    // which the sample count is compared with below.
    const auto probe = ffprobe(path, "-show_streams -count_packets");
    auto asset = Asset::make(path);
    const auto videoTracks = asset->loadTracks(kCMMediaType_Video);
    ASSERT_EQ(videoTracks.size(), 1u);
    const auto& track = *videoTracks[0];
    // Points into probe, so the loop below has to bind its elements by reference; a copy would be
    // gone before the pointer is used.
    const nlohmann::json* stream = nullptr;
    for (const auto& s : probe["streams"])
      if (s["codec_type"] == "video") stream = &s;
    ASSERT_NE(stream, nullptr);

    const auto& description = *track.formatDescriptions().at(0);
    EXPECT_EQ(fourCharCodeString(description.mediaSubType), c.videoSubtype);
    EXPECT_EQ(track.naturalSize().width, (*stream)["width"].get<int>());
    EXPECT_EQ(track.naturalSize().height, (*stream)["height"].get<int>());
    EXPECT_EQ(description.dimensions.width, (*stream)["width"].get<int>());
    EXPECT_EQ(CMTimeCompare(track.timeRange().start, streamTime(*stream, "start_pts")), 0)
        << CMTimeDescription(track.timeRange().start);
    EXPECT_EQ(CMTimeCompare(track.timeRange().duration, streamTime(*stream, "duration_ts")), 0)
        << CMTimeDescription(track.timeRange().duration);
    EXPECT_EQ(track.sampleCount(), std::stoll((*stream)["nb_read_packets"].get<std::string>()));
    // The tolerance absorbs rounding between a rate held as a fraction and one held as a
    // floating-point number.
    EXPECT_NEAR(track.nominalFrameRate(), ffprobeRate((*stream)["avg_frame_rate"]), 1e-3);
    EXPECT_EQ(CMTimeCompare(track.minFrameDuration(), shortestFrameInterval(path, tamrin::test::ffprobeTimescale(*stream))), 0)
        << CMTimeDescription(track.minFrameDuration());
    EXPECT_EQ(description.colorTags().transferFunction, expectedTransfer(*stream));
    EXPECT_EQ(description.bitsPerComponent(), c.statedBits);
    EXPECT_EQ(track.bitDepth(), c.bitDepth);
    EXPECT_EQ(track.chromaSubsampling(), c.fixture == MediaFixture::prores422 ? "4:2:2" : "4:2:0");
    EXPECT_TRUE(track.isDecodable());
    EXPECT_TRUE(track.canProvideSampleCursors());
    EXPECT_GT(track.estimatedDataRate(), 0.0f);
    EXPECT_EQ(track.preferredTransform(), CGAffineTransform{});
  }
}

TEST(Asset, ConfigurationRecordsAndHdrTagsComeFromTheContainer) {
  auto hlg = Asset::make(mediaFixture(MediaFixture::hevc10Hlg))->loadTracks(kCMMediaType_Video).at(0);
  const auto& hlgDescription = *hlg->formatDescriptions().at(0);
  ASSERT_TRUE(hlgDescription.extensionAtoms.count("hvcC"));
  // An hvcC record begins with its version byte, 1. Finding it at index 0 shows that the atom
  // holds the bare payload, without the box's size and type in front.
  EXPECT_EQ(hlgDescription.extensionAtoms.at("hvcC").at(0), 1);
  const ColorTags hlgTags = hlgDescription.colorTags();
  EXPECT_EQ(hlgTags.colorPrimaries, "ITU_R_2020");
  EXPECT_EQ(hlgTags.transferFunction, "ITU_R_2100_HLG");
  EXPECT_EQ(hlgTags.yCbCrMatrix, "ITU_R_2020");

  auto h264 = Asset::make(mediaFixture(MediaFixture::h264BFrames))->loadTracks(kCMMediaType_Video).at(0);
  const auto& avc = *h264->formatDescriptions().at(0);
  ASSERT_TRUE(avc.extensionAtoms.count("avcC"));
  EXPECT_EQ(avc.colorTags().fullRangeVideo, false);
  EXPECT_EQ(avc.colorTags().yCbCrMatrix, "ITU_R_709_2");
}

// Loading must succeed even though the codec cannot be decoded: the subtype, depth and chroma
// layout come from the container, and only isDecodable tells a caller to stop. The WebM clip in
// the load failure test differs in that its container is refused outright.
TEST(Asset, Vp9InAMovieIsDescribedButNotDecodable) {
  auto track = Asset::make(mediaFixture(MediaFixture::vp9Mp4))->loadTracks(kCMMediaType_Video).at(0);
  const auto& description = *track->formatDescriptions().at(0);
  EXPECT_EQ(fourCharCodeString(description.mediaSubType), "vp09");
  ASSERT_TRUE(description.extensionAtoms.count("vpcC"));
  EXPECT_EQ(description.bitsPerComponent(), 8) << "vpcC states its depth";
  EXPECT_EQ(track->chromaSubsampling(), "4:2:0");
  EXPECT_FALSE(track->isDecodable());
}

TEST(Asset, AudioTracksHidePrimingAndMatchFfprobe) {
  struct Case {
    MediaFixture fixture;
    // Four-character codes are padded with spaces, so the blank at the end of "aac " is part of
    // the code.
    const char* subtype;
    double rate;
    std::uint32_t channels;
  };
  const Case cases[] = {
      {MediaFixture::aacM4a, "aac ", 44100, 1},
      {MediaFixture::wavStereo, "lpcm", 48000, 2},
      {MediaFixture::h264BFrames, "aac ", 48000, 2},
      {MediaFixture::prores422, "lpcm", 48000, 1},
  };
  for (const auto& c : cases) {
    const auto& path = mediaFixture(c.fixture);
    SCOPED_TRACE(path.filename().string());
    auto asset = Asset::make(path);
    const auto tracks = asset->loadTracks(kCMMediaType_Audio);
    ASSERT_EQ(tracks.size(), 1u);
    const auto& description = *tracks[0]->formatDescriptions().at(0);
    EXPECT_EQ(fourCharCodeString(description.mediaSubType), c.subtype);
    ASSERT_TRUE(description.audioStreamBasicDescription);
    EXPECT_EQ(description.audioStreamBasicDescription->mSampleRate, c.rate);
    EXPECT_EQ(description.audioStreamBasicDescription->mChannelsPerFrame, c.channels);
    EXPECT_EQ(CMTimeCompare(tracks[0]->timeRange().start, kCMTimeZero), 0) << CMTimeDescription(tracks[0]->timeRange().start);
    EXPECT_TRUE(asset->loadProvidesPreciseDurationAndTiming());
  }
  // One second of 44.1 kHz AAC: the priming is not part of the presented range.
  auto m4a = Asset::make(mediaFixture(MediaFixture::aacM4a))->loadTracks(kCMMediaType_Audio).at(0);
  // Counting even one 1024-sample packet of priming would give 45124/44100 and fail here.
  EXPECT_EQ(CMTimeCompare(m4a->timeRange().duration, CMTimeMake(44100, 44100)), 0)
      << CMTimeDescription(m4a->timeRange().duration);
}

// A movie whose track states HDR10 in mdcv/clli boxes (as our writer makes them) and whose
// bitstream does not: the track and its frames carry the container's values.
TEST(Asset, Hdr10BoxesGiveTheTrackItsMasteringMetadata) {
  tamrin::test::TempDir folder;
  const auto plain = folder.path() / "plain.mkv", stated = folder.path() / "stated.mkv", movie = folder.path() / "hdr10.mov";
  const std::string ffmpeg = "ffmpeg -nostdin -v error -y ";
  // Three steps put the HDR10 values in the container alone: encode without them, let mkvmerge add
  // them to the Matroska headers, then copy the stream unchanged into a movie. Encoding again in
  // the last step could write them into the bitstream and hide where the frames got them.
  ASSERT_EQ(std::system((ffmpeg + "-f lavfi -i testsrc2=size=160x120:rate=25 -t 0.2 -pix_fmt yuv420p10le -c:v libx265 "
                         "-x265-params log-level=error -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc '" +
                         plain.string() + "'").c_str()), 0);
  // Chromaticities are given here red first, but the movie box stores green, blue, red, in steps
  // of 0.00002: green x 0.265 becomes 13250, or 0x33C2. Luminance is stored in steps of 0.0001, so
  // 1000 becomes 10000000 and 0.0001 becomes 1.
  ASSERT_EQ(std::system(("mkvmerge -q -o '" + stated.string() + "' --max-content-light 0:1000 --max-frame-light 0:400 "
                         "--max-luminance 0:1000 --min-luminance 0:0.0001 "
                         "--chromaticity-coordinates 0:0.68,0.32,0.265,0.69,0.15,0.06 --white-colour-coordinates 0:0.3127,0.329 '" +
                         plain.string() + "'").c_str()), 0);
  ASSERT_EQ(std::system((ffmpeg + "-i '" + stated.string() + "' -c copy -tag:v hvc1 '" + movie.string() + "'").c_str()), 0);
  const auto sideData = ffprobe(movie, "-select_streams v -show_streams")["streams"].at(0).at("side_data_list");
  // Confirms that the tools really wrote both boxes before Asset is judged on them.
  ASSERT_EQ(sideData.size(), 2u) << "ffprobe sees the mastering and light-level boxes";
  EXPECT_EQ(sideData.at(1).at("max_content").get<int>(), 1000);

  // G(13250,34500) B(7500,3000) R(34000,16000) WP(15635,16450) L(10000000,1), big-endian.
  const std::vector<std::uint8_t> mastering = {0x33, 0xC2, 0x86, 0xC4, 0x1D, 0x4C, 0x0B, 0xB8, 0x84, 0xD0, 0x3E, 0x80,
                                               0x3D, 0x13, 0x40, 0x42, 0x00, 0x98, 0x96, 0x80, 0x00, 0x00, 0x00, 0x01};
  // Two big-endian 16-bit numbers: 0x03E8 is the content light level of 1000 and 0x0190 the
  // frame-average level of 400.
  const std::vector<std::uint8_t> lightLevel = {0x03, 0xE8, 0x01, 0x90};
  auto asset = Asset::make(movie);
  auto track = asset->loadTracks(kCMMediaType_Video).at(0);
  const ColorTags tags = track->formatDescriptions().at(0)->colorTags();
  EXPECT_EQ(tags.transferFunction, "SMPTE_ST_2084_PQ");
  EXPECT_EQ(tags.masteringDisplayColorVolume, mastering);
  EXPECT_EQ(tags.contentLightLevelInfo, lightLevel);

  auto reader = AssetReader::make(asset);
  auto output = AssetReaderTrackOutput::make(track, PixelBufferAttributes{kCVPixelFormatType_64RGBALE});
  // The output is attached before reading starts, and samples are pulled from it only afterwards.
  reader->addOutput(output);
  ASSERT_TRUE(reader->startReading());
  const auto frame = output->copyNextSampleBuffer();
  ASSERT_NE(frame, nullptr);
  // The decoded frame must carry the same bytes as the track, since a renderer may see only the
  // frame and not its format description.
  EXPECT_EQ(frame->imageBuffer()->colorTags().masteringDisplayColorVolume, mastering);
  EXPECT_EQ(frame->imageBuffer()->colorTags().contentLightLevelInfo, lightLevel);
}

TEST(Asset, DisplayMatrixBecomesThePreferredTransform) {
  const auto& path = mediaFixture(MediaFixture::rotatedPhone);
  const auto sideData = ffprobe(path, "-select_streams v -show_streams")["streams"].at(0).at("side_data_list").at(0);
  ASSERT_EQ(sideData.at("rotation").get<int>(), -90) << "ffprobe reads the fixture as a quarter turn";
  auto track = Asset::make(path)->loadTracks(kCMMediaType_Video).at(0);
  // Maps x to 720 - y and y to x. The corner (0, 0) lands on (720, 0) and (1280, 720) on (0,
  // 1280), so the turned picture fills 720 by 1280 from the origin, while naturalSize below stays
  // in unturned pixels.
  EXPECT_EQ(track->preferredTransform(), (CGAffineTransform{0, 1, -1, 0, 720, 0}));
  EXPECT_EQ(track->naturalSize().width, 1280);
  EXPECT_EQ(track->naturalSize().height, 720);
}

// A matrix written as a bare turn or flip would carry the picture out of the frame: the transform
// keeps the turn and brings the picture back to the origin, as a phone's own translation does.
TEST(Asset, TurnedOrMirroredTrackMatricesShowThePictureAtTheOrigin) {
  for (const auto& c : tamrin::test::orientationCases()) {
    SCOPED_TRACE(c.name);
    const auto transform =
        Asset::make(tamrin::test::quadrantClip(c))->loadTracks(kCMMediaType_Video).at(0)->preferredTransform();
    // The four turn and flip terms must come through exactly as written. The translation may
    // differ from the file's, so it is checked only through the rectangle it produces.
    EXPECT_EQ(transform.a, c.matrix.a);
    EXPECT_EQ(transform.b, c.matrix.b);
    EXPECT_EQ(transform.c, c.matrix.c);
    EXPECT_EQ(transform.d, c.matrix.d);
    // In a quarter turn x depends only on y, so a is 0 and the shown width and height swap.
    const bool quarter = c.matrix.a == 0;
    // With a = 0, b = 1, c = -1, d = 0 and no translation, the 160 by 90 picture would span x from
    // -90 to 0; a shift of 90 brings minX back to 0.
    const CGRect shown = CGRect{{0, 0}, {160, 90}}.applying(transform);
    EXPECT_EQ(shown.minX(), 0);
    EXPECT_EQ(shown.minY(), 0);
    EXPECT_EQ(shown.width(), quarter ? 90 : 160);
    EXPECT_EQ(shown.height(), quarter ? 160 : 90);
  }
}

TEST(Asset, LoadFailuresAreTypedAndDistinctFromNoTracks) {
  tamrin::test::TempDir folder;
  const auto garbage = folder / "garbage.mov";
  std::ofstream(garbage) << "this is not a movie at all, just some text that goes on";
  const auto empty = folder / "empty.mp4";
  std::ofstream{empty};
  const auto fifo = folder / "fifo.mov";
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here. The
  // file type therefore has to be checked before the open, or this test hangs instead of failing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "dir.mov");

  const std::pair<std::filesystem::path, MediaError::Kind> cases[] = {
      {folder / "missing.mov", MediaError::Kind::fileNotFound},
      {fifo, MediaError::Kind::notRegularFile},
      {folder / "dir.mov", MediaError::Kind::notRegularFile},
      {garbage, MediaError::Kind::unsupportedFormat},
      {empty, MediaError::Kind::unsupportedFormat},
      {mediaFixture(MediaFixture::vp9OpusWebm), MediaError::Kind::unsupportedFormat},
  };
  for (const auto& [path, kind] : cases) {
    SCOPED_TRACE(path.filename().string());
    // Stands outside the try block on purpose of the contract: making an asset for a bad path must
    // not throw, and the error appears at the first load.
    auto asset = Asset::make(path);
    try {
      asset->loadTracks();
      ADD_FAILURE() << "loaded";
    } catch (const MediaError& error) {
      EXPECT_EQ(error.kind(), kind) << error.description();
      EXPECT_FALSE(error.domain().empty());
    }
    // The same failure again, without reopening.
    EXPECT_THROW(asset->loadDuration(), MediaError);
  }

  // A truncated movie: the header is cut, so it is damaged, not unsupported.
  const auto& source = mediaFixture(MediaFixture::h264BFrames);
  const auto truncated = folder / "truncated.mp4";
  // The fixture is shared with other tests, so the cut is made on a copy.
  std::filesystem::copy_file(source, truncated);
  std::filesystem::resize_file(truncated, 2000);
  try {
    Asset::make(truncated)->loadTracks();
    ADD_FAILURE() << "a movie without its header loaded";
  } catch (const MediaError& error) {
    EXPECT_EQ(error.kind(), MediaError::Kind::damaged) << error.description();
  }

  // Audio only: loading works and finds no video.
  auto audio = Asset::make(mediaFixture(MediaFixture::wavStereo));
  EXPECT_TRUE(audio->loadTracks(kCMMediaType_Video).empty());
  EXPECT_EQ(audio->loadTracks().size(), 1u);

  auto injected = Asset::make(mediaFixture(MediaFixture::wavStereo));
  injected->injectLoadFailure(MediaError(MediaError::Kind::damaged, "injected"));
  EXPECT_THROW(injected->loadTracks(), MediaError);
  // Passing nullopt lifts the injected failure, and the same asset then loads normally. An
  // injected error must not stick to the asset.
  injected->injectLoadFailure(std::nullopt);
  EXPECT_EQ(injected->loadTracks().size(), 1u);
}

TEST(Asset, PreciseTimingForFilesWithoutAnIndexNeedsAScan) {
  const auto& path = mediaFixture(MediaFixture::mp3);
  EXPECT_FALSE(Asset::make(path)->loadProvidesPreciseDurationAndTiming());
  // The option asks for precise timing, which the default asset above reports it does not provide
  // for this file.
  auto precise = Asset::make(path, AssetOptions{true});
  EXPECT_TRUE(precise->loadProvidesPreciseDurationAndTiming());
  // Exact: the samples the decoder presents, without the encoder's priming before them and its
  // padding after them. The presented audio starts at zero either way.
  const auto probe = ffprobe(path, "-show_entries frame=nb_samples");
  std::int64_t samples = 0;
  for (const auto& frame : probe["frames"]) samples += frame["nb_samples"].get<std::int64_t>();
  // Checks the reference itself: the clip is exactly one second at 44.1 kHz, so a probe that
  // counted priming or padding would be caught before the duration is compared.
  EXPECT_EQ(samples, 44100);
  EXPECT_EQ(CMTimeCompare(precise->loadDuration(), CMTimeMake(samples, 44100)), 0)
      << CMTimeDescription(precise->loadDuration());
  // Precise timing does not bring sample cursors with it, even after the scan.
  EXPECT_FALSE(precise->loadTracks().at(0)->canProvideSampleCursors());
  for (const auto& asset : {Asset::make(path), precise})
    EXPECT_EQ(CMTimeCompare(asset->loadTracks().at(0)->timeRange().start, kCMTimeZero), 0);
}

TEST(Asset, DurationIsTheLongestTrackEnd) {
  auto asset = Asset::make(mediaFixture(MediaFixture::h264BFrames));
  CMTime longest = kCMTimeZero;
  // Uses each track's end, start plus duration, so a short track that begins late can still set
  // the asset's duration.
  for (const auto& track : asset->loadTracks()) longest = CMTimeMaximum(longest, CMTimeRangeGetEnd(track->timeRange()));
  EXPECT_EQ(CMTimeCompare(asset->loadDuration(), longest), 0);
  // A fixed bound beside the comparison, because an asset reporting zero for both its tracks and
  // its duration would pass the line above.
  EXPECT_NEAR(CMTimeGetSeconds(asset->loadDuration()), 2.0, 0.05);
}

// The nominal rate is the rate the frames are written at. A picture remuxed after its sound
// without an edit list holds its first frame until the picture starts, which an average over the
// track's length would count as slower footage; an NTSC rate in a coarse time base rounds its
// frames a tick either way; a variable-rate track has no one rate and keeps its average.
TEST(Asset, NominalFrameRateIsTheRateTheFramesAreWrittenAt) {
  tamrin::test::TempDir dir("tamrin-asset-rate");
  const std::string ffmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
  const auto quoted = [](const std::filesystem::path& path) { return "'" + path.string() + "'"; };
  const auto picture = dir / "picture.mp4", sound = dir / "sound.m4a", late = dir / "late.mp4", ntsc = dir / "ntsc.mov";
  tamrin::test::runCommand(ffmpeg + "-f lavfi -i testsrc2=size=160x120:rate=30 -t 2 -c:v libx264 -preset ultrafast "
                                    "-pix_fmt yuv420p " + quoted(picture));
  tamrin::test::runCommand(ffmpeg + "-f lavfi -i sine=sample_rate=48000 -t 2.3 -c:a aac " + quoted(sound));
  // The offset applies to the input that follows it, the picture. Its 60 frames then share about
  // 2.3 seconds instead of 2, an average near 26 rather than 30.
  tamrin::test::runCommand(ffmpeg + "-itsoffset 0.3 -i " + quoted(picture) + " -i " + quoted(sound) +
                           " -map 0:v -map 1:a -c copy -use_editlist 0 " + quoted(late));
  // At 600 ticks a second an NTSC frame lasts 20.02 ticks, so frames are written as 20 ticks with
  // an occasional 21.
  tamrin::test::runCommand(ffmpeg + "-f lavfi -i testsrc2=size=160x120:rate=30000/1001 -t 2 -c:v libx264 "
                                    "-preset ultrafast -pix_fmt yuv420p -video_track_timescale 600 " + quoted(ntsc));
  const auto averageRate = [](const std::filesystem::path& path) {
    return ffprobeRate(ffprobe(path, "-select_streams v -show_streams")["streams"][0]["avg_frame_rate"]);
  };
  // Makes sure the clip really has the misleading average; otherwise a plain average would pass
  // the 30 expected below.
  ASSERT_LT(averageRate(late), 29) << "the first frame lasts until the picture starts";
  struct Case {
    std::filesystem::path file;
    double rate;
    double tolerance;
  };
  // A tolerance of 0 demands the exact rate. For the NTSC clip 0.01 is tight enough to reject 30,
  // the rate of a 20-tick frame, which is 0.03 away from 29.97.
  const Case cases[] = {
      {late, 30, 0},
      {ntsc, 30000.0 / 1001, 0.01},
      {mediaFixture(MediaFixture::h264BFrames), 25, 0},
      {mediaFixture(MediaFixture::h264Vfr), averageRate(mediaFixture(MediaFixture::h264Vfr)), 1e-3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    const auto track = Asset::make(c.file)->loadTracks(kCMMediaType_Video).at(0);
    EXPECT_NEAR(track->nominalFrameRate(), c.rate, c.tolerance);
  }
}

}  // namespace
}  // namespace platform
