#pragma once

// Inside the media layer only: one run of a player's reading from a start time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Platform/Media/AssetReader.h"
#include "Platform/Media/AssetReaderAudioMixOutput.h"
#include "Platform/Media/AssetReaderVideoCompositionOutput.h"
#include "Platform/Media/Player.h"
#include "Platform/Media/StandingAllowance.h"

namespace platform {

// The reading a backward run from a paused frame starts with, begun while the player stands
// there: a thread of its own waits a moment (a seek soon replaced by the next costs nothing),
// opens the run's reader and reads its first frame, which decodes from the key frame below and
// keeps the frames J shows first (the reader stands by: a few, and no decoder once they are in).
// Until a run takes the reading over, the thread keeps it, and lets go of it itself once
// cancelled or once its pass has read too long unasked.
struct Player::BackwardWarmup {
  std::shared_ptr<PlayerItem> item;
  CMTime start = kCMTimeZero;  // the paused time, where the run would start
  CGSize largestPicture;       // the player's when it began

  std::mutex mutex;
  std::condition_variable changed;
  bool cancelled = false;
  bool wanted = false;  // a run waits for it: no more waiting first
  bool done = false;
  bool taken = false;   // a run took the reading over
  std::shared_ptr<AssetReader> reader;   // once opened: a cancel stops its reading
  std::optional<ReverseReading> reading;  // once done, unless it failed or was cancelled
  std::atomic<bool> holds{false};        // it holds a reader of its own
  std::atomic<bool> ended{false};        // the thread is through
  std::thread thread;

  void cancel() {
    std::lock_guard lock(mutex);
    cancelled = true;
    if (reader) reader->cancelReading();
    changed.notify_all();
  }
  // Its thread refers to it only: the last owner is never that thread.
  ~BackwardWarmup() {
    if (thread.joinable()) thread.join();
  }
};

// A video thread fills the frame queue and, going forwards at normal speed, an audio thread
// feeds the output. Stopping wakes both and cancels the reader. Going backwards the queue holds
// frames latest first.
struct Player::Session {
  std::shared_ptr<PlayerItem> item;
  CGSize largestPicture;  // the player's when the session began
  CMTime start = kCMTimeZero;
  std::uint64_t generation = 0;
  bool withAudio = true;
  bool reverse = false;
  int stride = 1;  // backwards: every stride-th frame of the grid is composed
  ShownFrameReuse reuse = ShownFrameReuse::never;
  CMTime frameDuration = kCMTimeInvalid;  // the project's frame grid
  // Whether the clock may run: a paused session reads only the frame after the one shown, so a
  // paused preview (the one kept through an export) holds little.
  std::atomic<bool> playing{false};

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::shared_ptr<SampleBuffer>> frames;
  std::shared_ptr<AssetReader> reader;
  std::shared_ptr<AssetReaderAudioMixOutput> audioOutput;
  bool readerReady = false;
  bool videoDone = false;
  bool hasAudio = false;
  // Going backwards the clock waits until a window of frames is queued behind the first one.
  bool runway = true;
  // While set, a clock that leaves the frame on screen before the frames below it are queued
  // stands on it rather than run on past frames still being read: from the start of a run
  // begun with frames forward play showed, and after each window that came in time.
  bool standsWhenDry = false;
  // Whether the clock has left the frame on screen with none queued below it (standing or not)
  // since the last window was queued: the window being read comes late.
  bool ranDry = false;
  // Whether the clock may still stand for a late window.
  StandingAllowance standing;
  std::optional<MediaError> error;
  // Going backwards: the warm-up whose reading the run takes over, if any.
  std::shared_ptr<BackwardWarmup> warmup;

  std::atomic<bool> stopped{false};
  // The clock as the presenter last read it running: for the forward reading, which must not
  // wait on the player's lock (held while a reader is let go of). Apart, as the reader holds it.
  struct ClockSeen {
    std::atomic<std::int64_t> nanoseconds{0};
    std::atomic<float> rate{0};
  };
  std::shared_ptr<ClockSeen> clockSeen = std::make_shared<ClockSeen>();
  std::atomic<bool> audioEnded{false};
  std::atomic<std::int64_t> writtenFrames{0};
  std::atomic<int> reading{0};  // threads still reading
  std::atomic<int> running{0};  // threads not yet through their last step
  std::thread videoThread, audioThread;

  // Under the player's lock.
  bool primed = false;
  bool failureReported = false;
  bool seeks = false;  // begun by a seek, while paused

  // The frames read ahead go at once: a stopped run may wait a while to be joined. The reader is
  // cancelled under the lock, so that its last reference, and the letting go of its decoders,
  // stays with the reading thread rather than the caller's.
  void stop() {
    std::deque<std::shared_ptr<SampleBuffer>> unshown;
    {
      std::lock_guard lock(mutex);
      stopped = true;
      if (reader) reader->cancelReading();
      unshown.swap(frames);
    }
    if (warmup) warmup->cancel();
    changed.notify_all();
  }
  // Each reading thread's last step. A stopped run is never read again: once its last thread has
  // ended, its reader and the decoders and pools behind it go, rather than wait (a whole backward
  // run, say) for the player to join it when it next replaces a run. Only then does the run count
  // as ended, so the player joins it without waiting for that: a seek replacing a run still
  // letting go of its decoders does not wait for them.
  void threadEnded() {
    if (--reading == 0) {
      std::shared_ptr<AssetReader> ended;
      std::shared_ptr<AssetReaderAudioMixOutput> endedAudio;
      {
        std::lock_guard lock(mutex);
        if (stopped) {
          ended.swap(reader);
          endedAudio.swap(audioOutput);
        }
      }
    }
    --running;
  }
  void join() {
    if (videoThread.joinable()) videoThread.join();
    if (audioThread.joinable()) audioThread.join();
  }
  // A reading thread may hold the last reference to its own run as it ends; that thread cannot
  // join itself, and a joinable thread must never be destroyed.
  ~Session() {
    for (auto* thread : {&videoThread, &audioThread}) {
      if (!thread->joinable()) continue;
      if (thread->get_id() == std::this_thread::get_id()) {
        thread->detach();
      } else {
        thread->join();
      }
    }
  }
};

}  // namespace platform
