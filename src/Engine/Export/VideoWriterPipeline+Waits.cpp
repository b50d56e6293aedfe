// Every wait of the encoder path is bounded: permit waits that poll an abort test, the encoder's
// per-frame handler, and a flush the caller can walk away from. Deadlines are monotonic.
#include <chrono>
#include <cmath>

#include "Engine/Export/VideoWriterPipeline.h"
#include "Engine/Export/VideoWriterPipelineInternal.h"
#include "Platform/Concurrency/WorkerPool.h"

namespace tamrin::VideoWriterPipeline {

// Limits how many frames are under way in the encoder and bounds the final flush. A permit won by
// one of the two waits comes back from handleEncodedFrame if the frame yields no sample; a frame
// that is pushed keeps its permit until the consumer has appended it. awaitPermit has one fixed
// deadline, while the progress variant moves its deadline at each advance. The flush runs on a
// worker and shares an attempt object with the coroutine that polls it.
PermitWait awaitPermit(InFlightPool& pool, double stallTimeout, double pollInterval,
                       const std::function<bool()>& shouldAbort, const platform::Clock& clock) {
  const auto deadline = clock.now() + pipelineDuration(stallTimeout);
  for (;;) {
    if (shouldAbort && shouldAbort()) return PermitWait::aborted;
    if (pool.wait(pipelineDuration(pollInterval))) return PermitWait::acquired;
    if (clock.now() >= deadline) return PermitWait::stalled;
  }
}

// Runs the progress step before and after each short wait, so work that frees permits can go on
// while the caller waits for one. Abort is tested ahead of the step each time, and a failed step
// ends the wait.
ProgressPermitWait awaitPermitAdvancingProgress(InFlightPool& pool, double stallTimeout, double pollInterval,
                                                const std::function<bool(double)>& waitForPermit,
                                                const std::function<bool()>& shouldAbort,
                                                const std::function<PermitProgress()>& advanceProgress,
                                                const platform::Clock& clock) {
  using Kind = ProgressPermitWait::Kind;
  const auto timeout = pipelineDuration(stallTimeout);
  auto deadline = clock.now() + timeout;
  auto aborted = [&] { return shouldAbort && shouldAbort(); };
  auto step = [&] { return advanceProgress ? advanceProgress() : PermitProgress::idle(); };
  for (;;) {
    if (aborted()) return ProgressPermitWait::of(Kind::aborted);
    auto progress = step();
    if (progress.kind == PermitProgress::Kind::failed) return ProgressPermitWait::progressFailed(*progress.error);
    if (progress.kind == PermitProgress::Kind::advanced) deadline = clock.now() + timeout;

    const bool taken = waitForPermit ? waitForPermit(pollInterval) : pool.wait(pipelineDuration(pollInterval));
    // Read once, right after the wait, because the abort may have come during it; both outcomes
    // below use the same answer.
    const bool abortNow = aborted();
    if (taken) {
      // A permit taken in a cycle that aborts or fails goes back: a failed wait never keeps one.
      if (abortNow) {
        pool.signal();
        return ProgressPermitWait::of(Kind::aborted);
      }
      progress = step();
      if (progress.kind == PermitProgress::Kind::failed) {
        pool.signal();
        return ProgressPermitWait::progressFailed(*progress.error);
      }
      return ProgressPermitWait::of(Kind::acquired);
    }
    if (abortNow) return ProgressPermitWait::of(Kind::aborted);
    progress = step();
    if (progress.kind == PermitProgress::Kind::failed) return ProgressPermitWait::progressFailed(*progress.error);
    if (progress.kind == PermitProgress::Kind::advanced) {
      // With a limit of 10 s, an advance at 8 s moves the deadline to 18 s. The deadline test is
      // skipped for this pass.
      deadline = clock.now() + timeout;
      continue;
    }
    if (clock.now() >= deadline) return ProgressPermitWait::of(Kind::stalled);
  }
}

void handleEncodedFrame(platform::OSStatus status, std::shared_ptr<platform::SampleBuffer> sample,
                        EncodedFrameFIFO& into, InFlightPool& inFlight) {
  if (status != 0) {
    into.recordError(status);
    inFlight.signal();
    return;
  }
  // The encoder reports a dropped frame as success without a sample. That is no error, but nothing
  // will reach the consumer to return the permit.
  if (!sample) {
    inFlight.signal();
    return;
  }
  // No signal here: the permit stays taken while the frame is queued, which also bounds the FIFO.
  into.push(std::move(sample));
}

namespace {

bool taskCancelled(const platform::CancellationToken& token, const std::function<bool()>& isCancelled) {
  return token.isCancelled() || (isCancelled && isCancelled());
}

platform::Clock::Duration flushPoll(double pollInterval) {
  // NaN needs its own test, since std::max(NaN, 0.001) returns NaN. Zero and negative values
  // become 0.001, while 0.25 stays, so the poll loop never spins.
  const double seconds = std::isnan(pollInterval) ? 0.001 : std::max(pollInterval, 0.001);
  return pipelineDuration(seconds);
}

}  // namespace

platform::Task<EncoderFlushOutcome> runBoundedEncoderFlush(std::shared_ptr<EncoderSessionLifetime> lifetime,
                                                           double stallTimeout, double pollInterval,
                                                           std::function<bool()> isCancelled,
                                                           std::function<platform::OSStatus()> flush,
                                                           const platform::Clock& clock) {
  using Kind = EncoderFlushOutcome::Kind;
  const auto token = co_await platform::currentCancellation();
  if (taskCancelled(token, isCancelled)) co_return EncoderFlushOutcome::of(Kind::cancelled);
  auto attempt = lifetime->beginFlush();
  // No attempt means that no flush was begun, and the caller sees this as a stall.
  if (!attempt) co_return EncoderFlushOutcome::of(Kind::stalled);
  // The worker keeps the lifetime (and through it the session) alive however long the flush runs.
  platform::WorkerPool::shared().post([lifetime, attempt, flush] { lifetime->completeFlush(attempt, flush()); });
  const auto deadline = clock.now() + pipelineDuration(stallTimeout);
  const auto poll = flushPoll(pollInterval);
  for (;;) {
    // Tested before the status, so a cancelled run reports cancellation even if the flush has just
    // completed.
    if (taskCancelled(token, isCancelled)) {
      (void)lifetime->transferInvalidationToWorkerIfPending(attempt);
      co_return EncoderFlushOutcome::of(Kind::cancelled);
    }
    if (auto status = lifetime->status(attempt)) co_return EncoderFlushOutcome::completed(*status);
    if (clock.now() >= deadline) {
      if (lifetime->transferInvalidationToWorkerIfPending(attempt)) co_return EncoderFlushOutcome::of(Kind::stalled);
      // The hand-over was refused, so the flush may have ended between the status read above and
      // the deadline test; its result then still counts.
      if (auto status = lifetime->status(attempt)) co_return EncoderFlushOutcome::completed(*status);
      co_return EncoderFlushOutcome::of(Kind::stalled);
    }
    co_await detail::sleepFor(poll);
  }
}

}  // namespace tamrin::VideoWriterPipeline
