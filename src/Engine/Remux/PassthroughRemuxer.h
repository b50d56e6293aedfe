#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Media/FormatDescription.h"
#include "Platform/Media/SampleBuffer.h"

// Stream copy of Matroska video into the platform's buffers: format descriptions from codec
// private data, Annex-B frames rewritten to the length-prefixed framing those descriptions
// declare, and one frame wrapped as a timed sample. Stateless; failures are RemuxError values,
// or no result for the framing functions.
namespace tamrin::PassthroughRemuxer {

struct VideoFormat {
  std::shared_ptr<const platform::FormatDescription> format;
  int naluLengthSize = 4;
};

// H.264 ("V_MPEG4/ISO/AVC…") or HEVC ("V_MPEGH/ISO/HEVC…") from the avcC / hvcC record; any other
// codec throws unsupportedVideoCodec(codecID). Record errors pass through as MatroskaError.
VideoFormat makeVideoFormat(const std::string& codecID, std::span<const std::uint8_t> codecPrivate);

// Building blocks of makeVideoFormat and of the audio path, callable on their own.
// missingCodecPrivate for no set or an empty one; otherwise the list unchanged.
const std::vector<std::vector<std::uint8_t>>& validParameterSets(const std::vector<std::vector<std::uint8_t>>& sets);
// formatDescriptionFailed(status) when the platform refuses the sets.
std::shared_ptr<const platform::FormatDescription> createH264Format(const std::vector<std::vector<std::uint8_t>>& sets,
                                                                    int naluLengthSize);
std::shared_ptr<const platform::FormatDescription> createHEVCFormat(const std::vector<std::vector<std::uint8_t>>& sets,
                                                                    int naluLengthSize);
// AAC ('aac ', 1024 frames a packet) with the AudioSpecificConfig as magic cookie; fewer than
// one channel describes one.
std::shared_ptr<const platform::FormatDescription> makeAACFormat(std::span<const std::uint8_t> asc, double sampleRate,
                                                                 int channels);

// Start-code framing to big-endian lengths of 1, 2 or 4 bytes; nothing when the input does not
// start with a start code, holds an empty unit, a unit with forbidden_zero_bit set, a unit too
// long for the length size, or a start code without payload.
std::optional<std::vector<std::uint8_t>> annexBToLengthPrefixed(std::span<const std::uint8_t> frame, int naluLengthSize);

struct NormalizedFrame {
  std::vector<std::uint8_t> data;
  bool convertedAnnexB = false;
  bool operator==(const NormalizedFrame&) const = default;
};
// Length-prefixed frames unchanged, Annex-B frames converted, anything else nothing.
std::optional<NormalizedFrame> normalizeNALFrame(std::span<const std::uint8_t> frame, int naluLengthSize);

// One sample of `data` with that timing; a non-key frame is marked NotSync. sampleBufferFailed
// with -1 for empty data, or with the platform's status.
std::shared_ptr<platform::SampleBuffer> makeSampleBuffer(std::span<const std::uint8_t> data,
                                                         std::shared_ptr<const platform::FormatDescription> format,
                                                         platform::CMTime dts, platform::CMTime pts,
                                                         platform::CMTime duration, bool isKeyframe);

}  // namespace tamrin::PassthroughRemuxer

#include <chrono>
#include <filesystem>

#include "Engine/Remux/RemuxError.h"
#include "Platform/Concurrency/Clock.h"
#include "Platform/Media/AssetWriter.h"

namespace tamrin::PassthroughRemuxer {

inline constexpr std::chrono::seconds feedStallTimeout{30};

// Stream-copies a Matroska file's H.264 / HEVC video (and AAC audio when asked) into a QuickTime
// movie at `destination` with constant-rate timing rebuilt from the timecodes. The movie is
// staged beside the destination and renamed over it only when it is complete, so a failure
// leaves whatever was there before and no partial file. Other audio is left out without error;
// an audio append the writer refuses fails the remux. No append progress for feedStallTimeout,
// or a finish that does not complete in that time, fails it too. Throws RemuxError (demuxer and
// record errors pass through).
RemuxResult remux(std::span<const std::uint8_t> matroska, const std::filesystem::path& destination, bool includeAudio,
                  const platform::Clock& clock = platform::Clock::system());

// Feeds prepared samples to a started writer, one queue per input; returns when both feeds end.
void feedWriter(const std::shared_ptr<platform::AssetWriterInput>& vInput,
                const std::vector<std::shared_ptr<platform::SampleBuffer>>& videoSamples,
                const std::shared_ptr<platform::AssetWriterInput>& aInput,
                const std::vector<std::shared_ptr<platform::SampleBuffer>>& audioSamples,
                const std::shared_ptr<platform::AssetWriter>& writer, const platform::Clock& clock);

}  // namespace tamrin::PassthroughRemuxer
