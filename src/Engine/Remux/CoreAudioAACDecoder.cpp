/*
 * Pulls compressed AAC packets through a platform audio converter and gathers the float samples it
 * returns. The constructor builds the converter from the plan, installs the magic cookie and runs
 * confirmOutput, so decode starts from a converter already checked against the plan. decode calls
 * the converter in a loop, and the converter calls back into aacInputProc, which takes the next
 * packet from a shared AACInputContext and advances its index. decode reads that same index to
 * learn whether the input was used up. The samples collect in one vector, which is trimmed by
 * offsets and passed on from there.
 */
#include "Engine/Remux/CoreAudioAACDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Platform/Codec/AudioConverter.h"

namespace tamrin {
namespace {

using K = CoreAudioAACDecoderError::Kind;
using platform::OSStatus;

// decode treats this as the one status besides noErr that ends its loop normally; other statuses
// become converterFailed.
constexpr OSStatus kEndOfData = 0x61656F64;  // 'aeod': our own end-of-data status for the converter

// describe indexes this table with the numeric value of the kind, so the order must match
// CoreAudioAACDecoderErrorKind entry for entry. cookieRejected, for example, has value 3 and is
// the fourth name. A kind added to the enum needs its name at the same position here.
constexpr const char* kKindNames[] = {"inputPacketCountLimitExceeded",
                                      "inputPacketByteLimitExceeded",
                                      "converterCreationFailed",
                                      "cookieRejected",
                                      "propertyInfoFailed",
                                      "propertyReadFailed",
                                      "converterFailed",
                                      "prematureEndOfStream",
                                      "outputFrameLimitExceeded",
                                      "trimExceedsDecodedAudio",
                                      "invalidPlan",
                                      "inputByteCountOverflow",
                                      "outputASBDMismatch",
                                      "outputFormatListMismatch",
                                      "malformedOutputFormatList",
                                      "outputFrameOverflow",
                                      "consumerRejectedPCM"};

// The packets of one decode call, handed to the converter one at a time through a scratch copy.
class AACInputContext {
 public:
  // Holds a view, not a copy: the caller's packets must outlive the context.
  explicit AACInputContext(std::span<const CoreAudioAACPacket> packets) : packets(packets) {}
  ~AACInputContext() { std::free(scratch); }
  AACInputContext(const AACInputContext&) = delete;
  AACInputContext& operator=(const AACInputContext&) = delete;

  // A copy of the packet's bytes in the scratch buffer (grown, never shrunk); none when empty.
  std::uint8_t* stage(const CoreAudioAACPacket& packet) {
    // Null stands for an empty packet or a failed allocation. aacInputProc turns empty packets
    // away beforehand, so there it means the allocation failed.
    if (packet.data.empty()) return nullptr;
    // Packets of 300, 200 and 500 bytes allocate 300, reuse it, then allocate 500. The old
    // contents need no copying because the memcpy below replaces them, and the old block is freed
    // after the new one exists, so a failed allocation leaves the context intact.
    if (scratchCapacity < packet.data.size()) {
      auto* grown = static_cast<std::uint8_t*>(std::malloc(packet.data.size()));
      if (!grown) return nullptr;
      std::free(scratch);
      scratch = grown;
      scratchCapacity = packet.data.size();
    }
    // The returned pointer stays valid until the next stage call, which may overwrite or free the
    // block.
    std::memcpy(scratch, packet.data.data(), packet.data.size());
    return scratch;
  }

  std::span<const CoreAudioAACPacket> packets;
  std::size_t index = 0;
  // Lives in the context rather than on the callback's stack, because the converter reads it
  // through a pointer after aacInputProc has returned.
  platform::AudioStreamPacketDescription description;

