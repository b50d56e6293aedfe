#pragma once

// Matroska Opus and Vorbis tracks and packets for the decode and route tests: an OpusHead track
// with 20 ms CELT packets, and a real libvorbis stream (44.1 kHz stereo, blocks 256/2048) whose
// packets are timed under either muxer convention. Test-only.

#include <cstdint>
#include <optional>
#include <vector>

#include "Engine/Remux/MatroskaAudioCodecPrivate.h"
#include "Engine/Remux/MatroskaFile.h"
#include "Engine/Remux/OggPackets.h"
#include "Engine/Remux/VorbisPacketTimingAnalyzer.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes opusHeadBytes(std::uint8_t channels, std::uint16_t preSkip, std::int16_t gainQ8 = 0) {
  Bytes b = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, channels};
  b.push_back(static_cast<std::uint8_t>(preSkip));
  b.push_back(static_cast<std::uint8_t>(preSkip >> 8));
  for (const std::uint32_t rate = 48000; const int i : {0, 1, 2, 3}) b.push_back(static_cast<std::uint8_t>(rate >> (8 * i)));
  b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(gainQ8)));
  b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(gainQ8) >> 8));
  b.push_back(0);
  return b;
}

inline MatroskaTrack opusTrack(std::uint16_t preSkip = 312, int channels = 2, std::int16_t gainQ8 = 0) {
  MatroskaTrack t;
  t.number = 2;
  t.type = MatroskaTrackType::audio;
  t.codecID = "A_OPUS";
  t.codecPrivate = opusHeadBytes(static_cast<std::uint8_t>(channels), preSkip, gainQ8);
  t.codecDelayNs = std::uint64_t{preSkip} * 1'000'000'000ull / 48'000ull;
  t.seekPreRollNs = 80'000'000;
  t.audio = MatroskaAudioMeta{48000.0, channels, std::nullopt, std::nullopt};
  return t;
}

// `count` packets of one 20 ms CELT frame (TOC 0xFC) at 20 ms steps from 0 (1 ms ticks).
inline std::vector<MatroskaPacket> opusPackets(int count, std::uint64_t trackNumber = 2) {
  std::vector<MatroskaPacket> packets;
  for (int i = 0; i < count; ++i) {
    MatroskaPacket p;
    p.trackNumber = trackNumber;
    p.timecode = 20 * i;
    p.isKeyframe = true;
    p.data = {0xFC, static_cast<std::uint8_t>(i), 0x11, 0x22};
    packets.push_back(p);
  }
  return packets;
}

struct VorbisSource {
  MatroskaVorbisHeaders headers;
  std::vector<Bytes> audio;  // the audio packets, in order
};

// A real libvorbis stream: 44.1 kHz stereo, blocks 256/2048, its first packet a short block.
inline const VorbisSource& realVorbisSource() {
  static const VorbisSource source = [] {
    static TempDir folder("tamrin-compressed-vorbis");
    const auto file = folder / "tone.ogg";
    runCommand("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=44100 "
               "-t 0.5 -ac 2 -c:a libvorbis \"" + file.string() + "\"");
    const auto packets = readOggPackets(file);
    VorbisSource s;
    s.headers.identification = packets.at(0).data;
    s.headers.comment = packets.at(1).data;
    s.headers.setup = packets.at(2).data;
    s.headers = MatroskaAudioCodecPrivate::parseVorbisHeaders(s.headers.xiphLacedCodecPrivate(), 2, 44100u);
    for (std::size_t i = 3; i < packets.size(); ++i) s.audio.push_back(packets[i].data);
    return s;
  }();
  return source;
}

inline MatroskaTrack vorbisTrack() {
  MatroskaTrack t;
  t.number = 2;
  t.type = MatroskaTrackType::audio;
  t.codecID = "A_VORBIS";
  t.codecPrivate = realVorbisSource().headers.xiphLacedCodecPrivate();
  t.audio = MatroskaAudioMeta{44100.0, 2, std::nullopt, std::nullopt};
  return t;
}

// Frames to 1 ms ticks at 44.1 kHz, halves up.
inline std::int64_t ticksAt44100(std::int64_t frames) { return (frames * 1000 * 2 + 44100) / (2 * 44100); }

// The stream's packets timed under a convention, each with its BlockDuration (1 ms ticks).
inline std::vector<MatroskaPacket> vorbisPackets(VorbisContainerTimingConvention convention, bool durations = true) {
  const auto& source = realVorbisSource();
  const auto timings = VorbisPacketTimingAnalyzer(source.headers).packetTimings(source.audio);
  std::vector<MatroskaPacket> packets;
  std::int64_t frames = 0;
  for (std::size_t i = 0; i < source.audio.size(); ++i) {
    MatroskaPacket p;
    p.trackNumber = 2;
    p.timecode = ticksAt44100(frames);
    frames += timings[i].containerFrameDuration(convention);
    if (durations) p.durationTicks = static_cast<std::uint64_t>(ticksAt44100(frames) - p.timecode);
    p.isKeyframe = true;
    p.data = source.audio[i];
    packets.push_back(p);
  }
  return packets;
}

}  // namespace tamrin::test
