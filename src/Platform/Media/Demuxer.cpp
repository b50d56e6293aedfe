#include "Platform/Media/Demuxer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

extern "C" {
#include <libavutil/mem.h>
}

#include "Platform/Media/MediaError.h"

namespace platform {
namespace {

constexpr int kIOBufferSize = 256 * 1024;
constexpr std::size_t kMaxAllocation = 640u * 1024 * 1024;
// Every demuxer we accept. Matroska/WebM is deliberately absent: it comes in through the remux.
constexpr const char* kAllowedDemuxers = "mov,mp4,m4a,3gp,3g2,mj2,wav,aiff,caf,mp3,aac,flac,ogg";
// The bare audio files whose length is stated up front (a frame or sample count in the header),
// so that one ending a packet or more before it was cut short. Ogg's length is read from its
// last page and says nothing of the sort.
constexpr const char* kLengthInHeader = "wav,aiff,mp3,flac";

// Whether every name in a demuxer's name ("mov,mp4,m4a,…" lists aliases) is in `list`.
bool allNamesIn(const char* name, std::string_view list) {
  if (!name) return false;
  std::string_view names(name);
  while (!names.empty()) {
    const auto comma = names.find(',');
    const auto part = names.substr(0, comma);
    bool found = false;
    std::string_view rest = list;
    while (!rest.empty()) {
      const auto c = rest.find(',');
      if (rest.substr(0, c) == part) found = true;
      rest = c == std::string_view::npos ? std::string_view{} : rest.substr(c + 1);
    }
    if (!found) return false;
    names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
  }
  return true;
}

bool allowed(const char* name) { return allNamesIn(name, kAllowedDemuxers); }

int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

}  // namespace

std::string ffmpegErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

std::shared_ptr<MediaFile> MediaFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    if (error == ENXIO) throw MediaError(MediaError::Kind::notRegularFile, path.filename().string());
    throw MediaError(MediaError::Kind::fileNotFound, path.filename().string() + ": " + std::strerror(error));
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw MediaError(MediaError::Kind::notRegularFile, path.filename().string());
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::shared_ptr<MediaFile>(new MediaFile(fd, info.st_size, path));
}

MediaFile::~MediaFile() { ::close(fd_); }

int Demuxer::readCallback(void* opaque, std::uint8_t* buffer, int size) {
  auto* self = static_cast<Demuxer*>(opaque);
  if (self->cancelled_ && self->cancelled_->load(std::memory_order_relaxed)) return AVERROR_EXIT;
  for (;;) {
    const ssize_t count = ::pread(self->file_->fd(), buffer, static_cast<std::size_t>(size), self->position_);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return AVERROR(errno);
    if (count == 0) return AVERROR_EOF;
    self->position_ += count;
    return static_cast<int>(count);
  }
}

std::int64_t Demuxer::seekCallback(void* opaque, std::int64_t offset, int whence) {
  auto* self = static_cast<Demuxer*>(opaque);
  const std::int64_t size = self->file_->size();
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: break;
    case SEEK_CUR: offset += self->position_; break;
    case SEEK_END: offset += size; break;
    default: return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  self->position_ = offset;
  return offset;
}

int Demuxer::interruptCallback(void* opaque) {
  const auto* self = static_cast<const Demuxer*>(opaque);
  return self->cancelled_ && self->cancelled_->load(std::memory_order_relaxed) ? 1 : 0;
}

