/*
 * Reads fixtures and freshly encoded clips through AssetReader and compares the samples with what
 * ffmpeg and ffprobe give for the same file, so both tools must be on the path. The helpers open
 * the asset, set the range, add one output for the first track of the wanted kind, start, and
 * drain it until null. The settings choose the path taken: PixelBufferAttributes gives decoded
 * pictures, AudioOutputSettings float PCM, and std::monostate the stored packets. The reader is
 * returned with the samples, because its final status tells an ordinary end from a failure.
 */
#include "Platform/Media/AssetReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <cmath>
#include <cstring>
#include <thread>

#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"
#include "Platform/Media/AssetImageGenerator.h"
#include "Platform/Media/AssetReaderTrackOutput.h"
#include "Platform/Media/GreyPixelFormat.h"

namespace platform {
namespace {

using tamrin::test::ffprobe;
using tamrin::test::MediaFixture;
using tamrin::test::mediaFixture;

// Holds the reader along with its samples, so a test can ask for status and error after the output
// has run dry.
struct Read {
  std::shared_ptr<AssetReader> reader;
  std::vector<std::shared_ptr<SampleBuffer>> samples;
};

// Reads a fixture's first track of the given type to its end. The range and the output are set
// before startReading, since a started reader accepts no more outputs. A file without such a track
// throws from at(0).
Read readAll(MediaFixture fixture, FourCharCode mediaType, AssetReaderTrackOutput::Settings settings,
             std::optional<CMTimeRange> range = std::nullopt) {
  auto asset = Asset::make(mediaFixture(fixture));
  auto reader = AssetReader::make(asset);
  if (range) reader->setTimeRange(*range);
  auto output = AssetReaderTrackOutput::make(asset->loadTracks(mediaType).at(0), std::move(settings));
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not compile
  // in a function that returns one.
  EXPECT_NE(output, nullptr);
  reader->addOutput(output);
  EXPECT_TRUE(reader->startReading());
  // Null ends the loop both when the track is finished and when reading has failed, so callers
  // that care check the reader's status.
  Read read{reader, {}};
  while (auto sample = output->copyNextSampleBuffer()) read.samples.push_back(std::move(sample));
  return read;
}

// Presentation times of every frame as exact rationals in the stream's time base.
std::vector<CMTime> ffprobeFrameTimes(MediaFixture fixture) {
  const auto& path = mediaFixture(fixture);
  const auto streams = ffprobe(path, "-select_streams v:0 -show_streams");
  // The times stay as whole ticks over this timescale and never pass through seconds, which lets
  // tests compare them for exact equality.
  const std::int32_t den = tamrin::test::ffprobeTimescale(streams["streams"][0]);
  const auto frames = ffprobe(path, "-select_streams v:0 -show_entries frame=pts");
  std::vector<CMTime> times;
  for (const auto& frame : frames["frames"]) times.push_back(CMTimeMake(frame["pts"].get<std::int64_t>(), den));
  // Sorted by time, so the result does not depend on the order in which ffprobe lists the frames.
  std::sort(times.begin(), times.end(), [](const CMTime& a, const CMTime& b) { return CMTimeCompare(a, b) < 0; });
  return times;
}

// Takes the same steps as readAll, but from a path, for clips that a test encodes or cuts short
// itself.
Read readFile(const std::filesystem::path& path, FourCharCode mediaType, AssetReaderTrackOutput::Settings settings,
              std::optional<CMTimeRange> range = std::nullopt) {
  auto asset = Asset::make(path);
  auto reader = AssetReader::make(asset);
  if (range) reader->setTimeRange(*range);
  auto output = AssetReaderTrackOutput::make(asset->loadTracks(mediaType).at(0), std::move(settings));
  EXPECT_NE(output, nullptr);
  reader->addOutput(output);
  EXPECT_TRUE(reader->startReading());
  Read read{reader, {}};
  while (auto sample = output->copyNextSampleBuffer()) read.samples.push_back(std::move(sample));
  return read;
}

// Joins all buffers into one run of floats, four bytes each. Channels are interleaved, so stereo
// gives two entries per frame, and an index equals a frame number only for mono. It must be given
// decoded audio, as stored packets would be misread as floats.
std::vector<float> pcmOf(const std::vector<std::shared_ptr<SampleBuffer>>& samples) {
  std::vector<float> pcm;
  for (const auto& sample : samples) {
    const auto* f = reinterpret_cast<const float*>(sample->dataBuffer().data());
    pcm.insert(pcm.end(), f, f + sample->dataBuffer().size() / 4);
  }
  return pcm;
}

// Keeps the order in which the samples were read. Comparing the result with sorted times therefore
// checks the output order too.
std::vector<CMTime> timesOf(const std::vector<std::shared_ptr<SampleBuffer>>& samples) {
  std::vector<CMTime> times;
  for (const auto& sample : samples) times.push_back(sample->presentationTimeStamp());
  return times;
}

TEST(AssetReader, DecodesEveryFrameAtItsExactTimeInEachFormat) {
  const FourCharCode formats[] = {kCVPixelFormatType_32BGRA, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                                  kCVPixelFormatType_420YpCbCr8BiPlanarFullRange,
                                  kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange, kCVPixelFormatType_64RGBALE,
                                  kCVPixelFormatType_64RGBAHalf, kCVPixelFormatType_128RGBAFloat,
                                  kCVPixelFormatType_OneComponent8};
  // The first clip is read in all eight formats and the second in BGRA alone.
  for (const auto fixture : {MediaFixture::h264BFrames, MediaFixture::h264Vfr}) {
    const auto expected = ffprobeFrameTimes(fixture);
    // Guards against an empty list from ffprobe, which an empty read would match.
    ASSERT_GT(expected.size(), 10u);
    for (const auto format : formats) {
      if (fixture == MediaFixture::h264Vfr && format != kCVPixelFormatType_32BGRA) continue;
      SCOPED_TRACE(fourCharCodeString(format));
      const auto read = readAll(fixture, kCMMediaType_Video, PixelBufferAttributes{format});
      EXPECT_EQ(read.reader->status(), AssetReaderStatus::completed);
      ASSERT_EQ(read.samples.size(), expected.size());
      EXPECT_EQ(timesOf(read.samples), expected);
      const auto& image = read.samples[0]->imageBuffer();
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->pixelFormatType(), format);
      EXPECT_EQ(read.samples[0]->formatDescription()->mediaSubType, format);
      const ColorTags tags = image->colorTags();
      if (fixture == MediaFixture::h264BFrames) {
        EXPECT_EQ(tags.transferFunction, "ITU_R_709_2");
      }
      const bool ycbcr = image->isPlanar();
      // Just the planar YCbCr formats say whether they are full range. For RGB and grey the tag
      // must be absent, which is not the same as false.
      EXPECT_EQ(tags.fullRangeVideo.has_value(), ycbcr);
      if (ycbcr) {
        EXPECT_EQ(tags.fullRangeVideo, format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange);
      }
    }
  }
}

// Our BGRA conversion gives the pixels ffmpeg itself gives for the same frame.
TEST(AssetReader, PixelsMatchFfmpegsOwnConversion) {
  const auto& path = mediaFixture(MediaFixture::h264BFrames);
  const auto read = readAll(MediaFixture::h264BFrames, kCMMediaType_Video, PixelBufferAttributes{kCVPixelFormatType_32BGRA});
  ASSERT_FALSE(read.samples.empty());
  // ffmpeg writes the first frame to standard output as bare pixels, with no header and no padding
  // between rows: 320 × 240 × 4 bytes.
  const std::string command = "ffmpeg -nostdin -v error -i '" + path.string() + "' -frames:v 1 -f rawvideo -pix_fmt bgra -";
  // pclose as the deleter closes the pipe and waits for ffmpeg, also when a failed ASSERT leaves
  // the test early.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::uint8_t> reference(320 * 240 * 4);
  // If ffmpeg is absent or fails, too few bytes arrive and the test stops here, before comparing
  // against a buffer of zeros.
  ASSERT_EQ(std::fread(reference.data(), 1, reference.size(), pipe.get()), reference.size());
  const auto& image = *read.samples[0]->imageBuffer();
  // Keeps the largest difference over all bytes. Our rows are stepped by bytesPerRow, which may
  // include padding, and the reference rows by exactly 320 × 4.
  int worst = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320 * 4; ++x)
      worst = std::max(worst, std::abs(int(image.baseAddress()[y * image.bytesPerRow() + x]) - int(reference[y * 320 * 4 + x])));
  EXPECT_LE(worst, 2);

