/*
 * Encodes interleaved float PCM to AAC-LC packets and gathers them in memory as a readable file.
 * createInMemory checks the file format, setting the client data format builds the encoder, write
 * feeds it, and dispose flushes it and copies packets, magic cookie and packet table into an
 * AudioFile. The client data format has to come before the channel layout and before write. After
 * dispose the ExtAudioFile refuses further setProperty, write and dispose calls, while the
 * AudioFile answers property and packet queries from its own copies.
 */
#include "Platform/Codec/ExtAudioFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Platform/Codec/AudioConverterEncoder.h"

namespace platform {
namespace {

// The low 16 bits of a layout tag hold its channel count: the stereo tag, 101 << 16 | 2, gives 2.
std::uint32_t channelsOfTag(AudioChannelLayoutTag tag) { return tag & 0xFFFF; }

// Requires the client's rate and channel count to equal the file's, so there is no resampling or
// mixing. For stereo the sizes must be 8 bytes per frame and per packet, with one frame per
// packet.
bool isFloatInterleavedClient(const AudioStreamBasicDescription& client, const AudioStreamBasicDescription& file) {
  return client.mFormatID == kAudioFormatLinearPCM && (client.mFormatFlags & kAudioFormatFlagIsFloat) &&
         !(client.mFormatFlags & kAudioFormatFlagIsNonInterleaved) && client.mBitsPerChannel == 32 &&
         client.mSampleRate == file.mSampleRate && client.mChannelsPerFrame == file.mChannelsPerFrame &&
         client.mBytesPerFrame == 4 * client.mChannelsPerFrame && client.mBytesPerPacket == client.mBytesPerFrame &&
         client.mFramesPerPacket == 1;
}

// The size must match exactly; a larger buffer is refused too, which is why *ioSize needs no
// rewriting on success.
template <typename T>
OSStatus copyExact(const T& value, std::uint32_t* ioSize, void* out) {
  if (!ioSize || !out) return kAudio_ParamError;
  if (*ioSize != sizeof(T)) return kAudioFileBadPropertySizeError;
  std::memcpy(out, &value, sizeof(T));
  return noErr;
}

}  // namespace

OSStatus ExtAudioFile::createInMemory(FourCharCode fileType, const AudioStreamBasicDescription& fileFormat,
                                      const AudioChannelLayout* channelLayout, std::uint32_t /*flags*/,
                                      std::unique_ptr<ExtAudioFile>* outFile) {
  if (!outFile) return kAudio_ParamError;
  if (fileType != kAudioFileCAFType) return kAudioFileUnsupportedFileTypeError;
  // dispose counts 1024 frames per packet, so another packet length would break its packet table.
  if (fileFormat.mFormatID != kAudioFormatMPEG4AAC || fileFormat.mFormatFlags != kMPEG4Object_AAC_LC ||
      fileFormat.mFramesPerPacket != 1024 ||
      !aacLCEncoderSupportsShape(fileFormat.mSampleRate, fileFormat.mChannelsPerFrame))
    return kAudioFileUnsupportedDataFormatError;
  if (!channelLayout || channelsOfTag(channelLayout->mChannelLayoutTag) != fileFormat.mChannelsPerFrame)
    return kExtAudioFileError_InvalidDataFormat;
  std::unique_ptr<ExtAudioFile> file(new ExtAudioFile());
  file->fileFormat_ = fileFormat;
  file->layoutTag_ = channelLayout->mChannelLayoutTag;
  *outFile = std::move(file);
  return noErr;
}

ExtAudioFile::~ExtAudioFile() = default;

OSStatus ExtAudioFile::setProperty(std::uint32_t property, std::uint32_t size, const void* data) {
  if (disposed_) return kExtAudioFileError_InvalidOperationOrder;
  if (!data) return kAudio_ParamError;
  if (property == kExtAudioFileProperty_ClientDataFormat) {
    if (size != sizeof(AudioStreamBasicDescription)) return kAudioFileBadPropertySizeError;
    // The format may be set again until frames have gone in. Doing so replaces the converter,
    // which drops settings made on the old one and ends the life of pointers read through
    // kExtAudioFileProperty_AudioConverter.
    if (encoder_ && encoder_->encoder_->inputFrames() > 0) return kExtAudioFileError_InvalidOperationOrder;
    AudioStreamBasicDescription client;
    std::memcpy(&client, data, sizeof client);
    if (!isFloatInterleavedClient(client, fileFormat_)) return kExtAudioFileError_InvalidDataFormat;
    std::unique_ptr<AudioConverter> encoder;
    if (const OSStatus status = AudioConverter::create(client, fileFormat_, &encoder); status != noErr) return status;
    encoder_ = std::move(encoder);
    clientFormatSet_ = true;
    return noErr;
  }
  if (property == kExtAudioFileProperty_ClientChannelLayout) {
    // The 12 bytes before the descriptions are enough. At most sizeof layout, 32 bytes, are
    // copied, so descriptions beyond the first are ignored and fields not supplied keep their
    // defaults.
    if (size < offsetof(AudioChannelLayout, mChannelDescriptions)) return kAudioFileBadPropertySizeError;
    if (!clientFormatSet_) return kExtAudioFileError_InvalidOperationOrder;
    AudioChannelLayout layout;
    std::memcpy(&layout, data, std::min<std::size_t>(size, sizeof layout));
    // The encoder takes the file's own channel order; no remapping.
    return layout.mChannelLayoutTag == layoutTag_ ? noErr : kExtAudioFileError_InvalidDataFormat;
  }
  return kExtAudioFileError_InvalidProperty;
}

OSStatus ExtAudioFile::getProperty(std::uint32_t property, std::uint32_t* ioSize, void* outData) const {
  if (property == kExtAudioFileProperty_AudioConverter) {
    // What is copied out is the pointer itself, so the size asked for is that of a pointer. This
    // object keeps ownership, and the pointer is null until a client format is set.
    AudioConverter* converter = encoder_.get();
    if (!ioSize || !outData) return kAudio_ParamError;
    if (*ioSize != sizeof converter) return kAudioFileBadPropertySizeError;
    std::memcpy(outData, &converter, sizeof converter);
    return noErr;
  }
  if (property == kExtAudioFileProperty_ClientDataFormat) {
    if (!encoder_) return kExtAudioFileError_InvalidOperationOrder;
    return copyExact(encoder_->encoder_->clientFormat(), ioSize, outData);
  }
  return kExtAudioFileError_InvalidProperty;
}

OSStatus ExtAudioFile::write(std::uint32_t numberFrames, const AudioBufferList* data) {
  if (disposed_ || !encoder_) return kExtAudioFileError_InvalidOperationOrder;
  if (!data || data->mNumberBuffers != 1 || !data->mBuffers[0].mData) return kAudio_ParamError;
  // Widened to 64 bits before multiplying, since a large frame count would wrap 32 bits. 1024
  // stereo frames need 1024 * 4 * 2 = 8192 bytes; a bigger buffer is accepted and its tail
  // ignored.
  const std::uint64_t bytes = static_cast<std::uint64_t>(numberFrames) * 4 * fileFormat_.mChannelsPerFrame;
  if (data->mBuffers[0].mNumberChannels != fileFormat_.mChannelsPerFrame || data->mBuffers[0].mDataByteSize < bytes)
    return kAudio_ParamError;
  return encoder_->encoder_->encode(static_cast<const float*>(data->mBuffers[0].mData), numberFrames);
}

OSStatus ExtAudioFile::dispose(std::unique_ptr<AudioFile>* finished) {
  if (disposed_) return kExtAudioFileError_InvalidOperationOrder;
  // Set before the work that can fail, so a dispose that returns an error still closes the file to
  // writing.
  disposed_ = true;
  auto file = std::unique_ptr<AudioFile>(new AudioFile());
  file->format_ = fileFormat_;
  file->layoutTag_ = layoutTag_;
  // Without a client format there is no encoder, and the result is a file with format and layout
  // but no packets.
  if (encoder_) {
    AudioConverter::Encoder& encoder = *encoder_->encoder_;
    if (const OSStatus status = encoder.finish(); status != noErr) return status;
    file->magicCookie_ = mpeg4AudioMagicCookie(encoder.audioSpecificConfig());
    const auto& packets = encoder.packets();
    const std::int64_t span = static_cast<std::int64_t>(packets.size()) * 1024;
    // The remainder is the padding after the last input frame. With 48000 input frames, 1024
    // priming frames and 48 packets it is 48 * 1024 - 1024 - 48000 = 128.
    const std::int64_t remainder = span - encoder.primingFrames() - encoder.inputFrames();
    // The packet table stores both counts in 32 bits, and a negative remainder would mean the
    // packets cover fewer frames than went in.
    if (encoder.primingFrames() > std::numeric_limits<std::int32_t>::max() || remainder < 0 ||
        remainder > std::numeric_limits<std::int32_t>::max())
      return kAudioConverterErr_InvalidInputSize;
    file->packetTable_ = {encoder.inputFrames(), static_cast<std::int32_t>(encoder.primingFrames()),
                          static_cast<std::int32_t>(remainder)};
    for (const auto& packet : packets) {
      // The offset is taken before the bytes are appended, so packets of 300 and 200 bytes start
      // at 0 and 300.
      file->packets_.push_back(
          {static_cast<std::int64_t>(file->data_.size()), 0, static_cast<std::uint32_t>(packet.size())});
      file->data_.insert(file->data_.end(), packet.begin(), packet.end());
      file->maximumPacketSize_ = std::max(file->maximumPacketSize_, static_cast<std::uint32_t>(packet.size()));
    }
  }
  encoder_.reset();
  if (finished) *finished = std::move(file);
  return noErr;
}

OSStatus AudioFile::getPropertyInfo(std::uint32_t property, std::uint32_t* outDataSize) const {
  if (!outDataSize) return kAudio_ParamError;
  if (property == kAudioFilePropertyDataFormat)
    *outDataSize = sizeof(AudioStreamBasicDescription);
  else if (property == kAudioFilePropertyChannelLayout)
    *outDataSize = offsetof(AudioChannelLayout, mChannelDescriptions);
  else if (property == kAudioFilePropertyMagicCookieData)
    *outDataSize = static_cast<std::uint32_t>(magicCookie_.size());
  else if (property == kAudioFilePropertyPacketTableInfo)
    *outDataSize = sizeof(AudioFilePacketTableInfo);
  else if (property == kAudioFilePropertyAudioDataPacketCount || property == kAudioFilePropertyAudioDataByteCount)
    *outDataSize = sizeof(std::uint64_t);
  else if (property == kAudioFilePropertyPacketSizeUpperBound || property == kAudioFilePropertyMaximumPacketSize)
    *outDataSize = sizeof(std::uint32_t);
  else
    return kAudioFileUnsupportedPropertyError;
  return noErr;
}

OSStatus AudioFile::getProperty(std::uint32_t property, std::uint32_t* ioDataSize, void* out) const {
  if (!ioDataSize || !out) return kAudio_ParamError;
  if (property == kAudioFilePropertyDataFormat) return copyExact(format_, ioDataSize, out);
  if (property == kAudioFilePropertyPacketTableInfo) return copyExact(packetTable_, ioDataSize, out);
  if (property == kAudioFilePropertyAudioDataPacketCount)
    return copyExact(static_cast<std::uint64_t>(packets_.size()), ioDataSize, out);
  if (property == kAudioFilePropertyAudioDataByteCount)
    return copyExact(static_cast<std::uint64_t>(data_.size()), ioDataSize, out);
  if (property == kAudioFilePropertyPacketSizeUpperBound || property == kAudioFilePropertyMaximumPacketSize)
    return copyExact(maximumPacketSize_, ioDataSize, out);
  if (property == kAudioFilePropertyChannelLayout) {
    // The layout goes out as its 12-byte head, with no descriptions. Unlike the fixed-size
    // properties, a larger buffer is accepted and *ioDataSize is rewritten to the bytes used.
    constexpr std::size_t size = offsetof(AudioChannelLayout, mChannelDescriptions);
    if (*ioDataSize < size) return kAudioFileBadPropertySizeError;
    AudioChannelLayout layout;
    layout.mChannelLayoutTag = layoutTag_;
    std::memcpy(out, &layout, size);
    *ioDataSize = size;
    return noErr;
  }
  if (property == kAudioFilePropertyMagicCookieData) {
    if (*ioDataSize < magicCookie_.size()) return kAudioFileBadPropertySizeError;
    std::memcpy(out, magicCookie_.data(), magicCookie_.size());
    *ioDataSize = static_cast<std::uint32_t>(magicCookie_.size());
    return noErr;
  }
  return kAudioFileUnsupportedPropertyError;
}

OSStatus AudioFile::readPacketData(std::int64_t startingPacket, std::uint32_t* ioNumBytes,
                                   AudioStreamPacketDescription* outPacketDescriptions, std::uint32_t* ioNumPackets,
                                   void* outBuffer) const {
  if (!ioNumBytes || !ioNumPackets || !outBuffer) return kAudio_ParamError;
  if (startingPacket < 0) return kAudioFileInvalidPacketOffsetError;
  // Both counts are in and out, so the requests are saved before they are zeroed to count
  // progress.
  const std::uint32_t wantedPackets = *ioNumPackets;
  const std::uint32_t capacity = *ioNumBytes;
  *ioNumPackets = 0;
  *ioNumBytes = 0;
  auto* target = static_cast<std::uint8_t*>(outBuffer);
  for (auto index = static_cast<std::size_t>(startingPacket); index < packets_.size() && *ioNumPackets < wantedPackets;
       ++index) {
    const auto& packet = packets_[index];
    // Packets are copied whole or not at all. *ioNumBytes cannot exceed capacity, so the
    // subtraction does not wrap. With 400 bytes of room, packets of 300 and 200 bytes give one
    // packet and 300 bytes.
    if (packet.mDataByteSize > capacity - *ioNumBytes) break;
    std::memcpy(target + *ioNumBytes, data_.data() + packet.mStartOffset, packet.mDataByteSize);
    // Offsets are relative to outBuffer, not to the file's data.
    if (outPacketDescriptions) outPacketDescriptions[*ioNumPackets] = {*ioNumBytes, 0, packet.mDataByteSize};
    *ioNumBytes += packet.mDataByteSize;
    ++*ioNumPackets;
  }
  if (*ioNumPackets == 0 && static_cast<std::size_t>(startingPacket) < packets_.size() && wantedPackets > 0)
    return kAudioFileBadPropertySizeError;  // the buffer cannot hold the next packet
  return noErr;
}

}  // namespace platform
