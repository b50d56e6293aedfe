#pragma once

// Inside the writer only: the FFmpeg state of the movie and of each input's track.

#include <cstdint>
#include <mutex>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include "Platform/Media/AssetWriter.h"
#include "Platform/Media/FFmpegDecoder.h"

namespace platform {

MediaError writeError(const std::string& what);

// Used on the input's own thread, and by the muxer (under its lock) when it writes the header.
struct AssetWriterInput::Track {
  AVStream* stream = nullptr;
  bool configured = false;
  AVRational timeBase{1, 600};
  // Audio (opened when writing starts).
  CodecContextPtr audio;
  SwrContext* swr = nullptr;
  int swrRate = 0, swrChannels = 0;
  std::vector<std::vector<float>> planes;
  std::int64_t nextPts = 0;
  bool audioStarted = false;
  FramePtr audioFrame;
  PacketPtr packet;

  ~Track() { swr_free(&swr); }
};

// Writes through our own descriptor; the header waits until every track knows its format, and
// packets that come before it are held.
struct AssetWriter::Muxer {
  std::mutex mutex;
  AVFormatContext* context = nullptr;
  int fd = -1;
  bool writeFailed = false;
  bool headerWritten = false;
  std::vector<AVPacket*> pending;
  std::vector<AssetWriterInput::Track*> tracks;

  ~Muxer();
  void openOutput(int descriptor);
  // False when anything written was lost.
  bool closeOutput();
  bool allConfigured() const;
  // Under the lock.
  void writeHeaderIfReady();
  void write(AssetWriterInput::Track& track, AVPacket* source, AVRational from);
  // Marks the track's format known; the header goes out once every track's is.
  void configured(AssetWriterInput::Track& track);

 private:
  static int writePacket(void* opaque, std::uint8_t* data, int size);
  static std::int64_t seekOutput(void* opaque, std::int64_t offset, int whence);
};

}  // namespace platform