  // The wide formats hold ffmpeg's 16-bit RGBA of the same frame, as 0…1.
  const std::string wide = "ffmpeg -nostdin -v error -i '" + path.string() + "' -frames:v 1 -f rawvideo -pix_fmt rgba64le -";
  std::unique_ptr<FILE, int (*)(FILE*)> widePipe(popen(wide.c_str(), "r"), pclose);
  std::vector<std::uint16_t> reference64(320 * 240 * 4);
  ASSERT_EQ(std::fread(reference64.data(), 2, reference64.size(), widePipe.get()), reference64.size());
  // One frame's length at 25 fps, so each of the two reads gives a single sample.
  const auto range = CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 25));
  const auto floats = readAll(MediaFixture::h264BFrames, kCMMediaType_Video, PixelBufferAttributes{kCVPixelFormatType_128RGBAFloat}, range);
  const auto halves = readAll(MediaFixture::h264BFrames, kCMMediaType_Video, PixelBufferAttributes{kCVPixelFormatType_64RGBAHalf}, range);
  ASSERT_EQ(floats.samples.size(), 1u);
  ASSERT_EQ(halves.samples.size(), 1u);
  const auto& f = *floats.samples[0]->imageBuffer();
  const auto& h = *halves.samples[0]->imageBuffer();
  // Unpacks a 16-bit float: five exponent bits with a bias of 15, then ten mantissa bits. 0x3800
  // has exponent 14 and mantissa 0, which gives 2^-1 = 0.5. Exponent 0 marks the tiny values
  // without the implied leading 1, counted in steps of 2^-24. The sign bit is not read, so it
  // suits values from 0 to 1.
  auto halfToFloat = [](std::uint16_t bits) {
    const int exponent = (bits >> 10) & 0x1F;
    const float mantissa = static_cast<float>(bits & 0x3FF);
    return exponent == 0 ? mantissa / 1024.0f / 16384.0f : std::ldexp(1.0f + mantissa / 1024.0f, exponent - 15);
  };
  double worstWide = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320 * 4; ++x) {
      // The largest 16-bit code, 65535, becomes 1.0, the scale of the float formats.
      const float expected = reference64[y * 320 * 4 + x] / 65535.0f;
      const float value = reinterpret_cast<const float*>(f.baseAddress() + y * f.bytesPerRow())[x];
      const float half = halfToFloat(reinterpret_cast<const std::uint16_t*>(h.baseAddress() + y * h.bytesPerRow())[x]);
      worstWide = std::max(worstWide, static_cast<double>(std::abs(value - expected)));
      // The half is compared with our own float, not with ffmpeg's value. Just below 1
      // neighbouring halves are about 0.0005 apart, so 0.001 leaves room for rounding.
      ASSERT_NEAR(half, value, 0.001f) << x << "," << y;
    }
  // Two steps of an 8-bit picture, the same allowance as for BGRA above.
  EXPECT_LE(worstWide, 2.0 / 255.0);
}

