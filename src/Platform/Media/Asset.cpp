/*
 * Opens a media file with FFmpeg and describes its audio and video streams as tracks. The work
 * happens once, in load(), which the loading accessors call first: it opens a demuxer, walks the
 * streams, fills the properties and format description of each usable one, and takes the latest
 * track end as the duration. The helpers above it translate FFmpeg's codec ids, tags, matrices,
 * timestamps and index entries into the platform's terms. Tracks share the opened file with the
 * asset and refer back to the asset weakly.
 */
#include "Platform/Media/Asset.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Geometry/AnchoredTransform.h"
#include "Platform/Media/CodecConfiguration.h"
#include "Platform/Media/Demuxer.h"
#include "Platform/Media/FFmpegColor.h"
#include "Platform/Media/FFmpegTime.h"
#include "Platform/Media/SampleDescriptionAtoms.h"

namespace platform {
namespace {

// Reverses the byte order, because FFmpeg keeps a tag's first character in the lowest byte and a
// FourCharCode has it in the highest: "avc1" goes from 0x31637661 to 0x61766331.
FourCharCode swappedTag(std::uint32_t tag) {
  return ((tag & 0xFF) << 24) | ((tag & 0xFF00) << 8) | ((tag >> 8) & 0xFF00) | (tag >> 24);
}

// Precedence matters: the three audio codecs and PCM are named by codec whatever the container
// says, then a movie's own tag is used, then a default per codec. Zero means no subtype is known.
FourCharCode subtypeFor(const AVCodecParameters* parameters, bool movFamily) {
  switch (parameters->codec_id) {
    case AV_CODEC_ID_AAC: return kAudioFormatMPEG4AAC;
    case AV_CODEC_ID_OPUS: return kAudioFormatOpus;
    case AV_CODEC_ID_VORBIS: return kAudioFormatVorbis;
    default: break;
  }
  const auto* descriptor = avcodec_descriptor_get(parameters->codec_id);
  if (descriptor && std::strncmp(descriptor->name, "pcm_", 4) == 0) return kAudioFormatLinearPCM;
  // Keeps the variant the movie states; an HEVC track tagged hev1 would otherwise be reported as
  // hvc1.
  if (movFamily && parameters->codec_tag != 0) return swappedTag(parameters->codec_tag);
  switch (parameters->codec_id) {
    case AV_CODEC_ID_H264: return makeFourCharCode("avc1");
    case AV_CODEC_ID_HEVC: return makeFourCharCode("hvc1");
    case AV_CODEC_ID_VP9: return makeFourCharCode("vp09");
    case AV_CODEC_ID_AV1: return makeFourCharCode("av01");
    case AV_CODEC_ID_PRORES: return makeFourCharCode("apcn");
    case AV_CODEC_ID_MP3: return makeFourCharCode(".mp3");
    case AV_CODEC_ID_FLAC: return makeFourCharCode("flac");
    case AV_CODEC_ID_ALAC: return makeFourCharCode("alac");
    default: break;
  }
  return 0;
}

// For the listed codecs the answer also depends on the FFmpeg build in use, which may lack a
// decoder. PCM of any layout is accepted by its name prefix.
bool decodable(const AVCodecParameters* parameters, bool movFamily) {
  switch (parameters->codec_id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_PRORES:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_OPUS:
    case AV_CODEC_ID_VORBIS:
      return avcodec_find_decoder(parameters->codec_id) != nullptr;
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_AV1:
      // Not by the platform's movie path; the remux brings these in.
      return !movFamily && avcodec_find_decoder(parameters->codec_id) != nullptr;
    default: {
      const auto* descriptor = avcodec_descriptor_get(parameters->codec_id);
      return descriptor && std::strncmp(descriptor->name, "pcm_", 4) == 0;
    }
  }
}

std::vector<std::uint8_t> extradata(const AVCodecParameters* parameters) {
  if (!parameters->extradata || parameters->extradata_size <= 0) return {};
  return {parameters->extradata, parameters->extradata + parameters->extradata_size};
}

PictureFormat pictureFormat(const AVCodecParameters* parameters, FourCharCode subtype,
                            const std::map<std::string, std::vector<std::uint8_t>>& atoms) {
  PictureFormat format;
  // A missing atom gives an empty span. The spans point into atoms and own nothing.
  auto atom = [&](const char* name) -> std::span<const std::uint8_t> {
    const auto it = atoms.find(name);
    return it == atoms.end() ? std::span<const std::uint8_t>{} : std::span<const std::uint8_t>(it->second);
  };
  switch (parameters->codec_id) {
    case AV_CODEC_ID_H264: format = pictureFormatFromAvcC(atom("avcC")); break;
    case AV_CODEC_ID_HEVC: format = pictureFormatFromHvcC(atom("hvcC")); break;
    case AV_CODEC_ID_VP9: format = pictureFormatFromVpcC(atom("vpcC")); break;
    case AV_CODEC_ID_PRORES: format = pictureFormatFromProRes(subtype); break;
    default: break;
  }
  // Fills in from the decoder's pixel format when the configuration record gave no bit depth. A
  // negative format means FFmpeg does not know it.
  if (!format.bitDepth && parameters->format >= 0) {
    if (const auto* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(parameters->format))) {
      format.bitDepth = descriptor->comp[0].depth;
      const int w = descriptor->log2_chroma_w, h = descriptor->log2_chroma_h;
      // The shifts say how far chroma is halved in width and height: yuv420p has 1 and 1, yuv422p
      // has 1 and 0. Fewer than three components means there is no chroma.
      format.chromaSubsampling = descriptor->nb_components < 3 ? "4:0:0"
                                 : w == 1 && h == 1          ? "4:2:0"
                                 : w == 1                    ? "4:2:2"
                                                             : "4:4:4";
    }
  }
  return format;
}

// What one pass over a stream's index yields; times are in ticks of the stream's time base.
struct IndexFacts {
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  // The shortest positive step between neighbouring entries, 0 if there is none.
  std::int64_t minDelta = 0;
  // The frames after the first: how many intervals, their sum, and whether they all lie within
  // one tick of each other (one rate, rounded to the time base).
  std::int64_t laterIntervals = 0;
  std::int64_t laterTicks = 0;
  bool laterEven = true;
};

// For timestamps 0, 3000, 4001, 5001, 6002 the steps are 3000, 1001, 1000, 1001. minDelta is 1000,
// and the later intervals number 3, add up to 3002 and count as even, their spread being 1.
IndexFacts indexFacts(AVStream* stream) {
  IndexFacts facts;
  facts.count = avformat_index_get_entries_count(stream);
  std::int64_t previous = AV_NOPTS_VALUE;
  std::int64_t shortest = 0, longest = 0;
  for (int i = 0; i < facts.count; ++i) {
    const auto* entry = avformat_index_get_entry(stream, i);
    facts.bytes += entry->size;
    if (previous != AV_NOPTS_VALUE) {
      const auto delta = entry->timestamp - previous;
      if (delta > 0 && (facts.minDelta == 0 || delta < facts.minDelta)) facts.minDelta = delta;
      // Entry 2 closes the second interval, so the first one is left out of the later figures.
      if (i >= 2) {
        shortest = facts.laterIntervals == 0 ? delta : std::min(shortest, delta);
        longest = facts.laterIntervals == 0 ? delta : std::max(longest, delta);
        ++facts.laterIntervals;
        facts.laterTicks += delta;
      }
    }
    previous = entry->timestamp;
  }
  // At least one later interval is needed, and requiring a positive shortest one also keeps
  // laterTicks above zero for the division in nominalFrameRateOf().
  facts.laterEven = facts.laterIntervals > 0 && shortest > 0 && longest - shortest <= 1;
  return facts;
}

// The rate the frames are written at. A movie's index holds every frame: where all frames but
// the first share one duration, that is the rate, since a first frame held while the sound
// leads (a remux without an edit list) is no slower footage. Otherwise, and for containers
// whose index holds only seek points, the average over the track.
float nominalFrameRateOf(const AVStream* stream, const IndexFacts& index, bool movFamily) {
  if (movFamily && index.laterEven && stream->time_base.num > 0 && stream->time_base.den > 0) {
    // Intervals divided by the seconds they span: 3 intervals over 3002 ticks of 1/30000 s give
    // about 29.98.
    return static_cast<float>(static_cast<double>(index.laterIntervals) * stream->time_base.den /
                              (static_cast<double>(index.laterTicks) * stream->time_base.num));
  }
  if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
    return static_cast<float>(av_q2d(stream->avg_frame_rate));
  // Zero stands for an unknown rate.
  return 0;
}

// The track matrix as a transform that shows the picture at the origin. Phones store the
// translation that brings a turned picture back there; a matrix written as a bare rotation or flip
// (as ffmpeg writes its rotation and flip options) has none and would carry the picture out of
// the frame, so the translation is taken from where the stored rectangle lands.
CGAffineTransform transformOf(const AVStream* stream, const CGSize& stored) {
  const auto* matrix = reinterpret_cast<const std::int32_t*>(
      av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
  if (!matrix) return {};
  constexpr double unit = 65536.0;
  // The matrix is 3 by 3 in 16.16 fixed point, stored row by row, so entries 0, 1, 3 and 4 are the
  // linear part. A quarter turn with a=0, b=1, c=-1, d=0 puts a 1920x1080 picture at x from -1080
  // to 0, which needs a shift of 1080. The file's own translation is not read.
  return anchoredAtOrigin({matrix[0] / unit, matrix[1] / unit, matrix[3] / unit, matrix[4] / unit, 0, 0}, stored);
}

// The presented range. Priming that the decoder drops (a negative start, or the demuxer's
// origin) is hidden.
CMTimeRange timeRangeOf(const AVStream* stream, bool isAudio, std::int64_t origin) {
  // A start or duration that FFmpeg does not know counts as zero.
  std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time - origin;
  std::int64_t duration = stream->duration == AV_NOPTS_VALUE ? 0 : stream->duration;
  if (isAudio && start < 0) {
    // The hidden part is cut from the length too: start -1024 with duration 48000 becomes start 0
    // with duration 46976. Video keeps its negative start.
    duration += start;
    start = 0;
  }
  if (duration < 0) duration = 0;
  return CMTimeRangeMake(cmTimeFromStream(start, stream->time_base), cmTimeFromStream(duration, stream->time_base));
}

// The encoder padding the decoder drops from the end of this packet, in stream ticks.
std::int64_t discardedAtEnd(const AVPacket* packet, const AVStream* stream) {
  std::size_t size = 0;
  const auto* skip = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
  const int rate = stream->codecpar->sample_rate;
  // Eight bytes are needed to reach the end count, and the sample rate is the divisor below.
  if (!skip || size < 8 || rate <= 0) return 0;
  // The side data holds two little-endian 32-bit counts, samples to skip at the start and then
  // samples to discard at the end; this reads the second.
  const std::uint32_t samples = skip[4] | (skip[5] << 8) | (skip[6] << 16) | (static_cast<std::uint32_t>(skip[7]) << 24);
  // For example, 480 samples at 48000 Hz are 10 ticks of a 1/1000 time base.
  return av_rescale_q(samples, AVRational{1, rate}, stream->time_base);
}

// Without an index the only exact duration comes from reading every packet.
std::int64_t scannedDuration(Demuxer& demuxer, int streamIndex) {
  demuxer.selectStream(streamIndex);
  const AVStream* stream = demuxer.stream(streamIndex);
  AVPacket* packet = av_packet_alloc();
  std::int64_t end = 0;
  try {
    while (demuxer.readPacket(packet)) {
      if (packet->pts != AV_NOPTS_VALUE)
        end = std::max(end, packet->pts + packet->duration - discardedAtEnd(packet, stream));
      av_packet_unref(packet);
    }
  } catch (...) {
    // The packet is a raw allocation, so it has to be freed before the error travels on.
    av_packet_free(&packet);
    throw;
  }
  av_packet_free(&packet);
  return end;
}

}  // namespace

std::shared_ptr<Asset> Asset::make(std::filesystem::path url, AssetOptions options) {
  // Shared ownership is required: load() hands weak_from_this() to the tracks, and that would be
  // empty for an asset held in another way.
  return std::shared_ptr<Asset>(new Asset(std::move(url), options));
}

// While an error is set, load() throws it, even if the asset has loaded before. Passing nullopt
// clears it and brings the real outcome back.
void Asset::injectLoadFailure(std::optional<MediaError> error) {
  std::lock_guard lock(mutex_);
  injected_ = std::move(error);
}

// The mutex is held throughout, so concurrent callers wait for the one that does the work. Later
// calls return at once, or throw the stored MediaError again without reopening the file.
void Asset::load() {
  std::unique_lock lock(mutex_);
  if (injected_) throw *injected_;
  if (loaded_) {
    if (failure_) throw *failure_;
    return;
  }
  loaded_ = true;
  try {
    file_ = MediaFile::open(url_);
    Demuxer demuxer(file_);
    AVFormatContext* context = demuxer.context();
    const bool mov = demuxer.isMovFamily();
    const bool indexless = !mov && std::string_view(context->iformat->name).find("mp3") != std::string_view::npos;
    const bool adts = std::string_view(context->iformat->name) == "aac";
    // Files of these two kinds start out as imprecise; a packet scan below turns this to true.
    precise_ = !(indexless || adts);
    // A length guessed from the bit rate alone is no length (a variable-rate stream's is off by
    // a fifth and more): such a file is scanned whether or not precision was asked for.
    const bool guessed = context->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      AVStream* stream = context->streams[i];
      const AVCodecParameters* parameters = stream->codecpar;
      // FFmpeg presents cover art as a video stream; the disposition test keeps it from becoming a
      // track.
      const bool video = parameters->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
      const bool audio = parameters->codec_type == AVMEDIA_TYPE_AUDIO;
      if (!video && !audio) continue;

      AssetTrack::Properties p;
      // A movie's own track id is used if it is positive. Otherwise ids count from 1 by stream
      // position, so stream 0 becomes track 1.
      p.trackID = mov && stream->id > 0 ? stream->id : static_cast<std::int32_t>(i) + 1;
      p.mediaType = video ? kCMMediaType_Video : kCMMediaType_Audio;
      // A time base of 1/600 gives 600. One like 1001/30000 has no whole number of ticks per
      // second and gives 0.
      p.naturalTimeScale = stream->time_base.num == 1 ? stream->time_base.den : 0;
      p.timeRange = timeRangeOf(stream, audio, demuxer.origin(static_cast<int>(i)));
      // Reading all packets is costly, so it is done when the caller asked for precision or the
      // length is a mere guess. The scanned range begins at zero and replaces the one just
      // computed.
      if ((indexless || adts) && (options_.preferPreciseDurationAndTiming || guessed)) {
        const auto end = scannedDuration(demuxer, static_cast<int>(i));
        p.timeRange = CMTimeRangeMake(kCMTimeZero, cmTimeFromStream(end, stream->time_base));
        precise_ = true;
      }
      const auto index = indexFacts(stream);
      p.sampleCount = index.count;
      p.minFrameDuration = index.minDelta > 0 ? cmTimeFromStream(index.minDelta, stream->time_base) : kCMTimeInvalid;
      const double seconds = CMTimeGetSeconds(p.timeRange.duration);
      // Prefers the stated bit rate. Otherwise indexed bytes are spread over the duration, so
      // 1000000 bytes in 4 seconds give 2000000 bits per second; an empty duration gives 0 rather
      // than a division by zero.
      p.estimatedDataRate = parameters->bit_rate > 0 ? static_cast<float>(parameters->bit_rate)
                            : seconds > 0            ? static_cast<float>(index.bytes * 8 / seconds)
                                                     : 0.0f;
      p.isDecodable = decodable(parameters, mov);
      p.canProvideSampleCursors = mov && index.count > 0;

      auto description = std::make_shared<FormatDescription>();
      description->mediaType = p.mediaType;
      description->mediaSubType = subtypeFor(parameters, mov);
      if (video) {
        p.naturalSize = {static_cast<double>(parameters->width), static_cast<double>(parameters->height)};
        p.preferredTransform = transformOf(stream, p.naturalSize);
        p.nominalFrameRate = nominalFrameRateOf(stream, index, mov);
        description->dimensions = {parameters->width, parameters->height};
        if (mov) description->extensionAtoms = sampleDescriptionAtoms(*file_, p.trackID);
        const auto raw = extradata(parameters);
        // A first byte of 1 is the version of a configuration record; start-code data begins with
        // 0 and is not taken. try_emplace keeps an atom already read from the movie.
        if (parameters->codec_id == AV_CODEC_ID_H264 && !raw.empty() && raw[0] == 1)
          description->extensionAtoms.try_emplace("avcC", raw);
        if (parameters->codec_id == AV_CODEC_ID_HEVC && !raw.empty() && raw[0] == 1)
          description->extensionAtoms.try_emplace("hvcC", raw);
        description->setColorTags(containerColorTags(stream));
        // Reads the atoms, so it has to come after they have been filled in above.
        const auto picture = pictureFormat(parameters, description->mediaSubType, description->extensionAtoms);
        p.bitDepth = picture.bitDepth;
        p.chromaSubsampling = picture.chromaSubsampling;
        // p.bitDepth takes a depth from either source, but the extension is written just for one
        // marked as stated.
        if (picture.stated && picture.bitDepth)
          description->extensions[kCMFormatDescriptionExtension_BitsPerComponent] = std::int64_t{*picture.bitDepth};
      } else {
        AudioStreamBasicDescription asbd;
        asbd.mSampleRate = parameters->sample_rate;
        asbd.mFormatID = description->mediaSubType;
        // Clamped before the cast, as -1 would become 4294967295 channels.
        asbd.mChannelsPerFrame = static_cast<std::uint32_t>(std::max(parameters->ch_layout.nb_channels, 0));
        // When FFmpeg gives no frame size, AAC is taken to have 1024 samples per packet; for other
        // codecs 0 leaves it open.
        asbd.mFramesPerPacket = parameters->frame_size > 0 ? static_cast<std::uint32_t>(parameters->frame_size)
                                : parameters->codec_id == AV_CODEC_ID_AAC ? 1024u
                                                                           : 0u;
        asbd.mBitsPerChannel = static_cast<std::uint32_t>(std::max(parameters->bits_per_coded_sample, 0));
        description->audioStreamBasicDescription = asbd;
        description->magicCookie = extradata(parameters);
      }
      p.formatDescriptions.push_back(std::move(description));
      // The weak reference avoids a cycle, since the asset itself holds the tracks.
      tracks_.push_back(std::make_shared<AssetTrack>(weak_from_this(), file_, static_cast<int>(i), std::move(p)));
    }
    // The asset lasts until its latest track end: tracks ending at 10.0 and 10.2 seconds give
    // 10.2. Ends that are not numeric are passed over, and no tracks means zero.
    duration_ = kCMTimeZero;
    for (const auto& track : tracks_) {
      const CMTime end = CMTimeRangeGetEnd(track->timeRange());
      if (CMTimeIsNumeric(end) && CMTimeCompare(end, duration_) > 0) duration_ = end;
    }
  } catch (const MediaError& error) {
    failure_ = error;
    // Drops tracks built before the failure, so no partial list remains.
    tracks_.clear();
    throw;
  }
}

std::vector<std::shared_ptr<AssetTrack>> Asset::loadTracks() {
  // load() returns with the mutex released. The fields can then be read without it, because a
  // finished load is not repeated.
  load();
  return tracks_;
}

// Keeps file order; the result is empty when no track has this type.
std::vector<std::shared_ptr<AssetTrack>> Asset::loadTracks(FourCharCode mediaType) {
  load();
  std::vector<std::shared_ptr<AssetTrack>> result;
  for (const auto& track : tracks_)
    if (track->mediaType() == mediaType) result.push_back(track);
  return result;
}

// Null when no track has this id, which is not treated as an error.
std::shared_ptr<AssetTrack> Asset::loadTrack(std::int32_t trackID) {
  load();
  for (const auto& track : tracks_)
    if (track->trackID() == trackID) return track;
  return nullptr;
}

CMTime Asset::loadDuration() {
  load();
  return duration_;
}

// For MP3 and ADTS files this is true once a scan has measured a track; other containers report
// true without one.
bool Asset::loadProvidesPreciseDurationAndTiming() {
  load();
  return precise_;
}

std::shared_ptr<MediaFile> Asset::file() {
  load();
  return file_;
}

}  // namespace platform
