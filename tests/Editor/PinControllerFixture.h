#pragma once

#include <gtest/gtest.h>

#include <coroutine>
#include <exception>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "EditorFixture.h"
#include "Engine/Document/TitlePin.h"
#include "Engine/SourceAccess/TrackingSourceIdentityProviding.h"
#include "Engine/Tracking/TitlePinAnchorProviding.h"
#include "Engine/Tracking/TrackingAnalyzing.h"
#include "Platform/Concurrency/Task.h"

namespace tamrin::test {

// A suspension the test resumes by hand: the fakes below wait on one until the test answers.
// A waiter may suspend on another thread than the one that opens the gate.
class Gate {
 public:
  struct Wait {
    Gate* gate;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
      std::lock_guard lock(gate->mutex_);
      gate->waiting_ = waiting;
    }
    void await_resume() const noexcept {}
  };
  Wait wait() { return Wait{this}; }
  bool isWaiting() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(waiting_);
  }
  void open() {
    std::coroutine_handle<> waiting;
    {
      std::lock_guard lock(mutex_);
      waiting = std::exchange(waiting_, {});
    }
    if (waiting) waiting.resume();
  }

 private:
  mutable std::mutex mutex_;
  std::coroutine_handle<> waiting_;
};

// The calls a scripted fake has received; each waits on its gate until the test answers it.
template <class Call>
struct ScriptedCalls {
  void answer(std::size_t index, std::function<void(Call&)> fill) {
    fill(*calls.at(index));
    calls.at(index)->gate->open();
  }
  void failWith(std::size_t index, std::exception_ptr error) {
    answer(index, [&](Call& call) { call.error = std::move(error); });
  }
  // Ends every call still waiting, as cancelled, so that no suspended run outlives the test.
  void drain() {
    for (auto& call : calls) {
      if (!call->gate->isWaiting()) continue;
      if (!call->error) call->error = std::make_exception_ptr(platform::CancellationError());
      call->gate->open();
    }
  }

  std::vector<std::shared_ptr<Call>> calls;
};

struct AnalyzerCall {
  std::filesystem::path url;
  platform::CMTimeRange sourceRange;
  platform::CMTime anchor;
  NormalizedSourceRect roi;
  TrackingAnalyzer::Progress progress;
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::optional<TrackedAnalysis> result;
  std::exception_ptr error;
};

// Answers each analysis when the test says so, with a result or an error; the run's progress
// callback is kept so the test can report from any thread.
class ScriptedAnalyzer final : public TrackingAnalyzing, public ScriptedCalls<AnalyzerCall> {
 public:
  platform::Task<TrackedAnalysis> analyze(std::filesystem::path url, platform::CMTimeRange sourceRange,
                                          platform::CMTime anchorFramePTS, NormalizedSourceRect roi,
                                          TrackingAnalyzer::Progress progress) override {
    auto call = std::make_shared<AnalyzerCall>();
    call->url = url;
    call->sourceRange = sourceRange;
    call->anchor = anchorFramePTS;
    call->roi = roi;
    call->progress = progress;
    calls.push_back(call);
    co_await call->gate->wait();
    if (call->error) std::rethrow_exception(call->error);
    co_await platform::checkCancellation();  // a cancelled run stops reading when it wakes
    co_return *call->result;
  }

  void succeed(std::size_t index, TrackedAnalysis result) {
    answer(index, [&](AnalyzerCall& call) { call.result = std::move(result); });
  }

};

// Reads whatever identity the test sets; none when unset.
class SettableIdentityProvider final : public TrackingSourceIdentityProviding {
 public:
  std::optional<TrackingSourceIdentity> identity(const std::filesystem::path&) const override { return current; }
  std::optional<TrackingSourceIdentity> current;
};

// Answers each anchor request when the test says so, ignoring cancellation (as a slow decoder
// may), so that only the controller's ticket protects the session.
struct AnchorCall {
  platform::CMTimeRange sourceRange;
  platform::CMTime requested;
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::optional<AnchorSample> sample;
  std::exception_ptr error;
};

class ScriptedAnchorProvider final : public TitlePinAnchorProviding, public ScriptedCalls<AnchorCall> {
 public:

