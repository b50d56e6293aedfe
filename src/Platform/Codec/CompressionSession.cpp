/*
 * Encodes H.264 or HEVC frames into length-prefixed samples, and separately finds out which codecs
 * and sizes can be encoded. A session collects settings until its encoder is opened, either by an
 * explicit prepare or by the first frame. Each accepted frame waits in pending_ under its
 * timestamp in encoder ticks until deliver() matches a packet to it and calls its handler.
 * Completing drains the encoder, answers leftovers as dropped and opens an identical encoder. The
 * capability functions share a mutex-guarded cache of probe results and do not touch any session.
 */
#include "Platform/Codec/CompressionSession.h"

#include <map>
#include <mutex>
#include <tuple>

#include "Platform/Media/FFmpegColor.h"
#include "Platform/Media/FFmpegTime.h"
#include "Platform/Media/FFmpegVideoEncoder.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/NalUnits.h"

namespace platform {
namespace {

// Replaces Annex B start codes with 4-byte big-endian lengths, so a 5-byte unit is preceded by 00
// 00 00 05. The width must agree with the 4 passed when open() creates the format description. The
// spare 16 bytes allow for 3-byte start codes growing by one.
std::vector<std::uint8_t> lengthPrefixed(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> out;
  out.reserve(size + 16);
  for (const auto& [unit, length] : annexBUnits(data, size)) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
    out.insert(out.end(), unit, unit + length);
  }
  return out;
}

// The unit type sits in the low five bits for H.264 (0x67 gives 7, an SPS) and in bits 1 to 6 for
// HEVC (0x40 gives 32, a VPS).
bool isParameterSet(FourCharCode codec, std::uint8_t header) {
  if (codec == makeFourCharCode("avc1")) {
    const int type = header & 0x1F;
    return type == 7 || type == 8;
  }
  const int type = (header >> 1) & 0x3F;
  return type == 32 || type == 33 || type == 34;
}

}  // namespace

// encoder_ stays null until open() succeeds, and that is how the other methods tell whether
// settings are still changeable.
struct CompressionSession::Encoder {
  std::unique_ptr<FFmpegVideoEncoder> encoder;
};

// No encoder is opened here, so settings it refuses show up only at prepare or at the first frame.
// On failure *session is left untouched.
OSStatus CompressionSession::create(std::int32_t width, std::int32_t height, FourCharCode codecType,
                                    const std::optional<VideoEncoderSpecification>& encoderSpecification,
                                    std::unique_ptr<CompressionSession>* session) {
  (void)encoderSpecification;
  if (!session) return kVTParameterErr;
  if (width < 16 || height < 16 || width > 8192 || height > 8192) return kVTParameterErr;
  if (codecType != makeFourCharCode("avc1") && codecType != makeFourCharCode("hvc1")) return kVTCouldNotFindVideoEncoderErr;
  session->reset(new CompressionSession(width, height, codecType));
  return noErr;
}

CompressionSession::CompressionSession(std::int32_t width, std::int32_t height, FourCharCode codecType)
    : width_(width), height_(height), codecType_(codecType) {
  settings_.codec = codecType == makeFourCharCode("avc1") ? AVVideoCodecTypeH264 : AVVideoCodecTypeHEVC;
  settings_.width = width;
  settings_.height = height;
  // Both optionals are filled at once because setProperty() and open() dereference them without
  // checking.
  settings_.colorProperties = VideoColorProperties{};
  settings_.compressionProperties = VideoCompressionProperties{};
}

CompressionSession::~CompressionSession() { invalidate(); }

