/*
 * Checks how audio is reduced to a fixed number of peaks and how times map onto that row. Samples
 * reach disk through writeWav or the sox and ffmpeg commands, which must be installed, and
 * syncWait runs each extraction to its end. Peaks come out scaled so that the loudest is 1, which
 * is why expected values are ratios and not sample levels. The last test needs no file: it builds
 * envelopes directly and follows source times and timeline fractions to positions between 0 and 1.
 */
#include "Engine/Waveform/AudioWaveform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

#include "Platform/Concurrency/Task.h"
#include "Platform/Media/MediaError.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using platform::CMTimeMake;
using platform::syncWait;

// A 16-bit PCM WAV of the given interleaved samples, written by hand so each frame is known.
void writeWav(const fs::path& path, int sampleRate, int channels, const std::vector<std::int16_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  // Copies the value's bytes in host order, which gives the little-endian fields of a WAV file on
  // a little-endian machine.
  const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size leaves out its own field and the tag before it: 36 remaining header bytes plus
  // the samples, in a file of 44 plus the samples.
  put32(36 + dataBytes);
  out.write("WAVEfmt ", 8);
  put32(16);
  put16(1);
  put16(static_cast<std::uint16_t>(channels));
  put32(static_cast<std::uint32_t>(sampleRate));
  // Bytes per second, then bytes per frame on the next line. At 48,000 Hz mono these are 96,000
  // and 2.
  put32(static_cast<std::uint32_t>(sampleRate * channels * 2));
  put16(static_cast<std::uint16_t>(channels * 2));
  put16(16);
  out.write("data", 4);
  put32(dataBytes);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(dataBytes));
}

struct AudioWaveformTest : ::testing::Test {
  test::TempDir dir{"audio-waveform"};
};

TEST_F(AudioWaveformTest, FramesFallIntoTheirBucketsAndThoseBeyondTheEstimateIntoTheLast) {
  // 0.5 s at 48 kHz over 600 buckets: N 24000, F 40.
  EXPECT_EQ(AudioWaveform::frameEstimate(48000, 0.5), 24000);
  EXPECT_EQ(AudioWaveform::framesPerBucket(24000, 600), 40);
  // 100 frames over 600 buckets would round down to 0 frames each. The result is held at 1 or
  // more, so it can be used as a divisor.
  EXPECT_EQ(AudioWaveform::framesPerBucket(100, 600), 1);
  EXPECT_EQ(AudioWaveform::framesPerBucket(0, 600), 1);
  // A product too large for 64 bits stops at the maximum, since converting such a double to an
  // integer is undefined.
  EXPECT_EQ(AudioWaveform::frameEstimate(48000, 1e300), std::numeric_limits<std::int64_t>::max());

  // Mono, 24000 frames: values chosen per frame so each bucket's peak is known.
  std::vector<std::int16_t> frames(24000, 0);
  frames[39] = 8000;     // last frame of bucket 0
  frames[40] = 4000;     // first frame of bucket 1
  frames[23999] = 16000; // the last frame: bucket 599
  frames[12345] = -12000; // magnitude counts: bucket 308
  writeWav(dir / "marks.wav", 48000, 1, frames);
  const auto envelope = syncWait(AudioWaveform::extract(dir / "marks.wav", 600));
  ASSERT_EQ(envelope.peaks.size(), 600u);
  EXPECT_EQ(envelope.duration, CMTimeMake(1, 2));
  // Each peak is divided by the loudest magnitude, 16000: 8000 gives 0.5, 4000 gives 0.25 and
  // -12000 gives 0.75. Frame 12345 falls in bucket 308 because 12345 / 40 = 308.6, rounded down.
  const std::map<std::size_t, float> expected = {{0, 0.5f}, {1, 0.25f}, {308, 0.75f}, {599, 1.0f}};
  // The silent buckets are checked as well, so a sample that spills into a neighbour is caught.
  for (std::size_t bucket = 0; bucket < 600; ++bucket) {
    const auto found = expected.find(bucket);
    EXPECT_NEAR(envelope.peaks[bucket], found == expected.end() ? 0.0f : found->second, 1e-6) << bucket;
  }
}

