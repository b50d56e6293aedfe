// The pipeline's shared pieces: completion rules, the read-range rule, the FIFO, the session
// lifetime and the bounded waits. Stall times are shortened; deadlines read a clock that tests
// move, so no case waits out the product's seconds.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "Engine/Export/ExportRangeClamp.h"
#include "Engine/Export/VideoWriterPipeline.h"
#include "Engine/Export/LogCapture.h"

namespace tamrin {
namespace {

using namespace platform;
namespace VWP = VideoWriterPipeline;
using Case = ExportError::Case;

CMTime s(std::int64_t seconds) { return CMTimeMake(seconds, 1); }

std::shared_ptr<SampleBuffer> sample(int index) {
  CMSampleTimingInfo timing;
  timing.presentationTimeStamp = CMTimeMake(index, 30);
  return SampleBuffer::makeWithData({1, 2, 3}, nullptr, 1, timing);
}

struct Instruction : VideoCompositionInstruction {};
// Takes a start and an end in seconds, not a length: instruction(4, 6) lasts two seconds.
std::shared_ptr<const VideoCompositionInstruction> instruction(std::int64_t start, std::int64_t end) {
  auto i = std::make_shared<Instruction>();
  i->timeRange = CMTimeRangeFromTimeToTime(s(start), s(end));
  return i;
}

TEST(WriterCompletionRules, PresentationEndAndTrim) {
  VideoComposition video;
  EXPECT_EQ(VWP::presentationEnd(video, s(9)), s(9));
  // An instruction of no length does not set an end, so the fallback of 9 s is used just as with
  // no instructions.
  video.instructions = {instruction(0, 0)};
  EXPECT_EQ(VWP::presentationEnd(video, s(9)), s(9));
  video.instructions = {instruction(0, 4), instruction(4, 6)};
  EXPECT_EQ(VWP::presentationEnd(video, s(9)), s(6));
  // The latest end wins regardless of order; taking the last element would give 4 s here.
  video.instructions = {instruction(4, 6), instruction(0, 4)};
  EXPECT_EQ(VWP::presentationEnd(video, s(9)), s(6));

  AudioMix mix;
  auto other = std::make_shared<AudioMixInputParameters>(1);
  other->setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithmTimeDomain);
  // Neither a different algorithm nor an unset one asks for spectral pitch. A null mix is allowed
  // and means no as well.
  mix.inputParameters = {other, std::make_shared<AudioMixInputParameters>(2)};
  EXPECT_FALSE(VWP::requiresSpectralPitch(nullptr));
  EXPECT_FALSE(VWP::requiresSpectralPitch(&mix));
  auto spectral = std::make_shared<AudioMixInputParameters>(3);
  spectral->setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithmSpectral);
  // One spectral track among three is enough.
  mix.inputParameters.push_back(spectral);
  EXPECT_TRUE(VWP::requiresSpectralPitch(&mix));

  MutableComposition composition;  // empty: lasts zero
  // The mix still holds the spectral track, so that alone does not ask for a trim. What counts is
  // a presentation end before the composition's end: 0 against 0 needs none, -1 against 0 does.
  EXPECT_FALSE(VWP::needsPresentationTrim(composition, &mix, kCMTimeZero));
  EXPECT_TRUE(VWP::needsPresentationTrim(composition, &mix, CMTimeMake(-1, 1)));
}

TEST(WriterCompletionRules, DrainAndPostrollTables) {
  // A failed drain is reported ahead of the missing frames that it may have caused.
  EXPECT_EQ(VWP::videoDrainCompletionError(true, 0), ExportError(Case::writerFailed));
  EXPECT_EQ(VWP::videoDrainCompletionError(false, 0), ExportError(Case::noVideoFrames));
  EXPECT_EQ(VWP::videoDrainCompletionError(false, 1), std::nullopt);

  using R = AssetReaderStatus;
  // An empty status stands for having no reader status to judge.
  struct Row {
    bool trim;
    std::optional<R> status;
    bool input, drainFailed;
    int chunks;
    std::optional<ExportError> expected;
  };
  // With no trim, status or input, a failed drain is not an error. Otherwise a failed reader
  // outranks a failed drain, and a failed drain outranks an unfinished or absent status. After a
  // clean drain the reader must have completed and the input must exist. Zero chunks is an error
  // just when trimming, as the two completed rows with 0 show.
  const Row rows[] = {
      {false, std::nullopt, false, true, 0, std::nullopt},
      {true, std::nullopt, true, true, 3, ExportError(Case::writerFailed)},
      {true, std::nullopt, true, false, 3, ExportError(Case::readerFailed)},
      {true, R::failed, true, true, 3, ExportError(Case::readerFailed)},
      {true, R::completed, true, true, 3, ExportError(Case::writerFailed)},
      {true, R::completed, true, false, 3, std::nullopt},
      {true, R::completed, true, false, 0, ExportError(Case::readerFailed)},
      {false, R::completed, true, false, 0, std::nullopt},
      {true, R::reading, true, false, 3, ExportError(Case::readerFailed)},
      {true, R::completed, false, false, 3, ExportError(Case::readerFailed)},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(VWP::postrollAudioCompletionError(r.trim, r.status, r.input, r.drainFailed, r.chunks), r.expected);
  }
}