 private:
  std::uint8_t* scratch = nullptr;
  std::size_t scratchCapacity = 0;
};

// The converter calls this whenever it wants more input. It supplies one packet per call however
// many were asked for, and reports that count back through ioNumberDataPackets; the converter
// calls again if it needs more.
OSStatus aacInputProc(platform::AudioConverter*, std::uint32_t* ioNumberDataPackets, platform::AudioBufferList* ioData,
                      platform::AudioStreamPacketDescription** outDataPacketDescription, void* inUserData) {
  auto* context = static_cast<AACInputContext*>(inUserData);
  if (!context || !ioNumberDataPackets || !ioData) return platform::kAudio_ParamError;
  // A status of its own, rather than noErr with zero packets, makes the end of input visible to
  // decode as the result of fillComplexBuffer.
  if (context->index >= context->packets.size()) {
    *ioNumberDataPackets = 0;
    return kEndOfData;
  }
  const auto& packet = context->packets[context->index];
  // The size has to be below 2^32 before it is narrowed to 32 bits further down.
  if (*ioNumberDataPackets == 0 || packet.data.size() >= (std::uint64_t{1} << 32) || packet.data.empty())
    return platform::kAudio_ParamError;
  std::uint8_t* staged = context->stage(packet);
  if (!staged) return platform::kAudio_ParamError;
  const auto size = static_cast<std::uint32_t>(packet.data.size());
  ioData->mNumberBuffers = 1;
  ioData->mBuffers[0] = {0, size, staged};
  // The packet starts at offset 0 of the staged buffer. Zero variable frames means that the packet
  // holds the fixed frame count given in the stream format.
  context->description = {0, 0, size};
  if (outDataPacketDescription) *outDataPacketDescription = &context->description;
  *ioNumberDataPackets = 1;
  // Advances after staging has succeeded, so a packet that failed is not counted as consumed.
  ++context->index;
  return platform::noErr;
}

}  // namespace

// Appends the values that the kind carries: cookieRejected with status -50 reads "AAC decoder:
// cookieRejected(-50)", and trimExceedsDecodedAudio with 1000 decoded, 800 leading and 300
// trailing frames ends in "(1000, 800, 300)". Kinds without values fall to the default and show
// their name alone.
std::string CoreAudioAACDecoderError::describe(const CoreAudioAACDecoderError& error) {
  std::string text = std::string("AAC decoder: ") + kKindNames[static_cast<int>(error.kind())];
  switch (error.kind()) {
    case Kind::converterCreationFailed:
    case Kind::cookieRejected:
    case Kind::converterFailed:
      text += "(" + std::to_string(error.status()) + ")";
      break;
    case Kind::propertyInfoFailed:
    case Kind::propertyReadFailed:
      text += "('" + platform::fourCharCodeString(error.property()) + "', " + std::to_string(error.status()) + ")";
      break;
    case Kind::inputPacketCountLimitExceeded:
    case Kind::outputFrameLimitExceeded:
      text += "(" + std::to_string(error.a()) + ")";
      break;
    case Kind::inputPacketByteLimitExceeded:
    case Kind::prematureEndOfStream:
      text += "(" + std::to_string(error.a()) + ", " + std::to_string(error.b()) + ")";
      break;
    case Kind::trimExceedsDecodedAudio:
      text +=
          "(" + std::to_string(error.a()) + ", " + std::to_string(error.b()) + ", " + std::to_string(error.c()) + ")";
      break;
    default:
      break;
  }
  return text;
}

std::vector<std::uint8_t> CoreAudioAACDecoder::esdsMagicCookie(std::span<const std::uint8_t> asc) {
  return platform::mpeg4AudioMagicCookie({asc.begin(), asc.end()});
}

CoreAudioAACDecoder::CoreAudioAACDecoder(CoreAudioAACDecodePlan plan) : plan_(std::move(plan)) {
  const auto& configuration = plan_.configuration;
  // Object type 2 is AAC LC, which is also the core layer under SBR and PS, so the HE variants
  // pass this test too.
  if (plan_.output.sampleRateCandidate == 0 || plan_.output.channels <= 0 || configuration.coreAudioObjectType != 2 ||
      plan_.audioSpecificConfig.empty())
    throw CoreAudioAACDecoderError(K::invalidPlan);

  platform::AudioStreamBasicDescription input;
  // SBR and PS streams are described by their output side: the output rate and the plan's frames
  // per access unit. SBR doubles the core rate, so 1024 core frames at 24000 Hz become 2048 frames
  // at 48000 Hz. PS is tested first when the format is picked, because HE v2 includes SBR.
  if (configuration.hasSBR || configuration.hasPS) {
    // The bounds make the narrowing to 32 bits below lossless.
    if (plan_.framesPerAccessUnitCandidate < 0 ||
        plan_.framesPerAccessUnitCandidate > std::numeric_limits<std::uint32_t>::max())
      throw CoreAudioAACDecoderError(K::invalidPlan);
    input.mFormatID = configuration.hasPS ? platform::kAudioFormatMPEG4AAC_HE_V2 : platform::kAudioFormatMPEG4AAC_HE;
    input.mSampleRate = plan_.output.sampleRateCandidate;
    input.mFramesPerPacket = static_cast<std::uint32_t>(plan_.framesPerAccessUnitCandidate);
  } else {
    input.mFormatID = platform::kAudioFormatMPEG4AAC;
    input.mSampleRate = plan_.inputSampleRateCandidate;
    input.mFramesPerPacket = configuration.frameLength == AACDecodeFrameLength::samples960 ? 960 : 1024;
  }
  input.mChannelsPerFrame = static_cast<std::uint32_t>(plan_.output.channels);

  const auto output = platform::interleavedFloatPCMDescription(plan_.output.sampleRateCandidate,
                                                               static_cast<std::uint32_t>(plan_.output.channels));
  std::unique_ptr<platform::AudioConverter> converter;
  const OSStatus created = platform::AudioConverter::create(input, output, &converter);
  // A null converter counts as a failure even when the status is noErr; the error then carries
  // that noErr status.
  if (created != platform::noErr || !converter)
    throw CoreAudioAACDecoderError::withStatus(K::converterCreationFailed, created);

  const auto cookie = esdsMagicCookie(plan_.audioSpecificConfig);
  // The cookie goes in before confirmOutput runs, so the output format is checked with the
  // stream's real configuration in place.
  if (const OSStatus status = converter->setProperty(platform::kAudioConverterDecompressionMagicCookie,
                                                     static_cast<std::uint32_t>(cookie.size()), cookie.data());
      status != platform::noErr)
    throw CoreAudioAACDecoderError::withStatus(K::cookieRejected, status);
  // confirmOutput works on the member, so the converter moves in first. If the check throws, the
  // converter is dropped and the same error goes on to the caller.
  converter_ = std::move(converter);
  try {
    confirmOutput();
  } catch (...) {
    converter_.reset();
    throw;
  }
}

CoreAudioAACDecoder::~CoreAudioAACDecoder() = default;

// Proves the converter will deliver the planned PCM for this configuration.
void CoreAudioAACDecoder::confirmOutput() {
  const auto requested = platform::interleavedFloatPCMDescription(plan_.output.sampleRateCandidate,
                                                                  static_cast<std::uint32_t>(plan_.output.channels));
  platform::AudioStreamBasicDescription current;
  std::uint32_t size = sizeof current;
  if (const OSStatus status =
          converter_->getProperty(platform::kAudioConverterCurrentOutputStreamDescription, &size, &current);
      status != platform::noErr)
    throw CoreAudioAACDecoderError::withStatus(K::propertyReadFailed, status,
                                               platform::kAudioConverterCurrentOutputStreamDescription);
  // Compares field by field with the description the converter was created with. Of the format
  // flags just the non-interleaved bit is tested, since decode reads one buffer in which the
  // channels alternate.
  if (current.mFormatID != requested.mFormatID || current.mSampleRate != requested.mSampleRate ||
      current.mChannelsPerFrame != requested.mChannelsPerFrame ||
      current.mFramesPerPacket != requested.mFramesPerPacket || current.mBitsPerChannel != requested.mBitsPerChannel ||
      current.mBytesPerFrame != requested.mBytesPerFrame ||
      (current.mFormatFlags & platform::kAudioFormatFlagIsNonInterleaved))
    throw CoreAudioAACDecoderError(K::outputASBDMismatch);

  // info stores a bare pointer into this vector, so the vector has to stay alive and unchanged
  // through both format list calls.
  const auto cookie = esdsMagicCookie(plan_.audioSpecificConfig);
  platform::AudioFormatInfo info;
  info.mASBD.mFormatID = platform::kAudioFormatMPEG4AAC;
  info.mMagicCookie = cookie.data();
  info.mMagicCookieSize = static_cast<std::uint32_t>(cookie.size());
  std::uint32_t listSize = 0;
  if (const OSStatus status = platform::AudioFormatGetPropertyInfo(platform::kAudioFormatProperty_FormatList,
                                                                   sizeof info, &info, &listSize);
      status != platform::noErr)
    throw CoreAudioAACDecoderError::withStatus(K::propertyReadFailed, status,
                                               platform::kAudioFormatProperty_FormatList);
  constexpr std::uint32_t kItem = sizeof(platform::AudioFormatListItem);
  // The size must be a whole number of items, from 1 to 16, which also bounds the allocation that
  // follows.
  if (listSize < kItem || listSize % kItem != 0 || listSize / kItem > 16)
    throw CoreAudioAACDecoderError(K::malformedOutputFormatList);
  std::vector<platform::AudioFormatListItem> items(listSize / kItem);
  if (const OSStatus status = platform::AudioFormatGetProperty(platform::kAudioFormatProperty_FormatList, sizeof info,
                                                               &info, &listSize, items.data());
      status != platform::noErr)
    throw CoreAudioAACDecoderError::withStatus(K::propertyReadFailed, status,
                                               platform::kAudioFormatProperty_FormatList);
  // The second call may report a smaller size than the first. The list shrinks to what was filled
  // in and never grows past its allocation.
  items.resize(std::min<std::size_t>(items.size(), listSize / kItem));
  if (items.empty()) throw CoreAudioAACDecoderError(K::malformedOutputFormatList);
  // One matching entry is enough, because an HE stream can be listed several times, for instance
  // at its full SBR rate and at the core rate.
  const bool listed = std::any_of(items.begin(), items.end(), [&](const platform::AudioFormatListItem& item) {
    return item.mASBD.mSampleRate == plan_.output.sampleRateCandidate &&
           item.mASBD.mChannelsPerFrame == static_cast<std::uint32_t>(plan_.output.channels);
  });
  if (!listed) throw CoreAudioAACDecoderError(K::outputFormatListMismatch);
}

CoreAudioAACDecodeResult CoreAudioAACDecoder::decode(std::span<const CoreAudioAACPacket> packets,
                                                     const CoreAudioPCMConsumer& onPCM) {
  if (!converter_) throw CoreAudioAACDecoderError(K::invalidPlan);
  if (static_cast<std::int64_t>(packets.size()) > maximumPacketCount)
    throw CoreAudioAACDecoderError(K::inputPacketCountLimitExceeded, maximumPacketCount);
  std::int64_t totalBytes = 0;
  // Checks all sizes before the converter sees any data. An empty packet is refused under the same
  // kind as an oversized one, with its index. The running total stays far from overflow because
  // each size is capped first; sixteen packets of the maximum size reach the total limit exactly
  // and still pass.
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const auto size = static_cast<std::int64_t>(packets[i].data.size());
    if (size == 0 || size > maximumPacketBytes)
      throw CoreAudioAACDecoderError(K::inputPacketByteLimitExceeded, static_cast<std::int64_t>(i), maximumPacketBytes);
    totalBytes += size;
    if (totalBytes > maximumInputBytes) throw CoreAudioAACDecoderError(K::inputByteCountOverflow);
  }

