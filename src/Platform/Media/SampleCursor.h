#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/CoreMedia/CMTime.h"

namespace platform {

class Demuxer;

// A position on one sample of an indexed track, stepping in decode or presentation order with
// the samples' exact timestamps. Presentation times are learnt from the packets of a window
// around the position (the index holds decode times only), so a cursor reads at most a few
// hundred packet headers per move. Not thread-safe; reads the file on its own.
class SampleCursor {
 public:
  ~SampleCursor();
  SampleCursor(const SampleCursor&) = delete;
  SampleCursor& operator=(const SampleCursor&) = delete;

  CMTime presentationTimeStamp() const;
  CMTime decodeTimeStamp() const;
  // The sample's own duration in the file (its decode duration); invalid when unknown.
  CMTime currentSampleDuration() const;
  bool isSync() const;

  // Move by `count` samples (negative: backwards); returns the number of samples actually
  // moved, with the sign of the move, short of `count` at either end. Throws MediaError.
  std::int64_t stepInDecodeOrder(std::int64_t count);
  std::int64_t stepInPresentationOrder(std::int64_t count);

  // Made by AssetTrack.
  static std::unique_ptr<SampleCursor> atPresentationTime(std::unique_ptr<Demuxer> demuxer, int streamIndex, const CMTime& time);
  static std::unique_ptr<SampleCursor> atFirstSampleInDecodeOrder(std::unique_ptr<Demuxer> demuxer, int streamIndex);

 private:
  SampleCursor(std::unique_ptr<Demuxer> demuxer, int streamIndex);
  void ensureWindow(std::int64_t index);
  std::int64_t ptsOf(std::int64_t index);

  std::unique_ptr<Demuxer> demuxer_;
  int streamIndex_;
  std::int64_t count_ = 0;
  std::int64_t current_ = 0;
  std::vector<std::int64_t> dts_, pts_, duration_;
  std::vector<bool> sync_, loaded_;
};

}  // namespace platform