// 10-bit 4:2:2 (ProRes) into 16-bit RGBA: ffmpeg's own conversion of the same frame.
TEST(AssetReader, TenBitFourTwoTwoIntoSixteenBitRGBAMatchesFfmpeg) {
  const auto& path = mediaFixture(MediaFixture::prores422);
  const auto range = CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 25));
  const auto read = readAll(MediaFixture::prores422, kCMMediaType_Video, PixelBufferAttributes{kCVPixelFormatType_64RGBALE}, range);
  ASSERT_EQ(read.samples.size(), 1u);
  const std::string command = "ffmpeg -nostdin -v error -i '" + path.string() + "' -frames:v 1 -f rawvideo -pix_fmt rgba64le -";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::uint16_t> reference(320 * 240 * 4);
  ASSERT_EQ(std::fread(reference.data(), 2, reference.size(), pipe.get()), reference.size());
  const auto& image = *read.samples[0]->imageBuffer();
  int worst = 0;
  for (int y = 0; y < 240; ++y) {
    const auto* row = reinterpret_cast<const std::uint16_t*>(image.baseAddress() + y * image.bytesPerRow());
    for (int x = 0; x < 320 * 4; ++x) worst = std::max(worst, std::abs(int(row[x]) - int(reference[y * 320 * 4 + x])));
  }
  // One 8-bit level is 65535 / 255 = 257 codes in 16 bits, so this allows two 8-bit levels.
  EXPECT_LE(worst, 2 * 257);
}

// The grey output is the picture's luma expanded to full range, as ffmpeg's own grey; scaled, it
// keeps the same levels.
TEST(AssetReader, GreyIsFfmpegsFullRangeLumaAtAnySize) {
  const auto& path = mediaFixture(MediaFixture::h264BFrames);
  const auto range = CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 25));
  const auto full = readAll(MediaFixture::h264BFrames, kCMMediaType_Video,
                            PixelBufferAttributes{kCVPixelFormatType_OneComponent8}, range);
  // Half the picture's width and height, with the scaling done by the output itself.
  const auto half = readAll(MediaFixture::h264BFrames, kCMMediaType_Video,
                            PixelBufferAttributes{kCVPixelFormatType_OneComponent8, 160, 120}, range);
  ASSERT_EQ(full.samples.size(), 1u);
  ASSERT_EQ(half.samples.size(), 1u);
  const std::string command = "ffmpeg -nostdin -v error -i '" + path.string() + "' -frames:v 1 -f rawvideo -pix_fmt gray -";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::uint8_t> reference(320 * 240);
  ASSERT_EQ(std::fread(reference.data(), 1, reference.size(), pipe.get()), reference.size());
  const auto& image = *full.samples[0]->imageBuffer();
  ASSERT_EQ(image.width(), 320);
  int worst = 0;
  double sum = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const int level = image.baseAddress()[y * image.bytesPerRow() + x];
      worst = std::max(worst, std::abs(level - int(reference[y * 320 + x])));
      sum += level;
    }
  // Within one level of ffmpeg's grey at each pixel. Luma left in video range would miss this by
  // far at the dark and bright ends, where 16 should have become 0 and 235 should have become 255.
  EXPECT_LE(worst, 1);

  const auto& small = *half.samples[0]->imageBuffer();
  ASSERT_EQ(small.width(), 160);
  ASSERT_EQ(small.height(), 120);
  double smallSum = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) smallSum += small.baseAddress()[y * small.bytesPerRow() + x];
  // The scaled picture has no pixel-for-pixel partner, so the mean levels of the two are compared.
  // A range mistake made just when scaling would shift the mean.
  EXPECT_NEAR(smallSum / (160 * 120), sum / (320 * 240), 1.0);
}