// Settings are read when the encoder opens, so changes are refused from then on. A known key with
// a value of the wrong type, or a byte payload of the wrong length, falls through to the same "not
// supported" result as an unknown key.
OSStatus CompressionSession::setProperty(const std::string& key, const AttachmentValue& value) {
  if (invalidated_ || encoder_) return kVTParameterErr;
  auto& c = *settings_.compressionProperties;
  auto& color = *settings_.colorProperties;
  const auto* text = std::get_if<std::string>(&value);
  const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value);
  const auto number = [&]() -> std::optional<double> {
    if (const auto* d = std::get_if<double>(&value)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
    return std::nullopt;
  }();
  const auto flag = attachmentBool(value);
  if (key == kVTCompressionPropertyKey_ProfileLevel && text) c.profileLevel = *text;
  else if (key == kVTCompressionPropertyKey_RealTime && flag) c.realTime = *flag;
  else if (key == kVTCompressionPropertyKey_AllowFrameReordering && flag) c.allowFrameReordering = *flag;
  else if (key == kVTCompressionPropertyKey_Quality && number) c.quality = *number;
  else if (key == kVTCompressionPropertyKey_AverageBitRate && number) c.averageBitRate = static_cast<std::int64_t>(*number);
  else if (key == kVTCompressionPropertyKey_MaxKeyFrameInterval && number) c.maxKeyFrameInterval = static_cast<int>(*number);
  else if (key == kVTCompressionPropertyKey_ExpectedFrameRate && number) c.expectedSourceFrameRate = *number;
  else if (key == kVTCompressionPropertyKey_ColorPrimaries && text) color.colorPrimaries = *text;
  else if (key == kVTCompressionPropertyKey_TransferFunction && text) color.transferFunction = *text;
  else if (key == kVTCompressionPropertyKey_YCbCrMatrix && text) color.yCbCrMatrix = *text;
  else if (key == kVTCompressionPropertyKey_MasteringDisplayColorVolume && bytes && bytes->size() == 24)
    c.masteringDisplayColorVolume = *bytes;
  else if (key == kVTCompressionPropertyKey_ContentLightLevelInfo && bytes && bytes->size() == 4)
    c.contentLightLevelInfo = *bytes;
  else return kVTPropertyNotSupportedErr;
  return noErr;
}

// Opens an encoder whose tick is 1/timescale second. The first open builds the format description
// from the parameter sets in the extradata; later ones must produce the same extradata, because
// samples already handed out refer to that description.
OSStatus CompressionSession::open(std::int32_t timescale) {
  try {
    VideoEncoderConfig config = videoEncoderConfig(settings_, ColorTags{});
    config.timeBase = AVRational{1, timescale};
    config.globalHeader = true;
    config.boundedDelay = true;
    auto encoder = std::make_unique<Encoder>();
    encoder->encoder = std::make_unique<FFmpegVideoEncoder>(config);
    const AVCodecContext* context = encoder->encoder->context();
    std::vector<std::uint8_t> extradata(context->extradata, context->extradata + context->extradata_size);
    if (encoder_ == nullptr && description_ == nullptr) {
      std::vector<std::vector<std::uint8_t>> sets;
      for (const auto& [unit, length] : annexBUnits(extradata.data(), extradata.size()))
        if (length > 0 && isParameterSet(codecType_, unit[0])) sets.emplace_back(unit, unit + length);
      std::shared_ptr<const FormatDescription> description;
      const OSStatus status = codecType_ == makeFourCharCode("avc1")
                                  ? CMVideoFormatDescriptionCreateFromH264ParameterSets(sets, 4, &description)
                                  : CMVideoFormatDescriptionCreateFromHEVCParameterSets(sets, 4, &description);
      if (status != noErr || !description) return kVTVideoEncoderMalfunctionErr;
      // The created description is const, so the color tags go on a copy.
      auto tagged = std::make_shared<FormatDescription>(*description);
      ColorTags tags;
      tags.colorPrimaries = settings_.colorProperties->colorPrimaries;
      tags.transferFunction = settings_.colorProperties->transferFunction;
      tags.yCbCrMatrix = settings_.colorProperties->yCbCrMatrix;
      tags.masteringDisplayColorVolume = settings_.compressionProperties->masteringDisplayColorVolume;
      tags.contentLightLevelInfo = settings_.compressionProperties->contentLightLevelInfo;
      tagged->setColorTags(tags);
      description_ = std::move(tagged);
      extradata_ = extradata;
    } else if (extradata != extradata_) {
      return kVTVideoEncoderMalfunctionErr;  // a reopened encoder must continue the same stream
    }
    // Members change only after the checks have passed, so a failed open leaves the earlier
    // encoder and timescale in place.
    encoder_ = std::move(encoder);
    timescale_ = timescale;
    return noErr;
  } catch (const MediaError&) {
    return kVTParameterErr;
  }
}

OSStatus CompressionSession::prepareToEncodeFrames() {
  if (invalidated_) return kVTInvalidSessionErr;
  if (encoder_) return noErr;
  return open(90000);
}

