/*
 * Checks how HEVCEncoder limits the frames in flight, handles failures and builds its samples. In
 * most tests encode hands a frame to a HeldSession, which keeps the output handler until the test
 * calls answer; that runs the handler and makes room for a waiting encode, and finish then gives
 * the samples or nothing. Time comes from a manual clock, so the thirty-second limit is reached
 * without waiting. The last test uses a real encoder instead and has ffprobe judge the stream.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "Engine/Remux/HEVCEncoder.h"
#include "Engine/Remux/RemuxError.h"
#include "Platform/Concurrency/Clock.h"
#include "Platform/Media/FormatDescriptionCreation.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using namespace std::chrono_literals;

// Holds every frame until told to answer it.
class HeldSession final : public HEVCEncoder::Session {
 public:
  struct Frame {
    platform::CMTime pts;
    HEVCEncoder::OutputHandler handler;
  };
  platform::OSStatus encodeFrame(std::shared_ptr<platform::PixelBuffer>, const platform::CMTime& pts, const platform::CMTime&,
                                 HEVCEncoder::OutputHandler handler) override {
    // Frames can come from the test's thread and from a std::async thread at once, and count may
    // be read meanwhile.
    std::lock_guard guard(lock);
    // A refused frame is recorded too, but its handler is not called here: the encoder learns of
    // the refusal from the returned status alone.
    frames.push_back({pts, std::move(handler)});
    return refuse ? -12902 : platform::noErr;
  }
  platform::OSStatus completeFrames() override { return platform::noErr; }
  void invalidate() override {}

  // Answers frame i with a sample carrying `hvcC`, or with a failure status.
  void answer(std::size_t i, std::vector<std::uint8_t> hvcC = {1}, platform::OSStatus status = platform::noErr) {
    // The frame is copied under the lock and its handler runs after the lock is released. Code
    // reached from the handler may enter encodeFrame or count, and a std::mutex must not be locked
    // twice by one thread. An index not yet encoded makes at() throw.
    Frame frame;
    {
      std::lock_guard guard(lock);
      frame = frames.at(i);
    }
    platform::FormatDescriptionExtensions extensions;
    extensions.sampleDescriptionExtensionAtoms["hvcC"] = std::move(hvcC);
    std::shared_ptr<const platform::FormatDescription> format;
    platform::CMVideoFormatDescriptionCreate(platform::makeFourCharCode("hvc1"), 16, 16, extensions, &format);
    // The data is one length-prefixed unit: a four-byte length of 1, then a single byte. A sample
    // is passed along with a failure status as well, so the status alone must make the frame fail.
    frame.handler(status, platform::SampleBuffer::makeWithData({0, 0, 0, 1, 0x26}, format, 1,
                                                               {platform::kCMTimeInvalid, frame.pts, frame.pts}));
  }
  std::size_t count() {
    std::lock_guard guard(lock);
    return frames.size();
  }

  // Guards frames. The tests read frames directly only once no encode is running any more.
  std::mutex lock;
  std::vector<Frame> frames;
  bool refuse = false;
};

// The encoder's session is moved into make, so the raw pointer here is borrowed and must not be
// used after the encoder lets go of it. The observer captures this, so a Fixture has to stay where
// it was built. The clock is declared before the encoder and therefore outlives the fixture's hold
// on it.
struct Fixture {
  platform::ManualClock clock;
  HeldSession* session = nullptr;
  int observed = 0;
  std::shared_ptr<HEVCEncoder> encoder;
  Fixture() {
    auto held = std::make_unique<HeldSession>();
    session = held.get();
    encoder = HEVCEncoder::make(std::move(held), 30000, 1001,
                                [this](auto, const std::string& stage) { observed += stage == "encoded"; }, clock);
  }
  std::shared_ptr<platform::PixelBuffer> image() const {
    return platform::PixelBuffer::create(platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 16, 16);
  }
  // Returns once an encode is blocked waiting for a permit. Without this step a test could count
  // frames or advance the clock before the other thread had begun to wait. There is no time limit:
  // if nothing ever waits, this spins on.
  void waitForWaiter() const {
    while (encoder->permitWaiters() == 0) std::this_thread::yield();
  }
};

TEST(HEVCEncoder, TheTwentyFifthFrameWaitsForRoom) {
  Fixture f;
  // Slots 0 to 23 use up all 24 permits, since nothing has been answered yet.
  for (int slot = 0; slot < 24; ++slot) ASSERT_TRUE(f.encoder->encode(f.image(), slot));
  auto twentyFifth = std::async(std::launch::async, [&] { return f.encoder->encode(f.image(), 24); });
  f.waitForWaiter();
  EXPECT_EQ(f.session->count(), 24u);  // still outside the encoder
  f.session->answer(0);
  EXPECT_TRUE(twentyFifth.get());
  EXPECT_EQ(f.session->count(), 25u);
  // Frame 0 was answered with the record {1} and these carry {2}, so config() giving {1} shows
  // that the first one counts.
  for (std::size_t i = 1; i < 25; ++i) f.session->answer(i, {2});  // a later record is not kept
  const auto samples = f.encoder->finish();
  ASSERT_TRUE(samples);
  EXPECT_EQ(samples->size(), 25u);
  EXPECT_EQ(f.encoder->config(), (std::vector<std::uint8_t>{1}));
  EXPECT_EQ(f.observed, 1);
  // Slot 3 at 30000 ticks a second and 1001 a frame.
  EXPECT_EQ(f.session->frames[0].pts, platform::CMTimeMake(0, 30000));
  EXPECT_EQ(f.session->frames[3].pts, platform::CMTimeMake(3003, 30000));
  // The sample was handed over with an invalid duration, so the 1001 ticks come from the encoder's
  // own frame length.
  EXPECT_EQ(samples->front().duration, 1001);
}

TEST(HEVCEncoder, AnEncoderThatNeverAnswersFailsAfterThirtySeconds) {
  Fixture f;
  for (int slot = 0; slot < 24; ++slot) ASSERT_TRUE(f.encoder->encode(f.image(), slot));
  auto twentyFifth = std::async(std::launch::async, [&] { return f.encoder->encode(f.image(), 24); });
  f.waitForWaiter();
  // 29 seconds leave the wait pending, which the zero-length wait_for shows; one more second
  // reaches 30 and encode returns false without passing its frame on.
  f.clock.advance(29s);
  EXPECT_EQ(twentyFifth.wait_for(0s), std::future_status::timeout);
  f.clock.advance(1s);
  EXPECT_FALSE(twentyFifth.get());
  EXPECT_EQ(f.session->count(), 24u);
  EXPECT_FALSE(f.encoder->finish());
}

TEST(HEVCEncoder, AFailedFrameFailsTheEncodeAndGivesItsPermitBack) {
  Fixture f;
  for (int slot = 0; slot < 3; ++slot) ASSERT_TRUE(f.encoder->encode(f.image(), slot));
  // One failure is enough: finish gives nothing although the other two frames were answered well.
  f.session->answer(0, {1}, -12911);
  f.session->answer(1);
  f.session->answer(2);
  EXPECT_FALSE(f.encoder->finish());

  Fixture refused;
  refused.session->refuse = true;
  EXPECT_FALSE(refused.encoder->encode(refused.image(), 0));
  refused.session->refuse = false;
  // Slot 0 was refused and never answered. Had it kept its permit, only 23 would be left and the
  // last of these 24 calls would wait.
  for (int slot = 1; slot <= 24; ++slot) ASSERT_TRUE(refused.encoder->encode(refused.image(), slot));  // the permit came back
}

// Length-prefixed samples with the record's parameter sets in front, as an elementary stream.
void writeAnnexB(const std::filesystem::path& path, const std::vector<std::uint8_t>& hvcC, const std::vector<MP4Sample>& samples) {
  std::ofstream out(path, std::ios::binary);
  // The length is given explicitly, because a C string would end at the first of these zero bytes.
  const auto startCode = [&] { out.write("\0\0\0\1", 4); };
  for (const auto& set : test::parameterSetsOfHvcC(hvcC)) {
    startCode();
    out.write(reinterpret_cast<const char*>(set.data()), static_cast<std::streamsize>(set.size()));
  }
  for (const auto& sample : samples) {
    // Each unit has a four-byte big-endian length in front: 00 00 00 05 and five bytes move `at`
    // on by 9. The condition makes sure all four length bytes are there before they are read.
    for (std::size_t at = 0; at + 4 <= sample.data.size();) {
      const std::size_t n = (std::size_t{sample.data[at]} << 24) | (sample.data[at + 1] << 16) | (sample.data[at + 2] << 8) |
                            sample.data[at + 3];
      startCode();
      out.write(reinterpret_cast<const char*>(sample.data.data() + at + 4), static_cast<std::streamsize>(n));
      at += 4 + n;
    }
  }
}

TEST(HEVCEncoder, RealFramesComeOutAsHEVCMainTaggedBT709) {
  const auto encoder = HEVCEncoder::make(320, 240, 25, 1, TranscodeToCFRRemux::value(TranscodeToCFRRemux::Quality::balanced));
  ASSERT_TRUE(encoder);
  for (int slot = 0; slot < 12; ++slot) {
    auto image = platform::PixelBuffer::create(platform::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 320, 240);
    // Luma rises by 10 a frame, from 16 to 126, so the frames differ. The interleaved chroma plane
    // has half the rows, hence 120, and 128 is neutral grey.
    std::fill_n(image->baseAddressOfPlane(0), image->bytesPerRowOfPlane(0) * 240, static_cast<std::uint8_t>(16 + slot * 10));
    std::fill_n(image->baseAddressOfPlane(1), image->bytesPerRowOfPlane(1) * 120, static_cast<std::uint8_t>(128));
    ASSERT_TRUE(encoder->encode(image, slot));
  }
  const auto samples = encoder->finish();
  ASSERT_TRUE(samples);
  ASSERT_EQ(samples->size(), 12u);
  EXPECT_TRUE(samples->front().isSync);
  // Zero offsets mean that frames come out in display order, which agrees with the missing
  // B-frames checked below.
  for (const auto& s : *samples) EXPECT_EQ(s.compositionOffset, 0);
  const auto hvcC = encoder->config();
  ASSERT_TRUE(hvcC);
  test::TempDir dir;
  writeAnnexB(dir / "out.hevc", *hvcC, *samples);
  const auto stream = test::ffprobe(dir / "out.hevc", "-show_streams -count_frames").at("streams").at(0);
  EXPECT_EQ(stream.at("codec_name"), "hevc");
  EXPECT_EQ(stream.at("profile"), "Main");
  EXPECT_EQ(stream.at("color_primaries"), "bt709");
  EXPECT_EQ(stream.at("color_transfer"), "bt709");
  EXPECT_EQ(stream.at("color_space"), "bt709");
  EXPECT_EQ(stream.at("nb_read_frames"), "12");
  // The default of -1 makes the check fail if ffprobe leaves the field out.
  EXPECT_EQ(stream.value("has_b_frames", -1), 0);
}

}  // namespace
}  // namespace tamrin
