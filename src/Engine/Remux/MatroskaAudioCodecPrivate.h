#pragma once

// The decoder set-up of Matroska Opus and Vorbis tracks: the 19-byte OpusHead, checked against
// the track's channels, sampling frequency and CodecDelay, and the three Xiph-laced Vorbis I
// headers, each checked for type, signature and the fields the import needs. Only what our
// decoders can handle is accepted: Opus mono or stereo with mapping family 0, Vorbis version 0.
// Every read is bounds-checked first; size sums that would overflow are refused.

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tamrin {

struct MatroskaOpusHead {
  std::uint8_t version = 1;
  std::uint8_t channelCount = 0;
  std::uint16_t preSkipSamples = 0;  // 48 kHz samples
  std::uint32_t inputSampleRate = 0;
  std::int16_t outputGainQ8 = 0;  // dB in Q7.8
  std::uint8_t channelMappingFamily = 0;

  // Pre-skip in nanoseconds, rounded toward zero.
  std::uint64_t expectedCodecDelayNs() const noexcept {
    return std::uint64_t{preSkipSamples} * 1'000'000'000ull / 48'000ull;
  }
  bool operator==(const MatroskaOpusHead&) const = default;
};

struct MatroskaVorbisHeaders {
  std::vector<std::uint8_t> identification;
  std::vector<std::uint8_t> comment;
  std::vector<std::uint8_t> setup;
  std::uint8_t channelCount = 0;
  std::uint32_t sampleRate = 0;
  int firstBlockSize = 0;
  int secondBlockSize = 0;

  // The three headers packed again with Xiph lacing (the decoder's magic cookie).
  std::vector<std::uint8_t> xiphLacedCodecPrivate() const;
  bool operator==(const MatroskaVorbisHeaders&) const = default;
};

class MatroskaAudioCodecPrivateError : public std::exception {
 public:
  enum class Kind {
    opusHeaderTooShort,               // a = actualByteCount
    unsupportedOpusVersion,           // a
    invalidOpusChannelCount,          // a
    unsupportedOpusMappingFamily,     // a
    unexpectedOpusHeaderLength,       // a = actual, b = expected
    invalidOpusInputSampleRate,       // a
    opusSamplingFrequencyMismatch,    // a = header, frequency = track
    channelCountMismatch,             // a = codec, b = track
    samplingFrequencyMismatch,        // a = codec, b = track
    codecDelayMismatch,               // ua = expectedNs, ub = trackNs
    vorbisHeaderOverflow,             // a = index
    emptyVorbisHeader,                // a = index
    invalidVorbisHeaderSignature,     // a = index
    invalidVorbisIdentificationLength,  // a
    unsupportedVorbisVersion,         // a
    invalidVorbisChannelCount,        // a
    invalidVorbisSampleRate,          // a
    invalidVorbisBlockSizes,          // a = firstExponent, b = secondExponent
    invalidVorbisFramingFlag,         // a = index
    invalidOpusSignature,
    missingOpusCodecDelay,
    invalidVorbisLacing,
    malformedVorbisComment,
    malformedVorbisSetup,
  };

  explicit MatroskaAudioCodecPrivateError(Kind kind, std::int64_t a = 0, std::int64_t b = 0,
                                          double frequency = 0, std::uint64_t ua = 0, std::uint64_t ub = 0);

  Kind kind() const noexcept { return kind_; }
  std::int64_t a() const noexcept { return a_; }
  std::int64_t b() const noexcept { return b_; }
  double frequency() const noexcept { return frequency_; }
  std::uint64_t ua() const noexcept { return ua_; }
  std::uint64_t ub() const noexcept { return ub_; }
  const char* what() const noexcept override { return text_.c_str(); }
  bool operator==(const MatroskaAudioCodecPrivateError& o) const noexcept {
    return kind_ == o.kind_ && a_ == o.a_ && b_ == o.b_ && frequency_ == o.frequency_ && ua_ == o.ua_ &&
           ub_ == o.ub_;
  }

 private:
  Kind kind_;
  std::int64_t a_;
  std::int64_t b_;
  double frequency_;
  std::uint64_t ua_;
  std::uint64_t ub_;
  std::string text_;
};

namespace MatroskaAudioCodecPrivate {

const std::vector<std::uint8_t>& opusSignature();    // "OpusHead"
const std::vector<std::uint8_t>& vorbisSignature();  // "vorbis"

// All throw MatroskaAudioCodecPrivateError.
MatroskaOpusHead parseOpusHead(std::span<const std::uint8_t> codecPrivate);
MatroskaOpusHead parseMatroskaOpusTrack(std::span<const std::uint8_t> codecPrivate, int declaredChannels,
                                        double declaredSamplingFrequency,
                                        std::optional<std::uint64_t> codecDelayNs);
MatroskaVorbisHeaders parseVorbisHeaders(std::span<const std::uint8_t> codecPrivate,
                                         std::optional<int> declaredChannels,
                                         std::optional<std::uint32_t> declaredSamplingFrequency);

}  // namespace MatroskaAudioCodecPrivate

}  // namespace tamrin
