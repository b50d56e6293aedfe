/*
 * These tests fix the rules for a clip's stored form, its equality, its timing and geometry, and
 * for pasting one clip's style onto others. Most start from a small clip made by the shared
 * helpers, change a field or a stored key, and compare the result after reading, writing or
 * pasting. The link between speed and source duration recurs throughout: a retimed clip must carry
 * an override and an identity clip must not, and both the reader and the writer enforce it.
 * Reading also normalises settings, so a value equal to its default may come back absent. Pasting
 * runs on clips in memory and recomputes crops for each target's frame size.
 */
#include <cmath>

#include "DocumentTestSupport.h"
#include "Engine/Document/ClipStyle.h"
#include "ProjectTestSupport.h"

namespace tamrin {
namespace {

using test::clip;
using test::codingFailure;
using test::constantSpeed;
using test::json;
using test::projectWith;
using test::rampSpeed;
using test::retimed;
using test::secs;
using test::track;

// Passes a clip through the writer and then the reader, so a difference can come from either side.
VideoClip roundTrip(const VideoClip& c) { return videoClipFromJson(toJson(c)); }

TEST(VideoClipStoredForm, SparseObjectsReadWithDefaults) {
  const auto id = platform::UUID::random();
  const VideoClip c = videoClipFromJson(
      nlohmann::json{{"id", id.uuidString()}, {"source", {{"lastKnownPath", "/m/a.mov"}, {"bookmark", nullptr}}}});
  EXPECT_EQ(c.id, id);
  EXPECT_EQ(c.source.lastKnownPath, "/m/a.mov");
  EXPECT_EQ(c.duration, CodableCMTime());
  // Equality compares instants, so the check above would also accept 0/1; this one fixes the
  // timescale at the default.
  EXPECT_EQ(c.duration.timescale, 600);
  EXPECT_FALSE(c.sourceTransform || c.sourceNaturalSize || c.linkID || c.transitionToNext);
  EXPECT_EQ(c.compositor, ClipCompositorInstructions());
  EXPECT_EQ(c.audioMix, ClipAudioMix());
  EXPECT_TRUE(c.isEnabled);
  EXPECT_TRUE(c.speed.isIdentity());
  EXPECT_EQ(c.transitionKind, TransitionKind::dissolve);

  const VideoClip a = videoClipFromJson(json("{}"));
  const VideoClip b = videoClipFromJson(json("{}"));
  // A missing id is replaced by a fresh one on each read, so reading the same bare object twice
  // yields two different clips.
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.source, MediaReference());
  EXPECT_THROW((void)videoClipFromJson(json("[]")), DocumentCodingError);
}

TEST(VideoClipStoredForm, IdentitySpeedWritesNoSpeedKeys) {
  VideoClip c = clip(0, 2);
  // Normal speed with an empty keyframe track still counts as identity. Nothing is written for it,
  // and the empty track reads back as absent.
  c.speed.keyframes = KeyframeTrack<double>();
  const auto stored = toJson(c);
  EXPECT_FALSE(stored.contains("speed") || stored.contains("sourceDurationOverride"));
  EXPECT_FALSE(stored.contains("compositor") || stored.contains("audioMix"));
  // The compositor and audio settings are written as flat keys on the clip itself; the nested
  // objects are only ever read.
  for (const char* key : {"color", "transform", "effects", "opacity", "blendMode", "frameFill", "audioVolume",
                          "isMuted", "fadeIn", "fadeOut", "isEnabled", "transitionKind"}) {
    EXPECT_TRUE(stored.contains(key)) << key;
  }
  EXPECT_FALSE(roundTrip(c).speed.keyframes);
}

TEST(VideoClipStoredForm, RetimedClipsCarryTheirSourceDuration) {
  const VideoClip c = retimed(clip(0, 2), constantSpeed(2));
  auto stored = toJson(c);
  EXPECT_TRUE(stored.contains("speed"));
  // Two seconds on the timeline at double speed use up four seconds of source, and that is what
  // the override records.
  EXPECT_EQ(codableCMTimeFromJson(stored["sourceDurationOverride"]), CodableCMTime(4, 1));
  EXPECT_EQ(roundTrip(c), c);
  const VideoClip r = retimed(clip(0, 2), rampSpeed());
  EXPECT_EQ(roundTrip(r), r);

  // Returns the reader's error message for a stored clip; the cases below each spoil one thing.
  const auto unreadable = [](nlohmann::json j) { return codingFailure([&] { (void)videoClipFromJson(j); }); };
  stored.erase("sourceDurationOverride");
  EXPECT_EQ(unreadable(stored), "Invalid speed state: missingSourceDurationOverride");
  auto identity = toJson(clip(0, 2));
  // An override on an identity clip is refused even though 2 s matches the clip's own length.
  // Having no override is part of being identity.
  identity["sourceDurationOverride"] = toJson(CodableCMTime(2, 1));
  EXPECT_EQ(unreadable(identity), "Invalid speed state: identitySourceDurationOverride");
  auto offGrid = toJson(c);
  offGrid["sourceDurationOverride"] = toJson(CodableCMTime(1, 7));
  EXPECT_EQ(unreadable(offGrid), "Invalid speed state: invalidSourceDurationOverride");
  auto badSpeed = toJson(c);
  // A speed of the wrong type fails the read. Falling back to normal speed would silently change
  // how much source the clip covers.
  badSpeed["speed"] = "fast";
  EXPECT_NE(unreadable(badSpeed), "");

  VideoClip broken = clip(0, 2);
  // The writer makes the same check, so a clip given a new speed without its override throws here
  // and never reaches storage.
  broken.speed = constantSpeed(2);
  EXPECT_EQ(codingFailure([&] { (void)toJson(broken); }), "Invalid speed state: missingSourceDurationOverride");
}

TEST(VideoClipStoredForm, NestedLegacyKeysWinOverFlatOnes) {
  auto stored = toJson(clip(0, 2));
  stored["opacity"] = 0.25;
  stored["audioVolume"] = 0.5;
  // Where both forms are present, the nested value wins: 0.75 over the flat 0.25. Once the nested
  // objects are erased, the flat values take effect.
  stored["compositor"] = {{"opacity", 0.75}};
  stored["audioMix"] = {{"audioVolume", 0.1}};
  const VideoClip nested = videoClipFromJson(stored);
  EXPECT_EQ(nested.opacity(), 0.75);
  EXPECT_EQ(nested.audioVolume(), 0.1);
  stored.erase("compositor");
  stored.erase("audioMix");
  const VideoClip flat = videoClipFromJson(stored);
  EXPECT_EQ(flat.opacity(), 0.25);
  EXPECT_EQ(flat.audioVolume(), 0.5);
}

TEST(VideoClipStoredForm, AStoredTurnOrFlipIsShownFromTheFramesCorner) {
  using T = CodableCGAffineTransform;
  struct Case {
    const char* name;
    T stored;
    std::optional<CodableCGSize> size;
    std::optional<T> read;
  };
  const CodableCGSize hd(1920, 1080);
  // A turn or flip about the origin moves the picture out of the positive quadrant, and the reader
  // adds the offset that brings it back. The bare quarter turn sends x to −y, so a 1080-high frame
  // spans −1080..0 and needs a shift of 1080. Rows already in place stay the same. A shift alone
  // reduces to identity and reads as absent. Without a stored size the offset cannot be worked
  // out, so the transform is kept as it is.
  const Case cases[] = {
      {"a bare quarter turn", T(0, 1, -1, 0, 0, 0), hd, T(0, 1, -1, 0, 1080, 0)},
      {"a phone's quarter turn", T(0, 1, -1, 0, 1080, 0), hd, T(0, 1, -1, 0, 1080, 0)},
      {"a bare half turn", T(-1, 0, 0, -1, 0, 0), hd, T(-1, 0, 0, -1, 1920, 1080)},
      {"a bare mirror", T(-1, 0, 0, 1, 0, 0), hd, T(-1, 0, 0, 1, 1920, 0)},
      {"a shift alone", T(1, 0, 0, 1, 5, 5), hd, std::nullopt},
      {"no stored size", T(0, 1, -1, 0, 0, 0), std::nullopt, T(0, 1, -1, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stored = toJson(clip(0, 2));
    stored["sourceTransform"] = toJson(c.stored);
    if (c.size) stored["sourceNaturalSize"] = toJson(*c.size);
    EXPECT_EQ(videoClipFromJson(stored).sourceTransform, c.read);
  }
}

TEST(VideoClipStoredForm, TransitionSettingsAreNormalised) {
  // Lays the given keys over a valid stored clip, so each check below differs from a good clip by
  // one setting.
  const auto read = [](nlohmann::json extra) {
    auto stored = toJson(clip(0, 2));
    stored.update(extra);
    return videoClipFromJson(stored);
  };
  // The centre is the default anchor and reads as absent. Other anchors are clamped per axis into
  // 0..1, so (2, −1) becomes (1, 0).
  EXPECT_FALSE(read({{"zoomPunchAnchor", {{"x", 0.5}, {"y", 0.5}}}}).zoomPunchAnchor);
  EXPECT_EQ(read({{"zoomPunchAnchor", {{"x", 2}, {"y", -1}}}}).zoomPunchAnchor, (ZoomPunchAnchor{1, 0}));
  EXPECT_EQ(read({{"transitionSoftness", 1.7}}).transitionSoftness, 1.0);
  EXPECT_EQ(read({{"transitionSoftness", -0.2}}).transitionSoftness, 0.0);
  // The default direction and an unknown name both read as absent, so a reader cannot tell them
  // apart afterwards.
  EXPECT_FALSE(read({{"lumaCutDirection", "lightsFirst"}}).lumaCutDirection);
  EXPECT_FALSE(read({{"lumaCutDirection", "sideways"}}).lumaCutDirection);
  EXPECT_EQ(read({{"lumaCutDirection", "shadowsFirst"}}).lumaCutDirection, LumaCutDirection::shadowsFirst);
  // A size with a zero side and an identity transform are dropped as well, which lets later code
  // take presence to mean a usable value.
  EXPECT_FALSE(read({{"sourceNaturalSize", {{"width", 1920}, {"height", 0}}}}).sourceNaturalSize);
  EXPECT_FALSE(read({{"sourceTransform", toJson(CodableCGAffineTransform())}}).sourceTransform);
  EXPECT_EQ(read({{"transitionKind", "wipeUp"}}).transitionKind, TransitionKind::wipeUp);

  VideoClip c = clip(0, 2);
  c.zoomPunchAnchor = ZoomPunchAnchor::center();
  c.lumaCutDirection = LumaCutDirection::lightsFirst;
  c.transitionMask = ClipMask::defaultMask(ClipMask::Kind::radial);
  // The writer leaves out defaults too, so explicitly chosen defaults do not survive a round trip
  // as set values.
  auto stored = toJson(c);
  EXPECT_FALSE(stored.contains("zoomPunchAnchor") || stored.contains("lumaCutDirection") ||
               stored.contains("transitionMask"));
  EXPECT_FALSE(videoClipFromJson(stored).transitionMask);
  c.transitionMask->isInverted = true;
  EXPECT_EQ(roundTrip(c).transitionMask, c.transitionMask);
  // Negative zero compares equal to zero, so this mask still counts as the default and is not
  // written.
  c.transitionMask->angleDegrees = -0.0;
  c.transitionMask->isInverted = false;
  EXPECT_FALSE(toJson(c).contains("transitionMask"));
}

TEST(VideoClipStoredForm, EmptyKeyframeTracksReadBackAbsent) {
  VideoClip c = clip(0, 2);
  // A track with no keys animates nothing, so it comes back as no track at all. Code must not rely
  // on an empty track staying set.
  c.transformKeyframes() = KeyframeTrack<ClipTransform>();
  c.opacityKeyframes() = KeyframeTrack<double>();
  c.volumeKeyframes() = KeyframeTrack<double>();
  const VideoClip back = roundTrip(c);
  EXPECT_FALSE(back.transformKeyframes() || back.opacityKeyframes() || back.volumeKeyframes());
}

TEST(VideoClipEquality, SourceNameAndTimescaleDoNotMatter) {
  VideoClip a = clip(0, 2);
  VideoClip b = a;
  // The display name is left out of equality, and 1200/600 is the same two seconds. The path does
  // count, as the last check shows.
  b.source.displayName = "Holiday";
  b.duration = CodableCMTime(1200, 600);
  EXPECT_EQ(a, b);
  b.source.lastKnownPath = "/other.mov";
  EXPECT_NE(a, b);
}

TEST(VideoClipTiming, SpeedCheckAndSourceDuration) {
  // Turns the thrown speed error into its kind, or nullopt when the clip passes validation.
  const auto failure = [](const VideoClip& c) -> std::optional<SpeedMapError::Case> {
    try {
      (void)c.validatedSpeedMap();
    } catch (const SpeedMapError& e) {
      return e.kind();
    }
    return std::nullopt;
  };
  VideoClip identity = clip(3, 2);
  EXPECT_EQ(identity.sourceDuration(), secs(2));
  // The source range starts at zero wherever the clip sits on the timeline; only the timeline
  // range carries the 3 s start.
  EXPECT_EQ(identity.sourceRange(), platform::CMTimeRangeMake(platform::kCMTimeZero, secs(2)));
  EXPECT_EQ(identity.timelineRange(), platform::CMTimeRangeMake(secs(3), secs(2)));

  VideoClip withOverride = identity;
  withOverride.sourceDurationOverride = CodableCMTime(2, 1);
  // The stray override makes validation throw and speedMap() come back empty, yet the source
  // duration still follows from the timeline length.
  EXPECT_EQ(failure(withOverride), SpeedMapError::Case::identitySourceDurationOverride);
  EXPECT_FALSE(withOverride.speedMap());
  EXPECT_EQ(withOverride.sourceDuration(), secs(2));

  VideoClip fast = identity;
  fast.speed = constantSpeed(2);
  EXPECT_EQ(failure(fast), SpeedMapError::Case::missingSourceDurationOverride);
  // With a changed speed and no override the source length is unknown. The result is an invalid
  // time, so callers must check validity before doing arithmetic with it.
  EXPECT_FALSE(platform::CMTimeIsValid(fast.sourceDuration()));
  for (const auto& o : {CodableCMTime(1, 7), CodableCMTime(0, 1), CodableCMTime(-4, 1)}) {
    fast.sourceDurationOverride = o;
    EXPECT_EQ(failure(fast), SpeedMapError::Case::invalidSourceDurationOverride);
  }
  VideoClip backwards = identity;
  backwards.duration = CodableCMTime(-1, 1);
  EXPECT_EQ(failure(backwards), SpeedMapError::Case::invalidTimelineDuration);
  // An identity clip reports its timeline length unchecked, negative included. Only validation
  // catches it.
  EXPECT_EQ(backwards.sourceDuration(), secs(-1));
  EXPECT_EQ(retimed(clip(0, 2), constantSpeed(2)).sourceDuration(), secs(4));
}

TEST(VideoClipGeometry, DisplaySize) {
  VideoClip c = clip(0, 1);
  // Without a natural size there is nothing to show, and the result is empty rather than zero by
  // zero.
  EXPECT_FALSE(c.displaySize());
  c.sourceNaturalSize = CodableCGSize(1920, 1080);
  EXPECT_EQ(c.displaySize(), (platform::CGSize{1920, 1080}));
  // The quarter turn swaps the sides. An all-zero matrix, tried next, flattens the frame to
  // nothing and gives no size, as does a natural size with a zero side.
  c.sourceTransform = CodableCGAffineTransform(0, 1, -1, 0, 1080, 0);
  EXPECT_EQ(c.displaySize(), (platform::CGSize{1080, 1920}));
  c.sourceTransform = CodableCGAffineTransform(0, 0, 0, 0, 0, 0);
  EXPECT_FALSE(c.displaySize());
  c.sourceNaturalSize = CodableCGSize(0, 1080);
  c.sourceTransform.reset();
  EXPECT_FALSE(c.displaySize());
}

TEST(VideoClipGeometry, EditsReachEveryGeometryValue) {
  VideoClip c = clip(0, 4);
  EXPECT_EQ(c.geometryValues().size(), 1u);
  ClipTransform cropped;
  // Both sides cropped by 0.6 overlap, leaving a width of −0.2. This sets up the repair checked at
  // the end.
  cropped.cropLeft = cropped.cropRight = 0.6;
  c.transform() = cropped;
  c.transformEnd() = cropped;
  c.transformKeyframes() = KeyframeTrack<ClipTransform>({{secs(0), cropped, KeyframeEasing::linear},
                                                          {secs(1), cropped, KeyframeEasing::easeIn},
                                                          {secs(2), ClipTransform(), KeyframeEasing::linear}});
  // One static transform, one end transform and three keyframes make five. The keyframes come
  // last, so index 4 is the untouched one.
  EXPECT_EQ(c.geometryValues().size(), 5u);
  VideoClip doubled = c;
  doubled.mapGeometry([](ClipTransform& t) { t.scale *= 2; });
  for (const auto& t : doubled.geometryValues()) EXPECT_EQ(t.scale, 2.0);
  // Mapping changes the geometry only; key times and easing stay as they were.
  EXPECT_EQ(doubled.transformKeyframes()->keyframes()[1].time, CodableCMTime(1, 1));
  EXPECT_EQ(doubled.transformKeyframes()->keyframes()[1].easing, KeyframeEasing::easeIn);

  // Even with no frame size, overlapping crops are pulled back to 0.49 a side, leaving a strip
  // 0.02 wide. The repair reaches the end transform and the keyframes, not just the static value.
  c.reconformCrop(std::nullopt);
  const auto values = c.geometryValues();
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(values[i].cropLeft, 0.49);
    EXPECT_DOUBLE_EQ(values[i].cropRight, 0.49);
  }
  EXPECT_EQ(values[4], ClipTransform());
}

TEST(VideoTrackValue, StoredFormAndFlags) {
  const VideoTrack a = videoTrackFromJson(json("{}"));
  const VideoTrack b = videoTrackFromJson(json("{}"));
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.kind, VideoTrack::Kind::video);
  EXPECT_TRUE(a.clips.empty());
  EXPECT_FALSE(a.isMuted || a.isHidden || a.isSoloed || a.isOverlay);
  // The kind is matched case-sensitively, and an unknown name falls back to video.
  EXPECT_EQ(videoTrackFromJson(json(R"({"kind": "Audio"})")).kind, VideoTrack::Kind::video);
  EXPECT_EQ(videoTrackFromJson(json(R"({"kind": "audio"})")).kind, VideoTrack::Kind::audio);
  // One entry that is not an object fails the whole track. Keyframe tracks behave differently and
  // drop the bad entry.
  EXPECT_THROW((void)videoTrackFromJson(json(R"({"clips": [{}, 3]})")), DocumentCodingError);

  VideoTrack t = track({clip(0, 1)}, VideoTrack::Kind::audio);
  t.isHidden = t.isOverlay = true;
  EXPECT_EQ(videoTrackFromJson(toJson(t)), t);

  VideoTrack plain = track({});
  VideoTrack soloed = plain;
  soloed.isSoloed = true;
  VideoTrack mutedSolo = soloed;
  mutedSolo.isMuted = true;
  EXPECT_FALSE(VideoTrack::anySoloed({}));
  EXPECT_FALSE(VideoTrack::effectiveMute(plain, VideoTrack::anySoloed({plain})));
  // One soloed track silences every track that is not soloed, though plain's own mute flag is off.
  EXPECT_TRUE(VideoTrack::effectiveMute(plain, VideoTrack::anySoloed({plain, soloed})));
  EXPECT_FALSE(VideoTrack::effectiveMute(soloed, true));
  // A track's own mute wins over its solo.
  EXPECT_TRUE(VideoTrack::effectiveMute(mutedSolo, true));
}

// A 1920 × 1080 clip locked to 9:16.
VideoClip portraitLockedLandscape() {
  VideoClip c = clip(0, 2);
  c.sourceNaturalSize = CodableCGSize(1920, 1080);
  c.transform().applyCropAspect(ClipTransform::CropAspect::portrait9x16, platform::CGSize{1920, 1080});
  return c;
}

TEST(ClipStylePaste, TransformReconformsTheCropToEachTarget) {
  const VideoClip source = portraitLockedLandscape();
  // A 9:16 window 1080 high is 607.5 wide, which is 0.31640625 of 1920. Half of the remaining
  // 0.68359375 is cut from each side.
  ASSERT_DOUBLE_EQ(source.transform().cropLeft, 0.341796875);
  const ClipStyle style(source);

  VideoClip portrait = clip(0, 2);
  portrait.sourceNaturalSize = CodableCGSize(1080, 1920);
  // The target is already 9:16, so the width fraction of 0.31640625 is kept and the height is cut
  // to the same fraction. That leaves 341.71875 × 607.5, still 9:16, and all four edges come out
  // equal.
  style.apply({ClipStyleComponent::transform}, portrait);
  EXPECT_EQ(portrait.transform().cropAspect, ClipTransform::CropAspect::portrait9x16);
  for (double edge : {portrait.transform().cropLeft, portrait.transform().cropRight, portrait.transform().cropTop,
                      portrait.transform().cropBottom}) {
    EXPECT_DOUBLE_EQ(edge, 0.341796875);
  }

  VideoClip unknown = clip(0, 2);
  // With no frame size the aspect cannot be kept true, so the lock is dropped and the source's
  // edges are copied as plain numbers.
  style.apply({ClipStyleComponent::transform}, unknown);
  EXPECT_FALSE(unknown.transform().cropAspect);
  EXPECT_DOUBLE_EQ(unknown.transform().cropLeft, 0.341796875);
  EXPECT_DOUBLE_EQ(unknown.transform().cropRight, 0.341796875);
}

TEST(ClipStylePaste, ComponentsReplaceOnlyTheirFields) {
  VideoClip source = clip(0, 2);
  source.compositor.opacity = 0.5;
  source.audioMix.audioVolume = 0.2;
  source.audioMix.fadeIn = CodableCMTime(1, 2);
  const ClipStyle style(source);

  // The target carries things the source lacks, so the checks can tell fields that are cleared
  // from fields that are left alone.
  VideoClip target = retimed(clip(0, 2), constantSpeed(2));
  target.compositor.effects.push_back(ClipEffect::make(ClipEffectKind::grain));
  target.compositor.opacityKeyframes = KeyframeTrack<double>({{secs(0), 0.1, KeyframeEasing::linear}});
  target.transformEnd() = ClipTransform();
  target.stabilization() = ClipStabilization();
  target.transitionToNext = CodableCMTime(1, 2);
  const VideoClip before = target;

  VideoClip audioOnly = target;
  style.apply({ClipStyleComponent::audioLevels}, audioOnly);
  EXPECT_EQ(audioOnly.compositor, before.compositor);
  EXPECT_EQ(audioOnly.audioVolume(), 0.2);
  EXPECT_EQ(audioOnly.fadeIn(), CodableCMTime(300, 600));

  VideoClip all = target;
  // Pasting replaces rather than merges: effects, opacity keys and the end transform vanish
  // because the source has none. Stabilization, speed with its override, transition and timeline
  // place are not part of a style and stay put.
  style.apply(everyClipStyleComponent(), all);
  EXPECT_TRUE(all.effects().empty());
  EXPECT_FALSE(all.opacityKeyframes());
  EXPECT_FALSE(all.transformEnd());
  EXPECT_EQ(all.opacity(), 0.5);
  EXPECT_EQ(all.stabilization(), before.stabilization());
  EXPECT_EQ(all.speed, before.speed);
  EXPECT_EQ(all.sourceDurationOverride, before.sourceDurationOverride);
  EXPECT_EQ(all.transitionToNext, before.transitionToNext);
  EXPECT_EQ(all.timelineRange(), before.timelineRange());
}

TEST(ClipStylePaste, ProjectWideAndPerLane) {
  VideoClip source = clip(0, 2);
  source.compositor.opacity = 0.5;
  const ClipStyle style(source);
  VideoTrack overlay = track({clip(0, 1)});
  overlay.isOverlay = true;
  const VideoProject project =
      projectWith({track({clip(0, 1), clip(1, 1)}), overlay, track({clip(0, 1)}, VideoTrack::Kind::audio)});
  const ClipStyleComponents opacity{ClipStyleComponent::opacityBlend};

  // An empty set of components leaves the project unchanged.
  EXPECT_EQ(ClipStyleOps::applyToAllVideoClips(style, {}, project), project);
  const VideoProject all = ClipStyleOps::applyToAllVideoClips(style, opacity, project);
  EXPECT_EQ(all.tracks[0].clips[1].opacity(), 0.5);
  EXPECT_EQ(all.tracks[1].clips[0].opacity(), 0.5);
  // The project-wide paste reaches overlay tracks but skips audio tracks.
  EXPECT_EQ(all.tracks[2], project.tracks[2]);

  // The project has three tracks, so −1 and 3 lie just outside on either side; both return it
  // unchanged instead of failing.
  for (std::int64_t index : {-1, 3}) EXPECT_EQ(ClipStyleOps::applyToLane(style, opacity, index, project), project);
  // Naming a lane directly does reach an audio track, unlike the project-wide paste, and leaves
  // the other lanes alone.
  const VideoProject lane = ClipStyleOps::applyToLane(style, opacity, 2, project);
  EXPECT_EQ(lane.tracks[2].clips[0].opacity(), 0.5);
  EXPECT_EQ(lane.tracks[0], project.tracks[0]);
}

TEST(ClipStyleComponents, NamesAndRawValues) {
  EXPECT_EQ(everyClipStyleComponent().size(), 5u);
  EXPECT_EQ(clipStyleComponentFromRaw("opacityBlend"), ClipStyleComponent::opacityBlend);
  // Raw names must match exactly, including case. Display names are separate text and cannot be
  // used to look a component up.
  EXPECT_FALSE(clipStyleComponentFromRaw("OpacityBlend"));
  EXPECT_EQ(displayName(ClipStyleComponent::colorLook), "Colour & Look");
  EXPECT_EQ(displayName(ClipStyleComponent::transform), "Transform / Motion");
}

}  // namespace
}  // namespace tamrin
