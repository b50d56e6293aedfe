#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Concurrency/Clock.h"
#include "Platform/Concurrency/MainActor.h"
#include "Platform/CoreMedia/CMTime.h"
#include "Platform/Media/AudioOutput.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/PlayerVideoOutput.h"
#include "Platform/Media/SampleBuffer.h"
#include "Platform/Observation/Subscription.h"

namespace platform {

class AssetReader;
class AssetReaderVideoCompositionOutput;

// Plays one item at a time. Composed frames are read ahead through the composition output (its
// compositor requests run on the worker pool) and the audio mix goes to the audio output, whose
// played frames are the master clock at rate 1; at other rates, backwards too, the audio is
// muted and the injected clock leads. A presenting thread shows each frame when the clock
// reaches it and drops those already passed. Every seek, item change or composition change
// restarts reading from the new time and cancels what was in flight, numbered by a generation;
// only a paused seek whose frame is still being read shows that frame first (for a while).
// Seeks are always exact, and a stopped player shows the frame at its time. Completions,
// periodic observers and the end event are delivered on the main actor; the other members are
// safe from any thread.
class Player {
 public:
  struct Configuration {
    std::shared_ptr<AudioOutput> audioOutput;  // absent: a null output on `clock`
    const Clock* clock = nullptr;              // absent: the system clock
    MainActor* mainActor = nullptr;            // absent: the shared main actor
    int framesAhead = 8;                       // composed frames read ahead of the clock
    // Paused on a frame a seek or an edit showed, the player begins, after a moment, the reading
    // a backward run from there starts with (a pass from the key frame below, of which it keeps
    // the frames J shows first), so that J shows them at once rather than after that pass. Off
    // unless asked: it holds a reader and those frames while paused.
    bool warmsBackwardsWhilePaused = false;
    // How long such a pass reads before a J asks for it; a longer one (its key frame far below)
    // gives up rather than keep the machine busy on the chance of a J.
    std::chrono::milliseconds longestUnaskedWarmup{2000};
  };
  struct Statistics {
    std::int64_t presented = 0;
    std::int64_t dropped = 0;
    // Backward runs begun with what was read for them while paused, and such readings given up
    // for taking too long unasked.
    std::int64_t backwardRunsReadAhead = 0;
    std::int64_t readingsAheadGivenUp = 0;
  };

  Player();
  explicit Player(Configuration configuration);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // nullptr removes the item. The new item shows its frame at the player's time clamped into it.
  void replaceCurrentItem(std::shared_ptr<PlayerItem> item);
  std::shared_ptr<PlayerItem> currentItem() const;

  float rate() const;
  // A negative rate plays backwards (where the item can) and stops at time zero, frames on the
  // project's grid: every one at -1x, every second at -2x, every fourth at -4x. Periodic
  // observers also hear the time whenever playback starts or stops (at once when called on the
  // main actor), so a pause leaves them at the time whose frame stays on screen.
  void setRate(float rate);
  void play() { setRate(1.0f); }
  void pause() { setRate(0.0f); }

  CMTime currentTime() const;
  // Playing once the clock runs at the rate; waiting while the frames to start with are read.
  enum class TimeControlStatus { paused, waitingToPlayAtSpecifiedRate, playing };
  TimeControlStatus timeControlStatus() const;

  // Moves to `time` (clamped into the item) and calls `completion(true)` once the frame there
  // is shown, or `completion(false)` when a later seek or item change came first. Paused, a
  // seek asked for while the last one's frame is still being read waits for that frame (up to
  // half a second), so a dragged playhead shows pictures on its way. The tolerances are
  // accepted for callers written against the platform; every seek is exact.
  void seek(const CMTime& time, const CMTime& toleranceBefore, const CMTime& toleranceAfter,
            std::function<void(bool)> completion);
  class SeekAwaiter;
  // `co_await player.seek(t)`: an exact seek, resuming on the main actor with `finished`.
  SeekAwaiter seek(const CMTime& time);

