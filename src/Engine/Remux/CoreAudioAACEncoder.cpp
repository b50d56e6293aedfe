/*
 * Encodes interleaved float samples to AAC LC by writing them into an in-memory CAF file, then
 * reads the finished file back as separate packets. The constructor sets up the file and its bit
 * rate, append feeds samples in and keeps count, and finish closes the file and passes it to
 * readFinalizedFile, which cross-checks format, layout, cookie, packet table and byte count before
 * returning anything. The number of frames is fixed at construction, and finish insists on exactly
 * that number. A failed append is remembered in callbackFailed_, which blocks further appends and
 * makes finish throw.
 */
#include "Engine/Remux/CoreAudioAACEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "Platform/Codec/ExtAudioFile.h"

namespace tamrin {
namespace {

using K = CoreAudioAACEncoderError::Kind;
using platform::OSStatus;

constexpr std::int64_t kMaximumPacketCount = 1'000'000;
// Caps the buffer for one batch of packets, and thereby the largest packet size that
// readFinalizedFile accepts.
constexpr std::uint64_t kReadBufferBytes = 16'777'216;
// Upper limit for one batch; large packets lower it, as worked out in readPackets.
constexpr std::uint64_t kPacketsPerRead = 256;

// describe uses the numeric value of the kind as the index here, so the names must stand in the
// order of the enum, and a new kind needs its name at the same position.
constexpr const char* kKindNames[] = {"invalidStreamShape",
                                      "presentationFrameCountLimitExceeded",
                                      "outputFormatRejected",
                                      "createFailed",
                                      "clientFormatRejected",
                                      "channelLayoutRejected",
                                      "missingAudioConverter",
                                      "bitRateModeRejected",
                                      "applicableBitRatesInfoFailed",
                                      "applicableBitRatesReadFailed",
                                      "noApplicableBitRate",
                                      "bitRateRejected",
                                      "presentationFrameLimitExceeded",
                                      "writeFailed",
                                      "incompletePCM",
                                      "finalizeFailed",
                                      "openFinalizedFileFailed",
                                      "propertyInfoFailed",
                                      "propertyReadFailed",
                                      "packetReadFailed",
                                      "prematurePacketEnd",
                                      "malformedPacketDescription",
                                      "audioDataByteCountMismatch",
                                      "malformedApplicableBitRates",
                                      "malformedPCMChunk",
                                      "presentationFrameOverflow",
                                      "priorWriteFailed",
                                      "missingMagicCookie",
                                      "malformedMagicCookie",
                                      "channelLayoutMismatch",
                                      "audioSpecificConfigLayoutMismatch",
                                      "invalidPacketTable",
                                      "packetCountLimitExceeded",
                                      "packetBufferOverflow"};

CoreAudioAACEncoderError statusError(K kind, OSStatus status, std::uint32_t property = 0) {
  return CoreAudioAACEncoderError::withStatus(kind, status, property);
}

// Reads a fixed-size property of the finished file.
template <typename T>
T fileProperty(const platform::AudioFile& file, std::uint32_t property) {
  T value{};
  std::uint32_t size = sizeof value;
  const OSStatus status = file.getProperty(property, &size, &value);
  // A size other than that of T is a failure too, as the value would be partly unset or of another
  // type. In that case the error can carry a status of noErr.
  if (status != platform::noErr || size != sizeof value) throw statusError(K::propertyReadFailed, status, property);
  return value;
}

// A descriptor at `at` with the expected tag: its payload's start and length, inside `end`.
std::pair<std::size_t, std::size_t> descriptor(std::span<const std::uint8_t> cookie, std::size_t at, std::size_t end,
                                               std::uint8_t tag) {
  // The bound is tested before the byte is read, so callers may pass a position at or past the end
  // and get malformedMagicCookie. The end itself must lie within the cookie.
  if (at >= end || cookie[at] != tag) throw CoreAudioAACEncoderError(K::malformedMagicCookie);
  std::size_t length = 0;
  std::size_t cursor = at + 1;
  // The length is stored in one to four bytes of seven bits each, high bits first, and a set top
  // bit says that another byte follows. 0x81 0x05 gives (1 << 7) | 5 = 133; the padded form 0x80
  // 0x80 0x80 0x22 gives 34. A fourth byte that still asks for more is rejected.
  for (int i = 0;; ++i) {
    if (cursor >= end || i == 4) throw CoreAudioAACEncoderError(K::malformedMagicCookie);
    const std::uint8_t byte = cookie[cursor++];
    length = (length << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) break;
  }
  // cursor cannot be past end here, so the subtraction does not wrap, and the payload returned
  // lies wholly inside end.
  if (length > end - cursor) throw CoreAudioAACEncoderError(K::malformedMagicCookie);
  return {cursor, length};
}

// Reads the packets in batches and copies each into its own sample. maximumPacketBytes must not be
// zero, because it is a divisor below; readFinalizedFile checks that beforehand.
std::vector<MP4Sample> readPackets(const platform::AudioFile& file, std::int64_t packetCount,
                                   std::uint32_t maximumPacketBytes) {
  std::vector<MP4Sample> samples;
  samples.reserve(static_cast<std::size_t>(packetCount));
  // As many packets as surely fit the buffer cap. At 1536 bytes per packet the limit of 256
  // applies; at 1000000 bytes, 16777216 / 1000000 leaves 16 per batch.
  const std::uint64_t perBatch = std::min<std::uint64_t>(kPacketsPerRead, kReadBufferBytes / maximumPacketBytes);
  if (perBatch == 0) throw CoreAudioAACEncoderError(K::packetBufferOverflow);
  std::vector<std::uint8_t> buffer;
  std::vector<platform::AudioStreamPacketDescription> descriptions;
  std::int64_t read = 0;
  while (read < packetCount) {
    // The last batch takes what remains: 600 packets are read as 256, 256 and 88.
    const auto batch =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(packetCount - read), perBatch));
    buffer.assign(static_cast<std::size_t>(batch) * maximumPacketBytes, 0);
    descriptions.assign(batch, {});
    // Both counts go in as capacities and come back as the amounts actually read, which is why
    // they are set afresh for each batch.
    std::uint32_t bytes = static_cast<std::uint32_t>(buffer.size());
    std::uint32_t packets = batch;
    if (const OSStatus status = file.readPacketData(read, &bytes, descriptions.data(), &packets, buffer.data());
        status != platform::noErr)
      throw statusError(K::packetReadFailed, status);
    // Zero packets without an error would leave read unchanged and repeat the loop forever. A
    // short batch is fine, since the next one starts where this one stopped.
    if (packets == 0) throw CoreAudioAACEncoderError(K::prematurePacketEnd, packetCount, read);
    // Larger counts than offered would send the loop below past the end of descriptions or buffer.
    if (packets > batch || bytes > buffer.size()) throw CoreAudioAACEncoderError(K::malformedPacketDescription, read);
    for (std::uint32_t i = 0; i < packets; ++i) {
      const auto& d = descriptions[i];
      // Offsets are relative to this batch's buffer. A variable frame count of 0 means that the
      // fixed packet length applies, so 0 and 1024 both stand for a full packet. The sum is formed
      // in 64 bits so that it cannot wrap before it is compared with the bytes read.
      if (d.mStartOffset < 0 || d.mDataByteSize == 0 ||
          (d.mVariableFramesInPacket != 0 && d.mVariableFramesInPacket != 1024) ||
          static_cast<std::uint64_t>(d.mStartOffset) + d.mDataByteSize > bytes)
        throw CoreAudioAACEncoderError(K::malformedPacketDescription, read + i);
      const auto* start = buffer.data() + d.mStartOffset;
      // The bytes are copied out because the next batch overwrites the buffer.
      samples.push_back({std::vector<std::uint8_t>(start, start + d.mDataByteSize), 1024, 0, true});
    }
    read += packets;
  }
  if (read != packetCount) throw CoreAudioAACEncoderError(K::prematurePacketEnd, packetCount, read);
  return samples;
}

}  // namespace

