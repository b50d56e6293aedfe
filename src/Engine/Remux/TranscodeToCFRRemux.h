#pragma once

// The transcode of a Matroska or WebM source that the stream copy refuses: every video frame
// decoded (H.264, HEVC or VP9), rendered at the display geometry, conformed to 8-bit BT.709 video
// range, sampled onto a constant-rate grid at the nearest standard rate, encoded as HEVC, with
// the first audio track copied (plain AAC-LC) or decoded and encoded again as AAC-LC, written as
// one MP4 movie in memory. HDR HEVC comes out tone-mapped to SDR. A source whose audio cannot be
// carried is refused before any video work starts, so no movie ever loses its sound. Synchronous
// on the caller's thread; every failure is "no value", with no reason carried out.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "Engine/Color/Rec709LimitedRangeHandoff.h"
#include "Engine/Remux/CoreAudioAACDecodeRoute.h"
#include "Engine/Remux/CoreAudioCompressedAudioRoute.h"
#include "Engine/Remux/HEVCEncoder.h"
#include "Engine/Remux/MP4Muxer.h"
#include "Engine/Remux/MatroskaDecodedFrameRenderer.h"
#include "Engine/Remux/MatroskaFile.h"
#include "Engine/Remux/RemuxError.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Media/FormatDescription.h"
#include "Platform/Media/PixelBuffer.h"

namespace tamrin::TranscodeToCFRRemux {

inline constexpr const char* aac = "A_AAC";
// The fastest output clock (the highest standard rate a measured rate snaps to). A source whose
// shown frames, averaged over its span plus a second, come faster than this is refused.
inline constexpr std::int64_t maxFramesPerSecond = 1000;

using Image = std::shared_ptr<platform::PixelBuffer>;
using Bytes = std::vector<std::uint8_t>;

// --- audio plan -------------------------------------------------------------------------------

// AAC copied packet for packet: the track's clock and the stream-copy contract of its length.
struct AACPassthroughPlan {
  Bytes audioSpecificConfig;
  double sampleRate = 0;
  int channels = 0;
  std::int32_t timescale = 0;       // of the output track
  std::int64_t avOffsetTicks = 0;   // audio start minus video start, source ticks
  std::int32_t sourceTimescale = 0; // source ticks per second
  std::int64_t primingFrames = 0;
  std::int64_t presentationFrames = 0;
  std::vector<MatroskaPacket> packets;
  bool operator==(const AACPassthroughPlan&) const = default;
};

// AAC decoded and encoded again.
struct AACReencodePlan {
  CoreAudioAACDecodePlan routePlan;
  std::int64_t avOffsetNanoseconds = 0;
  std::vector<MatroskaPacket> packets;  // every packet of the track, empty ones included
  bool operator==(const AACReencodePlan&) const = default;
};

// Opus or Vorbis decoded and encoded as AAC.
struct CompressedAudioPlan {
  MatroskaTrack track;
  CoreAudioCompressedAudioRoutePlan routePlan;
  bool operator==(const CompressedAudioPlan&) const = default;
};

// `none`: the file has no audio track.
struct NoAudio {
  bool operator==(const NoAudio&) const = default;
};

using PreparedAudio = std::variant<AACPassthroughPlan, AACReencodePlan, CompressedAudioPlan, NoAudio>;

// How the first audio track reaches the output; nothing when it cannot be carried.
std::optional<PreparedAudio> prepareAudio(const MatroskaFile& file, const std::vector<MatroskaPacket>& packets,
                                          std::int64_t firstVideoPTS, std::uint64_t tickNanoseconds);

MP4AudioTrack buildAudioTrack(const AACPassthroughPlan& plan);
std::optional<MP4AudioTrack> buildAACReencodedAudioTrack(const AACReencodePlan& plan);
std::optional<MP4AudioTrack> buildCompressedAudioTrack(const MatroskaTrack& track,
                                                       const CoreAudioCompressedAudioRoutePlan& routePlan,
                                                       std::int64_t firstVideoPTS, std::uint64_t tickNanoseconds);

// --- video ------------------------------------------------------------------------------------

// The output frame clock of a track: the nearest standard rate to the measured one.
struct OutputClock {
  double fps = 0;                // frames per second
  std::int32_t timescale = 0;    // the integer rate, × 1000 for NTSC rates
  std::int64_t frameDuration = 0;  // 1, or 1001 for NTSC rates
  bool operator==(const OutputClock&) const = default;
};

// Samples the conformed frames, arriving in presentation order, onto the output grid: slot i is
// the instant i × frameDuration / timescale after the first frame, and shows the latest frame at
// or before it, where a frame within half a source tick of an instant counts as on it (so
// millisecond timecodes of NTSC rates still land on their own slots). Times are compared exactly,
// in ticks. Frames between two instants are dropped, frames that last several repeat. Any
// thread; one frame at a time under its lock.
class ResampleDriver {
 public:
  using EncoderInputMutator = std::function<Image(Image image, std::int64_t slot)>;
  // Hands one slot to the encoder; false when it refuses.
  using Encode = std::function<bool(Image image, std::int64_t slot)>;

