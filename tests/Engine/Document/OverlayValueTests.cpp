/*
 * Builds, reads, writes and compares the small values a project document stores, from titles and
 * their pins to music beds. JSON text goes through json() into a reader, fields are checked, and
 * toJson followed by the same reader has to give an equal value back. Damage is met in two ways: a
 * wrong key in a title, sticker or media reference falls back by itself, while a damaged pin
 * throws with a reason and the title around it loads without the pin. Constructors and setters
 * apply limits too, so some tests call them directly. The tests share no state.
 */
#include <cmath>
#include <fstream>

#include "DocumentTestSupport.h"
#include "Engine/Document/Title.h"
#include "Engine/Document/Sticker.h"
#include "Platform/System/Bookmark.h"
#include "ProjectTestSupport.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

using test::codingFailure;
using test::json;
using test::secs;

TEST(TitleValue, EmptyObjectReadsAsANewTitle) {
  const Title a = titleFromJson(json("{}"));
  const Title b = titleFromJson(json("{}"));
  // A missing id is replaced by a fresh one on every read, so reading the same text twice gives
  // two different titles.
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.text, "");
  EXPECT_EQ(a.start.timescale, 600);
  EXPECT_EQ(a.position, TitlePosition::lowerThird);
  EXPECT_EQ(a.fontScale, 0.08);
  EXPECT_EQ(a.textColor, RGBColor::white());
  EXPECT_FALSE(a.bold);
  EXPECT_EQ(a.outlineColor, RGBColor::black());
  EXPECT_EQ(a.backgroundOpacity, 0);
  EXPECT_EQ(a.animation, TitleAnimation::none);
  EXPECT_EQ(a.alignment, TitleAlignment::center);
  // All three are optionals, so this checks that nothing is set rather than that a set value is
  // false or zero.
  EXPECT_FALSE(a.fontName || a.pin || a.offset());
  // Falling back works key by key inside an object; a document that is no object at all is an
  // error.
  EXPECT_THROW((void)titleFromJson(json("7")), DocumentCodingError);
}

TEST(TitleValue, DamagedKeysFallBackOneByOne) {
  const Title t = titleFromJson(json(R"({"position": "top", "alignment": "justified", "animation": 3,
      "textColor": "red", "outlineColor": {"r": 0.5}, "offset": {"x": 2.5}})"));
  EXPECT_EQ(t.position, TitlePosition::lowerThird);
  EXPECT_EQ(t.alignment, TitleAlignment::center);
  EXPECT_EQ(t.animation, TitleAnimation::none);
  // A missing text colour reads as white, but one that is present and of the wrong type reads as
  // black: once the key exists, each component that cannot be read becomes 0. The outline below
  // shows the same rule with only r given.
  EXPECT_EQ(t.textColor, RGBColor::black());
  EXPECT_EQ(t.outlineColor, (RGBColor{0.5, 0, 0}));
  // x is clamped from 2.5 to 1 and the missing y counts as 0.
  EXPECT_EQ(t.offset(), TitleOffset(1, 0));
  EXPECT_FALSE(titleFromJson(json(R"({"offset": {"x": 0, "y": 0}})")).offset());
  EXPECT_EQ(titleFromJson(json(R"({"offset": {"x": -7, "y": 0.25}})")).offset(), TitleOffset(-1, 0.25));
  // The pin here cannot be read, and that must not cost the title its other keys.
  EXPECT_EQ(titleFromJson(json(R"({"animation": "slideUp", "pin": {"clipID": 1}})")).animation,
            TitleAnimation::slideUp);
}

// An offset of (0, 0) is kept as no offset, so there is one form of "not moved" for equality and
// for the stored JSON. The setters have to restore that rule after each change.
TEST(TitleValue, OffsetNeverHoldsZero) {
  Title t(platform::UUID::random(), "Hi", secs(0), secs(3));
  t.setOffsetX(0.4);
  EXPECT_EQ(t.offset(), TitleOffset(0.4, 0));
  auto stored = toJson(t);
  // A component that is zero is left out of the stored object; the reader puts the 0 back.
  EXPECT_EQ(stored["offset"], json(R"({"x": 0.4})"));
  EXPECT_FALSE(stored.contains("fontName") || stored.contains("pin"));
  t.setOffsetX(0);
  EXPECT_FALSE(t.offset());
  EXPECT_FALSE(toJson(t).contains("offset"));
  // NaN is taken as 0, and with x already 0 the whole offset stays unset.
  t.setOffsetY(std::nan(""));
  EXPECT_FALSE(t.offset());
  t.setOffsetY(0.5);
  // Setters clamp as the reader does: 3 becomes 1, and the y set before is kept.
  t.setOffsetX(3);
  EXPECT_EQ(t.offset(), TitleOffset(1, 0.5));
  // Negative zero equals zero, so this pair must collapse to no offset as well.
  t.setOffset(TitleOffset(-0.0, 0));
  EXPECT_FALSE(t.offset());
  t.setOffset(TitleOffset(0.25, -0.5));
  // The offset is a fraction of the canvas: 0.25 * 1920 = 480 and -0.5 * 1080 = -540.
  const auto shift = t.offsetTransform(platform::CGSize{1920, 1080});
  EXPECT_EQ(shift.tx, 480);
  EXPECT_EQ(shift.ty, -540);
}