TEST(WriterCompletionRules, StreamCompletion) {
  // The fields stand in order of precedence: cancellation, reader, encoder callback, feed, writer
  // and finally the frame counts.
  struct Row {
    bool cancelled, readerFailed;
    std::optional<OSStatus> encodeError;
    std::optional<ExportError> feedError;
    bool writerFailed;
    int fed, appended;
    std::optional<ExportError> expected;
    std::string logged;  // "" : nothing
  };
  // Several rows set two failures at once to show which one is reported. Cancellation hides a
  // failed reader and logs nothing; an encoder error hides the stalled feed, which in turn hides
  // the failed writer. The counts matter last: 0 fed is an empty video, and 118 appended of 120
  // fed is an incomplete one.
  const Row rows[] = {
      {true, true, std::nullopt, std::nullopt, false, 3, 3, ExportError(Case::cancelled), ""},
      {false, true, std::nullopt, std::nullopt, false, 3, 3, ExportError(Case::readerFailed),
       "HDR reader failed during export: broken"},
      {false, false, -12911, ExportError(Case::pipelineStalled), false, 3, 3, ExportError(Case::encoderFailed),
       "VTCompressionSession callback failed: -12911"},
      {false, false, std::nullopt, ExportError(Case::pipelineStalled), true, 3, 3, ExportError(Case::pipelineStalled), ""},
      {false, false, std::nullopt, std::nullopt, true, 3, 3, ExportError(Case::writerFailed),
       "HDR writer failed during export: writer failed"},
      {false, false, std::nullopt, std::nullopt, false, 0, 0, ExportError(Case::noVideoFrames),
       "HDR export produced no video frames (fed=0)"},
      {false, false, std::nullopt, std::nullopt, false, 120, 120, std::nullopt, ""},
      {false, false, std::nullopt, std::nullopt, false, 120, 118, ExportError(Case::incompleteVideo),
       "HDR export wrote 118 of 120 encoded frames"},
  };
  for (const auto& r : rows) {
    // A fresh capture per row keeps a message from an earlier row from satisfying the search or
    // breaking the check for silence.
    test::LogCapture log;
    // The reader's text goes in for all rows but should be logged just when the reader failed. No
    // writer text is given, and the log line then says "writer failed".
    EXPECT_EQ(VWP::streamCompletionError(r.cancelled, r.readerFailed, std::string("broken"), r.encodeError, r.feedError,
                                         r.writerFailed, std::nullopt, r.fed, r.appended),
              r.expected);
    if (r.logged.empty()) {
      EXPECT_EQ(log.text(), "");
    } else {
      EXPECT_NE(log.text().find(r.logged), std::string::npos) << log.text();
    }
  }
}

TEST(ExportRangeClamp, ReaderTimeRange) {
  const auto range = [](std::int64_t a, std::int64_t b) { return CMTimeRangeFromTimeToTime(s(a), s(b)); };
  struct Row {
    std::optional<CMTimeRange> requested;
    bool trim;
    std::optional<CMTimeRange> expected;
  };
  // The source lasts 12 s, so a request for 8 to 20 is cut to 8 to 12. A request from 15 to 20 has
  // nothing left: with trimming the whole 0 to 12 is read, without it no range is set. Missing and
  // invalid requests fall back to the whole range when trimming, and an empty one sets no range
  // without it.
  const Row rows[] = {
      {range(8, 20), false, range(8, 12)},
      {range(15, 20), true, range(0, 12)},
      {range(15, 20), false, std::nullopt},
      {std::nullopt, true, range(0, 12)},
      {std::nullopt, false, std::nullopt},
      {CMTimeRangeMake(s(3), kCMTimeZero), false, std::nullopt},
      {kCMTimeRangeInvalid, true, range(0, 12)},
  };
  for (const auto& r : rows) EXPECT_EQ(ExportRangeClamp::readerTimeRange(r.requested, s(12), r.trim), r.expected);
}