TEST_F(AudioWaveformTest, ShortTracksGetOneFramePerBucketAndOddBucketCountsMeanOne) {
  // 100 frames rising from 100 to 10000. At one frame per bucket they fill buckets 0 to 99, the
  // first scaled to 100/10000 = 0.01, and the other 500 stay at 0.
  std::vector<std::int16_t> ramp;
  for (int i = 1; i <= 100; ++i) ramp.push_back(static_cast<std::int16_t>(i * 100));
  writeWav(dir / "short.wav", 48000, 1, ramp);
  const auto envelope = syncWait(AudioWaveform::extract(dir / "short.wav", 600));
  ASSERT_EQ(envelope.peaks.size(), 600u);
  EXPECT_NEAR(envelope.peaks[0], 0.01f, 1e-6);
  EXPECT_FLOAT_EQ(envelope.peaks[99], 1.0f);
  EXPECT_TRUE(std::all_of(envelope.peaks.begin() + 100, envelope.peaks.end(), [](float p) { return p == 0; }));
  // Zero and negative counts behave like 1: the single bucket covers the whole track, so its peak
  // is the loudest sample, scaled to 1.
  for (std::int64_t buckets : {0, -5, 1}) {
    const auto single = syncWait(AudioWaveform::extract(dir / "short.wav", buckets));
    EXPECT_EQ(single.peaks, std::vector<float>{1.0f}) << buckets;
  }
}

TEST_F(AudioWaveformTest, RealEncodersFilesDecodeThroughOurReader) {
  // sox: a 440 Hz tone on both channels, the same tone with the right channel inverted, silence.
  test::runCommand("sox -D -n -r 48000 -c 1 -b 16 '" + (dir / "tone.wav").string() + "' synth 0.5 sine 440");
  test::runCommand("sox -D '" + (dir / "tone.wav").string() + "' '" + (dir / "anti.wav").string() + "' remix 1 1v-1");
  // The -D option turns dither off; without it the silent file could hold faint noise, which
  // scaling would raise to full height.
  test::runCommand("sox -D -n -r 48000 -c 2 -b 16 '" + (dir / "silence.wav").string() + "' trim 0 0.5");
  // ffmpeg: AAC stereo in MP4, and a video without audio.
  test::runCommand("ffmpeg -v error -y -f lavfi -i 'sine=frequency=300:duration=1:sample_rate=48000' -ac 2 -c:a aac '" +
                   (dir / "tone.m4a").string() + "'");
  test::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v libx264 -pix_fmt yuv420p '" +
                   (dir / "silent-video.mp4").string() + "'");

  // The right channel is the left one inverted, so mixing the two cancels to zero. Peaks taken per
  // channel would show a loud tone here.
  const auto anti = syncWait(AudioWaveform::extract(dir / "anti.wav", 600));
  ASSERT_EQ(anti.peaks.size(), 600u);
  EXPECT_TRUE(std::all_of(anti.peaks.begin(), anti.peaks.end(), [](float p) { return p == 0; }));

  // With no sound the loudest peak is 0, so scaling must leave the zeros alone and not divide by
  // it.
  const auto silence = syncWait(AudioWaveform::extract(dir / "silence.wav", 600));
  EXPECT_EQ(silence.peaks, std::vector<float>(600, 0.0f));

  for (const auto* name : {"tone.wav", "tone.m4a"}) {
    const auto envelope = syncWait(AudioWaveform::extract(dir / name, 600));
    ASSERT_EQ(envelope.peaks.size(), 600u) << name;
    EXPECT_EQ(*std::max_element(envelope.peaks.begin(), envelope.peaks.end()), 1.0f) << name;
    EXPECT_TRUE(std::all_of(envelope.peaks.begin(), envelope.peaks.end(), [](float p) { return p >= 0 && p <= 1; }));
    // A steady tone: every bucket of the middle is loud.
    EXPECT_GT(envelope.peaks[300], 0.8f) << name;
    // One lower bound serves both files: the WAV lasts 0.5 s and the AAC file about 1 s.
    EXPECT_GT(platform::CMTimeGetSeconds(envelope.duration), 0.45) << name;
  }

  // A movie without an audio track is not an error; it gives the empty envelope, whereas damaged
  // and absent files throw.
  const auto none = syncWait(AudioWaveform::extract(dir / "silent-video.mp4", 600));
  EXPECT_EQ(none, WaveformEnvelope::empty());
  EXPECT_TRUE(none.isEmpty());
}