TEST(TitleValue, RichLayoutAndEquality) {
  Title t(platform::UUID::random(), "one line", secs(0), secs(1));
  EXPECT_FALSE(t.needsRichLayout());
  // Each variant changes one property of the plain title, so each of the three is shown to be
  // enough on its own: a line break, a font name that is set, and an alignment other than center.
  Title lines = t;
  lines.text = "two\nlines";
  Title font = t;
  font.fontName = "";
  Title left = t;
  left.alignment = TitleAlignment::leading;
  for (const auto& rich : {lines, font, left}) EXPECT_TRUE(rich.needsRichLayout());
  Title same = t;
  // 0/600 replaces the 0/1 given at construction. Equality goes by the time and not by the
  // timescale.
  same.start = CodableCMTime(0, 600);
  EXPECT_EQ(same, t);
  same.text = "full round trip";
  same.setOffsetY(-0.3);
  same.fontName = "Inter";
  EXPECT_EQ(titleFromJson(toJson(same)), same);
}

TEST(StickerValue, EmptyObjectAndScaleLimits) {
  const Sticker s = stickerFromJson(json("{}"));
  EXPECT_EQ(s.source, MediaReference());
  EXPECT_EQ(s.centerX, 0.5);
  EXPECT_EQ(s.centerY, 0.5);
  EXPECT_EQ(s.scale, 0.3);
  EXPECT_EQ(s.opacity, 1);
  EXPECT_EQ(s.animation, TitleAnimation::none);
  EXPECT_FALSE(s.progressBar);
  EXPECT_FALSE(toJson(s).contains("progressBar"));
  // Reading limits the scale to 0.03...1. The opacity below has no such limit and 1.7 is kept as
  // stored.
  const std::pair<const char*, double> scales[] = {{R"({"scale": 5})", 1}, {R"({"scale": 0.01})", 0.03},
                                                   {R"({"scale": -2})", 0.03}};
  for (const auto& [text, scale] : scales) EXPECT_EQ(stickerFromJson(json(text)).scale, scale) << text;
  EXPECT_EQ(stickerFromJson(json(R"({"opacity": 1.7})")).opacity, 1.7);
  // A progress bar of the wrong type is dropped; the sticker itself still loads.
  EXPECT_FALSE(stickerFromJson(json(R"({"progressBar": 3})")).progressBar);
}