// Packets may arrive in decode order, so the frame is found by timestamp and not by position. The
// sample gets the caller's own presentation time and duration, free of rounding to ticks; only the
// decode time comes from the packet. The entry is removed before the handler runs, so a frame
// cannot be answered twice.
void CompressionSession::deliver(void* raw) {
  auto* packet = static_cast<AVPacket*>(raw);
  auto it = pending_.find(packet->pts);
  if (it == pending_.end()) return;
  Pending pending = std::move(it->second);
  pending_.erase(it);
  CMSampleTimingInfo timing;
  timing.presentationTimeStamp = pending.pts;
  timing.duration = pending.duration;
  timing.decodeTimeStamp = cmTimeFromStream(packet->dts, AVRational{1, timescale_});
  auto sample = SampleBuffer::makeWithData(lengthPrefixed(packet->data, static_cast<std::size_t>(packet->size)),
                                           description_, 1, timing);
  if (!(packet->flags & AV_PKT_FLAG_KEY)) (*sample->sampleAttachments(true))[kCMSampleAttachmentKey_NotSync] = true;
  if (pending.handler) pending.handler(noErr, 0, std::move(sample));
}

// Errors found before the frame is queued are returned and the handler is not called, except for a
// timestamp that does not rise. That case and an encoder failure go to the handler, while the call
// itself returns noErr.
OSStatus CompressionSession::encodeFrame(std::shared_ptr<PixelBuffer> image, const CMTime& presentationTime,
                                         const CMTime& duration, OutputHandler handler) {
  if (invalidated_) return kVTInvalidSessionErr;
  if (!image || !CMTimeIsNumeric(presentationTime)) return kVTParameterErr;
  if (!encoder_) {
    // The first frame fixes the tick for the session. Multiplying by ten keeps times in the chosen
    // scale exact: 30 becomes 300, then 3000, and 1/30 s is 100 ticks.
    std::int32_t scale = presentationTime.timescale;
    if (CMTimeIsNumeric(duration)) scale = std::max(scale, duration.timescale);
    while (scale < 600) scale *= 10;
    const OSStatus status = open(scale);
    if (status != noErr) return status;
  }
  const std::int64_t pts =
      CMTimeConvertScale(presentationTime, timescale_, CMTimeRoundingMethod::RoundHalfAwayFromZero).value;
  // The comparison uses rounded ticks, so two distinct times that fall on the same tick also count
  // as not rising.
  if (pending_.count(pts) || (!pending_.empty() && pts <= pending_.rbegin()->first)) {
    if (handler) handler(kVTFrameEncodingFailed, 0, nullptr);  // times must rise
    return noErr;
  }
  // The entry must exist before encode(), which can call deliver() for this very frame.
  pending_.emplace(pts, Pending{presentationTime, duration, std::move(handler)});
  try {
    encoder_->encoder->encode(*image, pts, false, [&](AVPacket* packet) { deliver(packet); });
  } catch (const MediaError&) {
    // The lookup is repeated because deliver() may have answered and erased the entry before the
    // exception.
    auto it = pending_.find(pts);
    if (it != pending_.end()) {
      auto failed = std::move(it->second.handler);
      pending_.erase(it);
      if (failed) failed(kVTFrameEncodingFailed, 0, nullptr);
    }
  }
  return noErr;
}

OSStatus CompressionSession::completeFrames(const CMTime& completeUntilPresentationTime) {
  (void)completeUntilPresentationTime;  // every held frame is emitted
  if (invalidated_) return kVTInvalidSessionErr;
  if (!encoder_) return noErr;
  try {
    // A failed drain is not reported by itself; the frames it leaves behind are answered as
    // dropped below.
    encoder_->encoder->flush([&](AVPacket* packet) { deliver(packet); });
  } catch (const MediaError&) {
  }
  // Whatever the encoder did not give back counts as dropped, so each frame is answered once.
  auto left = std::move(pending_);
  // A moved-from map has no guaranteed content. Emptying it before the handlers run keeps them
  // from meeting old entries if they call back into the session.
  pending_.clear();
  for (auto& [pts, pending] : left)
    if (pending.handler) pending.handler(noErr, kVTEncodeInfo_FrameDropped, nullptr);
  // x264 and x265 cannot resume after draining: an identical encoder continues the stream.
  return open(timescale_);
}

// Frames still held are not encoded but answered as dropped. The flag is set first, so a handler
// that calls back in gets an error and a second call, such as the destructor's, does nothing.
void CompressionSession::invalidate() {
  if (invalidated_) return;
  invalidated_ = true;
  auto left = std::move(pending_);
  pending_.clear();
  for (auto& [pts, pending] : left)
    if (pending.handler) pending.handler(noErr, kVTEncodeInfo_FrameDropped, nullptr);
  encoder_.reset();
}