TEST(AssetReader, RangeStartsWithTheFrameContainingItsStart) {
  // 25 fps: frame k covers [k/25, (k+1)/25).
  struct Case {
    CMTimeRange range;
    double firstFrame, lastFrame;  // seconds
  };
  // The end of a range is not included: 0.40 for 0.20 s gives frames 10 to 14, the last at 0.56,
  // and not the one at 0.60. A start at 0.41 keeps frame 10, which is still showing then. A range
  // of a millisecond at 1.90 gives frame 47 alone, which began at 1.88.
  const Case cases[] = {
      {CMTimeRangeMake(CMTimeMake(10, 25), CMTimeMake(5, 25)), 0.40, 0.56},   // on frame boundaries
      {CMTimeRangeMake(CMTimeMake(41, 100), CMTimeMake(10, 100)), 0.40, 0.48},  // starts inside a frame
      {CMTimeRangeMake(CMTimeMake(0, 1), CMTimeMake(1, 25)), 0.0, 0.0},        // exactly one frame
      {CMTimeRangeMake(CMTimeMake(49, 25), kCMTimePositiveInfinity), 1.96, 1.96},
      {CMTimeRangeMake(CMTimeMake(19, 10), CMTimeMake(1, 1000)), 1.88, 1.88},  // shorter than a frame
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CMTimeDescription(c.range.start));
    const auto read = readAll(MediaFixture::h264BFrames, kCMMediaType_Video, PixelBufferAttributes{kCVPixelFormatType_32BGRA}, c.range);
    ASSERT_FALSE(read.samples.empty());
    // Frames keep their own times. One that began before the range is not moved up to the range's
    // start.
    EXPECT_NEAR(CMTimeGetSeconds(read.samples.front()->presentationTimeStamp()), c.firstFrame, 1e-9);
    EXPECT_NEAR(CMTimeGetSeconds(read.samples.back()->presentationTimeStamp()), c.lastFrame, 1e-9);
    EXPECT_EQ(read.reader->status(), AssetReaderStatus::completed);
  }
}

TEST(AssetReader, AnEmptyFirstEditDelaysTheFirstFrame) {
  const auto read = readAll(MediaFixture::h264Delayed, kCMMediaType_Video, PixelBufferAttributes{kCVPixelFormatType_32BGRA});
  // The delay moves the 25 frames later by half a second, and no frame is made up to fill the gap.
  ASSERT_EQ(read.samples.size(), 25u);
  EXPECT_EQ(CMTimeCompare(read.samples.front()->presentationTimeStamp(), CMTimeMake(1, 2)), 0);
  const auto ranged = readAll(MediaFixture::h264Delayed, kCMMediaType_Video, PixelBufferAttributes{kCVPixelFormatType_32BGRA},
                              CMTimeRangeMake(CMTimeMake(1, 4), CMTimeMake(1, 2)));
  // The range runs from 0.25 to 0.75 and starts inside the gap, where no frame is showing. The
  // first sample is thus the one at 0.50, and seven frames at steps of 0.04 fit before the end.
  ASSERT_EQ(ranged.samples.size(), 7u) << "0.50 … 0.74";
  EXPECT_EQ(CMTimeCompare(ranged.samples.front()->presentationTimeStamp(), CMTimeMake(1, 2)), 0);
}

TEST(AssetReader, HdrFramesCarryTheirBitstreamTags) {
  const auto read = readAll(MediaFixture::hevc10Pq, kCMMediaType_Video,
                            PixelBufferAttributes{kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange}, CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 30)));
  ASSERT_EQ(read.samples.size(), 1u);
  const ColorTags tags = read.samples[0]->imageBuffer()->colorTags();
  EXPECT_EQ(tags.transferFunction, "SMPTE_ST_2084_PQ");
  EXPECT_EQ(tags.colorPrimaries, "ITU_R_2020");
  EXPECT_EQ(tags.yCbCrMatrix, "ITU_R_2020");
  EXPECT_EQ(tags.fullRangeVideo, false);
  // G(13250,34500) B(7500,3000) R(34000,16000) WP(15635,16450) L(10000000,1), big-endian.
  const std::vector<std::uint8_t> mastering = {0x33, 0xC2, 0x86, 0xC4, 0x1D, 0x4C, 0x0B, 0xB8, 0x84, 0xD0, 0x3E, 0x80,
                                               0x3D, 0x13, 0x40, 0x42, 0x00, 0x98, 0x96, 0x80, 0x00, 0x00, 0x00, 0x01};
  // Eight 16-bit coordinates followed by two 32-bit luminances, 24 bytes in all. The green primary
  // comes first, so a plain red, green, blue order would not match.
  EXPECT_EQ(tags.masteringDisplayColorVolume, mastering);
  EXPECT_EQ(tags.contentLightLevelInfo, (std::vector<std::uint8_t>{0x03, 0xE8, 0x01, 0x90}));
  // 10-bit codes in the high bits of 16-bit samples, limited range.
  const auto& image = *read.samples[0]->imageBuffer();
  const auto* luma = reinterpret_cast<const std::uint16_t*>(image.baseAddressOfPlane(0));
  // The ten bits sit at the top of each 16-bit sample, so the low six must be zero. Shifting them
  // away leaves the code, which is at least 64 in limited range, four times the 8-bit black of 16.
  EXPECT_EQ(luma[0] & 0x3F, 0);
  EXPECT_GE(luma[0] >> 6, 64);
}