TEST(StickerValue, PlacementAndName) {
  Sticker s(platform::UUID::random(), MediaReference(std::nullopt, "/img/cat.png"), secs(0), secs(1), 0.5, 0.5, 0.25);
  // The scale is a fraction of the canvas width: 0.25 * 1920 = 480 wide, a factor of 480 / 400 =
  // 1.2, so the height is 200 * 1.2 = 240. Centred on (960, 540), the image origin lands at (960 -
  // 240, 540 - 120) = (720, 420).
  const auto t = s.affine(platform::CGSize{400, 200}, platform::CGSize{1920, 1080});
  const auto origin = platform::CGPoint{0, 0}.applying(t);
  EXPECT_DOUBLE_EQ(origin.x, 720);
  EXPECT_DOUBLE_EQ(origin.y, 420);
  s.centerX = s.centerY = 0;
  // (200, 100) is the middle of the image, so it shows where the centre goes. centerY counts down
  // from the top while the canvas y axis points up, hence centerY 0 gives y = 1080.
  const auto corner = platform::CGPoint{200, 100}.applying(s.affine(platform::CGSize{400, 200}, platform::CGSize{1920, 1080}));
  EXPECT_DOUBLE_EQ(corner.x, 0);
  EXPECT_DOUBLE_EQ(corner.y, 1080);
  // An image without width would mean dividing by zero, so the transform is the identity instead.
  EXPECT_TRUE(s.affine(platform::CGSize{0, 200}, platform::CGSize{1920, 1080}).isIdentity());
  // The transform has its own floor of 0.001 for the scale, apart from the 0.03 used in reading.
  // It keeps the matrix invertible when the field is set to 0 directly.
  s.scale = 0;
  EXPECT_DOUBLE_EQ(s.affine(platform::CGSize{400, 200}, platform::CGSize{1920, 1080}).a, 1920 * 0.001 / 400);

  EXPECT_EQ(s.fileNameForDisplay(), "cat.png");
  // A display name wins over the last component of the path; with neither, the fixed word
  // "Sticker" is shown.
  s.source.displayName = "Cat";
  EXPECT_EQ(s.fileNameForDisplay(), "Cat");
  Sticker other = s;
  other.source.displayName.reset();
  EXPECT_EQ(other, s);
  other.source = MediaReference();
  EXPECT_EQ(other.fileNameForDisplay(), "Sticker");
  // Reading raises small scales to 0.03, so the 0 left from above could not survive the round trip
  // below.
  s.scale = 0.25;
  // The bar height is clamped to 0.002...0.08 on construction and on reading, here from 0.5 down
  // to 0.08.
  s.progressBar = ProgressOverlay(RGBColor{1, 0, 0}, 0.5);
  EXPECT_EQ(s.progressBar->heightFraction(), 0.08);
  EXPECT_EQ(stickerFromJson(toJson(s)), s);
  EXPECT_EQ(progressOverlayFromJson(json(R"({"heightFraction": 0.001})")).heightFraction(), 0.002);
  EXPECT_EQ(progressOverlayFromJson(json("{}")), ProgressOverlay(RGBColor::white(), 0.008));
}

TEST(MediaReferenceValue, EqualityIgnoresTheDisplayName) {
  const MediaReference a({{1, 2}}, "/m/clip.mov", "Holiday");
  const MediaReference b({{1, 2}}, "/m/clip.mov");
  EXPECT_EQ(a, b);
  // Whatever equality ignores the hash must ignore too, or equal references would land in
  // different buckets of a hashed container.
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_NE(a, MediaReference({{1, 3}}, "/m/clip.mov"));
  // No bookmark and a bookmark of zero bytes are different values, although both resolve through
  // the path.
  EXPECT_NE(MediaReference(std::nullopt, "/m/clip.mov"), MediaReference(MediaReference::Bytes{}, "/m/clip.mov"));
  // Precomposed and decomposed "é" name the same file.
  const MediaReference composed(std::nullopt, "/m/caf\xC3\xA9.mov");
  const MediaReference decomposed(std::nullopt, "/m/cafe\xCC\x81.mov");
  EXPECT_EQ(composed, decomposed);
  // The hash has to be taken from a normalised path. Hashing the raw bytes would see C3 A9 in one
  // and 65 CC 81 in the other, and equal references would hash apart.
  EXPECT_EQ(composed.hash(), decomposed.hash());
}

TEST(MediaReferenceValue, DisplayNameNormalisationAndStoredForm) {
  // A name that only repeats the last path component carries nothing, so it is stored as absent.
  EXPECT_FALSE(MediaReference(std::nullopt, "/m/clip.mov", "clip.mov").displayName);
  EXPECT_FALSE(MediaReference(std::nullopt, "/m/clip.mov", "").displayName);
  const auto stored = toJson(MediaReference(std::nullopt, "/m/clip.mov"));
  // The missing bookmark is written as an explicit null. stored is const, so operator[] cannot add
  // the key by itself. A missing display name, by contrast, has no key.
  EXPECT_TRUE(stored["bookmark"].is_null());
  EXPECT_FALSE(stored.contains("displayName"));
  const MediaReference bytes({{0xFF, 0x00, 0x10}}, "/m/clip.mov", "Holiday");
  // Bytes are stored as base64: FF 00 10 splits into the six-bit groups 63, 48, 0 and 16, which
  // are "/", "w", "A" and "Q".
  EXPECT_EQ(toJson(bytes)["bookmark"], "/wAQ");
  const MediaReference back = mediaReferenceFromJson(toJson(bytes));
  EXPECT_EQ(back, bytes);
  // Equality skips the display name, so the line above would pass even if the name were lost; it
  // needs a check of its own.
  EXPECT_EQ(back.displayName, "Holiday");
  EXPECT_EQ(mediaReferenceFromJson(json(R"({"lastKnownPath": "/a/b.mov", "displayName": "b.mov"})")).displayName,
            std::nullopt);
  const MediaReference damaged = mediaReferenceFromJson(json(R"({"bookmark": "%%%", "lastKnownPath": 4})"));
  EXPECT_FALSE(damaged.bookmark);
  EXPECT_EQ(damaged.lastKnownPath, "");
  // Unlike a title, a reference that is no object reads as the default reference instead of
  // throwing.
  EXPECT_EQ(mediaReferenceFromJson(json("[1]")), MediaReference());
}