TEST_F(AudioWaveformTest, DamagedFilesAndCancellationFailWithoutAnEnvelope) {
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // extraction opens the file.
  std::ofstream(dir / "damaged.m4a") << "this is not a movie";
  EXPECT_THROW(syncWait(AudioWaveform::extract(dir / "damaged.m4a", 600)), platform::MediaError);
  EXPECT_THROW(syncWait(AudioWaveform::extract(dir / "missing.m4a", 600)), platform::MediaError);

  writeWav(dir / "tone.wav", 48000, 1, std::vector<std::int16_t>(4800, 1000));
  // The token is cancelled before the task starts, so the outcome does not depend on how fast the
  // decode runs.
  platform::CancellationToken cancelled;
  cancelled.cancel();
  EXPECT_THROW(syncWait(AudioWaveform::extract(dir / "tone.wav", 600).withCancellation(cancelled)),
               platform::CancellationError);
}

TEST(WaveformEnvelope, SourceTimesAndTimelineFractionsMapIntoTheEnvelope) {
  using platform::CMTimeMake;
  // Two peaks covering 10 s of source that begins at 2 s, so a source time t maps to (t - 2) / 10.
  const WaveformEnvelope envelope({0.5f, 1.0f}, CMTimeMake(10, 1), CMTimeMake(2, 1));
  EXPECT_EQ(envelope.sourceRange(), platform::CMTimeRangeMake(CMTimeMake(2, 1), CMTimeMake(10, 1)));
  struct Case {
    platform::CMTime time;
    double fraction;
  };
  // 1 s lies before the start and is held at 0, 7 s gives (7 - 2) / 10 = 0.5, and 20 s lies past
  // the end at 12 s and is held at 1.
  for (const auto& c : std::vector<Case>{{CMTimeMake(1, 1), 0}, {CMTimeMake(7, 1), 0.5}, {CMTimeMake(20, 1), 1}}) {
    EXPECT_DOUBLE_EQ(envelope.fraction(c.time), c.fraction);
  }
  // The second argument is an end time, not a length: 4 s maps to (4 - 2) / 10 = 0.2, although it
  // comes before the first.
  EXPECT_EQ(envelope.window(CMTimeMake(7, 1), CMTimeMake(4, 1)), std::make_pair(0.5, 0.2));  // not reordered
  EXPECT_EQ(WaveformEnvelope::empty().window(CMTimeMake(7, 1), CMTimeMake(9, 1)), std::make_pair(0.0, 0.0));

  // Identity speed, clip from 4 s for 4 s: straight from 0.2 to 0.6.
  SpeedSpec identity;
  const auto straight = envelope.timelineMapping(CMTimeMake(4, 1), SpeedMap(CMTimeMake(4, 1), identity, std::nullopt));
  // Finite fractions outside 0 to 1 stop at the nearer end, so 2 gives 0.6 and -1 gives 0.2. NaN
  // and positive infinity both go to the start.
  for (const auto& [t, expected] : std::vector<std::pair<double, double>>{
           {0, 0.2}, {0.5, 0.4}, {1, 0.6}, {2, 0.6}, {-1, 0.2}, {NAN, 0.2}, {INFINITY, 0.2}}) {
    EXPECT_NEAR(straight.envelopeFraction(t), expected, 1e-12) << t;
  }
  // Twice as fast: half the timeline plays the source offset the speed map gives for it.
  SpeedSpec twice;
  twice.rate = 2;
  const SpeedMap fast(CMTimeMake(2, 1), twice, std::nullopt);
  const auto mapped = envelope.timelineMapping(CMTimeMake(4, 1), fast);
  // At double speed, 1 s of timeline has consumed 2 s of source. That is source time 4 + 2 = 6 s,
  // and (6 - 2) / 10 = 0.4.
  const double expected = envelope.fraction(CMTimeMake(4, 1) + fast.sourceOffset(CMTimeMake(1, 1)));
  EXPECT_DOUBLE_EQ(mapped.envelopeFraction(0.5), expected);
  EXPECT_NEAR(expected, 0.4, 1e-9);
  // An empty envelope has no duration to divide by, so the answer is plain 0.
  EXPECT_EQ(WaveformEnvelope::empty().timelineMapping(CMTimeMake(4, 1), fast).envelopeFraction(0.5), 0);
}

}  // namespace
}  // namespace tamrin