Demuxer::Demuxer(std::shared_ptr<MediaFile> file, const std::atomic<bool>* cancelled)
    : file_(std::move(file)), cancelled_(cancelled) {
  // Failures reach callers as MediaError; FFmpeg's own console chatter would only duplicate them.
  // A damaged header can name a chunk of gigabytes that a demuxer then allocates and clears;
  // no buffer we need (an 8K float frame is the largest) comes near this bound.
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_FATAL);
    av_max_alloc(kMaxAllocation);
    return true;
  }();
  (void)quiet;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferSize));
  if (!buffer) throw MediaError(MediaError::Kind::damaged, "out of memory");
  io_ = avio_alloc_context(buffer, kIOBufferSize, 0, this, &Demuxer::readCallback, nullptr, &Demuxer::seekCallback);
  if (!io_) {
    av_free(buffer);
    throw MediaError(MediaError::Kind::damaged, "out of memory");
  }
  const std::string name = file_->path().filename().string();
  const AVInputFormat* format = nullptr;
  int status = av_probe_input_buffer2(io_, &format, nullptr, nullptr, 0, 0);
  if (status < 0 || !format || !allowed(format->name)) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
    if (status == AVERROR_EXIT) throw MediaError(MediaError::Kind::cancelled, name);
    throw MediaError(MediaError::Kind::unsupportedFormat, name);
  }
  movFamily_ = std::string_view(format->name).find("mov") != std::string_view::npos;
  lengthInHeader_ = allNamesIn(format->name, kLengthInHeader);

  context_ = avformat_alloc_context();
  if (!context_) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
    throw MediaError(MediaError::Kind::damaged, "out of memory");
  }
  context_->pb = io_;
  context_->flags |= AVFMT_FLAG_CUSTOM_IO;
  context_->io_open = &refuseNestedOpen;
  context_->interrupt_callback = {&Demuxer::interruptCallback, this};
  context_->format_whitelist = av_strdup(kAllowedDemuxers);
  context_->protocol_whitelist = av_strdup("none");
  AVDictionary* options = nullptr;
  av_dict_set(&options, "enable_drefs", "0", 0);
  status = avformat_open_input(&context_, nullptr, format, &options);
  av_dict_free(&options);
  if (status < 0) {
    // avformat_open_input frees the context on failure, never our I/O.
    av_freep(&io_->buffer);
    avio_context_free(&io_);
    if (status == AVERROR_EXIT) throw MediaError(MediaError::Kind::cancelled, name);
    throw MediaError(MediaError::Kind::damaged, name + ": " + ffmpegErrorText(status));
  }
  // Indexed movies state everything in their headers; probing frames would replace the
  // container's colour tags with the bitstream's.
  if (!movFamily_) {
    status = avformat_find_stream_info(context_, nullptr);
    if (status < 0) {
      avformat_close_input(&context_);
      av_freep(&io_->buffer);
      avio_context_free(&io_);
      if (status == AVERROR_EXIT) throw MediaError(MediaError::Kind::cancelled, name);
      throw MediaError(MediaError::Kind::damaged, name + ": " + ffmpegErrorText(status));
    }
    // FFmpeg states such a stream as starting after its priming (the skip the first packet
    // carries), its packets from zero; presented time begins at that start.
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
      const std::int64_t start = context_->streams[i]->start_time;
      if (start == AV_NOPTS_VALUE || start <= 0) continue;
      origins_.resize(context_->nb_streams, 0);
      origins_[i] = start;
    }
  }
}

Demuxer::~Demuxer() {
  avformat_close_input(&context_);
  if (io_) av_freep(&io_->buffer);
  avio_context_free(&io_);
}

void Demuxer::selectStream(int index) {
  selected_ = index;
  for (unsigned i = 0; i < context_->nb_streams; ++i)
    context_->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

// An indexed movie whose index goes on past the last packet read was cut short, and so was a bare
// audio file whose packets stop short of the length its header states.
bool Demuxer::endedEarly() const {
  if (selected_ < 0) return false;
  if (!movFamily_) {
    // Only a length the header states (an MP3's frame count, FLAC's or WAV's sample count) is
    // evidence; one guessed from the bit rate is not.
    if (!lengthInHeader_) return false;
    const AVStream* selected = context_->streams[selected_];
    if (context_->duration_estimation_method != AVFMT_DURATION_FROM_STREAM || selected->duration <= 0) return false;
    return lastEnd_ == AV_NOPTS_VALUE || lastEnd_ + lastDuration_ <= selected->duration;
  }
  AVStream* selected = context_->streams[selected_];
  const int entries = avformat_index_get_entries_count(selected);
  if (entries <= 0) return false;
  const AVIndexEntry* last = avformat_index_get_entry(selected, entries - 1);
  return last && (lastDts_ == AV_NOPTS_VALUE || last->timestamp > lastDts_);
}

bool Demuxer::readPacket(AVPacket* packet) {
  for (;;) {
    const int status = av_read_frame(context_, packet);
    if (status == AVERROR_EOF) {
      if (endedEarly()) truncated_ = true;
      return false;
    }
    if (status == AVERROR_EXIT || (cancelled_ && cancelled_->load()))
      throw MediaError(MediaError::Kind::cancelled, file_->path().filename().string());
    if (status < 0) {
      // Running out of file inside the media is a truncation; anything else is damage.
      if (avio_feof(io_)) {
        truncated_ = true;
        return false;
      }
      throw MediaError(MediaError::Kind::damaged, file_->path().filename().string() + ": " + ffmpegErrorText(status));
    }
    if (selected_ >= 0 && packet->stream_index != selected_) {
      av_packet_unref(packet);
      continue;
    }
    // The file ends inside this packet: what was read of it is not a packet.
    if ((packet->flags & AV_PKT_FLAG_CORRUPT) && avio_feof(io_)) {
      av_packet_unref(packet);
      truncated_ = true;
      return false;
    }
    if (packet->dts != AV_NOPTS_VALUE) lastDts_ = packet->dts;
    if (packet->pts != AV_NOPTS_VALUE && packet->duration > 0) {
      lastEnd_ = std::max(lastEnd_ == AV_NOPTS_VALUE ? packet->pts : lastEnd_, packet->pts + packet->duration);
      lastDuration_ = packet->duration;
    }
    if (const std::int64_t shift = origin(packet->stream_index); shift != 0) {
      if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
      if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shift;
    }
    return true;
  }
}

bool Demuxer::seek(int streamIndex, std::int64_t timestamp) {
  truncated_ = false;
  lastDts_ = lastEnd_ = AV_NOPTS_VALUE;
  return av_seek_frame(context_, streamIndex, timestamp + origin(streamIndex), AVSEEK_FLAG_BACKWARD) >= 0;
}

}  // namespace platform