TEST(MediaReferenceValue, ResolvesThroughTheBookmarkThenThePath) {
  test::TempDir dir;
  const auto original = dir / "take.mov";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before a bookmark is made for it.
  std::ofstream(original) << "frames";
  const MediaReference made = MediaReference::make(original);
  ASSERT_TRUE(made.bookmark);
  EXPECT_EQ(made.resolve(), original);
  EXPECT_FALSE(made.isStale());

  const auto moved = dir / "renamed.mov";
  // lastKnownPath now names nothing, so only the bookmark can still lead to the file.
  std::filesystem::rename(original, moved);
  EXPECT_EQ(made.resolve(), moved);  // found by identity

  const MediaReference emptyBookmark(MediaReference::Bytes{}, moved.string());
  EXPECT_EQ(emptyBookmark.resolve(), moved);
  EXPECT_FALSE(emptyBookmark.isStale());
  // Bookmark bytes that cannot be resolved are no error; the path is tried next.
  const MediaReference foreign({{9, 9, 9}}, moved.string());
  EXPECT_EQ(foreign.resolve(), moved);
  std::filesystem::remove(moved);
  // Both ways fail now: the bookmarked file is deleted and the old path has been empty since the
  // rename.
  EXPECT_FALSE(made.resolve());
  EXPECT_FALSE(MediaReference::make(dir / "never.mov").bookmark);
}

TEST(MediaReferenceValue, RewritingKeepsTheNameTheUserKnew) {
  const MediaReference old(std::nullopt, "/m/IMG_1.MOV");
  // Rewriting points the reference at another file holding the same media, so the old file name
  // becomes the display name. Relinking, below, means a different file was chosen, and the old
  // name is not carried over.
  const MediaReference rewritten = old.rewritingPlayableURL("/cache/remux-1.mp4", std::nullopt);
  EXPECT_EQ(rewritten.lastKnownPath, "/cache/remux-1.mp4");
  EXPECT_EQ(rewritten.displayName, "IMG_1.MOV");
  EXPECT_FALSE(old.relinkingPlayableURL("/n/other.mov", std::nullopt).displayName);
  // The second path supplies the name to show. It is dropped when it matches the last component of
  // the first path, as in the next check.
  EXPECT_EQ(MediaReference::make("/cache/canonical.mov", std::filesystem::path("/m/mine.mkv")).displayName, "mine.mkv");
  EXPECT_FALSE(MediaReference::make("/cache/mine.mkv", std::filesystem::path("/m/mine.mkv")).displayName);
}

