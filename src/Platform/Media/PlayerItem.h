#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Media/AudioMix.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MutableComposition.h"
#include "Platform/Media/VideoComposition.h"
#include "Platform/Observation/Subscription.h"

namespace platform {

class Player;

// One composition as a player plays it, with the video composition and audio mix it is drawn
// and heard through. Both may be replaced while the item plays; the player then renders from
// the current time with the new ones (a paused item redraws its frame). Every member is safe
// from any thread.
class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
 public:
  enum class Status { unknown, readyToPlay, failed };

  static std::shared_ptr<PlayerItem> make(std::shared_ptr<const MutableComposition> asset);

  const std::shared_ptr<const MutableComposition>& asset() const { return asset_; }
  CMTime duration() const { return asset_->duration(); }

  std::shared_ptr<const VideoComposition> videoComposition() const;
  void setVideoComposition(std::shared_ptr<const VideoComposition> composition);
  std::shared_ptr<const AudioMix> audioMix() const;
  void setAudioMix(std::shared_ptr<const AudioMix> mix);

  // Invalid: play to the end of the asset.
  CMTime forwardPlaybackEndTime() const;
  void setForwardPlaybackEndTime(const CMTime& time);

  // A composition plays backwards: the player reads it in windows and shows them latest first.
  bool canPlayReverse() const { return true; }

  Status status() const;
  std::optional<MediaError> error() const;
  // Called with each new status, on the thread that reached it (new values only).
  Subscription observeStatus(std::function<void(Status)> observer);

  // The player's time while this item is its current item, else where it stood last.
  CMTime currentTime() const;

 private:
  friend class Player;
  explicit PlayerItem(std::shared_ptr<const MutableComposition> asset) : asset_(std::move(asset)) {}
  void setStatus(Status status, std::optional<MediaError> error);
  void setChangeHandler(std::function<void()> handler);
  void setTimeSource(std::function<CMTime()> source, CMTime last);

  std::shared_ptr<const MutableComposition> asset_;
  mutable std::mutex mutex_;
  std::shared_ptr<const VideoComposition> videoComposition_;
  std::shared_ptr<const AudioMix> audioMix_;
  CMTime forwardEnd_ = kCMTimeInvalid;
  Status status_ = Status::unknown;
  std::optional<MediaError> error_;
  std::map<std::uint64_t, std::shared_ptr<std::function<void(Status)>>> observers_;
  std::uint64_t nextObserver_ = 0;
  std::function<void()> changed_;        // the player's: the compositions changed
  std::function<CMTime()> timeSource_;   // the player's clock while current
  CMTime lastTime_ = kCMTimeZero;
};

}  // namespace platform