TEST(AssetReader, AudioIsFloatPcmCutToTheExactSample) {
  // The expected frames, firstIndex, rate and channels describe the output, after any change of
  // sample rate or channel count.
  struct Case {
    MediaFixture fixture;
    AudioOutputSettings settings;
    std::optional<CMTimeRange> range;
    std::int64_t frames, firstIndex;
    int rate, channels;
  };
  // A cut falls on the sample and not on a packet. 0.1 s at 48000 Hz starts at sample 4800, and
  // the third case asks for five samples from the seventh on and must get exactly those.
  const Case cases[] = {
      {MediaFixture::wavStereo, {}, std::nullopt, 24000, 0, 48000, 2},
      {MediaFixture::wavStereo, {}, CMTimeRangeMake(CMTimeMake(1, 10), CMTimeMake(1, 10)), 4800, 4800, 48000, 2},
      {MediaFixture::wavStereo, {kAudioFormatLinearPCM, 48000.0, 1, 32, true, false, false}, CMTimeRangeMake(CMTimeMake(7, 48000), CMTimeMake(5, 48000)), 5, 7, 48000, 1},
      {MediaFixture::aacM4a, {}, std::nullopt, 44100, 0, 44100, 1},
      {MediaFixture::aacM4a, {.sampleRate = 48000.0, .numberOfChannels = 2}, std::nullopt, 48000, 0, 48000, 2},
      // The encoder's priming and padding are not presented: the second of tone starts at zero.
      {MediaFixture::mp3, {}, std::nullopt, 44100, 0, 44100, 1},
      {MediaFixture::mp3, {}, CMTimeRangeMake(CMTimeMake(1, 10), CMTimeMake(1, 10)), 4410, 4410, 44100, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(mediaFixture(c.fixture).filename().string() + " " + std::to_string(c.frames));
    const auto read = readAll(c.fixture, kCMMediaType_Audio, c.settings, c.range);
    EXPECT_EQ(read.reader->status(), AssetReaderStatus::completed);
    ASSERT_FALSE(read.samples.empty());
    std::int64_t total = 0;
    std::int64_t expectedIndex = c.firstIndex;
    for (const auto& sample : read.samples) {
      // Each buffer has to start at the sample where the one before it ended, so a gap or an
      // overlap anywhere fails here.
      EXPECT_EQ(sample->presentationTimeStamp(), CMTimeMake(expectedIndex, c.rate));
      // Four bytes for each channel's float, interleaved, so a stereo frame takes eight.
      EXPECT_EQ(sample->dataBuffer().size(), static_cast<std::size_t>(sample->numSamples()) * 4 * c.channels);
      expectedIndex += sample->numSamples();
      total += sample->numSamples();
    }
    // The lengths must match exactly, apart from the AAC case resampled from 44100 to 48000 Hz,
    // where two frames either way are allowed.
    EXPECT_NEAR(static_cast<double>(total), static_cast<double>(c.frames), c.settings.sampleRate && c.fixture == MediaFixture::aacM4a ? 2 : 0);
    const auto& asbd = *read.samples[0]->formatDescription()->audioStreamBasicDescription;
    EXPECT_EQ(asbd.mChannelsPerFrame, static_cast<std::uint32_t>(c.channels));
    EXPECT_EQ(asbd.mSampleRate, c.rate);
  }
}

TEST(AssetReader, WavSamplesAreTheFilesSamples) {
  const auto read = readAll(MediaFixture::wavStereo, kCMMediaType_Audio, AudioOutputSettings{});
  const auto& path = mediaFixture(MediaFixture::wavStereo);
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("ffmpeg -nostdin -v error -i '" + path.string() + "' -f s16le -").c_str(), "r"), pclose);
  // 24000 stereo frames make 48000 values.
  std::vector<std::int16_t> reference(48000);
  ASSERT_EQ(std::fread(reference.data(), 2, reference.size(), pipe.get()), reference.size());
  std::vector<float> ours;
  for (const auto& sample : read.samples) {
    const auto* f = reinterpret_cast<const float*>(sample->dataBuffer().data());
    ours.insert(ours.end(), f, f + sample->dataBuffer().size() / 4);
  }
  ASSERT_EQ(ours.size(), reference.size());
  // Dividing by 32768 maps 16-bit samples to -1…1. The step of 97 is odd, so the checked values
  // alternate between left and right.
  for (std::size_t i = 0; i < ours.size(); i += 97) EXPECT_NEAR(ours[i], reference[i] / 32768.0f, 1e-6f);
}