TEST(BeatGridValue, BeatTimesInARange) {
  const auto seconds = [](const std::vector<platform::CMTime>& times) {
    std::vector<double> out;
    for (const auto& t : times) out.push_back(platform::CMTimeGetSeconds(t));
    return out;
  };
  // 120 beats a minute is one beat every 0.5 s. Both ends of the range count, so 0...2 s holds
  // five beats.
  const BeatGrid grid(120, secs(0), 4);
  EXPECT_EQ(seconds(grid.beatTimes(platform::CMTimeRangeMake(secs(0), secs(2)), 600)),
            (std::vector<double>{0, 0.5, 1, 1.5, 2}));
  // With the first beat at 0.25 s the beats run 0.25, 0.75, 1.25, and the last of these is past
  // the end.
  const BeatGrid shifted(120, platform::CMTimeMake(1, 4), 4);
  EXPECT_EQ(seconds(shifted.beatTimes(platform::CMTimeRangeMake(secs(0), secs(1)), 600)),
            (std::vector<double>{0.25, 0.75}));
  // The step of 2 counts from the first beat inside the range: 0.5, then 1.5 and 2.5. It does not
  // keep to the even beats of the grid, which would give 1 and 2.
  EXPECT_EQ(seconds(grid.beatTimes(platform::CMTimeRangeFromTimeToTime(platform::CMTimeMake(1, 2), secs(3)), 2, 600)),
            (std::vector<double>{0.5, 1.5, 2.5}));
  // A range without length gives nothing, even though a beat falls exactly on its start.
  EXPECT_TRUE(grid.beatTimes(platform::CMTimeRangeMake(secs(1), secs(0)), 600).empty());
  EXPECT_TRUE(BeatGrid(0, secs(0), 4).beatTimes(platform::CMTimeRangeMake(secs(0), secs(2)), 600).empty());
  // An hour at this tempo would hold 6e10 beats; the cap bounds the memory and the time a stored
  // tempo can demand.
  EXPECT_EQ(BeatGrid(1e9, secs(0), 4).beatTimes(platform::CMTimeRangeMake(secs(0), secs(3600)), 600).size(),
            BeatGrid::maximumBeats);
  // A tempo far from anything sane, far from the offset, has no beat index we can name.
  EXPECT_TRUE(BeatGrid(1e-300, secs(0), 4).beatTimes(platform::CMTimeRangeMake(secs(1), secs(1)), 600).empty());
  // A beat period below the spacing of doubles this far out: the walk still ends.
  EXPECT_LE(BeatGrid(3e5, secs(0), 4)
                .beatTimes(platform::CMTimeRangeMake(platform::CMTimeMake(1'000'000'000'000, 1), secs(1)), 600)
                .size(),
            BeatGrid::maximumBeats);
  // 1.3 s is 2.6 beats, which rounds to beat 3 at 1.5 s. Without a tempo, the next check gets its
  // time back unchanged.
  EXPECT_EQ(grid.nearestBeat(platform::CMTimeMake(13, 10), 600), platform::CMTimeMake(1.5 * 600, 600));
  EXPECT_EQ(BeatGrid(0, secs(0), 4).nearestBeat(secs(7), 600), secs(7));
}

TEST(BeatGridValue, StoredForm) {
  EXPECT_EQ(beatGridFromJson(json(R"({"bpm": 90})")).beatsPerBar, 4);
  EXPECT_EQ(beatGridFromJson(json(R"({"beatsPerBar": 0})")).beatsPerBar, 1);
  EXPECT_EQ(beatGridFromJson(json(R"({"beatsPerBar": 3})")).bpm, 120);
  // The constructor repairs its input: an invalid offset becomes 0/600 and a bar has at least one
  // beat.
  EXPECT_EQ(BeatGrid(100, platform::kCMTimeInvalid, -2), BeatGrid(100, platform::CMTimeMake(0, 600), 1));
  const BeatGrid g(128, platform::CMTimeMake(1, 2), 3);
  EXPECT_EQ(beatGridFromJson(toJson(g)), g);
  EXPECT_THROW((void)beatGridFromJson(json("[]")), DocumentCodingError);
}

TEST(MusicBedValue, StoredForm) {
  const MusicBed empty = musicBedFromJson(json("{}"));
  EXPECT_EQ(empty.source.lastKnownPath, "");
  EXPECT_EQ(empty.gain, 0.7);
  EXPECT_EQ(empty.fadeIn, CodableCMTime(1, 2));
  EXPECT_EQ(empty.fadeOut, CodableCMTime(1, 1));
  EXPECT_FALSE(empty.ducksUnderDialogue);
  EXPECT_EQ(empty.duckAmount, 0.7);
  // One good key between two damaged ones shows that each key falls back separately. 300/600
  // equals the default 1/2 because times compare by value.
  const MusicBed odd = musicBedFromJson(json(R"({"gain": "loud", "duckAmount": 0.2, "fadeIn": "x"})"));
  EXPECT_EQ(odd.gain, 0.7);
  EXPECT_EQ(odd.duckAmount, 0.2);
  EXPECT_EQ(odd.fadeIn, CodableCMTime(300, 600));
  MusicBed bed(MediaReference(std::nullopt, "/m/song.m4a", "Song"), 0.5, secs(1), secs(2), secs(0),
               platform::kCMTimeInvalid, true, 0.4);
  // The invalid fade-out was turned into 0/600 by the constructor, which leaves a time that can be
  // written and read back.
  EXPECT_EQ(bed.fadeOut.timescale, 600);
  EXPECT_EQ(bed.fadeOut.value, 0);
  EXPECT_EQ(musicBedFromJson(toJson(bed)), bed);
  MusicBed renamed = bed;
  renamed.source.displayName = "Other";
  EXPECT_EQ(renamed, bed);
  EXPECT_THROW((void)musicBedFromJson(json("1")), DocumentCodingError);
}

