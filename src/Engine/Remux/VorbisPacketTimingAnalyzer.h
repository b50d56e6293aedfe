#pragma once

// The timing of a Vorbis stream from its packets alone, without decoding audio: the setup header
// is walked (and validated) as far as its mode table, each audio packet's first bits give its
// block size, and every packet's PCM contribution and container duration follow — under both
// conventions Matroska muxers use for the first packet.

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "Engine/Remux/MatroskaAudioCodecPrivate.h"

namespace tamrin {

enum class VorbisContainerTimingConvention { ffmpegPriming, mkvToolNix };

struct VorbisPacketTiming {
  int blockSize = 0;
  std::int64_t ffmpegPrimingFrameDuration = 0;
  std::int64_t mkvToolNixFrameDuration = 0;
  std::int64_t pcmContribution = 0;

  std::int64_t containerFrameDuration(VorbisContainerTimingConvention convention) const noexcept {
    return convention == VorbisContainerTimingConvention::ffmpegPriming ? ffmpegPrimingFrameDuration
                                                                         : mkvToolNixFrameDuration;
  }
  bool operator==(const VorbisPacketTiming&) const = default;
};

class VorbisPacketTimingError : public std::exception {
 public:
  enum class Kind {
    setupHeaderTooLarge,             // a = actualByteCount, b = maximumByteCount
    invalidChannelCount,             // a
    invalidBlockSizes,               // a = first, b = second
    truncatedSetup,                  // a = bitOffset
    invalidCodebook,                 // a = index
    invalidTimeTransform,            // a = index
    invalidFloor,                    // a = index
    invalidResidue,                  // a = index
    invalidMapping,                  // a = index
    invalidMode,                     // a = index
    invalidSetupPadding,             // a = bitOffset
    emptyAudioPacket,                // a = index
    nonAudioPacket,                  // a = index
    truncatedAudioPacket,            // a = index
    invalidAudioMode,                // a = packetIndex, b = mode
    inconsistentPreviousWindowFlag,  // a = packetIndex, expected, actual
    inconsistentNextWindowFlag,      // a = packetIndex, expected, actual
    pcmFrameCountOverflow,           // a = packetIndex
    invalidSetupHeader,
    invalidSetupFraming,
  };

  explicit VorbisPacketTimingError(Kind kind, std::int64_t a = 0, std::int64_t b = 0, bool expected = false,
                                   bool actual = false);

  Kind kind() const noexcept { return kind_; }
  std::int64_t a() const noexcept { return a_; }
  std::int64_t b() const noexcept { return b_; }
  bool expected() const noexcept { return expected_; }
  bool actual() const noexcept { return actual_; }
  const char* what() const noexcept override { return text_.c_str(); }
  bool operator==(const VorbisPacketTimingError& o) const noexcept {
    return kind_ == o.kind_ && a_ == o.a_ && b_ == o.b_ && expected_ == o.expected_ && actual_ == o.actual_;
  }

 private:
  Kind kind_;
  std::int64_t a_;
  std::int64_t b_;
  bool expected_;
  bool actual_;
  std::string text_;
};

class VorbisPacketTimingAnalyzer {
 public:
  static constexpr std::size_t maximumSetupHeaderBytes = 1'048'576;

  // Both throw VorbisPacketTimingError.
  explicit VorbisPacketTimingAnalyzer(const MatroskaVorbisHeaders& headers);
  VorbisPacketTimingAnalyzer(std::span<const std::uint8_t> setupHeader, int channelCount, int firstBlockSize,
                             int secondBlockSize);

  int firstBlockSize() const noexcept { return firstBlockSize_; }
  int secondBlockSize() const noexcept { return secondBlockSize_; }
  const std::vector<bool>& modeBlockFlags() const noexcept { return modeBlockFlags_; }

  int blockSize(std::span<const std::uint8_t> packet, std::int64_t packetIndex = 0) const;
  std::vector<VorbisPacketTiming> packetTimings(const std::vector<std::vector<std::uint8_t>>& packets) const;
  std::int64_t totalPCMFrames(const std::vector<std::vector<std::uint8_t>>& packets) const;
  std::int64_t totalContainerFrames(const std::vector<std::vector<std::uint8_t>>& packets,
                                    VorbisContainerTimingConvention convention) const;

  static std::int64_t checkedPCMContribution(std::int64_t previousBlockSize, std::int64_t currentBlockSize,
                                             std::int64_t packetIndex);

  bool operator==(const VorbisPacketTimingAnalyzer&) const = default;

 private:
  struct PacketHeader {
    int blockSize = 0;
    bool isLong = false;
    bool previousWindowFlag = false;  // long blocks only
    bool nextWindowFlag = false;      // long blocks only
  };
  PacketHeader readHeader(std::span<const std::uint8_t> packet, std::int64_t index) const;

  int firstBlockSize_ = 0;
  int secondBlockSize_ = 0;
  std::vector<bool> modeBlockFlags_;
};

}  // namespace tamrin