  using ObserverToken = std::uint64_t;
  ObserverToken addPeriodicTimeObserver(const CMTime& interval, std::function<void(const CMTime&)> observer);
  void removeTimeObserver(ObserverToken token);
  // The item reached its end (or its forward end time) playing forwards; the rate is 0 by then.
  Subscription observeItemDidPlayToEnd(std::function<void(const std::shared_ptr<PlayerItem>&)> observer);

  const std::shared_ptr<PlayerVideoOutput>& videoOutput() const { return videoOutput_; }
  // The picture on screen where it is the current item's frame at `time`, composed from the
  // item as it stands; nullptr otherwise (the item before still on screen until the new one has
  // drawn, an edit or a seek not shown yet): a still of the paused picture without composing it
  // again.
  std::shared_ptr<PixelBuffer> frameShownAt(const CMTime& time) const;
  Statistics statistics() const;
  // Called on the presenting thread for each frame shown: its time and the clock's time then.
  void setPresentationObserver(std::function<void(const CMTime& frameTime, const CMTime& clockTime)> observer);
  // While on, a paused player lets go of its reader (and the decoders behind it) once its frame
  // is shown; the frame stays on screen. Playing, seeking or a new item reads again, and turning
  // it off reads the shown frame's neighbourhood back in.
  void setReleasesReaderWhilePaused(bool releases);
  // Whether a reader is held now, and by how many runs: the current one and stopped ones whose
  // threads have yet to end (tests and diagnostics).
  bool holdsReader() const;
  std::size_t readersHeld() const;
  // The most pixels the picture is shown at (a view's, in device pixels): frames are composed
  // fitted within it, never larger than the item's render size, from the next reading on; empty
  // (the default) composes at the render size. A paused player shown larger than its frame was
  // composed at draws that frame again.
  void setLargestPictureSize(const CGSize& size);
  CGSize largestPictureSize() const;

 private:
  struct Session;
  struct Observers;
  struct BackwardWarmup;
  // A backward run's reader from `start` on the item, its first frames read (those at the run's
  // first grid time).
  struct ReverseReading {
    std::shared_ptr<AssetReader> reader;
    std::shared_ptr<AssetReaderVideoCompositionOutput> video;
    std::vector<std::shared_ptr<SampleBuffer>> first;
  };
  // Whether a new session's first frame may stand for the one on screen instead of being shown.
  enum class ShownFrameReuse { never, atSameTime, inSameFrame };

  MainActor& mainActor() const;
  CMTime clockTimeLocked() const;
  CMTime endTimeLocked() const;
  void startClockLocked();
  void stopClockLocked(const CMTime& at);
  void restartLocked(const CMTime& time, ShownFrameReuse reuse = ShownFrameReuse::never);
  // Where a backward run that follows forward play at `now` starts.
  CMTime reverseStartLocked(const CMTime& now) const;
  void showFrameAtStopLocked();
  bool mayStartClockLocked(Session& session);
  bool reusesShownFrameLocked(const Session& session, const SampleBuffer& first) const;
  void reportTime();
  void retireLocked();
  void releasePausedReaderLocked();
  void keepShownLocked(const Session& session, const std::shared_ptr<SampleBuffer>& sample);
  void forgetShownLocked();
  // The bytes of a kept frame's picture.
  static std::size_t keptBytes(const SampleBuffer& sample);
  // What a bound set for frames of a 30 fps project becomes at the project's frame rate, so that
  // it holds as much time: more at 60 fps, never less (and above 120 fps, as much as there).
  static std::size_t atFrameRate(std::size_t bytesAt30fps, const CMTime& frameDuration);
  void seedReverseLocked(Session& session);
  void completeSeeksLocked(std::uint64_t upTo, bool finished);
  // Starts reading for a seek to `target` (clamped already): paused, one a later seek waits for.
  void beginSeekLocked(const CMTime& target);
  void itemChanged(const PlayerItem* item);
  void presenterLoop();
  void readVideo(const std::shared_ptr<Session>& session);
  void readAudio(const std::shared_ptr<Session>& session);
  void readVideoReverse(const std::shared_ptr<Session>& session);
  // Opens the reader of a backward run at `stride` from the grid time `top` and starts it; the
  // caller reads its first frames. `standsBy`: its sources decode only what is read (a warm-up's).
  // Throws MediaError.
  static ReverseReading openReverse(const PlayerItem& item, const CGSize& largestPicture, const CMTime& top,
                                    std::int64_t stride, std::int64_t first, bool standsBy = false);
  void warmBackwardsLocked(const Session& session);
  // Cancels the warm-up under way, unless `keep`; lets go of those that have ended.
  void dropWarmupsLocked(const std::shared_ptr<BackwardWarmup>& keep = nullptr);
  void runVideoReader(const std::shared_ptr<Session>& session, void (Player::*read)(const std::shared_ptr<Session>&));