TEST(AssetReader, PassthroughGivesThePacketsWithSyncFlags) {
  const auto& path = mediaFixture(MediaFixture::h264BFrames);
  const auto packets = ffprobe(path, "-select_streams v:0 -show_entries packet=pts,dts,flags,size");
  // Without output settings the track is not decoded, and the samples are the file's packets.
  const auto read = readAll(MediaFixture::h264BFrames, kCMMediaType_Video, std::monostate{});
  ASSERT_EQ(read.samples.size(), packets["packets"].size());
  // Neither list is sorted. The samples must come in the order in which ffprobe lists the packets,
  // and with B-frames that is not presentation order.
  for (std::size_t i = 0; i < read.samples.size(); ++i) {
    const auto& packet = packets["packets"][i];
    const auto& sample = *read.samples[i];
    // Only the tick counts are compared, so both sides have to count in the stream's own
    // timescale.
    EXPECT_EQ(sample.presentationTimeStamp().value, packet["pts"].get<std::int64_t>());
    EXPECT_EQ(sample.decodeTimeStamp().value, packet["dts"].get<std::int64_t>());
    // ffprobe prints a packet's size as a string but its times as numbers, hence the conversion.
    EXPECT_EQ(sample.dataBuffer().size(), std::stoul(packet["size"].get<std::string>()));
    // ffprobe's flags start with K for a key packet.
    EXPECT_EQ(sample.isSync(), packet["flags"].get<std::string>()[0] == 'K') << i;
  }
  EXPECT_EQ(fourCharCodeString(read.samples[0]->formatDescription()->mediaSubType), "avc1");

  const auto audio = readAll(MediaFixture::aacM4a, kCMMediaType_Audio, std::monostate{});
  ASSERT_FALSE(audio.samples.empty());
  // The AAC priming stays in the first packet and is marked there as 1024 samples to trim. The
  // decoded reads above show audio with it already taken out.
  EXPECT_EQ(audio.samples[0]->trimDurationAtStart(), CMTimeMake(1024, 44100));
}

TEST(AssetReader, StatesAndMisuse) {
  auto asset = Asset::make(mediaFixture(MediaFixture::h264BFrames));
  auto video = asset->loadTracks(kCMMediaType_Video).at(0);
  auto audio = asset->loadTracks(kCMMediaType_Audio).at(0);
  // An output that cannot serve its track is refused when it is made: make returns null if the
  // settings are for the other media type or name a pixel format that is not supported.
  EXPECT_EQ(AssetReaderTrackOutput::make(video, AudioOutputSettings{}), nullptr);
  EXPECT_EQ(AssetReaderTrackOutput::make(audio, PixelBufferAttributes{}), nullptr);
  EXPECT_EQ(AssetReaderTrackOutput::make(video, PixelBufferAttributes{makeFourCharCode("yuvs")}), nullptr);
  // Each of these changes one field from the defaults. What remains possible is interleaved,
  // little-endian, 32-bit float with at least one channel.
  for (const auto& unusable : {AudioOutputSettings{.numberOfChannels = 0}, AudioOutputSettings{.linearPCMBitDepth = 16},
                               AudioOutputSettings{.linearPCMIsFloat = false}, AudioOutputSettings{.linearPCMIsBigEndian = true},
                               AudioOutputSettings{.linearPCMIsNonInterleaved = true}})
    EXPECT_EQ(AssetReaderTrackOutput::make(audio, unusable), nullptr);

  auto reader = AssetReader::make(asset);
  // A start refused for want of outputs does no harm to the reader. It still reports unknown below
  // and starts once an output has been added.
  EXPECT_FALSE(reader->startReading()) << "no outputs";
  auto output = AssetReaderTrackOutput::make(video, PixelBufferAttributes{kCVPixelFormatType_32BGRA});
  EXPECT_EQ(output->copyNextSampleBuffer(), nullptr) << "not started";
  // A second asset made from the same file is still another asset, so its reader does not take
  // this track.
  auto other = AssetReader::make(Asset::make(mediaFixture(MediaFixture::h264BFrames)));
  EXPECT_FALSE(other->canAddOutput(*output)) << "a track of another asset";
  reader->addOutput(output);
  // The same output cannot be added twice.
  EXPECT_FALSE(reader->canAddOutput(*output));
  EXPECT_EQ(reader->status(), AssetReaderStatus::unknown);
  ASSERT_TRUE(reader->startReading());
  EXPECT_EQ(reader->status(), AssetReaderStatus::reading);
  // A running reader refuses both a second start and further outputs, and goes on reading.
  EXPECT_FALSE(reader->startReading());
  EXPECT_FALSE(reader->canAddOutput(*AssetReaderTrackOutput::make(audio, AudioOutputSettings{})));

  // Two readers on one asset read independently.
  auto second = AssetReader::make(asset);
  auto secondOutput = AssetReaderTrackOutput::make(audio, AudioOutputSettings{});
  second->addOutput(secondOutput);
  ASSERT_TRUE(second->startReading());
  EXPECT_NE(output->copyNextSampleBuffer(), nullptr);
  EXPECT_NE(secondOutput->copyNextSampleBuffer(), nullptr);

  // A cancel from another thread ends reading.
  std::thread([&] { reader->cancelReading(); }).join();
  EXPECT_EQ(output->copyNextSampleBuffer(), nullptr);
  EXPECT_EQ(reader->status(), AssetReaderStatus::cancelled);
  EXPECT_FALSE(reader->error());
  EXPECT_NE(secondOutput->copyNextSampleBuffer(), nullptr);
}

TEST(AssetReader, ScalesWhenAskedForASize) {
  // The clip is 320 by 240 and the requested size has another shape. The output takes width and
  // height as given and does not keep the proportions.
  const auto read = readAll(MediaFixture::h264BFrames, kCMMediaType_Video, PixelBufferAttributes{kCVPixelFormatType_32BGRA, 160, 90},
                            CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 25)));
  ASSERT_EQ(read.samples.size(), 1u);
  EXPECT_EQ(read.samples[0]->imageBuffer()->width(), 160);
  EXPECT_EQ(read.samples[0]->imageBuffer()->height(), 90);
}