std::string CoreAudioAACEncoderError::describe(const CoreAudioAACEncoderError& error) {
  std::string text = std::string("AAC encoder: ") + kKindNames[static_cast<int>(error.kind())];
  switch (error.kind()) {
    case Kind::invalidStreamShape:
      text +=
          "(" + std::to_string(error.a()) + ", " + std::to_string(error.b()) + ", " + std::to_string(error.c()) + ")";
      break;
    case Kind::presentationFrameCountLimitExceeded:
    case Kind::presentationFrameLimitExceeded:
    case Kind::incompletePCM:
    case Kind::prematurePacketEnd:
      text += "(" + std::to_string(error.a()) + ", " + std::to_string(error.b()) + ")";
      break;
    // Byte counts travel through the error's signed fields and are cast back here. A sum pinned to
    // the 64-bit maximum is stored as -1 and prints as 18446744073709551615.
    case Kind::audioDataByteCountMismatch:
      text += "(" + std::to_string(static_cast<std::uint64_t>(error.a())) + ", " +
              std::to_string(static_cast<std::uint64_t>(error.b())) + ")";
      break;
    case Kind::noApplicableBitRate:
    case Kind::malformedPacketDescription:
      text += "(" + std::to_string(error.a()) + ")";
      break;
    case Kind::propertyInfoFailed:
    case Kind::propertyReadFailed:
      text += "('" + platform::fourCharCodeString(error.property()) + "', " + std::to_string(error.status()) + ")";
      break;
    case Kind::outputFormatRejected:
    case Kind::createFailed:
    case Kind::clientFormatRejected:
    case Kind::channelLayoutRejected:
    case Kind::missingAudioConverter:
    case Kind::bitRateModeRejected:
    case Kind::applicableBitRatesInfoFailed:
    case Kind::applicableBitRatesReadFailed:
    case Kind::bitRateRejected:
    case Kind::writeFailed:
    case Kind::finalizeFailed:
    case Kind::openFinalizedFileFailed:
    case Kind::packetReadFailed:
      text += "(" + std::to_string(error.status()) + ")";
      break;
    default:
      break;
  }
  return text;
}

