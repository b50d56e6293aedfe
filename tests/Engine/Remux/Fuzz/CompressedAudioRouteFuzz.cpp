// Any packets of an Opus or Vorbis track, with any timecodes, durations and padding: the route's
// plan and the decode's preparation answer with their typed errors or a value, never a fault.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Engine/Remux/CoreAudioAACEncoder.h"
#include "Engine/Remux/CoreAudioCompressedAudioRoute.h"
#include "Engine/Remux/VorbisPacketTimingAnalyzer.h"

using namespace tamrin;

namespace {

class Input {
 public:
  explicit Input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool empty() const { return at_ >= bytes_.size(); }
  std::uint8_t byte() { return empty() ? 0 : bytes_[at_++]; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
  std::vector<std::uint8_t> take(std::size_t n) {
    n = std::min(n, bytes_.size() - std::min(at_, bytes_.size()));
    std::vector<std::uint8_t> out(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                                  bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return out;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace

// Layout: a selector byte (bit 0 Vorbis, bits 1-2 the tick length); for Opus the pre-skip (2
// bytes) and the gain (1 byte), for Vorbis the CodecPrivate's length (2 bytes) and its bytes; then
// packets, each a signed timecode step, flags (1 duration, 2 padding, 4 codec state, 8 another
// track), a duration, a padding in microseconds (signed, 2 bytes), a length and the data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in({data, size});
  const std::uint8_t selector = in.byte();
  const bool vorbis = selector & 1;
  static constexpr std::uint64_t ticks[] = {1'000'000, 3'000'000, 1'000, 0};
  MatroskaFile file;
  file.timecodeScaleNs = ticks[(selector >> 1) & 3];

  MatroskaTrack track;
  track.number = 1;
  track.type = MatroskaTrackType::audio;
  if (vorbis) {
    track.codecID = "A_VORBIS";
    track.codecPrivate = in.take(in.u16());
    track.audio = MatroskaAudioMeta{44100.0, 2, std::nullopt, std::nullopt};
  } else {
    const std::uint16_t preSkip = in.u16();
    const auto gain = static_cast<std::int8_t>(in.byte());
    track.codecID = "A_OPUS";
    track.codecPrivate = std::vector<std::uint8_t>{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2,
                                                   static_cast<std::uint8_t>(preSkip), static_cast<std::uint8_t>(preSkip >> 8),
                                                   0x80, 0xBB, 0, 0, static_cast<std::uint8_t>(gain), 0, 0};
    track.codecDelayNs = std::uint64_t{preSkip} * 1'000'000'000ull / 48'000ull;
    track.audio = MatroskaAudioMeta{48000.0, 2, std::nullopt, std::nullopt};
  }

  std::vector<MatroskaPacket> packets;
  std::int64_t timecode = 0;
  while (!in.empty() && packets.size() < 512) {
    MatroskaPacket p;
    timecode += static_cast<std::int8_t>(in.byte());
    const std::uint8_t flags = in.byte();
    p.timecode = timecode;
    if (flags & 1) p.durationTicks = in.byte();
    if (flags & 2) p.discardPaddingNs = std::int64_t{static_cast<std::int16_t>(in.u16())} * 1000;
    p.hasCodecState = flags & 4;
    p.trackNumber = flags & 8 ? 2 : 1;
    p.data = in.take(in.byte());
    packets.push_back(std::move(p));
  }

  try {
    (void)CoreAudioCompressedAudioRoute::plan(file, track, packets);
  } catch (const CoreAudioCompressedAudioRouteError&) {
  } catch (const CoreAudioCompressedAudioDecoderError&) {
  } catch (const MatroskaAudioCodecPrivateError&) {
  } catch (const VorbisPacketTimingError&) {
  } catch (const CoreAudioAACEncoderError&) {
  }
  try {
    const auto prepared = CoreAudioCompressedAudioDecoder::prepareTrack(track);
    (void)CoreAudioCompressedAudioDecoder::prepare(track, prepared, packets);
  } catch (const CoreAudioCompressedAudioDecoderError&) {
  }
  return 0;
}