TEST(EncodedFrameFIFO, OrderEndOfStreamAndFirstError) {
  EncodedFrameFIFO fifo;
  // An empty queue that has not been finished reports a timeout, not the end of the stream; a
  // reader must not take a slow encoder for a finished one.
  EXPECT_EQ(fifo.dequeue(0).kind, EncodedFrameFIFO::Dequeue::Kind::timedOut);
  EXPECT_EQ(fifo.peekFormatDescription(), nullptr);
  const auto a = sample(0), b = sample(1), c = sample(2);
  fifo.push(a);
  fifo.push(b);
  fifo.push(c);
  (void)fifo.peekFormatDescription();
  // Peeking at the format must leave the first sample in the queue.
  EXPECT_EQ(fifo.count(), 3u);
  fifo.recordError(-1);
  fifo.recordError(-2);
  // Later errors are often consequences of the first, so the first one is kept.
  EXPECT_EQ(fifo.firstError(), -1);
  // Finishing does not discard what is queued: a, b and c still come out in order, and so does a
  // sample pushed afterwards.
  fifo.finish();
  for (const auto& expected : {a, b, c}) EXPECT_EQ(fifo.dequeue(1).sample, expected);
  const auto late = sample(3);
  fifo.push(late);
  EXPECT_EQ(fifo.dequeue(1).sample, late);
  // The end is reported once the queue is both finished and empty. It comes at once despite the
  // limit of 1000 s, or the test would hang.
  EXPECT_EQ(fifo.dequeue(1000).kind, EncodedFrameFIFO::Dequeue::Kind::endOfStream);
}

