#pragma once

// Inside Platform/Codec only: the AAC-LC encoder behind an AudioConverter made for linear PCM in
// and 'aac ' out, over libavcodec's aac encoder. The client's interleaved samples are in the
// order of the stream's channel layout tag (AAC 5.1: C L R Ls Rs LFE; AAC 7.1: C Lc Rc L R Ls
// Rs LFE) and are mapped to the encoder's planes. Priming and remainder come from our own
// packet accounting: the first packet's position before zero, and the packets' span beyond the
// frames that came in.

#include <cstdint>
#include <vector>

#include "Platform/Codec/AudioConverter.h"
#include "Platform/Media/FFmpegDecoder.h"

namespace platform {

// AAC-LC at a rate the encoder takes, with a product channel count (1, 2, 6 or 8).
bool aacLCEncoderSupportsShape(double sampleRate, std::uint32_t channels);

struct AudioConverter::Encoder {
  Encoder(const AudioStreamBasicDescription& client, const AudioStreamBasicDescription& format);

  const AudioStreamBasicDescription& format() const { return format_; }
  const AudioStreamBasicDescription& clientFormat() const { return client_; }
  OSStatus getPropertyInfo(std::uint32_t property, std::uint32_t* outSize);
  OSStatus getProperty(std::uint32_t property, std::uint32_t* ioSize, void* outData);
  OSStatus setProperty(std::uint32_t property, std::uint32_t size, const void* data);

  OSStatus encode(const float* interleaved, std::uint32_t frames);
  // Encodes what is left and drains the encoder; nothing can be encoded afterwards.
  OSStatus finish();

  // The stream so far.
  const std::vector<std::vector<std::uint8_t>>& packets() const { return packets_; }
  std::int64_t inputFrames() const { return inputFrames_; }
  std::int64_t primingFrames() const { return primingFrames_; }
  // The AudioSpecificConfig, once the encoder is open (the first write, or the cookie query).
  const std::vector<std::uint8_t>& audioSpecificConfig() const { return audioSpecificConfig_; }
  OSStatus open();

 private:
  OSStatus sendFrame(const float* interleaved, std::size_t frames);
  OSStatus receivePackets();

  AudioStreamBasicDescription client_;
  AudioStreamBasicDescription format_;
  std::uint32_t bitRate_ = 0;
  std::uint32_t bitRateControlMode_ = kAudioCodecBitRateControlMode_Constant;
  std::vector<int> planeSource_;  // client channel of each encoder plane
  CodecContextPtr codec_;
  FramePtr frame_;
  PacketPtr packet_;
  std::vector<float> fifo_;  // interleaved frames short of a whole encoder frame
  std::int64_t nextPts_ = 0;
  std::int64_t inputFrames_ = 0;
  std::int64_t primingFrames_ = 0;
  bool sawFirstPacket_ = false;
  bool finished_ = false;
  std::vector<std::vector<std::uint8_t>> packets_;
  std::vector<std::uint8_t> audioSpecificConfig_;
};

}  // namespace platform
