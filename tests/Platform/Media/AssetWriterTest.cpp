#include "Platform/Media/AssetWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace platform {
namespace {

using tamrin::test::runCommand;
using tamrin::test::TempDir;

// Long enough for a writer that works, short enough to report one that hangs as a failure.
constexpr auto kBound = std::chrono::seconds(60);

VideoOutputSettings h264(int width, int height) {
  VideoOutputSettings s;
  s.codec = AVVideoCodecTypeH264;
  s.width = width;
  s.height = height;
  s.colorProperties = VideoColorProperties{"ITU_R_709_2", "ITU_R_709_2", "ITU_R_709_2"};
  s.compressionProperties = VideoCompressionProperties{};
  s.compressionProperties->quality = 0.9;
  return s;
}

struct VideoWrite {
  std::shared_ptr<AssetWriter> writer;
  std::shared_ptr<AssetWriterInputPixelBufferAdaptor> adaptor;
};

VideoWrite startVideo(const std::filesystem::path& file, const VideoOutputSettings& settings) {
  VideoWrite w{AssetWriter::make(file, AVFileTypeQuickTimeMovie), nullptr};
  auto input = AssetWriterInput::make(kCMMediaType_Video, settings);
  w.writer->addInput(input);
  w.adaptor = AssetWriterInputPixelBufferAdaptor::make(input, {});
  if (!w.writer->startWriting()) throw std::runtime_error("the writer did not start");
  w.writer->startSessionAtSourceTime(kCMTimeZero);
  return w;
}

// BGRA noise that changes every frame, so the encoder has real work to finish.
std::shared_ptr<PixelBuffer> noiseFrame(int width, int height, std::uint32_t seed) {
  auto buffer = PixelBuffer::create(kCVPixelFormatType_32BGRA, width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
    for (int x = 0; x < width * 4; ++x) {
      seed = seed * 1664525u + 1013904223u;
      row[x] = static_cast<std::uint8_t>(seed >> 24);
    }
  }
  return buffer;
}

// A flat frame: grey `level` in BGRA, or luma `level` with neutral chroma in the 4:2:0 formats.
std::shared_ptr<PixelBuffer> flatFrame(FourCharCode format, int width, int height, int level) {
  auto buffer = PixelBuffer::create(format, width, height);
  for (int plane = 0; plane < buffer->planeCount(); ++plane) {
    const int value = plane == 1 ? 128 : level;
    for (int y = 0; y < buffer->heightOfPlane(plane); ++y)
      std::memset(buffer->baseAddressOfPlane(plane) + y * buffer->bytesPerRowOfPlane(plane), value,
                  buffer->bytesPerRowOfPlane(plane));
  }
  if (format == kCVPixelFormatType_32BGRA)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) buffer->baseAddress()[y * buffer->bytesPerRow() + x * 4 + 3] = 255;
  return buffer;
}

std::vector<std::filesystem::path> entries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) found.push_back(entry.path().filename());
  return found;
}

std::uintmax_t stagedSize(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    std::error_code ec;
    const auto size = entry.file_size(ec);
    if (name.front() == '.' && name.ends_with(".partial") && !ec) return size;
  }
  return 0;
}

// Runs `call` on a thread of its own; false when it has not returned within the bound. A call
// that never returns is left behind with what it uses, so the test fails instead of hanging.
bool returnsWithin(std::function<void()> call) {
  auto done = std::make_shared<std::promise<void>>();
  auto returned = done->get_future();
  std::thread([call = std::move(call), done]() mutable {
    call();
    call = nullptr;  // what it holds goes before the caller goes on
    done->set_value();
  }).detach();
  return returned.wait_for(kBound) == std::future_status::ready;
}

bool waitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

constexpr int kWidth = 480, kHeight = 272, kFrames = 30;

VideoWrite queuedWrite(const std::filesystem::path& file) {
  auto w = startVideo(file, h264(kWidth, kHeight));
  for (int i = 0; i < kFrames; ++i)
    if (!w.adaptor->appendPixelBuffer(noiseFrame(kWidth, kHeight, i + 1), CMTimeMake(i, 25)))
      throw std::runtime_error("append refused");
  return w;
}

