#pragma once

// Inside the media layer only: the one way a media file reaches FFmpeg.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace platform {

// A source file opened by us: read-only, never following into a FIFO or device (a FIFO would
// block the opener), checked to be a regular file. Demuxers share it through positioned reads.
class MediaFile {
 public:
  // Throws MediaError (fileNotFound, notRegularFile).
  static std::shared_ptr<MediaFile> open(const std::filesystem::path& path);
  ~MediaFile();
  MediaFile(const MediaFile&) = delete;
  MediaFile& operator=(const MediaFile&) = delete;

  int fd() const { return fd_; }
  std::int64_t size() const { return size_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  MediaFile(int fd, std::int64_t size, std::filesystem::path path) : fd_(fd), size_(size), path_(std::move(path)) {}
  int fd_;
  std::int64_t size_;
  std::filesystem::path path_;
};

// One demuxing context over a MediaFile, restricted to the containers we read. No other file
// or protocol can be opened from inside a file (references in a movie are refused).
class Demuxer {
 public:
  // Throws MediaError (unsupportedFormat, damaged, cancelled).
  explicit Demuxer(std::shared_ptr<MediaFile> file, const std::atomic<bool>* cancelled = nullptr);
  ~Demuxer();
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;

  AVFormatContext* context() const { return context_; }
  AVStream* stream(int index) const { return context_->streams[index]; }
  // The mov family (QuickTime, MP4, M4A, 3GP): indexed, with container colour evidence.
  bool isMovFamily() const { return movFamily_; }
  const std::shared_ptr<MediaFile>& file() const { return file_; }

  // The stream time that is presented as zero. A bare audio file (MP3, ADTS, Ogg…) keeps no
  // timeline of its own: the demuxer starts it where the decoder's priming skip ends, so its
  // first presented sample is its time zero, as the movie family's edit lists already give.
  // Packets and seeks are in presented time; the AVStream's own start_time is not.
  std::int64_t origin(int index) const { return origins_.empty() ? 0 : origins_[static_cast<std::size_t>(index)]; }

  // Packets of this stream only; the others are not even read from the file.
  void selectStream(int index);
  // The next packet of the selected stream; false at the end. Throws MediaError (damaged, cancelled).
  bool readPacket(AVPacket* packet);
  // To the keyframe at or before `timestamp` (stream time base). False when the container cannot seek.
  bool seek(int streamIndex, std::int64_t timestamp);
  // Whether the last end readPacket reported came before the media the container describes: the
  // file was cut short (a partial last packet, an index naming samples past the file's end, or a
  // bare audio file ending a packet or more before the length its header states).
  bool truncated() const { return truncated_; }

 private:
  std::shared_ptr<MediaFile> file_;
  const std::atomic<bool>* cancelled_;
  std::int64_t position_ = 0;
  AVIOContext* io_ = nullptr;
  AVFormatContext* context_ = nullptr;
  int selected_ = -1;
  bool movFamily_ = false;
  bool lengthInHeader_ = false;
  bool truncated_ = false;
  std::int64_t lastDts_ = AV_NOPTS_VALUE;  // of the selected stream's last packet
  std::vector<std::int64_t> origins_;      // per stream; empty when every origin is zero
  std::int64_t lastEnd_ = AV_NOPTS_VALUE;  // where the selected stream's last packet ends, as read
  std::int64_t lastDuration_ = 0;
  bool endedEarly() const;

  static int readCallback(void* opaque, std::uint8_t* buffer, int size);
  static std::int64_t seekCallback(void* opaque, std::int64_t offset, int whence);
  static int interruptCallback(void* opaque);
};

// FFmpeg's text for an error code.
std::string ffmpegErrorText(int code);

}  // namespace platform
