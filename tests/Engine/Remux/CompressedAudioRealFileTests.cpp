// Opus and Vorbis tracks as ffmpeg and mkvmerge write them, planned and decoded on the system's
// converters, and judged against ffmpeg's own decode of the same files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include "Engine/Remux/CoreAudioAACEncoder.h"
#include "Engine/Remux/CoreAudioCompressedAudioDecoder.h"
#include "Engine/Remux/CoreAudioCompressedAudioRoute.h"
#include "Engine/Remux/DecodeFixtures.h"
#include "Engine/Remux/MP4Muxer.h"
#include "Engine/Remux/MatroskaDemuxer.h"

namespace tamrin {
namespace {

namespace Decoder = CoreAudioCompressedAudioDecoder;

// Holds copies, so nothing here points back into the demuxer's result. The packets still include
// the video track's, so code that wants audio alone must compare trackNumber or take the packets
// the route's plan returns.
struct DemuxedAudio {
  MatroskaFile file;
  MatroskaTrack track;
  std::vector<MatroskaPacket> packets;  // every track's
};

// Reads the whole file into memory and demuxes it in one go. The returned file is copied, not
// moved: braces evaluate left to right, and the track pointer was obtained from that file, so it
// must still be intact when the track is copied after it. A file without audio throws, which fails
// the test before any numbers are compared.
DemuxedAudio demuxAudio(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto result = MatroskaDemuxer::demuxAll(bytes);
  const MatroskaTrack* audio = result.file.firstAudioTrack();
  if (!audio) throw std::runtime_error("no audio track in " + path.string());
  return {result.file, *audio, std::move(result.packets)};
}

// ffmpeg's decode of the file's audio, interleaved float.
std::vector<float> ffmpegPCM(const std::filesystem::path& path) {
  // The deleter closes the pipe with pclose on every way out, which also waits for ffmpeg to end.
  // The map 0:a:0 picks the first audio stream, the same choice demuxAudio makes, so both sides
  // hear one track.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(
      popen(("ffmpeg -nostdin -v error -i '" + path.string() + "' -map 0:a:0 -f f32le -").c_str(), "r"), pclose);
  std::vector<float> samples;
  // fread counts whole floats, so no sample is split between two reads, and the count of zero at
  // the end of the stream stops the loop.
  float buffer[4096];
  while (const std::size_t n = std::fread(buffer, sizeof(float), 4096, pipe.get())) samples.insert(samples.end(), buffer, buffer + n);
  return samples;
}

struct Decoded {
  CoreAudioCompressedAudioDecodeStats stats;
  std::vector<float> samples;
};

// Decodes from the start of the codec stream and gathers the blocks in the order they arrive. The
// expected count is passed in as frames, while the gathered samples are interleaved, so a stereo
// result holds twice that many floats.
Decoded decodeAll(const MatroskaTrack& track, const std::vector<MatroskaPacket>& packets, std::int64_t expected) {
  Decoded out;
  out.stats = Decoder::decode(track, packets, {CoreAudioCompressedAudioBoundary::codecStreamStart, expected},
                              [&](const std::vector<float>& block) {
                                out.samples.insert(out.samples.end(), block.begin(), block.end());
                                return true;
                              });
  return out;
}

// Compares only the length both have in common, and gives 0 if either is empty. Callers therefore
// assert the sizes first; the five-packet test uses the same property to compare a short decode
// with the head of a longer one.
float largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
  float largest = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  return largest;
}

// The shift of `a` against `b` (in frames, channel 0) at which the two agree best.
int bestLag(const std::vector<float>& a, const std::vector<float>& b, int channels) {
  int best = 0;
  double bestError = 1e300;
  // A 440 Hz tone repeats about every 109 frames at 48 kHz and every 100 at 44.1 kHz. Staying
  // within 64 frames means that a lag of 0 has no equally good twin one period away.
  for (int lag = -64; lag <= 64; ++lag) {
    double error = 0;
    // Starting at 2000 keeps f + lag positive (at least 1936) and leaves out the beginning of the
    // stream. The far end reads up to frame 20063, so `a` needs at least 20,064 frames; at()
    // throws if it is shorter.
    for (std::int64_t f = 2000; f < 20000; ++f)
      error += std::pow(a.at(static_cast<std::size_t>((f + lag) * channels)) - b.at(static_cast<std::size_t>(f * channels)), 2);
    if (error < bestError) {
      bestError = error;
      best = lag;
    }
  }
  return best;
}