TEST(AssetWriterCancel, CancelAtAnyPointOfFinishingReturnsAndLeavesTheMovieOrNothing) {
  TempDir reference;
  std::uintmax_t movieSize = 0;
  {
    auto w = queuedWrite(reference / "full.mov");
    std::promise<void> finished;
    w.writer->finishWriting([&] { finished.set_value(); });
    ASSERT_EQ(finished.get_future().wait_for(kBound), std::future_status::ready);
    ASSERT_EQ(w.writer->status(), AssetWriterStatus::completed);
    movieSize = std::filesystem::file_size(reference / "full.mov");
  }
  // Where the cancel lands: before finishing, as finishing starts, as the staged movie grows to a
  // share of its final size (about the reference's), and after the movie is in place.
  for (const double share : {-1.0, 0.0, 0.1, 0.3, 0.6, 0.9, 0.999, 2.0}) {
    SCOPED_TRACE(share);
    TempDir dir;
    auto w = queuedWrite(dir / "out.mov");
    auto finished = std::make_shared<std::promise<void>>();
    auto finishedFuture = finished->get_future();
    if (share >= 0) w.writer->finishWriting([finished] { finished->set_value(); });
    if (share > 0) {
      ASSERT_TRUE(waitUntil([&] {
        return finishedFuture.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
               double(stagedSize(dir.path())) >= share * double(movieSize);
      }));
    }
    auto writer = w.writer;
    if (!returnsWithin([writer] { writer->cancelWriting(); })) {
      new std::shared_ptr<AssetWriter>(writer);  // still in use by the hung call
      FAIL() << "cancelWriting did not return";
    }
    if (share >= 0 && finishedFuture.wait_for(kBound) != std::future_status::ready) {
      new std::shared_ptr<AssetWriter>(writer);
      FAIL() << "the completion never ran";
    }
    if (writer->status() == AssetWriterStatus::completed) {
      EXPECT_GT(share, 0.0);
      EXPECT_EQ(entries(dir.path()), std::vector<std::filesystem::path>{"out.mov"});
      // Whole, every frame in it. Not byte for byte the reference: x264's rate control over frame
      // threads depends on their timing, and so on the machine's load.
      EXPECT_EQ(tamrin::test::frameMD5s(dir / "out.mov", "0:v").size(), std::size_t{kFrames});
    } else {
      EXPECT_EQ(writer->status(), AssetWriterStatus::cancelled);
      EXPECT_TRUE(entries(dir.path()).empty());
    }
    w = {};
    ASSERT_TRUE(returnsWithin([writer = std::move(writer)]() mutable { writer.reset(); })) << "the writer never went";
  }
}