  // `firstPTS` is in source ticks, `ticksPerSecond` of them a second.
  ResampleDriver(std::int64_t outputCount, OutputClock clock, std::int64_t firstPTS, std::int64_t ticksPerSecond,
                 Encode encode, EncoderInputMutator mutator = nullptr);

  // A frame whose time is not a number fails the driver.
  void accept(Image image, platform::CMTime pts);
  // After the decode: every slot left is filled with the last frame. False when the driver has
  // failed, or slots are left and no frame ever came.
  bool finishSlots();

  bool failed() const;
  std::int64_t encodedSlots() const;

 private:
  bool encodeSlot(const Image& image);

  mutable std::mutex lock_;
  const std::int64_t outputCount_;
  const OutputClock clock_;
  const std::int64_t firstPTS_;
  const std::int64_t ticksPerSecond_;
  const Encode encode_;
  const EncoderInputMutator mutator_;
  std::int64_t slot_ = 0;
  Image held_;
  bool failed_ = false;
};

// Between the decoders and the driver: the frame rendered at the display geometry (unless the
// decoder rendered it), conformed to BT.709 video range, then resampled. The first frame either
// step rejects fails the sink; later frames are ignored.
class DecodedFrameConformingSink {
 public:
  using ImageObserver = std::function<void(const Image& image, const std::string& stage)>;

  DecodedFrameConformingSink(const MatroskaDecodedFrameRenderer& renderer, ResampleDriver& driver,
                             ImageObserver imageObserver = nullptr);

  void acceptCoded(Image image, platform::CMTime pts);
  void acceptRendered(Image image, platform::CMTime pts);
  bool failed() const;

 private:
  void conformAndResample(Image image, platform::CMTime pts, bool render);

  mutable std::mutex lock_;
  const MatroskaDecodedFrameRenderer& renderer_;
  Rec709LimitedRangeHandoff rangeConformer_;
  ResampleDriver& driver_;
  ImageObserver imageObserver_;
  bool failed_ = false;
};

// What tests may watch or change inside one transcode.
struct Hooks {
  std::function<void()> beforeDecoderWork;
  DecodedFrameConformingSink::ImageObserver imageObserver;        // "decoder", "preEncoder"
  DecodedFrameConformingSink::ImageObserver nativeImageObserver;  // HEVC only: "nativeDecoded"
  HEVCEncoder::FormatObserver formatObserver;                     // "encoded", once
  ResampleDriver::EncoderInputMutator encoderInputMutator;
};

std::optional<OutputClock> outputClock(std::span<const std::int64_t> ptsTicks,
                                       std::optional<std::uint64_t> defaultDurationNs, std::int64_t ticksPerSec);
// Slots of the grid from the first to the last timestamp, the span rounded to whole frames
// (halves away from zero); nothing when not below maxOutputFrames.
std::optional<std::int64_t> outputFrameCount(std::span<const std::int64_t> ptsTicks, const OutputClock& clock,
                                             std::int64_t ticksPerSec);

// The movie's bytes, or nothing.
std::optional<Bytes> remux(std::span<const std::uint8_t> source, Quality quality);
std::optional<Bytes> remuxImpl(std::span<const std::uint8_t> source, Quality quality, const Hooks& hooks);

}  // namespace tamrin::TranscodeToCFRRemux