TEST(PlatformAudioReferenceValue, StoredForm) {
  const PlatformAudioReference empty = platformAudioReferenceFromJson(json("{}"));
  EXPECT_EQ(empty.platform, TemplateAudioPlatform::none);
  EXPECT_EQ(empty.exportPolicy, TemplateAudioExportPolicy::platformOnly);
  EXPECT_EQ(toJson(empty), json(R"({"platform": "none", "exportPolicy": "platformOnly"})"));

  // Enum names match by exact case, so "TikTok" and "SilentFallback" both fall to their defaults.
  // The flag and the expiry have the wrong type, and a negative start offset is treated as absent.
  const auto r = platformAudioReferenceFromJson(json(R"({"platform": "TikTok", "exportPolicy": "SilentFallback",
      "externalId": "  42\n", "commercialUse": "yes", "expiresAt": "2030-01-01T00:00:00Z",
      "soundStartOffset": -2.5, "region": "EU"})"));
  EXPECT_EQ(r.platform, TemplateAudioPlatform::none);
  EXPECT_EQ(r.exportPolicy, TemplateAudioExportPolicy::platformOnly);
  // The stored id keeps its white space, so writing it back changes nothing; only usableSoundID
  // trims it.
  EXPECT_EQ(r.externalId, "  42\n");
  EXPECT_EQ(r.usableSoundID(), "42");
  // commercialUse is tested for presence here, not for its value.
  EXPECT_FALSE(r.commercialUse || r.expiresAt || r.soundStartOffset());
  EXPECT_EQ(r.region, "EU");

  const auto kept = platformAudioReferenceFromJson(
      json(R"({"platform": "instagram", "soundStartOffset": 0, "expiresAt": 100.5, "externalId": "   "})"));
  // Zero is a real start offset and must stay distinct from a missing one; only negative values
  // are dropped.
  EXPECT_EQ(kept.soundStartOffset(), 0.0);
  EXPECT_FALSE(kept.usableSoundID());
  // At the very moment of expiry the sound is not yet expired.
  EXPECT_FALSE(kept.isExpired(100.5));
  EXPECT_TRUE(kept.isExpired(101.5));
  EXPECT_EQ(platformAudioReferenceFromJson(toJson(kept)), kept);
  EXPECT_EQ(platformAudioReferenceFromJson(json(R"({"soundStartOffset": 12.25})")).soundStartOffset(), 12.25);
  PlatformAudioReference negative(TemplateAudioPlatform::tiktok, {}, {}, {}, {}, {}, {},
                                  TemplateAudioExportPolicy::platformOnly, -1);
  PlatformAudioReference absent = negative;
  absent = PlatformAudioReference(TemplateAudioPlatform::tiktok, {}, {}, {}, {}, {}, {},
                                  TemplateAudioExportPolicy::platformOnly, std::nullopt);
  EXPECT_EQ(negative, absent);
  absent.region = "US";
  EXPECT_NE(negative, absent);
}

// A valid pin: region centred on (0.5, 0.5), keys at 1 s and 2 s of a 0…10 s analysis.
nlohmann::json pinJson() {
  // The clip id, anchor and roi each appear twice, in the pin and in its fingerprint, and a pin is
  // consistent only when the copies agree. A test that changes just one copy triggers the mismatch
  // check.
  const auto clipID = platform::UUID::random().uuidString();
  const nlohmann::json range = {{"start", {{"value", 0}, {"timescale", 1}}},
                                {"duration", {{"value", 10}, {"timescale", 1}}}};
  const nlohmann::json roi = {{"x", 0.4}, {"y", 0.4}, {"width", 0.2}, {"height", 0.2}};
  const nlohmann::json anchor = {{"value", 1}, {"timescale", 1}};
  return {{"clipID", clipID},
          {"anchorSourcePTS", anchor},
          {"roi", roi},
          {"fingerprint",
           {{"analyzerVersion", 1},
            {"sourceIdentity", {{"canonicalPath", "/m/a.mov"}, {"fileSize", 10}, {"modificationTimeNanoseconds", 5}}},
            {"clipID", clipID},
            {"analyzedSourceRange", range},
            {"rawWidth", 1920},
            {"rawHeight", 1080},
            {"anchorSourcePTS", anchor},
            {"roi", roi}}},
          {"path",
           {{"keys",
             {{{"time", anchor}, {"dx", 0}, {"dy", 0}, {"easing", "linear"}},
              {{"time", {{"value", 2}, {"timescale", 1}}}, {"dx", 0.1}, {"dy", -0.2}, {"easing", "linear"}}}},
            {"analyzedSourceRange", range},
            {"rdpTolerancePixels", 0.1}}}};
}

