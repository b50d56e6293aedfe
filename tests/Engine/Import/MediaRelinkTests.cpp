/*
 * Follows missing media through four stages: listing it per project, searching a folder for it,
 * binding a found file and writing the new reference back into the project. The helpers build
 * references and small projects, and the tests run each stage against real files in a temporary
 * folder, including links, pipes and files altered midway. A managed name may carry the digest of
 * its content, and both the scan and the binding then hash the file before they accept it. Old
 * references are the map keys from the scan to the rewrite, so one reference stands for each slot
 * that uses it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "Engine/Import/MediaRelink.h"
#include "Engine/ManagedMedia/ManagedMediaInventory.h"
#include "Platform/Crypto/SHA256.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;
using namespace MediaRelink;
using BindKind = ReferenceBindingResult::Kind;

// A digest by shape only: 64 lowercase hex digits that match no content written here. Names built
// from it pass the grammar but fail a content check.
const std::string D(64, 'd');

// Parents are created first, so tests can name nested paths directly. The stream is a temporary
// that closes at the end of its statement, so the bytes are in the file on return.
void write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Without a bookmark the path is the sole way to the file, so a path that does not exist makes the
// reference missing.
MediaReference offline(const std::string& path) { return MediaReference(std::nullopt, path); }

// Starts at zero and lasts 1/1 of a second. The random identifier keeps two clips of one source
// distinct.
VideoClip clipOf(const MediaReference& source) {
  return VideoClip(platform::UUID::random(), source, platform::kCMTimeZero, platform::CMTimeMake(1, 1),
                   platform::kCMTimeZero);
}

// The clips end up in order in tracks[0], which the rewrite test indexes directly. Music stays
// unset unless it is passed, so it adds a slot only then.
VideoProject projectUsing(const std::vector<MediaReference>& clips, std::optional<MediaReference> music = {},
                          std::vector<MediaReference> stickers = {}) {
  VideoProject project;
  VideoTrack video;
  video.kind = VideoTrack::Kind::video;
  for (const auto& r : clips) video.clips.push_back(clipOf(r));
  project.tracks.push_back(video);
  if (music) project.music = MusicBed(*music, 0.7, platform::kCMTimeZero, platform::kCMTimeZero,
                                      platform::kCMTimeZero, platform::kCMTimeZero, false, 0.7);
  for (const auto& s : stickers) {
    project.stickers.emplace_back(platform::UUID::random(), s, platform::kCMTimeZero, platform::CMTimeMake(1, 1));
  }
  return project;
}

TEST(ManagedArtifactNames, TheGrammarDecidesByNameAlone) {
  // The refused names miss the accepted form by little: 63 or 65 digits instead of 64, one
  // uppercase digit, an uppercase extension, no number after -c, or a prefix before the digest.
  // The extension list depends on the form too: .webp is accepted after -c1, while .mp4 is refused
  // after -v9.
  const std::pair<std::string, bool> cases[] = {
      {D + "-c1.mov", true},        {D + "-c1.webp", true},        {D + "-c12.png", true},
      {D + "-c1.MOV", false},       {D + "-c1.mkv", false},        {D + "-v9.mov", true},
      {D + "-v9-aac-reencode-qbal.mov", true},                     {D + "-v9.mp4", false},
      {D + "-v9--x.mov", false},    {std::string(63, 'd') + "-c1.mov", false},
      {std::string(65, 'd') + "-c1.mov", false},                   {"D" + D.substr(1) + "-c1.mov", false},
      {D + ".mov", false},          {D + "-c.mov", false},         {D + "-c1x.mov", false},
      {D + "-x1.mov", false},       {D + "-c1.tar.gz", false},     {"tmp-" + D + ".mov", false},
      {"Trash", false},             {"gc-state.json", false},
      {"Corrupt", false},           {"gc-projects.json", false},   {"corrupt-" + D + "-c1.mov", false},
      {"purge-" + D + "-c1.mov", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(ManagedMediaInventory::isManagedArtifactName(name), expected) << name;
  // Only the -c form yields a content digest. The digits of a -v9 name are not given out as one,
  // so such a file cannot be checked against its name and counts as unverifiable.
  EXPECT_EQ(ManagedMediaInventory::embeddedContentSHA(D + "-c1.jpg"), D);
  EXPECT_FALSE(ManagedMediaInventory::embeddedContentSHA(D + "-v9.mov"));
  EXPECT_FALSE(ManagedMediaInventory::embeddedContentSHA("notes.txt"));
  EXPECT_EQ(ManagedMediaInventory::consolidatedArtifactExtensions().size(), 20u);
  EXPECT_TRUE(isUnverifiableManagedName(D + "-v9.mov"));
  EXPECT_FALSE(isUnverifiableManagedName(D + "-c1.mov"));
}

TEST(MediaRelinkListing, MissingReferencesAreCountedPerSlotInFirstAppearanceOrder) {
  TempDir dir;
  const auto a = offline("/gone/a.mov"), b = offline("/gone/b.mov");
  write(dir / "here.mov", "x");
  const auto present = MediaReference::make(dir / "here.mov");
  // Seven slots: five clips, the music and one sticker. Reference a fills three clips and the
  // music, which makes 4; b fills one clip and the sticker, which makes 2; the present file is not
  // listed.
  const auto project = projectUsing({a, b, a, present, a}, a, {b});
  EXPECT_EQ(allReferences(project).size(), 7u);
  EXPECT_EQ(missingReferences(project), (std::vector<MissingReference>{{a, 4}, {b, 2}}));
  // A bookmark that still finds the moved file keeps the reference present.
  write(dir / "moved.mov", "y");
  // The bookmark has to be made while the file is still at its first path. After the rename that
  // path is dead, so the bookmark alone can find the file.
  auto moved = MediaReference::make(dir / "moved.mov");
  fs::rename(dir / "moved.mov", dir / "renamed.mov");
  EXPECT_TRUE(missingReferences(projectUsing({moved})).empty());
  // Empty bookmark bytes resolve to nothing and the path is gone as well, so the reference counts
  // as missing.
  EXPECT_EQ(missingReferences(projectUsing({MediaReference(MediaReference::Bytes{}, "/gone/c.mov")})).size(), 1u);
}

TEST(MediaRelinkScan, TheShallowestAcceptableFileWinsAndNothingUnsafeIsOpened) {
  TempDir dir;
  const auto root = dir.path();
  // a.mov: a link at the top, a FIFO one deeper, a real file deeper still, another deeper.
  write(root / "real" / "target.mov", "linked");
  fs::create_symlink(root / "real" / "target.mov", root / "a.mov");
  fs::create_directories(root / "x");
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here. A scan
  // that opened it that way would hang instead of failing.
  ASSERT_EQ(::mkfifo((root / "x" / "a.mov").c_str(), 0600), 0);
  write(root / "x" / "y" / "a.mov", "found");
  write(root / "x" / "y" / "z" / "a.mov", "deeper");
  // b.mov only in a hidden folder; c.mov behind a link to a folder (a loop back to the root).
  write(root / ".hidden" / "b.mov", "hidden");
  // A walk that followed this link would enter the root again and again.
  fs::create_directory_symlink(root, root / "x" / "loop");
  // An NFD name stands in for an NFC one; a case variant does not.
  write(root / "Cafe\u0301.mov", "accent");
  write(root / "case" / "D.MOV", "upper");
  // Consolidated artefacts: one whose content is not its digest, then the genuine one.
  const std::string content = "consolidated bytes";
  const std::string sha = platform::sha256Hex(content);
  const std::string artefact = sha + "-c1.mov";
  // The false copy lies nearer the top, so the scan meets it first. It has to reject it by hash
  // and still go on to the deeper one.
  write(root / artefact, "not the content");
  write(root / "deep" / artefact, content);
  // This file has exactly the wanted name, but nothing in the name can prove its content. It is
  // counted as unverifiable instead of being offered as a match.
  const std::string remuxed = D + "-v9.mov";
  write(root / remuxed, "remuxed");

  const auto a = offline("/gone/a.mov"), b = offline("/gone/b.mov"), cafe = offline("/gone/Caf\u00e9.mov"),
             lower = offline("/gone/d.mov"), art = offline("/gone/" + artefact), rem = offline("/gone/" + remuxed),
             empty = offline("");
  const std::vector<MissingReference> missing{{a, 1}, {b, 1}, {cafe, 1}, {lower, 1}, {art, 1}, {rem, 1}, {empty, 1}};
  const auto result = scanFolder(root, missing);
  // The link at the top and the pipe one level down are passed over, and the file two levels down
  // beats the one three levels down.
  EXPECT_EQ(result.matches.at(a), root / "x" / "y" / "a.mov");
  EXPECT_FALSE(result.matches.contains(b));
  // The match carries the name as it was written to disk, in decomposed form, not the spelling in
  // the reference.
  EXPECT_EQ(result.matches.at(cafe).filename(), fs::path("Cafe\u0301.mov"));
  EXPECT_FALSE(result.matches.contains(lower));
  EXPECT_EQ(result.matches.at(art), root / "deep" / artefact);
  EXPECT_EQ(result.contentMismatches, 1);
  EXPECT_FALSE(result.matches.contains(rem));
  EXPECT_EQ(result.unverifiableManaged, 1);
  EXPECT_EQ(result.ambiguousReferences, 0);
  // The three are a, cafe and art. The reference with the empty path finds nothing and adds to no
  // counter.
  EXPECT_EQ(result.matches.size(), 3u);
}

TEST(MediaRelinkScan, NamesSharedByMissingReferencesAreAmbiguousAndNeedNoWalk) {
  // Both paths end in a.mov, so a found a.mov could belong to either. The count is of references,
  // not slots: 2, although the slots add up to 3. With no name left to look for, the folder that
  // does not exist does no harm.
  const std::vector<MissingReference> missing{{offline("/one/a.mov"), 1}, {offline("/two/a.mov"), 2}};
  const auto result = scanFolder("/nonexistent/folder/never/read", missing);
  EXPECT_EQ(result.ambiguousReferences, 2);
  EXPECT_TRUE(result.matches.empty());
}

TEST(MediaRelinkBinding, OnlyTheExaminedUnchangedRegularFileIsAccepted) {
  TempDir dir;
  const auto good = dir / "good.mov";
  write(good, "media bytes");
  write(dir / "empty.mov", "");
  fs::create_symlink(good, dir / "link.mov");
  ASSERT_EQ(::mkfifo((dir / "fifo.mov").c_str(), 0600), 0);
  const std::string content = "consolidated";
  // The same bytes are written twice, once under their own digest and once under a digest that is
  // not theirs, so the name alone decides which one is accepted.
  const auto genuine = dir / (platform::sha256Hex(content) + "-c1.mov");
  write(genuine, content);
  const auto forged = dir / (D + "-c1.mov");
  write(forged, content);

  const auto accepted = bindVerifiedReference(good);
  ASSERT_EQ(accepted.kind, BindKind::accepted);
  EXPECT_EQ(accepted.reference->lastKnownPath, good.string());
  EXPECT_TRUE(accepted.reference->bookmark);
  // A new binding has no custom name. The name of the old reference is added only when
  // replacements are bound in pairs, as at the end of this test.
  EXPECT_FALSE(accepted.reference->displayName);
  EXPECT_EQ(bindVerifiedReference(genuine).kind, BindKind::accepted);
  // The check alone and the full binding must refuse the same files. The link points to a good
  // file and is refused all the same, because the link itself is examined.
  for (const auto& refused : {dir / "empty.mov", dir / "link.mov", dir / "fifo.mov", dir / "absent.mov"}) {
    EXPECT_EQ(bindVerifiedReference(refused).kind, BindKind::rejectedUnreadable) << refused;
    EXPECT_EQ(verifyCandidate(refused), CandidateVerdict::rejectedUnreadable) << refused;
  }

  // The first hook belongs to the hashing and the second runs just before the bookmark is made.
  // The counts show that a wrong digest ends the binding after one hash, before any bookmark
  // exists.
  int hashes = 0, bookmarks = 0;
  ReferenceBindingHooks counting{[&] { ++hashes; }, [&] { ++bookmarks; }};
  EXPECT_EQ(bindVerifiedReference(forged, counting).kind, BindKind::rejectedContentMismatch);
  EXPECT_EQ(hashes, 1);
  EXPECT_EQ(bookmarks, 0);

  // Rewritten with the same size, deleted, or replaced by another file between the checks and
  // the bookmark.
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
  };
  const Case cases[] = {
      {"rewritten", [&] {
         // The first entry leaves the access time alone and the second sets the modification time
         // to 1000 seconds after the epoch. Size and content stay the same, so only the file's
         // times give the change away.
         struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
         ::utimensat(AT_FDCWD, good.c_str(), times, 0);
       }},
      {"deleted", [&] { fs::remove(good); }},
      {"another file", [&] {
         fs::remove(good);
         // These 11 bytes are as long as the original ones, so comparing sizes would not notice
         // the swap.
         write(good, "other bytes");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes or deletes the file, so it is written anew before the next one.
    write(good, "media bytes");
    EXPECT_EQ(bindVerifiedReference(good, ReferenceBindingHooks{[] {}, c.meanwhile}).kind,
              BindKind::changedDuringBinding);
  }

  // Several at once keep only the accepted pairs, with the old custom name.
  write(good, "media bytes");
  const auto old = MediaReference(std::nullopt, "/gone/old.mov", "Interview");
  const auto plain = offline("/gone/good.mov");
  const auto bound = bindVerifiedReplacements({{old, good}, {plain, dir / "empty.mov"}});
  ASSERT_EQ(bound.size(), 1u);
  EXPECT_EQ(bound.at(old).displayName, "Interview");
  EXPECT_EQ(bound.at(old).lastKnownPath, good.string());
}

TEST(MediaRelinkBinding, HashingNoticesAFileThatGrowsOrChanges) {
  TempDir dir;
  const auto file = dir / "grow.bin";
  // The length is odd, 5242883 bytes, so a reader that works in blocks of an even size has to
  // handle a short last block.
  write(file, std::string(5 * 1024 * 1024 + 3, 'x'));
  const int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const auto snapshot = FileSnapshot::of(fd);
  ASSERT_TRUE(snapshot);
  const auto whole = contentSHA256Hex(fd, *snapshot);
  EXPECT_EQ(whole.kind, DescriptorHash::Kind::digest);
  EXPECT_EQ(whole.digest, platform::sha256Hex(std::string(5 * 1024 * 1024 + 3, 'x')));
  std::ofstream(file, std::ios::app) << "more";
  // The descriptor still refers to the same file, now four bytes longer than the snapshot says.
  // The hash must report the change instead of returning a digest of mixed content.
  EXPECT_EQ(contentSHA256Hex(fd, *snapshot).kind, DescriptorHash::Kind::changed);
  ::close(fd);
}

TEST(MediaRelinkRewrite, EverySlotIsRewrittenAndOnlyVideoClipsAreRefitted) {
  const auto old = offline("/gone/a.mov");
  const auto fresh = MediaReference(std::nullopt, "/found/a.mov");
  auto project = projectUsing({old, old}, old, {old});
  VideoTrack audio;
  audio.kind = VideoTrack::Kind::audio;
  auto sound = clipOf(old);
  sound.sourceNaturalSize = CodableCGSize(640, 480);
  audio.clips.push_back(sound);
  project.tracks.push_back(audio);
  // Only the first clip gets a size, a stale one, which lets the calls below show whether it is
  // replaced, dropped or kept.
  project.tracks[0].clips[0].sourceNaturalSize = CodableCGSize(100, 100);

  // Sizes are looked up by the new reference, not the old one. The five slots are two video clips,
  // the music, the sticker and the audio clip.
  const auto measured = applyReplacements({{old, fresh}}, project, {{fresh, platform::CGSize{1920, 1080}}}, false);
  EXPECT_EQ(measured.rewrittenSlots, 5);
  EXPECT_EQ(measured.project.tracks[0].clips[0].sourceNaturalSize->width, 1920);
  EXPECT_EQ(measured.project.tracks[1].clips[0].sourceNaturalSize->width, 640) << "audio lanes keep their size";
  EXPECT_EQ(measured.project.music->source.lastKnownPath, "/found/a.mov");
  EXPECT_EQ(measured.project.stickers[0].source.lastKnownPath, "/found/a.mov");
  // Without a measurement the old 100 by 100 is cleared, because it describes a different file.
  const auto unmeasured = applyReplacements({{old, fresh}}, project, {}, false);
  EXPECT_FALSE(unmeasured.project.tracks[0].clips[0].sourceNaturalSize);

  // After consolidation the digest-named copy still shows the user's file name.
  const auto consolidated = applying({{old, "/store/" + D + "-c1.mov"}}, project);
  EXPECT_EQ(consolidated.rewrittenSlots, 5);
  EXPECT_EQ(consolidated.project.tracks[0].clips[0].source.fileNameForDisplay(), "a.mov");
  // Unlike the relink above, this keeps the size, since a consolidated copy has the same picture
  // as its source.
  EXPECT_EQ(consolidated.project.tracks[0].clips[0].sourceNaturalSize->width, 100);
  const auto none = applying({}, project);
  EXPECT_EQ(none.project, project);
  EXPECT_EQ(none.rewrittenSlots, 0);
}

TEST(MediaRelinkBinding, BindAndMeasureGivesTheNewFilesSize) {
  const auto& file = mediaFixture(MediaFixture::h264BFrames);
  const auto old = offline("/gone/clip.mp4");
  const auto one = platform::syncWait(bindAndMeasure(file, old));
  EXPECT_EQ(one.binding.kind, BindKind::accepted);
  ASSERT_EQ(one.sizes.size(), 1u);
  EXPECT_EQ(one.sizes.begin()->second.width, 320);
  const auto many = platform::syncWait(bindAndMeasureReplacements({{old, file}}));
  ASSERT_EQ(many.replacements.size(), 1u);
  // Two lookups: the old reference leads to the new one, and the new one is the key of the
  // measured size.
  EXPECT_EQ(many.sizes.at(many.replacements.at(old)).height, 240);
}

}  // namespace
}  // namespace tamrin::test