namespace EncoderCapability {
namespace {

// These function-local statics are created on first use, so they work even when called during
// static initialization elsewhere.
std::mutex& cacheMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::tuple<FourCharCode, std::int32_t, std::int32_t, bool>, OSStatus>& cache() {
  static std::map<std::tuple<FourCharCode, std::int32_t, std::int32_t, bool>, OSStatus> values;
  return values;
}
Probe& override() {
  static Probe probe;
  return probe;
}

// Finds out by opening a real encoder at the given size and discarding it. The fast preset keeps
// that cheap, as no frame is encoded.
OSStatus realProbe(FourCharCode codecType, std::int32_t width, std::int32_t height, bool main10) {
  VideoOutputSettings settings;
  if (codecType == makeFourCharCode("avc1")) settings.codec = AVVideoCodecTypeH264;
  else if (codecType == makeFourCharCode("hvc1")) settings.codec = AVVideoCodecTypeHEVC;
  else if (codecType == makeFourCharCode("apcn")) settings.codec = AVVideoCodecTypeAppleProRes422;
  else if (codecType == makeFourCharCode("ap4h")) settings.codec = AVVideoCodecTypeAppleProRes4444;
  else return kVTCouldNotFindVideoEncoderErr;
  settings.width = width;
  settings.height = height;
  if (main10) {
    settings.compressionProperties = VideoCompressionProperties{};
    settings.compressionProperties->profileLevel = kVTProfileLevel_HEVC_Main10_AutoLevel;
  }
  VideoEncoderConfig config;
  try {
    config = videoEncoderConfig(settings, ColorTags{});
  } catch (const MediaError&) {
    return kVTParameterErr;
  }
  // Checked before opening so that a missing encoder is told apart from one that refuses the
  // settings.
  if (!avcodec_find_encoder_by_name(config.encoder.c_str())) return kVTCouldNotFindVideoEncoderErr;
  config.preset = "ultrafast";
  try {
    FFmpegVideoEncoder encoder(config);
  } catch (const MediaError&) {
    return kVTParameterErr;
  }
  return noErr;
}

// The lock is held during the probe, so simultaneous callers wait and each key is probed once.
// Failures are cached too. The mutex is not recursive, so a replacement probe must not call back
// into these functions.
OSStatus cachedProbe(FourCharCode codecType, std::int32_t width, std::int32_t height, bool main10) {
  std::lock_guard lock(cacheMutex());
  const auto key = std::make_tuple(codecType, width, height, main10);
  auto it = cache().find(key);
  if (it != cache().end()) return it->second;
  const OSStatus status =
      override() ? override()(codecType, width, height, main10) : realProbe(codecType, width, height, main10);
  cache().emplace(key, status);
  return status;
}

}  // namespace

OSStatus probe(FourCharCode codecType, std::int32_t width, std::int32_t height) {
  return cachedProbe(codecType, width, height, false);
}

bool supportsHEVCMain10(std::int32_t width, std::int32_t height) {
  return cachedProbe(makeFourCharCode("hvc1"), width, height, true) == noErr;
}

// Main and Main10 are probed separately, as an encoder may take one and refuse the other. Codecs
// other than these two give an empty list.
std::vector<std::string> supportedProfileLevels(FourCharCode codecType, std::int32_t width, std::int32_t height) {
  std::vector<std::string> levels;
  if (codecType == makeFourCharCode("avc1") && probe(codecType, width, height) == noErr)
    levels.push_back(AVVideoProfileLevelH264HighAutoLevel);
  if (codecType == makeFourCharCode("hvc1")) {
    if (probe(codecType, width, height) == noErr) levels.push_back(kVTProfileLevel_HEVC_Main_AutoLevel);
    if (supportsHEVCMain10(width, height)) levels.push_back(kVTProfileLevel_HEVC_Main10_AutoLevel);
  }
  return levels;
}

// The cache is cleared because its answers came from the previous probe. Passing an empty Probe
// brings back the real one.
void setProbeForTesting(Probe probe) {
  std::lock_guard lock(cacheMutex());
  override() = std::move(probe);
  cache().clear();
}

}  // namespace EncoderCapability
}  // namespace platform
