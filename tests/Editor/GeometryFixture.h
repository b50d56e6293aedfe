#pragma once

#include "Editor/CommandFixture.h"
#include "Engine/Timeline/TimelineOps.h"

namespace tamrin::test {

// Two 5 s video clips butted on the base lane with a 1 s transition between them (so the second
// one's composed span starts at 4 s, a second before its timeline start) and an audio clip.
struct TransitionedClips {
  VideoProject project;
  platform::UUID first, second, audio;

  TransitionedClips() {
    auto a = clipAt(sec(0), sec(5));
    auto b = clipAt(sec(5), sec(5));
    auto s = clipAt(sec(0), sec(4));
    first = a.id;
    second = b.id;
    audio = s.id;
    project = projectWith({trackOf(VideoTrack::Kind::video, {}), trackOf(VideoTrack::Kind::audio, {})});
    project = TimelineOps::addClip(a, project, 0);
    project = TimelineOps::addClip(b, project, 0);
    project = TimelineOps::addClip(s, project, 1);
    project = TimelineOps::setTransition(first, sec(1), project, 0);
  }
};

class GeometryFixture : public CommandFixture {
 protected:
  VideoClip clipOf(const platform::UUID& id) const { return *state->clip(id); }
  void edit(const platform::UUID& id, const std::function<void(VideoClip&)>& change) {
    state->mutateInspectorSelectedClips(InspectorBatchDomain::anyClip, std::vector<platform::UUID>{id}, change);
  }
  static Keyframe<ClipTransform> key(const platform::CMTime& t, double scale,
                                     KeyframeEasing easing = KeyframeEasing::linear) {
    ClipTransform value;
    value.fitMode = ClipTransform::FitMode::fill;
    value.scale = scale;
    return {t, value, easing};
  }
  static std::vector<std::pair<double, double>> timesAndScales(const VideoClip& c) {
    std::vector<std::pair<double, double>> out;
    if (!c.transformKeyframes()) return out;
    for (const auto& k : c.transformKeyframes()->keyframes()) out.emplace_back(k.time.cmTime().seconds(), k.value.scale);
    return out;
  }
};

}  // namespace tamrin::test
