// The system's audio converter behind the decoder's platform table: packets are pulled one at a
// time through the input callback, decoded frames are queued and handed out up to the number
// asked for, and 0 frames are reported once the input has ended and the decoder is drained.

#include <cstring>

#include "Engine/Remux/CoreAudioCompressedAudioDecoder.h"
#include "Platform/Codec/AudioConverter.h"

namespace tamrin::CoreAudioCompressedAudioDecoder {
namespace {

platform::AudioStreamBasicDescription basicDescription(const CompressedAudioStreamDescription& d) {
  return {d.sampleRate,       d.formatID,         d.formatFlags,      d.bytesPerPacket,
          d.framesPerPacket,  d.bytesPerFrame,    d.channelsPerFrame, d.bitsPerChannel};
}

class SystemConverter final : public CompressedAudioConverter {
 public:
  SystemConverter(const CompressedAudioStreamDescription& input, const CompressedAudioStreamDescription& output)
      : input_(basicDescription(input)), output_(basicDescription(output)) {}

  // The platform decoder takes its set-up data when it opens; one without set-up data opens now.
  std::int32_t open(const std::vector<std::uint8_t>& cookie) {
    return platform::AudioConverter::create(input_, cookie, output_, &converter_);
  }

  std::int32_t setDecompressionMagicCookie(std::span<const std::uint8_t> cookie) override {
    if (pulled_) return platform::kAudio_ParamError;
    converter_.reset();
    return open({cookie.begin(), cookie.end()});
  }

  std::int32_t fillComplexBuffer(const CompressedAudioInputProc& input, std::uint32_t& frames,
                                 std::span<float> output) override {
    const std::uint32_t requested = frames;
    frames = 0;
    if (!converter_) return platform::kAudioConverterErr_FormatNotSupported;
    const auto channels = static_cast<std::size_t>(output_.mChannelsPerFrame);
    if (channels == 0 || output.size() < requested * channels) return platform::kAudio_ParamError;
    pulled_ = true;
    while (queued_.size() < requested * channels && !drained_) {
      std::uint32_t count = 1;
      CompressedAudioInputBuffer buffer;
      const CompressedAudioPacketDescription* description = nullptr;
      if (const std::int32_t status = input(count, buffer, &description); status != 0) return status;
      if (count == 0) {
        drained_ = true;
        if (const std::int32_t status = converter_->finish(queued_); status != 0) return status;
        break;
      }
      const std::uint32_t size = description ? description->dataByteSize : buffer.byteSize;
      if (!buffer.data || size == 0 || size > buffer.byteSize) return platform::kAudio_ParamError;
      if (const std::int32_t status = converter_->convertPacket(buffer.data, size, queued_); status != 0) return status;
    }
    const std::size_t samples = std::min(queued_.size(), requested * channels);
    std::memcpy(output.data(), queued_.data(), samples * sizeof(float));
    queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(samples));
    frames = static_cast<std::uint32_t>(samples / channels);
    return 0;
  }

 private:
  platform::AudioStreamBasicDescription input_, output_;
  std::unique_ptr<platform::AudioConverter> converter_;
  std::vector<float> queued_;
  bool pulled_ = false;
  bool drained_ = false;
};

}  // namespace

const CompressedAudioPlatform& CompressedAudioPlatform::system() {
  static const CompressedAudioPlatform table{
      [](std::uint32_t formatID) -> DecoderList {
        // Until the decoder list query lands: a trial open of the Opus decoder, Vorbis alike.
        std::unique_ptr<platform::AudioConverter> probe;
        const platform::AudioStreamBasicDescription input{48000, platform::kAudioFormatOpus, 0, 0, 0, 0, 1, 0};
        const platform::AudioStreamBasicDescription output{48000, platform::kAudioFormatLinearPCM, 9, 4, 1, 4, 1, 32};
        const bool known = formatID == opusFormatID || formatID == vorbisFormatID;
        return {0, known && platform::AudioConverter::create(input, {}, output, &probe) == 0 ? 1 : 0};
      },
      [](const CompressedAudioStreamDescription& input, const CompressedAudioStreamDescription& output, bool,
         std::unique_ptr<CompressedAudioConverter>& converter) -> std::int32_t {
        auto made = std::make_unique<SystemConverter>(input, output);
        // Vorbis opens with its headers (the magic cookie that follows); Opus opens at once.
        if (input.formatID != vorbisFormatID)
          if (const std::int32_t status = made->open({}); status != 0) return status;
        converter = std::move(made);
        return 0;
      }};
  return table;
}

}  // namespace tamrin::CoreAudioCompressedAudioDecoder