TEST(EncodedFrameFIFO, ADeadlineIsMonotonicAndAPushWakesTheWait) {
  // The queue reads this clock while waiting, so the clock is declared first and destroyed last.
  ManualClock clock;
  EncodedFrameFIFO fifo(clock);
  fifo.recordError(-5);  // an error wakes nobody and changes nothing
  // The async policy forces a second thread; a deferred call would not begin to wait until get().
  auto waiting = std::async(std::launch::async, [&] { return fifo.dequeue(30); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  const auto pushed = sample(7);
  fifo.push(pushed);
  EXPECT_EQ(waiting.get().sample, pushed);

  // Only the monotonic clock counts: once it passes the deadline the wait ends.
  auto timing = std::async(std::launch::async, [&] { return fifo.dequeue(30).kind; });
  // Gives dequeue time to fix its deadline before the clock moves. Advancing by 31 s then passes
  // the limit of 30 s.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  clock.advance(std::chrono::seconds(31));
  fifo.recordError(-6);
  EXPECT_EQ(timing.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(timing.get(), EncodedFrameFIFO::Dequeue::Kind::timedOut);
}

TEST(EncoderSessionLifetime, InvalidatesExactlyOnceOnTheRightThread) {
  // Atomic because the callback can run on a worker thread. The thread id beside it is a plain
  // value and is read after that worker has been joined.
  std::atomic<int> invalidations = 0;
  std::thread::id where;
  auto make = [&] {
    return std::make_shared<EncoderSessionLifetime>([&] {
      ++invalidations;
      where = std::this_thread::get_id();
    });
  };
  {
    auto lifetime = make();
    // The return value tells the caller whether this call did the invalidation. Once it is done,
    // no flush can begin on the dead session.
    EXPECT_TRUE(lifetime->invalidateFromCaller());
    EXPECT_FALSE(lifetime->invalidateFromCaller());
    EXPECT_EQ(invalidations, 1);
    EXPECT_EQ(lifetime->beginFlush(), nullptr);
  }
  invalidations = 0;
  {
    auto lifetime = make();
    auto flush = lifetime->beginFlush();
    ASSERT_NE(flush, nullptr);
    EXPECT_EQ(lifetime->beginFlush(), nullptr);
    // A flush is pending, so the caller is refused and the duty passes to the worker. Invalidating
    // now would pull the session away from under the running flush.
    EXPECT_FALSE(lifetime->invalidateFromCaller());
    EXPECT_EQ(invalidations, 0);
    std::thread worker([&] { lifetime->completeFlush(flush, 0); });
    // Taken before the join, because a joined thread no longer has an id.
    const auto workerId = worker.get_id();
    worker.join();
    EXPECT_EQ(invalidations, 1);
    EXPECT_EQ(where, workerId);
    EXPECT_FALSE(lifetime->invalidateFromCaller());
    EXPECT_EQ(lifetime->beginFlush(), nullptr);
  }
  invalidations = 0;
  {
    auto lifetime = make();
    auto flush = lifetime->beginFlush();
    // Nobody asked for invalidation while this flush was pending, so completing it leaves the
    // session alive. The duty stays with the caller, whose call below succeeds.
    lifetime->completeFlush(flush, -3);
    lifetime->completeFlush(flush, 0);  // a second completion is ignored
    EXPECT_EQ(lifetime->status(flush), -3);
    // There is nothing to hand over once the flush has completed.
    EXPECT_FALSE(lifetime->transferInvalidationToWorkerIfPending(flush));
    EXPECT_TRUE(lifetime->invalidateFromCaller());
    EXPECT_EQ(invalidations, 1);
  }
}

TEST(PermitWaits, AbortStallAndAcquire) {
  InFlightPool pool(1);
  // Abort is looked at before the pool, so the free permit is not taken and the count stays at 1.
  EXPECT_EQ(VWP::awaitPermit(pool, 30, 0.001, [] { return true; }), VWP::PermitWait::aborted);
  EXPECT_EQ(pool.count(), 1);
  EXPECT_EQ(VWP::awaitPermit(pool, 30, 0.001, [] { return false; }), VWP::PermitWait::acquired);
  EXPECT_EQ(pool.count(), 0);
  // A stall of zero still waits one poll first; a stall is only declared by the clock.
  EXPECT_EQ(VWP::awaitPermit(pool, 0, 0.001, [] { return false; }), VWP::PermitWait::stalled);
  ManualClock clock;
  int cycles = 0;
  // The first check leaves the clock alone and the next three add 0.1 s each, so the limit of 0.3
  // s is reached in the fourth cycle.
  EXPECT_EQ(VWP::awaitPermit(pool, 0.3, 0.001,
                             [&] {
                               if (++cycles > 1) clock.advance(std::chrono::milliseconds(100));
                               return false;
                             },
                             clock),
            VWP::PermitWait::stalled);
  EXPECT_EQ(cycles, 4);  // the cycle that ends 0.3 s after the start
}

TEST(PermitWaits, WithProgress) {
  using K = VWP::ProgressPermitWait::Kind;
  const ExportError failure(Case::writerStartFailed);
  ManualClock clock;
  {
    // Advancing in every cycle never stalls, however long the pool stays empty.
    InFlightPool pool;
    int steps = 0;
    // The clock jumps 10 s per wait against a limit of 1 s, so the wait survives just because
    // progress restarts the stall timer. The step counter ends it through the abort check.
    const auto result = VWP::awaitPermitAdvancingProgress(
        pool, 1, 0.001, [&](double) {
          clock.advance(std::chrono::seconds(10));
          return false;
        },
        [&] { return steps > 40; }, [&] { ++steps; return VWP::PermitProgress::advanced(); }, clock);
    EXPECT_EQ(result, VWP::ProgressPermitWait::of(K::aborted));
  }
  {
    // A permit in the cycle the abort turns true goes back.
    InFlightPool pool(2);
    bool abort = false;
    // The empty fourth argument means no override, so permits come from the pool. Keeping the
    // permit on abort would leave the pool one short for good.
    const auto result = VWP::awaitPermitAdvancingProgress(
        pool, 30, 0.001, {}, [&] { return abort; }, [&] {
          abort = true;
          return VWP::PermitProgress::idle();
        },
        clock);
    EXPECT_EQ(result, VWP::ProgressPermitWait::of(K::aborted));
    EXPECT_EQ(pool.count(), 2);
  }
  {
    // A permit followed by a failing step: the failure, and the permit back.
    InFlightPool pool(1);
    int steps = 0;
    // The first step is idle, so the wait goes on and gets the permit; the second step fails and
    // has to return it. The error comes back unchanged.
    const auto result = VWP::awaitPermitAdvancingProgress(
        pool, 30, 0.001, {}, [] { return false; },
        [&] { return ++steps == 1 ? VWP::PermitProgress::idle() : VWP::PermitProgress::failed(failure); }, clock);
    EXPECT_EQ(result, VWP::ProgressPermitWait::progressFailed(failure));
    EXPECT_EQ(pool.count(), 1);
  }
  {
    // The override alone decides, and the pool is left alone.
    InFlightPool pool(3);
    // The override receives the poll interval and replaces the pool, which keeps its three permits
    // although the result is acquired.
    const auto result = VWP::awaitPermitAdvancingProgress(
        pool, 30, 0.001, [](double poll) { return poll == 0.001; }, [] { return false; },
        [] { return VWP::PermitProgress::idle(); }, clock);
    EXPECT_EQ(result, VWP::ProgressPermitWait::of(K::acquired));
    EXPECT_EQ(pool.count(), 3);
  }
  {
    InFlightPool pool;
    // Idle steps do not restart the timer: two waits of 600 ms make 1.2 s, past the limit of 1 s.
    const auto result = VWP::awaitPermitAdvancingProgress(
        pool, 1, 0.001, [&](double) {
          clock.advance(std::chrono::milliseconds(600));
          return false;
        },
        [] { return false; }, [] { return VWP::PermitProgress::idle(); }, clock);
    EXPECT_EQ(result, VWP::ProgressPermitWait::of(K::stalled));
  }
}

TEST(EncodedFrames, HandlerQueuesOrGivesThePermitBack) {
  EncodedFrameFIFO fifo;
  InFlightPool pool;
  // A queued sample keeps its permit, so the count stays at 0; that bounds the frames between
  // encoder and writer.
  VWP::handleEncodedFrame(0, sample(0), fifo, pool);
  EXPECT_EQ(fifo.count(), 1u);
  EXPECT_EQ(pool.count(), 0);
  // A success without a sample is a dropped frame. Nothing will be written for it, so its permit
  // returns here, and no error is recorded.
  VWP::handleEncodedFrame(0, nullptr, fifo, pool);
  EXPECT_EQ(pool.count(), 1);
  // On an error the sample is not queued even though one was delivered. The permit still returns,
  // or the feeding side would run out of them.
  VWP::handleEncodedFrame(-12904, sample(1), fifo, pool);
  EXPECT_EQ(fifo.count(), 1u);
  EXPECT_EQ(pool.count(), 2);
  EXPECT_EQ(fifo.firstError(), -12904);
}

TEST(BoundedFlush, OutcomesAndWhoInvalidates) {
  using O = VWP::EncoderFlushOutcome;
  std::atomic<int> invalidations = 0;
  auto lifetime = std::make_shared<EncoderSessionLifetime>([&] { ++invalidations; });
  std::atomic<int> calls = 0;
  // Cancellation is checked before the flush starts, so the flush function is not called at all.
  EXPECT_EQ(syncWait(VWP::runBoundedEncoderFlush(lifetime, 30, 0.001, [] { return true; }, [&] { ++calls; return 0; })),
            O::of(O::Kind::cancelled));
  EXPECT_EQ(calls, 0);
  // An empty cancel check is allowed. The flush's own status comes back inside a completed
  // outcome, error codes included, and the same lifetime can be flushed again after each
  // completion.
  EXPECT_EQ(syncWait(VWP::runBoundedEncoderFlush(lifetime, 30, 0, {}, [] { return 0; })), O::completed(0));
  EXPECT_EQ(syncWait(VWP::runBoundedEncoderFlush(lifetime, 30, 0, {}, [] { return -12911; })), O::completed(-12911));

  // A flush that never returns in time: stalled by the clock, the worker invalidates when it ends.
  ManualClock clock;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> entered = false;
  // Blocks like a hung encoder until the test releases it. It uses locals by reference, so the
  // test must not return while the worker is still inside.
  auto stuck = [&] {
    entered = true;
    released.wait();
    return 0;
  };
  auto outcome = std::async(std::launch::async, [&] {
    return syncWait(VWP::runBoundedEncoderFlush(lifetime, 30, 0.001, {}, stuck, clock));
  });
  while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // 50 ms of real time pass with the clock standing still, which must not count as a stall. The
  // loop before this made sure the flush is already running.
  EXPECT_EQ(outcome.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // Reaching exactly 30 s is enough to end the wait.
  clock.advance(std::chrono::seconds(30));
  EXPECT_EQ(outcome.get(), O::of(O::Kind::stalled));
  // The stuck flush still owns the session, so a second one is reported as stalled without calling
  // its function.
  EXPECT_EQ(syncWait(VWP::runBoundedEncoderFlush(lifetime, 30, 0.001, {}, [&] { ++calls; return 0; })),
            O::of(O::Kind::stalled));
  EXPECT_EQ(calls, 0);
  // The caller must leave the session alone while the worker is inside it, so nothing has been
  // invalidated yet.
  EXPECT_FALSE(lifetime->invalidateFromCaller());
  EXPECT_EQ(invalidations, 0);
  release.set_value();
  // Polls for up to two minutes for the worker to finish and invalidate. This also keeps the
  // captured locals alive until it is done with them.
  for (int i = 0; i < 60000 && invalidations == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(invalidations, 1);
}

}  // namespace
}  // namespace tamrin