  const Clock& clock_;
  MainActor* mainActor_;
  std::shared_ptr<AudioOutput> audio_;
  int framesAhead_;
  std::shared_ptr<PlayerVideoOutput> videoOutput_ = std::make_shared<PlayerVideoOutput>();
  std::shared_ptr<Observers> observers_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::mutex audioWriteMutex_;  // a write and a flush never interleave
  std::shared_ptr<PlayerItem> item_;
  float rate_ = 0;
  std::shared_ptr<Session> session_;
  std::vector<std::shared_ptr<Session>> retired_;
  std::uint64_t generation_ = 0;
  std::vector<std::pair<std::uint64_t, std::function<void(bool)>>> pendingSeeks_;
  CMTime pausedTime_ = kCMTimeZero;  // the time while the clock stands
  bool clockRunning_ = false;
  bool audioMaster_ = false;
  CMTime anchorTime_ = kCMTimeZero;
  Clock::TimePoint anchorInstant_{};
  std::int64_t anchorFrames_ = 0;
  std::function<void(const CMTime&, const CMTime&)> presentationObserver_;
  // The frame on screen: its time, how long it stands, and the generation that showed it.
  CMTime shownTime_ = kCMTimeInvalid, shownDuration_ = kCMTimeInvalid;
  std::uint64_t shownGeneration_ = 0;
  bool shownIsCurrent_ = false;  // composed from the current item as it stands
  std::atomic<std::int64_t> presented_{0}, dropped_{0}, backwardRunsReadAhead_{0}, readingsAheadGivenUp_{0};
  // The frames forward play showed last, oldest first, while they are the item's as it stands:
  // the first a backward run from where it stood shows, so J shows them at once.
  std::deque<std::shared_ptr<SampleBuffer>> recentlyShown_;
  std::size_t recentlyShownBytes_ = 0;
  std::uint64_t recentlyShownGeneration_ = 0;
  const bool warmsBackwardsWhilePaused_;
  const std::chrono::milliseconds longestUnaskedWarmup_;
  std::shared_ptr<BackwardWarmup> warmup_;  // the one begun for the frame shown now
  std::vector<std::shared_ptr<BackwardWarmup>> warmups_;  // every one whose thread is to be joined
  // A seek asked for, paused, while the one before it is still being read: that one shows its
  // frame first, so a person dragging the playhead sees the pictures on the way, not only the
  // last one once the pointer stops. Then this one starts, at `pausedTime_`. One read for longer
  // than `kLongestSeekShownOnTheWay` is let go at once instead.
  bool seekChased_ = false;
  Clock::TimePoint seekBegan_{};
  bool releasesReaderWhilePaused_ = false;
  CGSize largestPicture_;
  bool readerReleased_ = false;  // the item stays, its reading session was let go
  bool quit_ = false;
  std::thread presenter_;
};

class Player::SeekAwaiter {
 public:
  SeekAwaiter(Player& player, const CMTime& time) : player_(player), time_(time) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> awaiting) {
    player_.seek(time_, kCMTimeZero, kCMTimeZero, [this, awaiting](bool finished) {
      finished_ = finished;
      awaiting.resume();
    });
  }
  bool await_resume() const noexcept { return finished_; }

 private:
  Player& player_;
  CMTime time_;
  bool finished_ = false;
};

}  // namespace platform
