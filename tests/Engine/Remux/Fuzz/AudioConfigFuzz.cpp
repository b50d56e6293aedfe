// Any bytes as an AAC AudioSpecificConfig, an OpusHead, or Xiph-laced Vorbis headers followed by
// audio packets: every reader answers with its typed error or a value, never a fault.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Engine/Remux/AACDecodeConfiguration.h"
#include "Engine/Remux/CoreAudioAACDecodeRoute.h"
#include "Engine/Remux/CoreAudioAACEncoder.h"
#include "Engine/Remux/CoreAudioAACLCProductContract.h"
#include "Engine/Remux/MatroskaAudioCodecPrivate.h"
#include "Engine/Remux/VorbisPacketTimingAnalyzer.h"

using namespace tamrin;

// The same bytes as an A_AAC track's CodecPrivate, as a magic cookie, and as the configuration
// the platform lists formats for.
static void aacRouteAndCookie(std::span<const std::uint8_t> bytes) {
  // Everything but the CodecPrivate is fixed, so differences in the plan's outcome come from the
  // input bytes alone.
  MatroskaTrack track;
  track.number = 1;
  track.type = MatroskaTrackType::audio;
  track.codecID = "A_AAC";
  track.codecPrivate = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  track.audio = MatroskaAudioMeta{48000, 2, std::nullopt, std::nullopt};
  std::vector<MatroskaPacket> packets(3);
  // Three one-byte packets with timecodes 0, 1 and 2, so the plan has something to work on besides
  // the configuration.
  for (std::size_t i = 0; i < packets.size(); ++i) packets[i] = {1, static_cast<std::int64_t>(i), true, {}, {}, false, {1}};
  try {
    (void)CoreAudioAACDecodeRoute::plan(track, packets);
  } catch (const CoreAudioAACDecodeRouteError&) {
  }
  // Only the typed error is caught, here and in the other try blocks; an exception of another type
  // escapes and counts as a crash.
  try {
    (void)CoreAudioAACEncoder::audioSpecificConfig(bytes);
  } catch (const CoreAudioAACEncoderError&) {
  }
  platform::AudioFormatInfo info;
  info.mASBD.mFormatID = platform::kAudioFormatMPEG4AAC;
  // The cookie is borrowed, not copied, so the input must outlive both property calls.
  info.mMagicCookie = bytes.data();
  info.mMagicCookieSize = static_cast<std::uint32_t>(bytes.size());
  std::uint32_t size = 0;
  // The first call asks how many bytes the list takes and the second fills it. A nonzero status
  // means the configuration was refused, and the list is not fetched.
  if (platform::AudioFormatGetPropertyInfo(platform::kAudioFormatProperty_FormatList, sizeof info, &info, &size) == 0) {
    std::vector<platform::AudioFormatListItem> items(size / sizeof(platform::AudioFormatListItem));
    (void)platform::AudioFormatGetProperty(platform::kAudioFormatProperty_FormatList, sizeof info, &info, &size, items.data());
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  // The first byte only picks the reader and is not part of what is read: 3 leads to the AAC
  // branch, 4 to Opus and 5 to Vorbis.
  switch (data[0] % 3) {
    case 0:
      try {
        (void)AACDecodeConfiguration::parse(bytes);
      } catch (const AACDecodeConfigurationError&) {
      }
      // This check stands outside the try, so it has to answer for bytes of every kind without
      // throwing.
      for (auto layout : {CoreAudioAACLProductLayout::mono, CoreAudioAACLProductLayout::stereo,
                          CoreAudioAACLProductLayout::aac51, CoreAudioAACLProductLayout::aac71}) {
        (void)CoreAudioAACLProductContract::outputASCAgrees(bytes, layout);
      }
      aacRouteAndCookie(bytes);
      break;
    case 1:
      try {
        (void)MatroskaAudioCodecPrivate::parseMatroskaOpusTrack(bytes, 2, 48000, 6'500'000);
      } catch (const MatroskaAudioCodecPrivateError&) {
      }
      break;
    default: {
      // The first two bytes say how long the codec private is; the rest are packets of at most
      // 16 bytes each.
      if (bytes.size() < 2) return 0;
      // The length is big-endian and capped at what follows it, so the header range stays inside
      // the input. With 52 bytes here and a length of 10, packets start at 12, 28 and 44, and the
      // last holds 8 bytes.
      const std::size_t headerBytes = std::min<std::size_t>(bytes.size() - 2, std::size_t{bytes[0]} << 8 | bytes[1]);
      const auto codecPrivate = bytes.subspan(2, headerBytes);
      try {
        const auto headers = MatroskaAudioCodecPrivate::parseVorbisHeaders(codecPrivate, std::nullopt, std::nullopt);
        (void)headers.xiphLacedCodecPrivate();
        // Reached only once the headers have parsed; bytes they reject go to the handler below,
        // and no packets are cut.
        const VorbisPacketTimingAnalyzer analyzer(headers);
        std::vector<std::vector<std::uint8_t>> packets;
        for (std::size_t at = 2 + headerBytes; at < bytes.size(); at += 16) {
          const std::size_t end = std::min(bytes.size(), at + 16);
          packets.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end));
        }
        (void)analyzer.totalContainerFrames(packets, VorbisContainerTimingConvention::ffmpegPriming);
      } catch (const MatroskaAudioCodecPrivateError&) {
      } catch (const VorbisPacketTimingError&) {
      }
    }
  }
  return 0;
}
