/*
 * Checks crop edits from request to stored geometry, along with the source measurement they depend
 * on and the preview suspension used while cropping. An aspect lock needs the pixel size of its
 * source, so tests either store a size or let the asynchronous probe stamp one, running the actor
 * until it is done. Prepared edits and previews compute a result without storing it, while the
 * apply and inspector calls write to the project.
 */
#include "Editor/GeometryFixture.h"
#include "Support/MediaFixtures.h"

namespace tamrin::test {
namespace {

using platform::UUID;
using Aspect = ClipTransform::CropAspect;
using Edge = ClipTransform::CropEdge;
using CropRequest = ClipTransform::CropRequest;
using CropCommandTest = GeometryFixture;

MediaReference referenceTo(const std::filesystem::path& file) { return MediaReference(std::nullopt, file.string()); }

TEST_F(CropCommandTest, AnAspectIsRefusedWholeUntilEveryTargetIsMeasuredAndCanHostIt) {
  TransitionedClips f;
  const auto& file = mediaFixture(MediaFixture::h264HdLong);
  // Points the clips at a real media file, because the probe further down has to open it.
  for (auto& c : f.project.tracks[0].clips) c.source = referenceTo(file);
  f.project.tracks[0].clips[0].sourceNaturalSize = CodableCGSize(3840, 40);
  state->setProject(f.project);

  EXPECT_FALSE(state->applyCropRequest(CropRequest(), std::vector<UUID>{f.first}, true));  // names nothing
  EXPECT_FALSE(state->applyCropRequest(CropRequest::edge(Edge::left, 0.1), std::vector<UUID>{}, true));
  // Widest 9:16 crop of 3840×40 is 22.5 px; the narrowest allowed 76.8 px.
  EXPECT_FALSE(state->setInspectorClipCropAspect(Aspect::portrait9x16, std::vector<UUID>{f.first}));
  // The 3840×40 clip is the one counted. The second clip has no size yet, which makes it
  // unmeasured, not refusing.
  EXPECT_EQ(state->cropTargetsRefusingAspect({f.first, f.second}, Aspect::portrait9x16).size(), 1u);
  edit(f.first, [](VideoClip& c) { c.sourceNaturalSize = CodableCGSize(1920, 1080); });
  EXPECT_TRUE(state->setInspectorClipCropAspect(Aspect::portrait9x16, std::vector<UUID>{f.first}));
  EXPECT_EQ(clipOf(f.first).transform().cropAspect, Aspect::portrait9x16);

  // The second clip has no size yet: the whole request is refused and changes neither clip.
  const auto before = state->project();
  const std::vector<UUID> both{f.first, f.second};
  EXPECT_FALSE(state->setInspectorClipCropAspect(Aspect::landscape16x9, both));
  EXPECT_EQ(state->project(), before);
  // An edge alone is a fraction of the frame and needs no pixel size, so no target is reported as
  // unmeasured; an aspect lock below does report one.
  EXPECT_EQ(state->unmeasuredCropTargets(both, CropRequest::edge(Edge::left, 0.1)).size(), 0u);
  // An unknown id is skipped.
  EXPECT_EQ(state->unmeasuredCropTargets({UUID::random(), f.second},
                                         CropRequest{ClipTransform::AspectUpdate::locked(Aspect::square1x1)}).size(),
            1u);

  // Measured by the real probe; the stamp is no undo step.
  const auto depth = state->undoDepth();
  state->stampSourceNaturalSize(f.second);
  ASSERT_TRUE(actor.runUntil([&] { return clipOf(f.second).sourceNaturalSize.has_value(); }));
  EXPECT_EQ(clipOf(f.second).sourceNaturalSize, CodableCGSize(1920, 1080));
  EXPECT_EQ(state->undoDepth(), depth);
  // The same request was refused above; only the stamped size of the second clip has changed
  // since.
  EXPECT_TRUE(state->setInspectorClipCropAspect(Aspect::landscape16x9, both));
  EXPECT_EQ(clipOf(f.first).transform().cropAspect, Aspect::landscape16x9);
  EXPECT_EQ(clipOf(f.second).transform().cropAspect, Aspect::landscape16x9);
}

TEST_F(CropCommandTest, MeasuringATurnedSourceAndAMeasurementThatOutlivesItsDocument) {
  TransitionedClips f;
  const auto& turned = mediaFixture(MediaFixture::h264HdLongTurned);
  f.project.tracks[0].clips[0].source = referenceTo(turned);
  // A quarter turn: x becomes 1080 − y and y becomes x, so a 1920×1080 picture is shown as
  // 1080×1920.
  f.project.tracks[0].clips[0].sourceTransform = CodableCGAffineTransform(0, 1, -1, 0, 1080, 0);
  f.project.tracks[0].clips[1].source = referenceTo(mediaFixture(MediaFixture::wavStereo));
  state->setProject(f.project);

  state->stampSourceNaturalSize(f.first);
  ASSERT_TRUE(actor.runUntil([&] { return clipOf(f.first).sourceNaturalSize.has_value(); }));
  // The effective size applies the clip's transform, which is why width and height come out
  // swapped.
  const auto size = state->clipSourceSize(clipOf(f.first));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 1080);
  EXPECT_EQ(size->height, 1920);

