#pragma once

// An AAC-LC file written in memory and read back as the platform's audio files are: ExtAudioFile
// takes interleaved float PCM through its encoder (an AudioConverter whose bit rate can be set),
// and disposing of it completes the file into an AudioFile whose properties (data format,
// channel layout, magic cookie, packet table, packet counts and sizes) and packets are read with
// the platform's queries. Nothing touches the disk. Not thread-safe.

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Codec/AudioConverter.h"

namespace platform {

inline constexpr FourCharCode kAudioFileCAFType = makeFourCharCode("caff");
inline constexpr std::uint32_t kAudioFileFlags_EraseFile = 1;
inline constexpr OSStatus kAudioFileUnsupportedFileTypeError = 0x7479703F;    // 'typ?'
inline constexpr OSStatus kAudioFileUnsupportedDataFormatError = 0x666D743F;  // 'fmt?'
inline constexpr OSStatus kAudioFileUnsupportedPropertyError = 0x7074793F;    // 'pty?'
inline constexpr OSStatus kAudioFileBadPropertySizeError = 0x2173697A;        // '!siz'
inline constexpr OSStatus kAudioFileInvalidPacketOffsetError = 0x70636B3F;    // 'pck?'
inline constexpr OSStatus kAudioFileEndOfFileError = 0x656F6621;              // 'eof!'
inline constexpr OSStatus kExtAudioFileError_InvalidProperty = -66561;
inline constexpr OSStatus kExtAudioFileError_InvalidOperationOrder = -66565;
inline constexpr OSStatus kExtAudioFileError_InvalidDataFormat = -66567;

// ExtAudioFile properties.
inline constexpr std::uint32_t kExtAudioFileProperty_ClientDataFormat = makeFourCharCode("cfmt");
inline constexpr std::uint32_t kExtAudioFileProperty_ClientChannelLayout = makeFourCharCode("cclo");
inline constexpr std::uint32_t kExtAudioFileProperty_AudioConverter = makeFourCharCode("acnv");
// AudioFile properties.
inline constexpr std::uint32_t kAudioFilePropertyDataFormat = makeFourCharCode("dfmt");
inline constexpr std::uint32_t kAudioFilePropertyChannelLayout = makeFourCharCode("cmap");
inline constexpr std::uint32_t kAudioFilePropertyMagicCookieData = makeFourCharCode("mgic");
inline constexpr std::uint32_t kAudioFilePropertyPacketTableInfo = makeFourCharCode("pnfo");
inline constexpr std::uint32_t kAudioFilePropertyAudioDataPacketCount = makeFourCharCode("pcnt");
inline constexpr std::uint32_t kAudioFilePropertyPacketSizeUpperBound = makeFourCharCode("pkub");
inline constexpr std::uint32_t kAudioFilePropertyMaximumPacketSize = makeFourCharCode("psze");
inline constexpr std::uint32_t kAudioFilePropertyAudioDataByteCount = makeFourCharCode("bcnt");

struct AudioChannelDescription {
  std::uint32_t mChannelLabel = 0;
  std::uint32_t mChannelFlags = 0;
  float mCoordinates[3] = {0, 0, 0};
};

struct AudioChannelLayout {
  AudioChannelLayoutTag mChannelLayoutTag = 0;
  std::uint32_t mChannelBitmap = 0;
  std::uint32_t mNumberChannelDescriptions = 0;
  AudioChannelDescription mChannelDescriptions[1];
};
static_assert(sizeof(AudioChannelLayout) == 32);

struct AudioFilePacketTableInfo {
  std::int64_t mNumberValidFrames = 0;
  std::int32_t mPrimingFrames = 0;
  std::int32_t mRemainderFrames = 0;
};
static_assert(sizeof(AudioFilePacketTableInfo) == 16);

// A finished file: what disposing of an ExtAudioFile leaves.
class AudioFile {
 public:
  OSStatus getPropertyInfo(std::uint32_t property, std::uint32_t* outDataSize) const;
  OSStatus getProperty(std::uint32_t property, std::uint32_t* ioDataSize, void* outPropertyData) const;
  // Packets from `startingPacket` into `outBuffer` (*ioNumBytes bytes), at most *ioNumPackets of
  // them; both are rewritten to what was read. Reading past the last packet gives 0 packets and
  // kAudioFileEndOfFileError.
  OSStatus readPacketData(std::int64_t startingPacket, std::uint32_t* ioNumBytes,
                          AudioStreamPacketDescription* outPacketDescriptions, std::uint32_t* ioNumPackets,
                          void* outBuffer) const;

 private:
  friend class ExtAudioFile;
  AudioStreamBasicDescription format_;
  AudioChannelLayoutTag layoutTag_ = 0;
  std::vector<std::uint8_t> magicCookie_;
  AudioFilePacketTableInfo packetTable_;
  std::vector<std::uint8_t> data_;
  std::vector<AudioStreamPacketDescription> packets_;
  std::uint32_t maximumPacketSize_ = 0;
};

class ExtAudioFile {
 public:
  // An AAC-LC file ('caff' only) of a complete description (see kAudioFormatProperty_FormatInfo)
  // with the channel layout's tag.
  static OSStatus createInMemory(FourCharCode fileType, const AudioStreamBasicDescription& fileFormat,
                                 const AudioChannelLayout* channelLayout, std::uint32_t flags,
                                 std::unique_ptr<ExtAudioFile>* outFile);
  ~ExtAudioFile();
  ExtAudioFile(const ExtAudioFile&) = delete;
  ExtAudioFile& operator=(const ExtAudioFile&) = delete;

  // 'cfmt' (interleaved float PCM at the file's rate and channel count) and 'cclo' (the file's
  // layout tag) are set; 'acnv' reads the encoder (an AudioConverter*) once the client format is set.
  OSStatus setProperty(std::uint32_t property, std::uint32_t size, const void* data);
  OSStatus getProperty(std::uint32_t property, std::uint32_t* ioSize, void* outData) const;
  OSStatus write(std::uint32_t numberFrames, const AudioBufferList* data);
  // Flushes the encoder and completes the file; the file cannot be written afterwards.
  OSStatus dispose(std::unique_ptr<AudioFile>* finished);

 private:
  ExtAudioFile() = default;
  AudioStreamBasicDescription fileFormat_;
  AudioChannelLayoutTag layoutTag_ = 0;
  bool clientFormatSet_ = false;
  bool disposed_ = false;
  std::unique_ptr<AudioConverter> encoder_;
};

}  // namespace platform
