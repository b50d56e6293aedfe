// The system's audio converter and decoder list behind the decoder's platform table.

#include <cstring>

#include "Engine/Remux/CoreAudioCompressedAudioDecoder.h"
#include "Platform/Codec/AudioConverter.h"

namespace tamrin::CoreAudioCompressedAudioDecoder {
namespace {

// The status travels beside the list so that a failed query can be told from one that succeeded
// and listed nothing.
struct ListedDecoders {
  std::int32_t status = 0;
  std::vector<platform::AudioClassDescription> decoders;
};

// The decoder list property: a size that is no whole number of descriptions lists none.
ListedDecoders listedDecoders(std::uint32_t formatID) {
  std::uint32_t size = 0;
  ListedDecoders out;
  out.status = platform::AudioFormatGetPropertyInfo(platform::kAudioFormatProperty_Decoders, sizeof(formatID), &formatID, &size);
  if (out.status != 0 || size == 0 || size % sizeof(platform::AudioClassDescription) != 0) return out;
  out.decoders.resize(size / sizeof(platform::AudioClassDescription));
  // The first call gave the size to allocate; this one fills the array and takes `size` again, by
  // pointer, so the byte count may differ afterwards.
  out.status = platform::AudioFormatGetProperty(platform::kAudioFormatProperty_Decoders, sizeof(formatID), &formatID, &size,
                                                out.decoders.data());
  if (out.status != 0) out.decoders.clear();
  // Trims the vector to the bytes reported by the second call and never grows it, so no
  // default-made description is added; after a failure the vector is already empty and stays so.
  out.decoders.resize(std::min<std::size_t>(out.decoders.size(), size / sizeof(platform::AudioClassDescription)));
  return out;
}

class SystemConverter final : public CompressedAudioConverter {
 public:
  SystemConverter(std::unique_ptr<platform::AudioConverter> converter, std::uint32_t channels)
      : converter_(std::move(converter)), channels_(channels) {}

  std::int32_t setDecompressionMagicCookie(std::span<const std::uint8_t> cookie) override {
    return converter_->setProperty(platform::kAudioConverterDecompressionMagicCookie,
                                   static_cast<std::uint32_t>(cookie.size()), cookie.data());
  }

  std::int32_t fillComplexBuffer(const CompressedAudioInputProc& input, std::uint32_t& frames,
                                 std::span<float> output) override {
    platform::AudioBufferList list;
    list.mBuffers[0].mNumberChannels = channels_;
    // The capacity is in bytes for all channels together: 1024 stereo frames are 2048 floats, or
    // 8192 bytes.
    list.mBuffers[0].mDataByteSize = static_cast<std::uint32_t>(output.size() * sizeof(float));
    list.mBuffers[0].mData = output.data();
    // The supplier lives on this stack frame, so the pointers to it and to `input` are good only
    // until fillComplexBuffer returns.
    Supplier supplier{&input, {}};
    return converter_->fillComplexBuffer(&Supplier::supply, &supplier, &frames, &list, nullptr);
  }

 private:
  // Carries the decode's input callback through the platform's C callback.
  struct Supplier {
    const CompressedAudioInputProc* input;
    platform::AudioStreamPacketDescription description;

    static platform::OSStatus supply(platform::AudioConverter*, std::uint32_t* packetCount, platform::AudioBufferList* data,
                           platform::AudioStreamPacketDescription** outDescription, void* userData) {
      auto* self = static_cast<Supplier*>(userData);
      if (!self || !packetCount || !data) return platform::kAudio_ParamError;
      CompressedAudioInputBuffer buffer;
      const CompressedAudioPacketDescription* description = nullptr;
      // `packetCount` is passed through by reference, so the callback can change the count the
      // converter reads. A description is asked for only when the converter has a place to receive
      // it.
      const std::int32_t status = (*self->input)(*packetCount, buffer, outDescription ? &description : nullptr);
      data->mNumberBuffers = 1;
      data->mBuffers[0].mNumberChannels = buffer.channels;
      data->mBuffers[0].mDataByteSize = buffer.byteSize;
      data->mBuffers[0].mData = const_cast<std::uint8_t*>(buffer.data);  // read only by the converter
      if (outDescription) {
        *outDescription = nullptr;
        if (description) {
          // Copied into the supplier because the converter reads it after this function has
          // returned, when a local would be gone.
          self->description = {description->startOffset, description->variableFramesInPacket, description->dataByteSize};
          *outDescription = &self->description;
        }
      }
      return status;
    }
  };

  std::unique_ptr<platform::AudioConverter> converter_;
  // Channel count of the output, not of the compressed input; it labels the buffer that decoded
  // samples are written to.
  std::uint32_t channels_;
};

}  // namespace

const CompressedAudioPlatform& CompressedAudioPlatform::system() {
  // Built once on first use and kept until the program ends, so callers may hold the reference.
  // The entries capture nothing and share no state.
  static const CompressedAudioPlatform table{
      [](std::uint32_t formatID) -> DecoderList {
        const auto list = listedDecoders(formatID);
        return {list.status, static_cast<std::int64_t>(list.decoders.size())};
      },
      [](const CompressedAudioStreamDescription& input, const CompressedAudioStreamDescription& output, bool useListedDecoders,
         std::unique_ptr<CompressedAudioConverter>& converter) -> std::int32_t {
        // Kept local until creation has succeeded, so the caller's `converter` is untouched on
        // every error return.
        std::unique_ptr<platform::AudioConverter> made;
        const std::int32_t status = useListedDecoders
                                        ? platform::AudioConverter::createSpecific(input, output, listedDecoders(input.mFormatID).decoders, &made)
                                        : platform::AudioConverter::create(input, output, &made);
        if (status != 0) return status;
        // A zero status without a converter still becomes an error, so a return of 0 means that
        // `converter` is set.
        if (!made) return platform::kAudio_ParamError;
        converter = std::make_unique<SystemConverter>(std::move(made), output.mChannelsPerFrame);
        return 0;
      }};
  return table;
}

}  // namespace tamrin::CoreAudioCompressedAudioDecoder