TEST(TitlePinValue, ReadsChecksAndWritesBack) {
  const TitlePin pin = titlePinFromJson(pinJson());
  EXPECT_FALSE(pin.needsReanalysis());
  EXPECT_EQ(titlePinFromJson(toJson(pin)), pin);
  EXPECT_FALSE(toJson(pin).contains("needsReanalysis"));
  // Before the first key, at 1 s, the path holds that key's zero offset. Halfway to the key at 2 s
  // it gives half of (0.1, -0.2), and at 9 s it still holds the last key.
  EXPECT_EQ(pin.path().offset(platform::CMTimeMake(1, 2)), TrackedOffset());
  const auto mid = pin.path().offset(platform::CMTimeMake(3, 2));
  EXPECT_DOUBLE_EQ(mid->dx, 0.05);
  EXPECT_DOUBLE_EQ(mid->dy, -0.1);
  EXPECT_EQ(pin.path().offset(secs(9)), (TrackedOffset{0.1, -0.2}));

  // Retargeting changes the clip id in the pin and in its fingerprint together and keeps the path,
  // but marks the result for a new analysis.
  const auto moved = pin.retargeted(platform::UUID::random());
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->needsReanalysis());
  EXPECT_EQ(moved->fingerprint().clipID, moved->clipID());
  EXPECT_EQ(moved->path(), pin.path());

  Title titled(platform::UUID::random(), "pinned", secs(0), secs(1));
  titled.pin = pin;
  EXPECT_EQ(titleFromJson(toJson(titled)), titled);
}

TEST(TitlePinValue, DamagedPinsAreRefusedWithTheirReason) {
  struct Row {
    const char* name;
    std::function<void(nlohmann::json&)> damage;
    const char* description;
  };
  // Each row breaks one rule, mostly by the smallest step: 0.4 + 0.7 leaves the unit square,
  // 600/600 equals the first key's 1/1, a key at 10 s sits on the excluded end of the range, and
  // 0.5 + 0.51 moves the centre outside the frame. The "anchor" row changes both copies, so that
  // the mismatch with the first key at 1 s is reported and not a difference between the copies.
  const Row rows[] = {
      {"zero timescale", [](auto& j) { j["anchorSourcePTS"]["timescale"] = 0; }, "invalid rational time"},
      {"roi outside", [](auto& j) { j["roi"]["width"] = 0.7; }, "ROI outside [0,1]² or degenerate"},
      {"identity", [](auto& j) { j["fingerprint"]["sourceIdentity"]["fileSize"] = -1; }, "invalid source identity"},
      {"fingerprint", [](auto& j) { j["fingerprint"]["rawWidth"] = 0; }, "invalid tracking fingerprint"},
      {"easing", [](auto& j) { j["path"]["keys"][1]["easing"] = "Linear"; }, "tracked keys must be linear"},
      {"seed", [](auto& j) { j["path"]["keys"][0]["dx"] = 0.1; }, "invalid tracked path: nonZeroSeed"},
      {"order", [](auto& j) { j["path"]["keys"][1]["time"] = {{"value", 600}, {"timescale", 600}}; },
       "invalid tracked path: nonIncreasingTimes"},
      {"key at end", [](auto& j) { j["path"]["keys"][1]["time"]["value"] = 10; },
       "invalid tracked path: keyOutsideAnalyzedRange"},
      {"loss at last key", [](auto& j) { j["path"]["lossSourcePTS"] = {{"value", 2}, {"timescale", 1}}; },
       "invalid tracked path: lossNotAfterLastKey"},
      {"tolerance", [](auto& j) { j["path"]["rdpTolerancePixels"] = 0; }, "invalid tracked path: invalidTolerance"},
      {"anchor", [](auto& j) { j["anchorSourcePTS"]["value"] = 3; j["fingerprint"]["anchorSourcePTS"]["value"] = 3; },
       "inconsistent title pin: anchorSeedMismatch"},
      {"roi digit", [](auto& j) { j["fingerprint"]["roi"]["x"] = 0.4000001; },
       "inconsistent title pin: fingerprintInconsistent"},
      {"outside frame", [](auto& j) { j["path"]["keys"][1]["dx"] = 0.51; },
       "inconsistent title pin: offsetOutsideFrame"},
  };
  for (const auto& row : rows) {
    // A fresh pin for each row keeps the damage of one row out of the next.
    auto j = pinJson();
    row.damage(j);
    EXPECT_EQ(codingFailure([&] { (void)titlePinFromJson(j); }), row.description) << row.name;
    // A title whose pin is damaged loads without it.
    EXPECT_FALSE(titleFromJson({{"text", "t"}, {"pin", j}}).pin) << row.name;
  }
  auto edge = pinJson();
  edge["path"]["keys"][1]["dx"] = 0.5;  // centre exactly on the frame edge
  edge["needsReanalysis"] = false;
  EXPECT_NO_THROW((void)titlePinFromJson(edge));
  // An explicit null is refused here, while a missing key or false is accepted.
  edge["needsReanalysis"] = nullptr;
  EXPECT_NE(codingFailure([&] { (void)titlePinFromJson(edge); }), "");
}