TEST(AssetWriterFailure, AWriteThatFailsBeforeFinishingLeavesNoFile) {
  struct Case {
    const char* name;
    int width, height;
    bool finish;  // false: the writer is dropped after the failure
  };
  for (const Case& c : {Case{"odd width, finished", 321, 240, true}, Case{"odd width, dropped", 321, 240, false},
                        Case{"1 x 1, finished", 1, 1, true}, Case{"1 x 1, dropped", 1, 1, false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto w = startVideo(dir / "out.mov", h264(c.width, c.height));
    for (int i = 0; i < 3; ++i) w.adaptor->appendPixelBuffer(flatFrame(kCVPixelFormatType_32BGRA, c.width, c.height, 90), CMTimeMake(i, 25));
    ASSERT_TRUE(waitUntil([&] { return w.writer->status() == AssetWriterStatus::failed; }));
    ASSERT_TRUE(w.writer->error().has_value());
    if (c.finish) {
      std::promise<void> finished;
      w.writer->finishWriting([&] { finished.set_value(); });
      ASSERT_EQ(finished.get_future().wait_for(kBound), std::future_status::ready);
      EXPECT_EQ(w.writer->status(), AssetWriterStatus::failed);
    }
    w = {};
    EXPECT_TRUE(entries(dir.path()).empty());
  }
}

// The mean luma code value of every decoded frame of a movie, as ffmpeg reads it.
std::vector<double> meanLumaPerFrame(const std::filesystem::path& movie, int width, int height) {
  const auto raw = movie.parent_path() / "luma.raw";
  runCommand("ffmpeg -v error -y -i '" + movie.string() + "' -f rawvideo -pix_fmt yuv420p '" + raw.string() + "'");
  std::ifstream in(raw, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  const std::size_t lumaBytes = std::size_t(width) * height, frameBytes = lumaBytes * 3 / 2;
  std::vector<double> means;
  for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
    double sum = 0;
    for (std::size_t i = 0; i < lumaBytes; ++i) sum += static_cast<std::uint8_t>(bytes[at + i]);
    means.push_back(sum / double(lumaBytes));
  }
  return means;
}

TEST(AssetWriterVideoInput, FramesOfEachAcceptedFormatComeOutInOrderWithTheirLevels) {
  struct Case {
    FourCharCode format;
    double (*expectedLuma)(int level);  // the video-range code value the encoder is given
  };
  const Case cases[] = {
      {kCVPixelFormatType_32BGRA, [](int level) { return 16 + level * 219.0 / 255.0; }},
      {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, [](int level) { return double(level); }},
      {kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, [](int level) { return 16 + level * 219.0 / 255.0; }},
  };
  constexpr int kCount = 24;
  for (const auto& c : cases) {
    SCOPED_TRACE(fourCharCodeString(c.format));
    TempDir dir;
    auto w = startVideo(dir / "levels.mov", h264(320, 240));
    for (int i = 0; i < kCount; ++i) {
      const int level = 30 + 8 * i;
      auto frame = flatFrame(c.format, 320, 240, level);
      frame->setColorTags(ColorTags{.yCbCrMatrix = "ITU_R_709_2"});
      ASSERT_TRUE(w.adaptor->appendPixelBuffer(frame, CMTimeMake(i, 25)));
    }
    std::promise<void> finished;
    w.writer->finishWriting([&] { finished.set_value(); });
    ASSERT_EQ(finished.get_future().wait_for(kBound), std::future_status::ready);
    ASSERT_EQ(w.writer->status(), AssetWriterStatus::completed) << (w.writer->error() ? w.writer->error()->what() : "");
    const auto luma = meanLumaPerFrame(dir / "levels.mov", 320, 240);
    ASSERT_EQ(luma.size(), std::size_t(kCount));
    for (int i = 0; i < kCount; ++i) EXPECT_NEAR(luma[i], c.expectedLuma(30 + 8 * i), 1.0) << "frame " << i;
  }
}

// The bits per second of a movie's video, from the sizes of its packets over its length.
double videoBitRate(const std::filesystem::path& movie) {
  const auto probe = tamrin::test::ffprobe(movie, "-select_streams v:0 -show_entries packet=size:stream=duration");
  double bytes = 0;
  for (const auto& packet : probe["packets"]) bytes += std::stod(packet["size"].get<std::string>());
  return bytes * 8 / std::stod(probe["streams"][0]["duration"].get<std::string>());
}

// H.264 at an average rate holds it over a movie of 10 s or more, whatever the footage: patterns
// that grow more detailed as they go drove the encoder's average alone well over it. A quarter of
// a 1080 by 1920 frame at a quarter of 20 Mbit/s: the same bits per pixel as the export default.
TEST(AssetWriterVideoInput, H264KeepsTheAverageBitRateOfItsSettings) {
  constexpr int kWide = 540, kHigh = 960, kRate = 30, kSeconds = 10;
  constexpr std::int64_t kBitRate = 20'000'000LL * kWide * kHigh / (1080 * 1920);
  for (const char* source : {"testsrc2", "mandelbrot", "life=seed=7:mold=10:ratio=0.5:death_color=#C83232:life_color=#00ff00"}) {
    SCOPED_TRACE(source);
    TempDir dir;
    VideoOutputSettings settings = h264(kWide, kHigh);
    settings.compressionProperties->quality.reset();
    settings.compressionProperties->averageBitRate = kBitRate;
    settings.compressionProperties->profileLevel = AVVideoProfileLevelH264HighAutoLevel;
    auto w = startVideo(dir / "rate.mov", settings);
    const std::string command = std::string("ffmpeg -nostdin -v error -f lavfi -i '") + source +
                                (std::strchr(source, '=') ? ":" : "=") + "size=" +
                                std::to_string(kWide) + "x" + std::to_string(kHigh) + ":rate=" + std::to_string(kRate) +
                                "' -t " + std::to_string(kSeconds) + " -pix_fmt bgra -f rawvideo -";
    std::unique_ptr<FILE, int (*)(FILE*)> frames(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(frames);
    int count = 0;
    for (;; ++count) {
      auto frame = PixelBuffer::create(kCVPixelFormatType_32BGRA, kWide, kHigh);
      bool whole = true;
      for (int y = 0; y < kHigh && whole; ++y)
        whole = std::fread(frame->baseAddress() + y * frame->bytesPerRow(), 4, kWide, frames.get()) == std::size_t(kWide);
      if (!whole) break;
      ASSERT_TRUE(waitUntil([&] {
        return w.adaptor->assetWriterInput()->isReadyForMoreMediaData() || w.writer->status() != AssetWriterStatus::writing;
      })) << "frame " << count;
      ASSERT_EQ(w.writer->status(), AssetWriterStatus::writing) << (w.writer->error() ? w.writer->error()->what() : "");
      ASSERT_TRUE(w.adaptor->appendPixelBuffer(frame, CMTimeMake(count, kRate)));
    }
    ASSERT_EQ(count, kRate * kSeconds);
    std::promise<void> finished;
    w.writer->finishWriting([&] { finished.set_value(); });
    ASSERT_EQ(finished.get_future().wait_for(kBound), std::future_status::ready);
    ASSERT_EQ(w.writer->status(), AssetWriterStatus::completed) << (w.writer->error() ? w.writer->error()->what() : "");
    EXPECT_NEAR(videoBitRate(dir / "rate.mov") / kBitRate, 1.0, 0.1);
  }
}

}  // namespace
}  // namespace platform