// Checks the stream's shape, creates the file, then configures the converter inside it. Each step
// has its own error kind, so a failure tells which step was refused.
CoreAudioAACEncoder::CoreAudioAACEncoder(std::uint32_t sampleRate, int channels, std::int64_t expectedFrames)
    : sampleRate_(sampleRate), channels_(channels), expectedFrames_(expectedFrames) {
  // No product layout for this channel count means that the count is not supported, and layout_ is
  // filled from the result once the checks have passed.
  const auto layout = aacproduct::product(channels);
  if (sampleRate == 0 || !layout || expectedFrames < 1)
    throw CoreAudioAACEncoderError(K::invalidStreamShape, sampleRate, channels, expectedFrames);
  if (expectedFrames > maximumPresentationFrames)
    throw CoreAudioAACEncoderError(K::presentationFrameCountLimitExceeded, maximumPresentationFrames, expectedFrames);
  layout_ = *layout;

  platform::AudioStreamBasicDescription format;
  format.mSampleRate = sampleRate;
  format.mFormatID = platform::kAudioFormatMPEG4AAC;
  format.mFormatFlags = platform::kMPEG4Object_AAC_LC;
  format.mFramesPerPacket = 1024;
  format.mChannelsPerFrame = static_cast<std::uint32_t>(channels);
  std::uint32_t formatSize = sizeof format;
  // The platform completes the description from the fields set above; format goes in partly filled
  // and is overwritten in place.
  if (const OSStatus status =
          platform::AudioFormatGetProperty(platform::kAudioFormatProperty_FormatInfo, 0, nullptr, &formatSize, &format);
      status != platform::noErr)
    throw statusError(K::outputFormatRejected, status);

  // One layout value serves both the file and, further down, the client side, so both name the
  // same channel order.
  platform::AudioChannelLayout channelLayout;
  channelLayout.mChannelLayoutTag = aacproduct::channelLayoutTag(layout_);
  if (const OSStatus status = platform::ExtAudioFile::createInMemory(
          platform::kAudioFileCAFType, format, &channelLayout, platform::kAudioFileFlags_EraseFile, &extAudioFile_);
      status != platform::noErr || !extAudioFile_) {
    extAudioFile_.reset();
    throw statusError(K::createFailed, status);
  }
  try {
    // Incoming samples are described as interleaved floats at the file's own rate and channel
    // count, so no resampling or mixing is asked for. This precedes the converter query because
    // the file has a converter once the client format is known.
    const auto client = platform::interleavedFloatPCMDescription(sampleRate, static_cast<std::uint32_t>(channels));
    if (const OSStatus status =
            extAudioFile_->setProperty(platform::kExtAudioFileProperty_ClientDataFormat, sizeof client, &client);
        status != platform::noErr)
      throw statusError(K::clientFormatRejected, status);
    if (const OSStatus status = extAudioFile_->setProperty(platform::kExtAudioFileProperty_ClientChannelLayout,
                                                           sizeof channelLayout, &channelLayout);
        status != platform::noErr)
      throw statusError(K::channelLayoutRejected, status);
    // A borrowed pointer: the converter belongs to extAudioFile_ and must not be used after that
    // is reset.
    platform::AudioConverter* converter = nullptr;
    std::uint32_t converterSize = sizeof converter;
    const OSStatus converterStatus =
        extAudioFile_->getProperty(platform::kExtAudioFileProperty_AudioConverter, &converterSize, &converter);
    if (converterStatus != platform::noErr || !converter) throw statusError(K::missingAudioConverter, converterStatus);

    // Constant mode is chosen before the applicable bit rates are read, so the list is the one
    // that the converter reports for that mode.
    const std::uint32_t mode = platform::kAudioCodecBitRateControlMode_Constant;
    if (const OSStatus status =
            converter->setProperty(platform::kAudioCodecPropertyBitRateControlMode, sizeof mode, &mode);
        status != platform::noErr)
      throw statusError(K::bitRateModeRejected, status);

    std::uint32_t rangesSize = 0;
    if (const OSStatus status =
            converter->getPropertyInfo(platform::kAudioConverterApplicableEncodeBitRates, &rangesSize);
        status != platform::noErr)
      throw statusError(K::applicableBitRatesInfoFailed, status);
    constexpr std::uint32_t kRange = sizeof(platform::AudioValueRange);
    // The size must describe whole ranges and stay below the cap, which bounds the allocation.
    if (rangesSize == 0 || rangesSize % kRange != 0 || rangesSize >= 16400)
      throw CoreAudioAACEncoderError(K::malformedApplicableBitRates);
    std::vector<platform::AudioValueRange> ranges(rangesSize / kRange);
    std::uint32_t returned = rangesSize;
    if (const OSStatus status =
            converter->getProperty(platform::kAudioConverterApplicableEncodeBitRates, &returned, ranges.data());
        status != platform::noErr)
      throw statusError(K::applicableBitRatesReadFailed, status);
    // The read may return fewer ranges than announced. The vector is cut to the returned size so
    // that the selection does not see zeroed leftovers.
    if (returned == 0 || returned > rangesSize || returned % kRange != 0)
      throw CoreAudioAACEncoderError(K::malformedApplicableBitRates);
    ranges.resize(returned / kRange);

    const std::uint32_t target = CoreAudioAACLProductContract::productTargetBitRate(layout_);
    const auto bitRate = selectApplicableBitRate(target, ranges);
    if (!bitRate) throw CoreAudioAACEncoderError(K::noApplicableBitRate, target);
    if (const OSStatus status =
            converter->setProperty(platform::kAudioConverterEncodeBitRate, sizeof *bitRate, &*bitRate);
        status != platform::noErr)
      throw statusError(K::bitRateRejected, status);
  } catch (...) {
    // Drops the half-configured file, then passes the original error on.
    extAudioFile_.reset();
    throw;
  }
}