// A stream whose tick is a whole frame (timescale 25): a start inside a frame's interval falls
// between two ticks and must still give the frame that holds it, not the next one.
TEST(AssetReader, AStartBetweenTwoTicksGivesTheFrameHoldingIt) {
  tamrin::test::TempDir dir;
  const auto path = dir / "coarse.mp4";
  // The option sets one tick to 1/25 s, a whole frame. The start at 0.41 s is then 10.25 ticks;
  // rounding it up would give frame 11 at 0.44 in place of frame 10 at 0.40.
  tamrin::test::runCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v libx264 "
                           "-video_track_timescale 25 -y '" + path.string() + "'");
  const auto read = readFile(path, kCMMediaType_Video, PixelBufferAttributes{kCVPixelFormatType_32BGRA},
                             CMTimeRangeMake(CMTimeMake(41, 100), CMTimeMake(10, 100)));
  ASSERT_FALSE(read.samples.empty());
  EXPECT_EQ(CMTimeCompare(read.samples.front()->presentationTimeStamp(), CMTimeMake(10, 25)), 0);

  // The image generator has to find the same frame when it is given no tolerance.
  AssetImageGenerator generator(Asset::make(path));
  generator.requestedTimeToleranceBefore = kCMTimeZero;
  generator.requestedTimeToleranceAfter = kCMTimeZero;
  CMTime actual = kCMTimeInvalid;
  ASSERT_NE(generator.copyImage(CMTimeMake(41, 100), &actual), nullptr);
  EXPECT_EQ(CMTimeCompare(actual, CMTimeMake(10, 25)), 0);
}

// Every 4:2:0 output holds the range its format names, whatever the source's range.
TEST(AssetReader, FourTwoZeroOutputsConvertToTheRangeTheirFormatNames) {
  tamrin::test::TempDir dir;
  // Encodes a clip of one flat colour. The scale filter converts the pixels to the range and
  // -color_range labels the stream with it; both are needed, or the label would not fit the codes.
  // -qp 0 makes x264 lossless, so the flat level survives encoding.
  auto make = [&](const std::string& name, const std::string& color, const std::string& range) {
    const auto path = dir / name;
    tamrin::test::runCommand("ffmpeg -nostdin -v error -f lavfi -i color=c=" + color + ":s=64x64:d=0.2 -vf scale=out_range=" +
                             range + ",format=yuv420p -color_range " + range + " -c:v libx264 -qp 0 -y '" + path.string() + "'");
    return path;
  };
  struct Case {
    std::string source;
    FourCharCode format;
    int luma;  // the 8-bit code (10-bit codes are four times larger)
    bool tenBit;
  };
  const auto fullWhite = make("full-white.mp4", "white", "pc"), fullBlack = make("full-black.mp4", "black", "pc");
  const auto videoWhite = make("video-white.mp4", "white", "tv");
  const std::map<std::string, std::filesystem::path> sources = {
      {"full white", fullWhite}, {"full black", fullBlack}, {"video white", videoWhite}};
  // Full-range white, 255, becomes 235 in a video-range format, and black moves from 0 to 16. In
  // the other direction 235 becomes 255. The last row needs no conversion and must keep its 235.
  const Case cases[] = {
      {"full white", kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 235, false},
      {"full black", kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 16, false},
      {"full white", kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange, 235, true},
      {"full white", kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 255, false},
      {"video white", kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 255, false},
      {"video white", kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 235, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " as " + std::to_string(c.format));
    const auto read = readFile(sources.at(c.source), kCMMediaType_Video, PixelBufferAttributes{c.format},
                               CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 25)));
    ASSERT_FALSE(read.samples.empty());
    const auto& image = *read.samples[0]->imageBuffer();
    // The picture is one flat colour, so a single luma sample is enough. The 10-bit code is
    // shifted down from the high bits of its 16-bit sample.
    const int code = c.tenBit ? reinterpret_cast<const std::uint16_t*>(image.baseAddressOfPlane(0))[32 * 64 / 2] >> 6
                              : image.baseAddressOfPlane(0)[32 * image.bytesPerRowOfPlane(0) + 32];
    // The 10-bit white is 235 × 4 = 940. A tolerance of 4 there equals one 8-bit level.
    EXPECT_NEAR(code, c.tenBit ? c.luma * 4 : c.luma, c.tenBit ? 4 : 1);
    EXPECT_EQ(image.colorTags().fullRangeVideo, c.format == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange);
  }
}