  // An audio-only file has no size to stamp.
  bool passed = false;
  // The gate signals that the measurement got this far. Running the actor until idle afterwards
  // lets the rest finish, so the missing size is checked after the work and not before it.
  state->sourceMeasurementGate = [&]() -> platform::Task<void> {
    passed = true;
    co_return;
  };
  state->stampSourceNaturalSize(f.second);
  ASSERT_TRUE(actor.runUntil([&] { return passed; }));
  actor.runUntilIdle();
  EXPECT_FALSE(clipOf(f.second).sourceNaturalSize);

  // A new document opens while the probe runs: its project is not written.
  edit(f.first, [](VideoClip& c) { c.sourceNaturalSize.reset(); });
  passed = false;
  // The replacement holds a clip with the same id and no size. Finding the clip by id would
  // therefore succeed, and the late measurement must still not be written to it.
  state->sourceMeasurementGate = [&]() -> platform::Task<void> {
    state->installReplacementProject(f.project);
    passed = true;
    co_return;
  };
  state->stampSourceNaturalSize(f.first);
  ASSERT_TRUE(actor.runUntil([&] { return passed; }));
  actor.runUntilIdle();
  EXPECT_FALSE(clipOf(f.first).sourceNaturalSize);
}

TEST_F(CropCommandTest, EdgesLandWhereTheScopeSaysAndResetIsItsOwnUndoStep) {
  TransitionedClips f;
  state->setProject(f.project);
  state->selectClipBatch({f.first, f.second}, f.first);
  // Unmeasured and without an aspect: edges are clamped without a size.
  state->setInspectorClipCrop(Edge::left, 1.5);
  // A crop edge stops at 0.98, which leaves 2 % of the picture; 1.5 is cut down to that on both
  // selected clips.
  EXPECT_EQ(clipOf(f.first).transform().cropLeft, 0.98);
  EXPECT_EQ(clipOf(f.second).transform().cropLeft, 0.98);
  // The NaN edge does not make the call fail, but the stored edge reads 0.
  EXPECT_EQ(state->applyCropRequest(CropRequest::edge(Edge::top, kNaN), std::nullopt, false), true);
  EXPECT_EQ(clipOf(f.first).transform().cropTop, 0);  // never a non-finite edge

  edit(f.second, [](VideoClip& c) {
    c.transform() = ClipTransform();
    c.transformEnd() = c.transform();
    c.transformKeyframes() = KeyframeTrack<ClipTransform>({key(sec(0), 1), key(sec(4), 2, KeyframeEasing::easeOut)});
  });
  playheadAt(sec(6));  // 2 s into the second clip
  // The default scope edits at the playhead. The unknown id is dropped, leaving one entry, and the
  // edit inserts a key at 2 s between those at 0 s and 4 s: three keys in total, the new one
  // linear, with the static transform untouched.
  const auto slider = state->preparedCropEdit(CropRequest::edge(Edge::right, 0.2), {f.second, UUID::random()});
  ASSERT_EQ(slider.size(), 1u);
  const auto& one = slider.at(f.second);
  ASSERT_EQ(one.written.size(), 1u);
  EXPECT_EQ(one.written[0].cropRight, 0.2);
  EXPECT_EQ(one.clip.transform().cropRight, 0);
  EXPECT_EQ(one.clip.transformKeyframes()->count(), 3u);
  EXPECT_EQ(one.clip.transformKeyframes()->keyframes()[1].easing, KeyframeEasing::linear);

  auto whole = CropRequest::edge(Edge::bottom, 0.3);
  whole.scope = ClipTransform::CropScope::clip;
  const auto all = state->preparedCropEdit(whole, {f.second}).at(f.second);
  // One static value, one end value and two keys make four. The key from the slider edit above is
  // not among them, since preparing an edit stores nothing.
  ASSERT_EQ(all.written.size(), 4u);  // static, end, then each key
  EXPECT_EQ(all.written, all.clip.geometryValues());
  for (const auto& t : all.written) EXPECT_EQ(t.cropBottom, 0.3);
  // The preview of a request that would be refused still answers.
  EXPECT_TRUE(state->previewCropGeometry(CropRequest{ClipTransform::AspectUpdate::locked(Aspect::square1x1)}, f.second));
  EXPECT_FALSE(state->previewCropGeometry(whole, UUID::random()));

  state->setSelectedClipID(f.second);
  state->setInspectorClipCrop(Edge::right, 0.2);
  // A short gap only, so the depth check shows that the reset stays separate even when it follows
  // closely.
  advance(0.1);
  const auto depth = state->undoDepth();
  state->resetInspectorClipCrop();
  EXPECT_EQ(state->undoDepth(), depth + 1);  // not merged with the slider just before
  // The reset reaches the static, end and keyed geometry alike and clears the aspect with the
  // edges.
  for (const auto& t : clipOf(f.second).geometryValues()) {
    EXPECT_FALSE(t.hasCrop());
    EXPECT_FALSE(t.cropAspect);
  }
  // Undo takes back the reset alone, so the slider's crop is again found 2 s into the clip.
  state->undo();
  EXPECT_EQ(clipOf(f.second).transformKeyframes()->sample(sec(2))->cropRight, 0.2);
}

TEST_F(CropCommandTest, ThePreviewStartsOnlyInItsContextAndEndsWhenTheContextGoes) {
  // A preview with something to play, so that a refusal can be seen to leave it playing.
  PlaybackController::Collaborators preview;
  preview.hasPlayableItem = [](platform::Player&) { return true; };
  // Replaces the fixture's state before any project is loaded; the playback reference taken below
  // has to come from this new one.
  state = std::make_unique<ViziState>(std::make_shared<ExportController>(),
                                      std::make_shared<PlaybackController>(std::move(preview)),
                                      "/nonexistent/recents.json", &clock);
  TransitionedClips f;
  for (auto& c : f.project.tracks[0].clips) c.sourceNaturalSize = CodableCGSize(1920, 1080);
  state->setProject(f.project);
  state->setSelectedClipID(f.first);
  state->setClipTab(ClipTab::frame);
  playheadAt(sec(2));
  auto& playback = state->playback();

  // Each case breaks one condition of an otherwise valid context and then puts it back, so a
  // refusal can be traced to that condition.
  struct Case {
    const char* name;
    std::function<void()> spoil, restore;
  };
  const UUID overlayID = UUID::random();
  const Case refusals[] = {
      {"title selected", [&] { state->setSelectedTitleID(UUID::random()); },
       [&] { state->setSelectedClipID(f.first); }},
      {"second visible clip",
       [&] {
         // Spans 0 to 5 s on an added video lane, so it is visible together with the selected clip
         // at the 2 s playhead.
         auto over = clipAt(sec(0), sec(5));
         over.id = overlayID;
         state->setProject(TimelineOps::addClip(over, [&] {
           auto p = state->project();
           p.tracks.push_back(trackOf(VideoTrack::Kind::video, {}, true));
           return p;
         }(), 2));
       },
       [&] { state->setProject(f.project); }},
      {"rotation 0.5", [&] { edit(f.first, [](VideoClip& c) { c.transform().rotationDegrees = 0.5; }); },
       [&] { edit(f.first, [](VideoClip& c) { c.transform().rotationDegrees = 0; }); }},
      {"look tab", [&] { state->setClipTab(ClipTab::look); }, [&] { state->setClipTab(ClipTab::frame); }},
      {"inside a transition", [&] { playheadAt(platform::CMTimeMake(45, 10)); }, [&] { playheadAt(sec(2)); }},
  };
  for (const auto& r : refusals) {
    // Playback is started before each refusal, because a refused request must not pause it.
    playback.play();
    r.spoil();
    EXPECT_FALSE(state->setCropPreviewSuspension(f.first)) << r.name;
    EXPECT_TRUE(playback.isPlaying.value()) << r.name;
    EXPECT_EQ(state->cropPreviewSuspendedClipID(), std::nullopt) << r.name;
    r.restore();
  }
  // With everything restored the same request is accepted, and this time it does pause playback.
  ASSERT_TRUE(state->canAdjustCrop(f.first));
  ASSERT_TRUE(state->setCropPreviewSuspension(f.first));
  EXPECT_FALSE(playback.isPlaying.value());
  EXPECT_EQ(state->cropPreviewSuspendedClipID(), f.first);
  EXPECT_EQ(playback.cropSuspension()->clipID(), f.first);

  state->setClipTab(ClipTab::look);  // the context is gone
  EXPECT_EQ(state->cropPreviewSuspendedClipID(), std::nullopt);
  // State and playback controller both drop the suspended clip when the tab changes, but playback
  // stays paused.
  EXPECT_EQ(playback.cropSuspension()->clipID(), std::nullopt);
  EXPECT_FALSE(playback.isPlaying.value());

  state->setClipTab(ClipTab::frame);
  ASSERT_TRUE(state->setCropPreviewSuspension(f.first));
  state->setSelectedClipID(f.second);  // another clip selected
  EXPECT_EQ(state->cropPreviewSuspendedClipID(), std::nullopt);
  // Clearing the suspension succeeds even when none is active.
  EXPECT_TRUE(state->setCropPreviewSuspension(std::nullopt));
}

}  // namespace
}  // namespace tamrin::test
