/*
 * Moves stereo float samples from the caller's thread to a Qt audio sink that lives on a worker
 * thread. `write` appends to a mutex-guarded queue, and a 5 ms timer on the worker runs `feed`,
 * which drains the queue into the sink and updates an atomic frame counter. Start, pause, flush
 * and teardown are blocking calls onto the worker, so the sink, its device and the running flag
 * are touched there only.
 */
#include "App/QtAudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace tamrin {

namespace {

// A quarter second: 48000 / 4 = 12000 frames.
constexpr std::size_t kQueueFrames = platform::AudioOutput::kSampleRate / 4;
constexpr std::size_t kBytesPerFrame = sizeof(float) * platform::AudioOutput::kChannelCount;

// The queued samples, filled by the player's audio thread and drained into the sink.
struct SampleQueue {
  std::mutex mutex;
  std::deque<float> samples;
  std::int64_t consumedFrames = 0;  // handed to the sink since the last flush
};

}  // namespace

struct QtAudioOutput::Engine {
  QThread thread;
  QObject* context = nullptr;  // lives on `thread`; owns the sink and the timer
  QAudioSink* sink = nullptr;
  QIODevice* sinkInput = nullptr;  // the sink's own device, written on `thread`
  SampleQueue queue;
  std::atomic<std::int64_t> played{0};
  bool running = false;

  // Returns once `body` has run, so captured raw pointers stay valid. Calling it from `thread`
  // itself would deadlock.
  template <class Body>
  void onThread(Body&& body) {
    QMetaObject::invokeMethod(context, std::forward<Body>(body), Qt::BlockingQueuedConnection);
  }
  // On `thread`: hands the sink what it has room for, then counts as played what it took less
  // what it still holds.
  void feed() {
    std::int64_t consumed = 0;
    if (running && sinkInput) {
      std::lock_guard lock(queue.mutex);
      const std::size_t room = static_cast<std::size_t>(std::max<qsizetype>(0, sink->bytesFree())) / kBytesPerFrame;
      const std::size_t frames = std::min(room, queue.samples.size() / platform::AudioOutput::kChannelCount);
      if (frames > 0) {
        std::vector<float> chunk(queue.samples.begin(),
                                 queue.samples.begin() + static_cast<std::ptrdiff_t>(frames * platform::AudioOutput::kChannelCount));
        const qint64 written = sinkInput->write(reinterpret_cast<const char*>(chunk.data()),
                                                static_cast<qint64>(chunk.size() * sizeof(float)));
        // A short write leaves the remaining frames at the head of the queue for the next tick.
        const std::size_t taken = written > 0 ? static_cast<std::size_t>(written) / kBytesPerFrame : 0;
        queue.samples.erase(queue.samples.begin(),
                            queue.samples.begin() + static_cast<std::ptrdiff_t>(taken * platform::AudioOutput::kChannelCount));
        queue.consumedFrames += static_cast<std::int64_t>(taken);
      }
      consumed = queue.consumedFrames;
    } else {
      std::lock_guard lock(queue.mutex);
      consumed = queue.consumedFrames;
    }
    // With 4800 frames consumed and 2400 still in the sink's buffer, 2400 have been played. The
    // outer max keeps the clock from stepping back between flushes.
    const std::int64_t held = (sink->bufferSize() - sink->bytesFree()) / static_cast<std::int64_t>(kBytesPerFrame);
    played.store(std::max(played.load(), std::max<std::int64_t>(0, consumed - held)));
  }
};

std::shared_ptr<QtAudioOutput> QtAudioOutput::make() {
  QAudioFormat format;
  format.setSampleRate(kSampleRate);
  format.setChannelCount(kChannelCount);
  format.setSampleFormat(QAudioFormat::Float);
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull() || !device.isFormatSupported(format)) return nullptr;
  auto engine = std::make_unique<Engine>();
  // Has no parent, because Qt refuses to move a parented object to another thread.
  engine->context = new QObject;
  engine->context->moveToThread(&engine->thread);
  engine->thread.start();
  Engine* raw = engine.get();
  raw->onThread([raw, device, format] {
    raw->sink = new QAudioSink(device, format, raw->context);
    // 8 bytes * 48000 / 20 = 19200 bytes, or 2400 frames.
    raw->sink->setBufferSize(static_cast<qsizetype>(kBytesPerFrame * kSampleRate / 20));  // 50 ms
    raw->sinkInput = raw->sink->start();
    auto* timer = new QTimer(raw->context);
    timer->setTimerType(Qt::PreciseTimer);
    // Without a receiver object the lambda runs directly on the thread that emits the timeout,
    // which is the worker.
    QObject::connect(timer, &QTimer::timeout, [raw] { raw->feed(); });
    timer->start(5);
  });
  return std::shared_ptr<QtAudioOutput>(new QtAudioOutput(std::move(engine)));
}

QtAudioOutput::QtAudioOutput(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

QtAudioOutput::~QtAudioOutput() {
  Engine* raw = engine_.get();
  // The timer and sink must die on their own thread, while its event loop still runs. Only then
  // can the thread quit and be joined, before the engine that holds it is freed.
  raw->onThread([raw] {
    raw->sink->stop();
    delete raw->context;
    raw->context = nullptr;
  });
  raw->thread.quit();
  raw->thread.wait();
}

std::size_t QtAudioOutput::write(const float* samples, std::size_t frames) {
  auto& queue = engine_->queue;
  std::lock_guard lock(queue.mutex);
  const std::size_t queued = queue.samples.size() / kChannelCount;
  // Takes what fits and never waits: with 11000 frames queued, a write of 2000 takes 1000, and the
  // caller keeps the rest. The inner min stops the unsigned subtraction from wrapping.
  const std::size_t taken = std::min(frames, kQueueFrames - std::min(queued, kQueueFrames));
  queue.samples.insert(queue.samples.end(), samples, samples + taken * kChannelCount);
  return taken;
}

void QtAudioOutput::start() {
  Engine* raw = engine_.get();
  raw->onThread([raw] {
    if (raw->running) return;
    raw->running = true;
    raw->sink->resume();
    // Fills the sink at once instead of waiting for the next tick.
    raw->feed();
  });
}

void QtAudioOutput::pause() {
  Engine* raw = engine_.get();
  raw->onThread([raw] {
    if (!raw->running) return;
    raw->running = false;
    raw->sink->suspend();
  });
}

void QtAudioOutput::flush() {
  Engine* raw = engine_.get();
  raw->onThread([raw] {
    // A fresh start drops what the sink holds; the queue and the clock begin again.
    raw->sink->reset();
    {
      std::lock_guard lock(raw->queue.mutex);
      raw->queue.samples.clear();
      raw->queue.consumedFrames = 0;
    }
    // Stored directly, since `feed` only ever raises the value.
    raw->played.store(0);
    raw->sinkInput = raw->sink->start();
    // Restarting leaves the sink active, so a paused output is suspended again until `start`
    // resumes it.
    if (!raw->running) raw->sink->suspend();
  });
}

std::int64_t QtAudioOutput::playedFrames() const { return engine_->played.load(); }

}  // namespace tamrin