  const auto channels = static_cast<std::size_t>(plan_.output.channels);
  AACInputContext context(packets);
  std::vector<float> pcm;
  std::vector<float> buffer(outputFramesPerCall * channels);
  std::int64_t decoded = 0;
  for (;;) {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    platform::AudioBufferList list;
    // Rebuilt for each pass so that the converter is offered the full buffer again.
    list.mBuffers[0] = {static_cast<std::uint32_t>(channels), static_cast<std::uint32_t>(buffer.size() * sizeof(float)),
                        buffer.data()};
    // Carries the capacity in frames into the call and the number of frames produced out of it.
    std::uint32_t frames = outputFramesPerCall;
    const OSStatus status = converter_->fillComplexBuffer(aacInputProc, &context, &frames, &list, nullptr);
    // Frames are taken before the status is examined, because the call that ends with kEndOfData
    // can still deliver the last samples.
    if (frames > 0) {
      decoded += frames;
      // Tested before the samples are appended, so pcm cannot grow beyond the limit.
      if (decoded > maximumDecodedFrames)
        throw CoreAudioAACDecoderError(K::outputFrameLimitExceeded, maximumDecodedFrames);
      // A frame count above the buffer's capacity would make the insert below read past its end.
      if (static_cast<std::size_t>(frames) * channels > buffer.size())
        throw CoreAudioAACDecoderError(K::outputFrameOverflow);
      pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(frames * channels));
    }
    if (status == kEndOfData) break;
    if (status != platform::noErr) throw CoreAudioAACDecoderError::withStatus(K::converterFailed, status);
    // No output, no error and no packets left means that another call could not make progress, and
    // the loop would not end. Zero frames with packets remaining is allowed.
    if (frames == 0 && context.index >= packets.size())
      throw CoreAudioAACDecoderError(K::prematureEndOfStream, static_cast<std::int64_t>(context.index),
                                     static_cast<std::int64_t>(packets.size()));
  }
  if (context.index != packets.size())
    throw CoreAudioAACDecoderError(K::prematureEndOfStream, static_cast<std::int64_t>(context.index),
                                   static_cast<std::int64_t>(packets.size()));

  const std::int64_t requestedLeading = plan_.trim.leadingFramesCandidate;
  const std::int64_t trailing = plan_.trim.trailingFramesCandidate;
  const std::int64_t alignment = plan_.decoderAlignmentOutputFramesCandidate;
  if (requestedLeading < 0 || trailing < 0 || alignment < 0) throw CoreAudioAACDecoderError(K::invalidPlan);
  // The converter's output already lacks the alignment frames.
  const std::int64_t leading = std::max<std::int64_t>(requestedLeading - alignment, 0);
  std::int64_t cuts = 0;
  // Cuts equal to the decoded count are accepted; the consumer then receives an empty span.
  if (__builtin_add_overflow(leading, trailing, &cuts) || decoded < cuts)
    throw CoreAudioAACDecoderError(K::trimExceedsDecodedAudio, decoded, leading, trailing);
  const std::int64_t emitted = decoded - cuts;
  // Offsets count samples, not frames. For 10240 stereo frames with cuts of 1088 and 512, begin is
  // 2176 and end is 19456, which leaves 17280 samples, or 8640 frames.
  const auto begin = static_cast<std::size_t>(leading) * channels;
  const auto end = static_cast<std::size_t>(decoded - trailing) * channels;
  if (end > pcm.size()) throw CoreAudioAACDecoderError(K::outputFrameOverflow);
  // The span points into the local vector, so the consumer must copy what it wants to keep. A
  // missing consumer is treated like one that refused.
  if (!onPCM || !onPCM(std::span<const float>(pcm.data() + begin, end - begin)))
    throw CoreAudioAACDecoderError(K::consumerRejectedPCM);
  return {plan_.output.sampleRateCandidate, plan_.output.channels, decoded, emitted, leading, trailing};
}

}  // namespace tamrin
