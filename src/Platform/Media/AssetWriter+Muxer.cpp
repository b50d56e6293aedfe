/*
 * Turns encoded packets from several input threads into one movie written through a file
 * descriptor. A packet is cloned, moved to its track's time base, and then either held in pending
 * or passed to libavformat, depending on whether every track is configured. The header goes out on
 * the first call that finds them all ready, followed by the held packets in arrival order.
 * libavformat's bytes come back through the write and seek callbacks, and a failed write is
 * remembered until closeOutput reports it.
 */
#include "Platform/Media/AssetWriter+Muxer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

MediaError writeError(const std::string& what) { return MediaError(MediaError::Kind::invalidArgument, what); }

// The descriptor is closed last because closeOutput still flushes buffered bytes through it.
// avformat_free_context does not free a custom I/O context, so closeOutput has to do that first.
AssetWriter::Muxer::~Muxer() {
  for (auto* packet : pending) av_packet_free(&packet);
  if (context) {
    closeOutput();
    avformat_free_context(context);
  }
  if (fd >= 0) ::close(fd);
}

// FFmpeg writes through our own descriptor, never through a path it would interpret.
int AssetWriter::Muxer::writePacket(void* opaque, std::uint8_t* data, int size) {
  auto* self = static_cast<Muxer*>(opaque);
  int done = 0;
  while (done < size) {
    // The kernel may accept only part: of 65536 bytes with 40000 taken, the next round sends the
    // other 25536 from offset 40000.
    const ssize_t n = ::write(self->fd, data + done, static_cast<std::size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      self->writeFailed = true;
      return AVERROR(EIO);
    }
    done += static_cast<int>(n);
  }
  return size;
}

std::int64_t AssetWriter::Muxer::seekOutput(void* opaque, std::int64_t offset, int whence) {
  auto* self = static_cast<Muxer*>(opaque);
  // A size query is answered without moving the file position.
  if (whence == AVSEEK_SIZE) {
    struct stat info {};
    return ::fstat(self->fd, &info) == 0 ? info.st_size : AVERROR(EIO);
  }
  const off_t position = ::lseek(self->fd, offset, whence & ~AVSEEK_FORCE);
  return position < 0 ? AVERROR(EIO) : position;
}

void AssetWriter::Muxer::openOutput(int descriptor) {
  // Stored first, so the destructor closes the descriptor even if an allocation below throws.
  fd = descriptor;
  constexpr int kBufferSize = 1 << 16;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
  if (!buffer) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
  context->pb = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &Muxer::writePacket, &Muxer::seekOutput);
  if (!context->pb) {
    av_free(buffer);
    throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
  }
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
}

bool AssetWriter::Muxer::closeOutput() {
  // A second call, such as the destructor's after a finish, finds pb null and only reports whether
  // a write failed.
  if (!context || !context->pb) return !writeFailed;
  avio_flush(context->pb);
  const bool ok = !writeFailed && context->pb->error >= 0;
  av_freep(&context->pb->buffer);
  avio_context_free(&context->pb);
  return ok;
}

bool AssetWriter::Muxer::allConfigured() const {
  return std::all_of(tracks.begin(), tracks.end(), [](const auto* t) { return t->configured; });
}

void AssetWriter::Muxer::writeHeaderIfReady() {
  if (headerWritten || !allConfigured()) return;
  if (avformat_write_header(context, nullptr) < 0) throw writeError("the movie header could not be written");
  headerWritten = true;
  for (auto* packet : pending) {
    const int status = av_interleaved_write_frame(context, packet);
    av_packet_free(&packet);
    if (status < 0) throw writeError("writing the movie failed");
  }
  pending.clear();
}

void AssetWriter::Muxer::write(AssetWriterInput::Track& track, AVPacket* source, AVRational from) {
  AVPacket* packet = av_packet_clone(source);
  if (!packet) throw MediaError(MediaError::Kind::decodeFailed, "out of memory");
  packet->stream_index = track.stream->index;
  av_packet_rescale_ts(packet, from, track.stream->time_base);
  std::lock_guard lock(mutex);
  writeHeaderIfReady();
  if (!headerWritten) {
    pending.push_back(packet);
    return;
  }
  // libavformat takes over the packet's data even on failure, so only the empty packet is left to
  // free.
  const int status = av_interleaved_write_frame(context, packet);
  av_packet_free(&packet);
  if (status < 0) throw writeError("writing the movie failed");
}

void AssetWriter::Muxer::configured(AssetWriterInput::Track& track) {
  // The mutex is not recursive, so a caller must have released it before coming here.
  std::lock_guard lock(mutex);
  track.configured = true;
  writeHeaderIfReady();
}

}  // namespace platform