// Ends right after an open "-i", so whatever is appended must begin with the audio source itself,
// as the sine expressions do.
const std::string kSource = std::string(test::kFfmpegQuiet) + "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i ";

std::filesystem::path webmOpus() {
  return test::decodeFixture("vp9-opus.webm", kSource + "sine=frequency=440:sample_rate=48000 -t 1 -c:v libvpx-vp9 "
                                                        "-deadline realtime -c:a libopus -ac 2 {out}");
}

TEST(CompressedAudioRealFiles, WebMOpusDecodesToFfmpegsLength) {
  const auto path = webmOpus();
  const auto source = demuxAudio(path);
  const auto plan = CoreAudioCompressedAudioRoute::plan(source.file, source.track, source.packets);
  // 312 frames at 48 kHz are 6.5 ms, hence 6,500,000 ns.
  EXPECT_EQ(plan.codecTimestampDelayNanoseconds, 6'500'000u) << "libopus's pre-skip of 312";
  EXPECT_EQ(plan.firstPresentationTimecode, 0);
  const auto reference = ffmpegPCM(path);
  EXPECT_EQ(plan.contract.expectedPresentationFrames * 2, static_cast<std::int64_t>(reference.size()));

  ASSERT_TRUE(Decoder::capability(plan.codec, plan.sampleRate, plan.channels).isAvailable());
  const auto decoded = decodeAll(source.track, plan.packets, plan.contract.expectedPresentationFrames);
  // Each packet carries 960 frames (20 ms at 48 kHz), but the converter gives 120 fewer for the
  // first one. The pre-skip of 312 is therefore already met in part, and only 312 - 120 = 192
  // frames remain to be cut at the front.
  EXPECT_EQ(decoded.stats.decodedFrames, 960 * static_cast<std::int64_t>(plan.packets.size()) - 120);
  EXPECT_EQ(decoded.stats.leadingTrimFrames, 192);
  EXPECT_GT(decoded.stats.trailingTrimFrames, 0) << "the encoder's end padding, as DiscardPadding";
  // Must stop the test on a mismatch, since largestDifference would silently ignore the surplus of
  // the longer side.
  ASSERT_EQ(decoded.samples.size(), reference.size());
  EXPECT_LT(largestDifference(decoded.samples, reference), 1e-4f);
}

TEST(CompressedAudioRealFiles, FiveOpusPacketsDecode4680AndEmit4488) {
  const auto source = demuxAudio(webmOpus());
  std::vector<MatroskaPacket> five;
  // The packets of both tracks are interleaved, so the first five of the file would include video.
  // Stopping at five also leaves out the end of the stream with its padding, so only the front is
  // trimmed.
  for (const auto& packet : source.packets)
    if (packet.trackNumber == source.track.number && five.size() < 5) five.push_back(packet);
  // The totals below hold only for packets of 960 frames: 5 x 960 = 4800, less 120 held back is
  // 4680, less the remaining 192 is 4488.
  for (const auto& packet : five) ASSERT_EQ(Decoder::opusFrames(packet.data, 0), 960);
  const auto decoded = decodeAll(source.track, five, 4488);
  EXPECT_EQ(decoded.stats.decodedFrames, 4680);
  EXPECT_EQ(decoded.stats.emittedFrames, 4488);
  const auto reference = ffmpegPCM(webmOpus());
  ASSERT_EQ(decoded.samples.size(), 2u * 4488);
  EXPECT_LT(largestDifference(decoded.samples, reference), 1e-4f) << "the same first frames as ffmpeg presents";
}