  platform::Task<AnchorSample> anchorSample(std::filesystem::path, platform::CMTimeRange sourceRange,
                                            platform::CMTime requestedSourcePTS) override {
    auto call = std::make_shared<AnchorCall>();
    call->sourceRange = sourceRange;
    call->requested = requestedSourcePTS;
    calls.push_back(call);
    co_await call->gate->wait();
    if (call->error) std::rethrow_exception(call->error);
    co_return *call->sample;
  }

  // A flat grey frame of the given raw size at `pts`.
  static AnchorSample grey(const platform::CMTime& pts, int width = 64, int height = 36) {
    auto buffer = platform::PixelBuffer::create(platform::kCVPixelFormatType_32BGRA, width, height);
    std::uint8_t* bytes = buffer->baseAddress();
    for (int y = 0; y < height; ++y) std::fill_n(bytes + y * buffer->bytesPerRow(), width * 4, std::uint8_t{128});
    return AnchorSample{pts, buffer, width, height};
  }
  void answer(std::size_t index, AnchorSample sample) {
    ScriptedCalls::answer(index, [&](AnchorCall& call) { call.sample = std::move(sample); });
  }

};

// An editor with one 4 s video clip over source 0–4 s of a real (empty) file, and two titles on
// it, at 1 s and 2 s; the tracking runs of the editor go to `analyzer` and `identities`.
class PinControllerFixture : public EditorFixture {
 protected:
  PinControllerFixture() {
    folder = std::filesystem::temp_directory_path() / ("pin-controllers-" + platform::UUID::random().uuidString());
    std::filesystem::create_directories(folder);
    source = folder / "Clip.mov";
    std::ofstream(source) << "x";
    VideoClip clip(platform::UUID::random(), MediaReference::make(source), platform::kCMTimeZero, sec(4), sec(0));
    clipID = clip.id;
    VideoProject project = projectWith({trackOf(VideoTrack::Kind::video, {clip})});
    project.setRenderWidth(1080);
    project.setRenderHeight(1920);
    project.titles.emplace_back(platform::UUID::random(), "Follow", sec(1), sec(1));
    project.titles.emplace_back(platform::UUID::random(), "Other", platform::CMTimeMake(5, 2), sec(1));
    titleA = project.titles[0].id;
    titleB = project.titles[1].id;
    state->setProject(project);
    identities->current = identity();
    state->trackingAnalyzer = analyzer;
    state->trackingIdentityProvider = identities;
  }
  ~PinControllerFixture() override {
    analyzer->drain();
    anchors->drain();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  static TrackingSourceIdentity identity(std::int64_t size = 1, std::optional<std::string> volume = "dev-1/ino-2") {
    return TrackingSourceIdentity{"/media/clip.mov", size, 7, std::move(volume)};
  }

  // A result whose path starts at the anchor and moves a little.
  static TrackedAnalysis resultFrom(const platform::CMTime& anchor, const platform::CMTimeRange& range,
                                    double dx = 0.05) {
    std::vector<Keyframe<TrackedOffset>> keys{Keyframe<TrackedOffset>(anchor, TrackedOffset{0, 0}, KeyframeEasing::linear),
                                              Keyframe<TrackedOffset>(anchor + sec(1), TrackedOffset{dx, 0},
                                                                      KeyframeEasing::linear)};
    return TrackedAnalysis{TrackedPath(keys, CodableCMTimeRange(range), std::nullopt, 0.1), 64, 36};
  }

  std::optional<TitlePin> pinOf(const platform::UUID& title) const { return state->title(title)->pin; }
  std::string lastMessage() const { return state->lastError() ? state->lastError()->message : ""; }

  std::filesystem::path folder;
  std::filesystem::path source;
  platform::UUID clipID, titleA, titleB;
  std::shared_ptr<ScriptedAnalyzer> analyzer = std::make_shared<ScriptedAnalyzer>();
  std::shared_ptr<ScriptedAnchorProvider> anchors = std::make_shared<ScriptedAnchorProvider>();
  std::shared_ptr<SettableIdentityProvider> identities = std::make_shared<SettableIdentityProvider>();
  const NormalizedSourceRect roi{0.4, 0.4, 0.2, 0.2};
};

}  // namespace tamrin::test
