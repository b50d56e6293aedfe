#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/CoreMedia/CMTime.h"
#include "Platform/CoreMedia/CMTimeRange.h"
#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/AssetTrack.h"

namespace platform {

inline constexpr std::int32_t kCMPersistentTrackID_Invalid = 0;

// The time mapping of one segment: `target` on the composition's timeline shows `source` of a
// source track (scaled when the durations differ), or nothing for an empty segment.
struct CompositionTrackSegment {
  CMTimeRange target{};
  CMTimeRange source{};
  std::shared_ptr<AssetTrack> sourceTrack;  // nullptr: empty
  // Tracks only point weakly at their asset; a composition keeps its sources open.
  std::shared_ptr<Asset> sourceAsset;

  bool isEmpty() const { return sourceTrack == nullptr; }
  // The source time shown at composition time t (inside target), s = start + (t − tgtStart) ·
  // srcDur / tgtDur exactly, rounded down to `timescale` (the source track's own timescale, so
  // "the last frame at or before s" is the same frame as for the exact s).
  CMTime sourceTime(const CMTime& t, std::int32_t timescale) const;

  bool operator==(const CompositionTrackSegment&) const = default;
};

// The first of a track's segments (contiguous, in order) that ends after t: the one holding t,
// unless t lies before its start; end() past the last.
std::vector<CompositionTrackSegment>::const_iterator segmentEndingAfter(
    const std::vector<CompositionTrackSegment>& segments, const CMTime& t);

// One track of a composition: contiguous segments from time zero, edited with insert semantics
// (what follows the insertion point moves right). Not thread-safe while edited; readers take a
// copy of the segments when they start.
class MutableCompositionTrack {
 public:
  MutableCompositionTrack(std::int32_t trackID, FourCharCode mediaType) : trackID_(trackID), mediaType_(mediaType) {}

  std::int32_t trackID() const { return trackID_; }
  FourCharCode mediaType() const { return mediaType_; }
  const std::vector<CompositionTrackSegment>& segments() const { return segments_; }
  // From zero to the end of the last segment.
  CMTimeRange timeRange() const;
  CMTime endTime() const;
  // The segment whose target contains t; nullptr outside every segment.
  const CompositionTrackSegment* segmentForTrackTime(const CMTime& t) const;

  // Inserts `range` of `sourceTrack` at `at`; past the end an empty segment fills the gap.
  // Throws MediaError (invalidArgument) for a range outside the source track, an empty or
  // non-numeric range or time, or a track of another media type.
  void insertTimeRange(const CMTimeRange& range, std::shared_ptr<AssetTrack> sourceTrack, const CMTime& at);
  void insertEmptyTimeRange(const CMTimeRange& range);
  // Splits at the range's edges, scales what lies inside to `duration` and shifts what follows.
  void scaleTimeRange(const CMTimeRange& range, const CMTime& duration);
  void removeTimeRange(const CMTimeRange& range);

  const CGAffineTransform& preferredTransform() const { return preferredTransform_; }
  void setPreferredTransform(const CGAffineTransform& transform) { preferredTransform_ = transform; }
  // The natural size of the first source track, or zero.
  CGSize naturalSize() const;

 private:
  void splitAt(const CMTime& t);
  void insertSegment(CompositionTrackSegment segment, const CMTime& at);

  std::int32_t trackID_;
  FourCharCode mediaType_;
  std::vector<CompositionTrackSegment> segments_;
  CGAffineTransform preferredTransform_ = CGAffineTransformIdentity;
};

// A timeline assembled from tracks of other assets, read through the composition readers,
// image generators and players of this layer. Edits are not thread-safe; build, then share.
class MutableComposition {
 public:
  static std::shared_ptr<MutableComposition> make() { return std::make_shared<MutableComposition>(); }

  // A new empty track. kCMPersistentTrackID_Invalid, or an id already taken, gets the smallest
  // free positive id. nullptr for media types other than video and audio.
  std::shared_ptr<MutableCompositionTrack> addMutableTrack(FourCharCode mediaType, std::int32_t preferredTrackID);
  void removeTrack(const std::shared_ptr<MutableCompositionTrack>& track);

  const std::vector<std::shared_ptr<MutableCompositionTrack>>& tracks() const { return tracks_; }
  std::vector<std::shared_ptr<MutableCompositionTrack>> tracks(FourCharCode mediaType) const;
  std::shared_ptr<MutableCompositionTrack> track(std::int32_t trackID) const;
  // The latest track end; zero without tracks.
  CMTime duration() const;

  // Applied to every track.
  void scaleTimeRange(const CMTimeRange& range, const CMTime& duration);

  CGSize naturalSize{};

 private:
  std::vector<std::shared_ptr<MutableCompositionTrack>> tracks_;
};

// a · b / c for non-negative numeric times, exact where the result fits a 32-bit timescale,
// else rounded down at the finest operand timescale. Invalid when c is zero or an operand is
// not numeric.
CMTime compositionScaleTime(const CMTime& a, const CMTime& b, const CMTime& c) noexcept;

}  // namespace platform