// Audio read from a start inside the file is the same audio a read from the beginning gives
// there: the decoder is primed with what comes before the start.
TEST(AssetReader, AudioFromARangeStartMatchesTheFullDecode) {
  // Both codecs overlap neighbouring blocks, so a decoder started cold at the range's start would
  // give wrong samples there.
  for (const auto fixture : {MediaFixture::aacM4a, MediaFixture::mp3}) {
    SCOPED_TRACE(mediaFixture(fixture).filename().string());
    const auto full = pcmOf(readAll(fixture, kCMMediaType_Audio, AudioOutputSettings{}).samples);
    const std::int64_t start = 22050;  // 0.5 s at 44.1 kHz
    const auto read = readAll(fixture, kCMMediaType_Audio, AudioOutputSettings{},
                              CMTimeRangeMake(CMTimeMake(start, 44100), CMTimeMake(4410, 44100)));
    ASSERT_FALSE(read.samples.empty());
    EXPECT_EQ(read.samples.front()->presentationTimeStamp(), CMTimeMake(start, 44100));
    const auto ranged = pcmOf(read.samples);
    ASSERT_EQ(ranged.size(), 4410u);
    // Keeps full[start + i] below within bounds. Both clips are mono, so the start frame is also
    // the index into the floats.
    ASSERT_GE(full.size(), static_cast<std::size_t>(start) + ranged.size());
    float worst = 0;
    for (std::size_t i = 0; i < ranged.size(); ++i) worst = std::max(worst, std::abs(ranged[i] - full[start + i]));
    // Compares the worst sample of the whole range, so an error confined to the first block after
    // the start is caught too.
    EXPECT_LT(worst, 1e-4f);
  }
}

// A movie cut short gives the frames that are there, then fails; it never reads as complete.
// A song whose header states its length (LAME's frame count, FLAC's and WAV's sample counts) and
// that ends well before it was cut short: what it holds is read, then the read fails.
TEST(AssetReader, ATruncatedSongFailsAfterTheSamplesItHolds) {
  tamrin::test::TempDir dir;
  for (const char* format : {"mp3", "flac", "wav"}) {
    SCOPED_TRACE(format);
    const auto whole = dir / (std::string("whole.") + format);
    tamrin::test::runCommand("ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 -y '" +
                             whole.string() + "'");
    const auto cut = dir / (std::string("cut.") + format);
    std::filesystem::copy_file(whole, cut, std::filesystem::copy_options::overwrite_existing);
    // Keeps the first half of the bytes. The header at the front still states four seconds, and
    // that is how the reader can tell that samples are missing.
    std::filesystem::resize_file(cut, std::filesystem::file_size(whole) / 2);
    for (const auto& [file, complete] : {std::pair{whole, true}, std::pair{cut, false}}) {
      const auto read = readFile(file, kCMMediaType_Audio, AudioOutputSettings{});
      // The sine is mono at 44100 Hz, so the number of floats divided by the rate gives seconds.
      const double seconds = static_cast<double>(pcmOf(read.samples).size()) / 44100;
      if (complete) {
        EXPECT_EQ(read.reader->status(), AssetReaderStatus::completed);
        // The uncut file has to give its four seconds exactly, also for MP3, whose encoder padding
        // must not be counted.
        EXPECT_NEAR(seconds, 4, 1e-9);
        continue;
      }
      // About two seconds should remain. The margins leave room for the header's share of the
      // bytes and for a last frame cut in two.
      EXPECT_GT(seconds, 1.5);
      EXPECT_LT(seconds, 2.5);
      EXPECT_EQ(read.reader->status(), AssetReaderStatus::failed);
      // ASSERT here, because the next line looks into the error.
      ASSERT_TRUE(read.reader->error());
      EXPECT_EQ(read.reader->error()->kind(), MediaError::Kind::damaged);
    }
  }
}

TEST(AssetReader, ATruncatedMovieFailsAfterTheFramesItHolds) {
  tamrin::test::TempDir dir;
  const auto whole = dir / "whole.mp4";
  // +faststart moves the movie's index to the front, so cutting bytes from the end loses frames
  // but not the index, and the file still opens. Two seconds at 30 fps make 60 frames.
  tamrin::test::runCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=30:duration=2 -c:v libx264 -g 10 "
                           "-movflags +faststart -y '" + whole.string() + "'");
  const auto size = std::filesystem::file_size(whole);
  for (const double kept : {0.6, 0.9}) {
    SCOPED_TRACE(kept);
    const auto cut = dir / ("cut-" + std::to_string(static_cast<int>(kept * 10)) + ".mp4");
    std::filesystem::copy_file(whole, cut, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(cut, static_cast<std::uintmax_t>(static_cast<double>(size) * kept));
    // The cut must be noticed both when decoding and when packets are passed through, where no
    // decoder is there to complain.
    for (const bool decoded : {true, false}) {
      SCOPED_TRACE(decoded ? "decoded" : "passthrough");
      const auto read = decoded ? readFile(cut, kCMMediaType_Video, PixelBufferAttributes{kCVPixelFormatType_32BGRA})
                                : readFile(cut, kCMMediaType_Video, std::monostate{});
      // Some frames must come out before the failure, but not all 60.
      EXPECT_GT(read.samples.size(), 10u);
      EXPECT_LT(read.samples.size(), 60u);
      EXPECT_EQ(read.reader->status(), AssetReaderStatus::failed);
      ASSERT_TRUE(read.reader->error());
      EXPECT_EQ(read.reader->error()->kind(), MediaError::Kind::damaged);
    }
  }
  // The uncut file is the control: the same path gives all 60 packets and ends as completed.
  const auto complete = readFile(whole, kCMMediaType_Video, std::monostate{});
  EXPECT_EQ(complete.samples.size(), 60u);
  EXPECT_EQ(complete.reader->status(), AssetReaderStatus::completed);
}

}  // namespace
}  // namespace platform