TEST(TitlePinValue, PathRulesInOrder) {
  using Case = TrackedPath::ValidationError::Case;
  const CodableCMTimeRange range(CodableCMTime(0, 1), CodableCMTime(10, 1));
  // Gives the kind of error the constructor throws, or nullopt when the path was built.
  const auto failure = [](std::vector<Keyframe<TrackedOffset>> keys, CodableCMTimeRange r, double tolerance) {
    try {
      TrackedPath path(std::move(keys), r, std::nullopt, tolerance);
    } catch (const TrackedPath::ValidationError& e) {
      return std::optional(e.kind());
    }
    return std::optional<Case>();
  };
  using K = Keyframe<TrackedOffset>;
  EXPECT_EQ(failure({}, range, 1), Case::emptyPath);
  // NaN in the first key is reported as a seed that is not zero, since the seed is checked before
  // offsets are checked for being finite. Negative zero passes as zero.
  EXPECT_EQ(failure({K(CodableCMTime(0, 1), {std::nan(""), 0}, KeyframeEasing::linear)}, range, 1), Case::nonZeroSeed);
  EXPECT_EQ(failure({K(CodableCMTime(0, 1), {-0.0, 0}, KeyframeEasing::linear)}, range, 1), std::nullopt);
  // Range and tolerance are both wrong here and the tolerance is reported; with a tolerance of 1,
  // the next check gets as far as the range.
  EXPECT_EQ(failure({K(CodableCMTime(0, 1), {}, KeyframeEasing::linear)},
                    CodableCMTimeRange(CodableCMTime(0, 1), CodableCMTime(0, 1)), 0),
            Case::invalidTolerance);
  EXPECT_EQ(failure({K(CodableCMTime(0, 1), {}, KeyframeEasing::linear)},
                    CodableCMTimeRange(CodableCMTime(0, 1), CodableCMTime(0, 1)), 1),
            Case::invalidAnalyzedRange);
  EXPECT_EQ(failure({K(CodableCMTime(0, 1), {}, KeyframeEasing::linear),
                     K(CodableCMTime(1, 1), {INFINITY, 0}, KeyframeEasing::linear)},
                    range, 1),
            Case::nonFiniteOffset);

  // Linear keys are demanded when reading JSON, not by this constructor. At 1 s of 4 the progress
  // is 0.25, and easing in and out gives 2 * 0.25² = 0.125.
  TrackedPath eased({K(CodableCMTime(0, 1), {}, KeyframeEasing::easeInOut), K(CodableCMTime(4, 1), {1, 1}, KeyframeEasing::linear)},
                    range, std::nullopt, 1);
  EXPECT_DOUBLE_EQ(eased.offset(secs(1))->dx, 0.125);
}

TEST(TrackingIdentity, Consistency) {
  TrackingSourceIdentity a{"/m/a.mov", 10, 5, "dev-1/ino-2"};
  TrackingSourceIdentity b = a;
  // An id known on one side only is no contradiction, and the answer is the same from both sides.
  // Two ids that differ are.
  b.volumeFileID.reset();
  EXPECT_TRUE(a.isConsistent(b) && b.isConsistent(a));
  b.volumeFileID = "dev-1/ino-3";
  EXPECT_FALSE(a.isConsistent(b));
  EXPECT_FALSE((TrackingSourceIdentity{"", 1, 1, {}}).isValid());
}

}  // namespace
}  // namespace tamrin
