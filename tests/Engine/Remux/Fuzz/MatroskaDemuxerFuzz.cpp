// Any bytes as a Matroska file: the demuxer either reads it or throws MatroskaError; it never reads
// outside the buffer, and every frame it hands out is cut from its own bytes of the input. Read
// piece by piece as from disk, the same bytes give the same model, frames and fault.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "Engine/Remux/MatroskaDemuxer.h"

namespace {

// The model with every NaN made one ordinary value, so that two reads of one file compare equal.
tamrin::MatroskaFile comparable(tamrin::MatroskaFile file) {
  const auto tame = [](double& v) {
    if (std::isnan(v)) v = -1234.5;
  };
  const auto tameOptional = [&](std::optional<double>& v) {
    if (v) tame(*v);
  };
  tameOptional(file.durationTicks);
  for (auto& track : file.tracks) {
    tame(track.trackTimestampScale);
    if (track.video) tameOptional(track.video->rotationDegrees);
    if (track.audio) {
      tame(track.audio->samplingFrequency);
      tameOptional(track.audio->outputSamplingFrequency);
    }
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  try {
    (void)tamrin::MatroskaDemuxer::probe(bytes);
  } catch (const tamrin::MatroskaError&) {
  }
  try {
    std::size_t delivered = 0;
    const auto file = tamrin::MatroskaDemuxer::demux(bytes, [&](tamrin::MatroskaPacket&& packet) { delivered += packet.data.size(); });
    if (delivered > size) __builtin_trap();
    for (const auto& track : file.tracks) {
      if (track.codecPrivate && track.codecPrivate->size() > static_cast<std::size_t>(tamrin::MatroskaDemuxer::maxCodecPrivateBytes)) {
        __builtin_trap();
      }
      if (track.video) {
        (void)track.video->pixelAspectRatio();
        (void)track.video->croppedPixelDimensions();
      }
    }
  } catch (const tamrin::MatroskaError&) {
  }
  using Frame = std::tuple<tamrin::MatroskaPacket, std::uint64_t, std::uint64_t>;
  const auto collect = [](auto&& run) {
    std::vector<Frame> frames;
    std::optional<tamrin::MatroskaFile> file;
    std::optional<tamrin::MatroskaError> error;
    try {
      file = comparable(run(frames));
    } catch (const tamrin::MatroskaError& e) {
      error = e;
    }
    return std::make_tuple(std::move(file), std::move(frames), std::move(error));
  };
  const auto inMemory = collect([&](std::vector<Frame>& frames) {
    return tamrin::MatroskaDemuxer::demuxFrames(bytes, [&](tamrin::MatroskaPacket&& p, std::span<const std::uint8_t> frame) {
      frames.emplace_back(std::move(p), static_cast<std::uint64_t>(frame.data() - data), frame.size());
    });
  });
  const auto fromDisk = collect([&](std::vector<Frame>& frames) {
    return tamrin::MatroskaDemuxer::demuxPlaced(
        size,
        [&](std::uint64_t offset, std::span<std::uint8_t> into) {
          if (offset > size || into.size() > size - offset) __builtin_trap();
          std::copy_n(data + offset, into.size(), into.data());
        },
        [&](tamrin::MatroskaPacket&& p, std::uint64_t offset, std::uint64_t length) { frames.emplace_back(std::move(p), offset, length); });
  });
  if (inMemory != fromDisk) __builtin_trap();
  return 0;
}
