#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "Editor/ViziState.h"
#include "Engine/Timeline/TimelineFixtures.h"
#include "Platform/Concurrency/ManualMainActor.h"
#include "Support/BackgroundWork.h"

namespace tamrin::test {

// An editor state on a manual main actor whose clock the test moves.
class EditorFixture : public ::testing::Test {
 protected:
  EditorFixture() : actor(clock) {
    platform::MainActor::setShared(&actor);
    state = std::make_unique<ViziState>("/nonexistent/recents.json", &clock);
  }
  ~EditorFixture() override {
    state.reset();
    settleBackgroundWork(actor);
    platform::MainActor::setShared(nullptr);
  }

  void advance(double seconds) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
  }
  // A write that changes something: the project's name carries a counter.
  void edit() { state->modifyProject([this](VideoProject& p) { p.name = "edit " + std::to_string(++edits); }); }

  platform::ManualClock clock;
  platform::ManualMainActor actor;
  std::unique_ptr<ViziState> state;
  int edits = 0;
};

// Two video clips (0–2 s, 2–4 s) on the base lane and one audio clip (0–4 s).
struct ThreeClips {
  VideoProject project;
  platform::UUID videoA, videoB, audio;

  ThreeClips() {
    auto a = clipAt(sec(0), sec(2));
    auto b = clipAt(sec(2), sec(2));
    auto s = clipAt(sec(0), sec(4));
    videoA = a.id;
    videoB = b.id;
    audio = s.id;
    project = projectWith({trackOf(VideoTrack::Kind::video, {a, b}), trackOf(VideoTrack::Kind::audio, {s})});
  }
};

}  // namespace tamrin::test