CoreAudioAACEncoder::~CoreAudioAACEncoder() = default;

// Picks the whole-number rate nearest to the target over all ranges. For a target of 128000 and
// the single-value ranges 64000, 96000 and 160000, the distances are 64000, 32000 and 32000, and
// the tie goes to the lower rate, 96000. A range that contains the target yields the target
// itself. An empty result means a zero target, no ranges or a malformed range.
std::optional<std::uint32_t> CoreAudioAACEncoder::selectApplicableBitRate(
    std::uint32_t target, std::span<const platform::AudioValueRange> ranges) {
  if (target == 0 || ranges.empty()) return std::nullopt;
  constexpr double kCeiling = 4294967295.0;
  std::optional<std::uint32_t> best;
  std::uint64_t bestDistance = 0;
  for (const auto& range : ranges) {
    // One bad range voids the whole list instead of being skipped. The finite test comes first
    // because comparisons with NaN are false and would let it through.
    if (!std::isfinite(range.mMinimum) || !std::isfinite(range.mMaximum) || range.mMinimum < 1 ||
        range.mMinimum > kCeiling || range.mMinimum > range.mMaximum)
      return std::nullopt;
    // Rounds inward so that the candidate stays inside the range: 95999.5 to 96000.4 becomes 96000
    // to 96000. A range such as 100.2 to 100.8 holds no whole number, gives low 101 above high
    // 100, and is refused; clamp also needs low not to exceed high.
    const double low = std::ceil(range.mMinimum);
    const double high = std::floor(std::min(range.mMaximum, kCeiling));
    if (low > high) return std::nullopt;
    const auto candidate = static_cast<std::uint32_t>(std::clamp(static_cast<double>(target), low, high));
    // Subtracts the smaller from the larger, as unsigned values would wrap the other way round.
    const std::uint64_t distance = candidate > target ? candidate - target : target - candidate;
    if (!best || distance < bestDistance || (distance == bestDistance && candidate < *best)) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

// Reports failure by returning false instead of throwing, which matches the signature of
// CoreAudioPCMConsumer. The failure is permanent: later calls fail as well, and finish throws
// priorWriteFailed.
bool CoreAudioAACEncoder::append(std::span<const float> samples) {
  auto failed = [this] {
    callbackFailed_ = true;
    return false;
  };
  if (finished_ || callbackFailed_ || !extAudioFile_) return failed();
  const std::size_t count = samples.size();
  // A chunk must hold whole frames and must not be empty. Staying below 2^30 samples keeps the
  // byte size, four per sample, within 32 bits: 4 * (2^30 - 1) is 4294967292.
  if (count == 0 || count >= (std::size_t{1} << 30) || count % static_cast<std::size_t>(channels_) != 0)
    return failed();
  const auto frames = static_cast<std::int64_t>(count / static_cast<std::size_t>(channels_));
  std::int64_t total = 0;
  // Refuses surplus frames before writing, so the file never receives more than was announced.
  // With 1000 expected and 900 written, a chunk of 101 frames fails as a whole.
  if (__builtin_add_overflow(writtenFrames_, frames, &total) || total > expectedFrames_) return failed();
  platform::AudioBufferList list;
  list.mBuffers[0] = {static_cast<std::uint32_t>(channels_), static_cast<std::uint32_t>(4 * count),
                      const_cast<float*>(samples.data())};
  if (extAudioFile_->write(static_cast<std::uint32_t>(frames), &list) != platform::noErr) return failed();
  // The count moves after a successful write, so it covers just the frames that the file accepted.
  writtenFrames_ = total;
  return true;
}

// Works once. The first call sets finished_ whatever its outcome, so a second call throws
// priorWriteFailed, and so does append's failure flag.
CoreAudioAACEncodedAudio CoreAudioAACEncoder::finish() {
  if (finished_ || callbackFailed_) {
    finished_ = true;
    throw CoreAudioAACEncoderError(K::priorWriteFailed);
  }
  finished_ = true;
  // append already refuses a surplus, so a difference here means that too few frames arrived.
  if (writtenFrames_ != expectedFrames_)
    throw CoreAudioAACEncoderError(K::incompletePCM, expectedFrames_, writtenFrames_);
  if (!extAudioFile_) throw CoreAudioAACEncoderError(K::priorWriteFailed);
  // Takes ownership out of the member, so the encoder no longer holds the file whether or not
  // closing it succeeds.
  const auto file = std::exchange(extAudioFile_, nullptr);
  std::unique_ptr<platform::AudioFile> finishedFile;
  if (const OSStatus status = file->dispose(&finishedFile); status != platform::noErr)
    throw statusError(K::finalizeFailed, status);
  if (!finishedFile) throw statusError(K::openFinalizedFileFailed, platform::noErr);
  return readFinalizedFile(*finishedFile, sampleRate_, layout_, writtenFrames_);
}

// Walks the nested MPEG-4 descriptors: ES (0x03), decoder configuration (0x04), decoder specific
// info (0x05), whose payload is the result. In 03 16 00 00 00 04 11, thirteen bytes, 05 02 11 90,
// the ES payload starts at 2 and the configuration payload at 7; the inner descriptor is at 20,
// its payload at 22, and 11 90 is returned.
std::vector<std::uint8_t> CoreAudioAACEncoder::audioSpecificConfig(std::span<const std::uint8_t> cookie) {
  const auto [es, esLength] = descriptor(cookie, 0, cookie.size(), 0x03);
  const std::size_t esEnd = es + esLength;
  // Two bytes of ES_ID and one of flags must be present before the flags are read.
  if (esLength < 3) throw CoreAudioAACEncoderError(K::malformedMagicCookie);
  const std::uint8_t flags = cookie[es + 2];
  std::size_t at = es + 3;
  if (flags & 0x80) at += 2;  // dependsOn_ES_ID
  if (flags & 0x40) {         // URL
    if (at >= esEnd) throw CoreAudioAACEncoderError(K::malformedMagicCookie);
    // Skips the length byte and the URL text it counts. Any of these skips may move past the end;
    // the descriptor call below then rejects the position.
    at += 1 + cookie[at];
  }
  if (flags & 0x20) at += 2;  // OCR_ES_Id
  const auto [config, configLength] = descriptor(cookie, at, esEnd, 0x04);
  // Thirteen fixed bytes precede the nested descriptor: object type, stream type, a three-byte
  // buffer size and two four-byte bit rates.
  if (configLength < 13) throw CoreAudioAACEncoderError(K::malformedMagicCookie);
  const auto [info, infoLength] = descriptor(cookie, config + 13, config + configLength, 0x05);
  if (infoLength < 1 || infoLength > AACDecodeConfiguration::maximumByteCount)
    throw CoreAudioAACEncoderError(K::malformedMagicCookie);
  return {cookie.begin() + static_cast<std::ptrdiff_t>(info),
          cookie.begin() + static_cast<std::ptrdiff_t>(info + infoLength)};
}

// Accepts the file if its separate statements about itself agree with each other and with what the
// encoder was asked for. The size and count checks come before the packet reading that relies on
// them.
CoreAudioAACEncodedAudio CoreAudioAACEncoder::readFinalizedFile(const platform::AudioFile& file,
                                                                std::uint32_t expectedSampleRate,
                                                                CoreAudioAACLProductLayout layout,
                                                                std::int64_t expectedFrames) {
  const int channels = aacproduct::channelCount(layout);
  const auto format = fileProperty<platform::AudioStreamBasicDescription>(file, platform::kAudioFilePropertyDataFormat);
  if (format.mFormatID != platform::kAudioFormatMPEG4AAC || format.mFramesPerPacket != 1024 ||
      format.mChannelsPerFrame != static_cast<std::uint32_t>(channels) || format.mSampleRate != expectedSampleRate)
    throw CoreAudioAACEncoderError(K::invalidPacketTable);

  std::uint32_t layoutSize = 0;
  // The layout has variable length, but the comparison needs just the four-byte tag at its start,
  // so that much must be there.
  if (file.getPropertyInfo(platform::kAudioFilePropertyChannelLayout, &layoutSize) != platform::noErr || layoutSize < 4)
    throw CoreAudioAACEncoderError(K::channelLayoutMismatch);
  std::vector<std::uint8_t> layoutBytes(layoutSize);
  // The read updates layoutSize, hence the second minimum check.
  if (file.getProperty(platform::kAudioFilePropertyChannelLayout, &layoutSize, layoutBytes.data()) != platform::noErr ||
      layoutSize < 4)
    throw CoreAudioAACEncoderError(K::channelLayoutMismatch);
  platform::AudioChannelLayoutTag tag = 0;
  // Copied rather than cast, since a byte buffer should not be read through a pointer to another
  // type.
  std::memcpy(&tag, layoutBytes.data(), sizeof tag);
  if (tag != aacproduct::channelLayoutTag(layout)) throw CoreAudioAACEncoderError(K::channelLayoutMismatch);

  std::uint32_t cookieSize = 0;
  if (const OSStatus status = file.getPropertyInfo(platform::kAudioFilePropertyMagicCookieData, &cookieSize);
      status != platform::noErr)
    throw statusError(K::propertyInfoFailed, status, platform::kAudioFilePropertyMagicCookieData);
  if (cookieSize == 0) throw CoreAudioAACEncoderError(K::missingMagicCookie);
  std::vector<std::uint8_t> cookie(cookieSize);
  std::uint32_t returnedCookie = cookieSize;
  const OSStatus cookieStatus =
      file.getProperty(platform::kAudioFilePropertyMagicCookieData, &returnedCookie, cookie.data());
  // The cookie must come back at exactly the announced size, because trailing zeros would
  // otherwise be parsed as part of it.
  if (cookieStatus != platform::noErr || returnedCookie != cookieSize)
    throw statusError(K::propertyReadFailed, cookieStatus, platform::kAudioFilePropertyMagicCookieData);
  auto asc = audioSpecificConfig(cookie);
  // The configuration inside the cookie is compared with the layout as well, since it is returned
  // to the caller along with the packets.
  if (!CoreAudioAACLProductContract::outputASCAgrees(asc, layout))
    throw CoreAudioAACEncoderError(K::audioSpecificConfigLayoutMismatch);

  const auto table =
      fileProperty<platform::AudioFilePacketTableInfo>(file, platform::kAudioFilePropertyPacketTableInfo);
  if (expectedFrames < 1 || table.mNumberValidFrames != expectedFrames || table.mPrimingFrames < 0 ||
      table.mRemainderFrames < 0)
    throw CoreAudioAACEncoderError(K::invalidPacketTable);
  const auto packetCount = fileProperty<std::uint64_t>(file, platform::kAudioFilePropertyAudioDataPacketCount);
  // The cap keeps the multiplication by 1024 below and the reservation in readPackets within
  // bounds.
  if (packetCount < 1 || packetCount > static_cast<std::uint64_t>(kMaximumPacketCount))
    throw CoreAudioAACEncoderError(K::packetCountLimitExceeded);
  const auto packets = static_cast<std::int64_t>(packetCount);
  // Priming, valid and remainder frames must fill the packets exactly. With 48000 valid and 2112
  // priming frames, 49 packets hold 50176 frames, so the remainder has to be 64.
  if (table.mNumberValidFrames + table.mPrimingFrames + table.mRemainderFrames != packets * 1024)
    throw CoreAudioAACEncoderError(K::invalidPacketTable);

  const auto upperBound = fileProperty<std::uint32_t>(file, platform::kAudioFilePropertyPacketSizeUpperBound);
  const auto maximum = fileProperty<std::uint32_t>(file, platform::kAudioFilePropertyMaximumPacketSize);
  // The larger of the two reported sizes is used, so a batch buffer has room for whichever is
  // right.
  const std::uint32_t maximumPacketBytes = std::max(upperBound, maximum);
  // Zero would make readPackets divide by zero; above the cap not even one packet would fit a
  // batch. At exactly the cap, packets are read one by one.
  if (maximumPacketBytes < 1 || maximumPacketBytes > kReadBufferBytes)
    throw CoreAudioAACEncoderError(K::invalidPacketTable);
  const auto byteCount = fileProperty<std::uint64_t>(file, platform::kAudioFilePropertyAudioDataByteCount);

  auto samples = readPackets(file, packets, maximumPacketBytes);
  std::uint64_t sum = 0;
  for (const auto& sample : samples)
    if (__builtin_add_overflow(sum, sample.data.size(), &sum)) sum = std::numeric_limits<std::uint64_t>::max();
  // Comparing the total with the file's own byte count catches packets that were cut short or read
  // twice, even if each one looked well formed.
  if (sum != byteCount)
    throw CoreAudioAACEncoderError(K::audioDataByteCountMismatch, static_cast<std::int64_t>(byteCount),
                                   static_cast<std::int64_t>(sum));
  return {std::move(asc),           std::move(samples),   expectedSampleRate,    channels,
          table.mNumberValidFrames, table.mPrimingFrames, table.mRemainderFrames};
}

}  // namespace tamrin