// H.264 and Vorbis from their own files, muxed by mkvmerge (which laces the Vorbis packets
// unless told otherwise).
std::filesystem::path mkvmergeVorbis(const std::string& audioOptions = "") {
  const std::string q = test::kFfmpegQuiet;
  const auto tone = test::decodeFixture("vorbis-tone.ogg", q + "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 "
                                                               "-ac 2 -c:a libvorbis {out}");
  const auto video = test::decodeFixture("vorbis-video.h264", q + "-f lavfi -i testsrc=size=160x120:rate=25 -t 1 "
                                                                  "-c:v libx264 -pix_fmt yuv420p {out}");
  // The laced and the unlaced file need separate names, because both come from the same two inputs
  // and would otherwise share one fixture.
  const std::string name = audioOptions.empty() ? "h264-vorbis-mkvmerge.mkv" : "h264-vorbis-mkvmerge-unlaced.mkv";
  // mkvmerge applies track options to the input file that follows them, so the audio options must
  // stand between the video and the tone.
  return test::decodeFixture(name, "mkvmerge -q -o {out} '" + video.string() + "' " + audioOptions + " '" + tone.string() + "'");
}

// The two conventions for the first Vorbis packet's span: ffmpeg's (the priming packet as if its
// predecessor were short) and mkvmerge's (a quarter of its own block), laced or not.
TEST(CompressedAudioRealFiles, MatroskaVorbisFromBothMuxersDecodesToFfmpegsLength) {
  // The expected start is in the file's 1 ms ticks. 128 frames at 44.1 kHz last 2.9 ms and are
  // stored as 3, while 64 frames last 1.45 ms and are stored as 1.
  struct Case {
    std::filesystem::path file;
    std::int64_t firstPresentationTimecode;
  };
  const Case cases[] = {
      {test::decodeFixture("h264-vorbis-ffmpeg.mkv", kSource + "sine=frequency=440:sample_rate=44100 -t 1 -c:v libx264 "
                                                               "-pix_fmt yuv420p -c:a libvorbis -ac 2 {out}"),
       3},
      {mkvmergeVorbis(), 1},
      {mkvmergeVorbis("--disable-lacing"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    const auto source = demuxAudio(c.file);
    ASSERT_EQ(source.track.codecID, "A_VORBIS");
    const auto plan = CoreAudioCompressedAudioRoute::plan(source.file, source.track, source.packets);
    EXPECT_EQ(plan.sampleRate, 44100u);
    EXPECT_EQ(plan.firstPresentationTimecode, c.firstPresentationTimecode);
    const auto reference = ffmpegPCM(c.file);
    EXPECT_EQ(plan.contract.expectedPresentationFrames * 2, static_cast<std::int64_t>(reference.size()));
    const auto decoded = decodeAll(source.track, plan.packets, plan.contract.expectedPresentationFrames);
    // Nothing is trimmed here: the first Vorbis packet only primes the overlap, so the decoder's
    // raw output already has the planned length, unlike Opus with its pre-skip.
    EXPECT_EQ(decoded.stats.decodedFrames, plan.contract.expectedPresentationFrames);
    ASSERT_EQ(decoded.samples.size(), reference.size());
    EXPECT_LT(largestDifference(decoded.samples, reference), 1e-6f);
  }
}

// Constant-rate H.264 without B-frames as an MP4 video track (1 ms ticks, 25 fps).
MP4VideoTrack h264VideoTrack() {
  const auto file = test::decodeFixture("h264-intra-cfr.mkv", std::string(test::kFfmpegQuiet) +
                                                                   "-f lavfi -i testsrc=size=160x120:rate=25 -t 1 -c:v libx264 "
                                                                   "-bf 0 -pix_fmt yuv420p {out}");
  const auto demuxed = test::demuxVideo(file);
  MP4VideoTrack video;
  // Matroska's CodecPrivate for H.264 is the same configuration record that MP4 stores, so it can
  // be handed over unchanged. The track must have one, as the optional is dereferenced directly.
  video.configRecord = *demuxed.track.codecPrivate;
  video.width = 160;
  video.height = 120;
  video.timescale = 1000;
  // 1000 ticks a second over 25 frames gives 40 ticks each. Without B-frames the decode order is
  // the display order, so the offset between them stays 0.
  for (const auto& packet : demuxed.packets) video.samples.push_back({packet.data, 40, 0, packet.isKeyframe});
  return video;
}

// Decoded, encoded again as AAC and written as the MP4's audio: ffprobe reads an AAC track at the
// decode's rate, and ffmpeg presents exactly the planned frames (the edit list hides the priming).
TEST(CompressedAudioRealFiles, DecodedAudioBecomesAnAACTrackOfThePlannedLength) {
  const std::string q = test::kFfmpegQuiet;
  const std::filesystem::path sources[] = {
      webmOpus(),
      test::decodeFixture("h264-vorbis-ffmpeg.mkv", kSource + "sine=frequency=440:sample_rate=44100 -t 1 -c:v libx264 "
                                                              "-pix_fmt yuv420p -c:a libvorbis -ac 2 {out}"),
      mkvmergeVorbis(),
  };
  const test::TempDir folder("tamrin-compressed-audio-mp4");
  for (const auto& path : sources) {
    SCOPED_TRACE(path.filename().string());
    const auto source = demuxAudio(path);
    const auto plan = CoreAudioCompressedAudioRoute::plan(source.file, source.track, source.packets);
    const std::int64_t expected = plan.contract.expectedPresentationFrames;
    // The encoder is told the exact frame count before it sees any audio, so the plan must be made
    // first and the decode must deliver precisely that many frames.
    CoreAudioAACEncoder encoder(plan.sampleRate, plan.channels, expected);
    // Each decoded block goes straight into the encoder, and the encoder's answer is passed back
    // to the decoder as the sink's result.
    const auto stats = Decoder::decode(source.track, plan.packets, plan.contract,
                                       [&](const std::vector<float>& block) { return encoder.append(block); });
    ASSERT_EQ(stats.emittedFrames, expected);
    const auto encoded = encoder.finish();
    ASSERT_EQ(encoded.validFrames, expected);

    MP4AudioTrack audio;
    audio.audioSpecificConfig = encoded.audioSpecificConfig;
    audio.sampleRate = encoded.sampleRate;
    audio.channels = encoded.channels;
    // One tick per audio frame lets frame counts be written and read back without rounding.
    audio.timescale = static_cast<std::int32_t>(encoded.sampleRate);
    // Timecode times tick length gives nanoseconds, which matches the source timescale of a
    // billion: a start at tick 3 with 1 ms ticks becomes 3,000,000.
    audio.avOffsetTicks = plan.firstPresentationTimecode * static_cast<std::int64_t>(source.file.timecodeScaleNs);
    audio.sourceTimescale = 1'000'000'000;
    audio.primingFrames = encoded.primingFrames;
    audio.presentationFrames = expected;
    audio.samples = encoded.samples;
    const auto out = folder / (path.stem().string() + ".mp4");
    const auto bytes = MP4Muxer::write(h264VideoTrack(), audio);
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before ffprobe opens it.
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    // The audio is the second stream in the output, after the video.
    const auto stream = test::ffprobe(out, "-show_streams")["streams"].at(1);
    EXPECT_EQ(stream.at("codec_name"), "aac");
    EXPECT_EQ(test::ffprobeTimescale(stream), static_cast<std::int32_t>(plan.sampleRate));
    EXPECT_EQ(stream.at("nb_frames"), std::to_string(encoded.samples.size()));
    // The edit list presents the planned frames from the audio's own start.
    const std::int64_t start = stream.at("start_pts").get<std::int64_t>();
    // Whole-number division rounds down: tick 3 at 44.1 kHz is 132.3 and gives 132, tick 1 gives
    // 44, and Opus starts at 0.
    EXPECT_EQ(start, plan.firstPresentationTimecode * plan.sampleRate / 1000);
    EXPECT_EQ(stream.at("duration_ts").get<std::int64_t>() - start, expected);

    // ffmpeg presents from the first planned frame (it keeps the last packet whole): the same
    // tone as its own decode of the source, in step with it.
    const auto presented = ffmpegPCM(out);
    const auto reference = ffmpegPCM(path);
    ASSERT_GE(static_cast<std::int64_t>(presented.size()), expected * plan.channels);
    // An AAC packet holds 1024 frames, so keeping the last one whole can add at most 1023 to the
    // planned length.
    EXPECT_LT(static_cast<std::int64_t>(presented.size()), (expected + 1024) * plan.channels);
    // AAC is lossy, so the samples cannot be compared one by one. Alignment is tested instead:
    // priming left in or cut short would show up as a lag.
    EXPECT_EQ(bestLag(presented, reference, plan.channels), 0);
  }
}

}  // namespace
}  // namespace tamrin
