/*
 * Checks how an output path is kept from overwriting a file that a project depends on. Existing
 * files are compared by file identity, which sees through hard links and symlinks, and missing
 * ones by canonical path. The project's clips, music and stickers, plus the document if given,
 * form the protected set. Each test works on real files in its own temporary folder, and several
 * change the disk between checks, so the order of statements matters.
 */
#include "Engine/SourceAccess/SourceCollision.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "Engine/Document/VideoProject.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Gives each file the same content, so two files can be told apart by identity or path but not by
// what they contain.
void touch(const fs::path& path) { std::ofstream(path) << "media"; }

// Only the source matters to these tests; the ID is random and the times are fixed filler.
VideoClip clipOf(const MediaReference& source) {
  return VideoClip(platform::UUID::random(), source, platform::kCMTimeZero, platform::CMTimeMake(2, 1),
                   platform::kCMTimeZero);
}

VideoProject projectWithClipSources(const std::vector<MediaReference>& sources) {
  VideoProject project;
  VideoTrack track;
  for (const auto& source : sources) track.clips.push_back(clipOf(source));
  project.tracks.push_back(track);
  return project;
}

// stat follows symlinks, so a link yields its target's identity. EXPECT is used because ASSERT
// cannot return from a non-void function; on failure the zeroed status is still converted.
velka::ScopedFileIdentity scopedIdentity(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return velka::ScopedFileIdentity::of(status);
}

// A folder with Clip.mov, a real subfolder holding inner.mov, and a symlink to that subfolder. dir
// must be declared before source, whose initializer uses it.
struct SourceCollisionTest : ::testing::Test {
  TempDir dir{"source-collision"};
  fs::path source = dir / "Clip.mov";
  void SetUp() override {
    touch(source);
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "linked");
    touch(dir / "real" / "inner.mov");
  }
};

TEST_F(SourceCollisionTest, CanonicalPathIgnoresDotsCaseCompositionAndLinks) {
  // The same name spelled with e plus a combining accent and with a single capital letter. Neither
  // file exists, so the match comes from the path text alone.
  const std::string decomposed = (dir / "missing-Cafe\u0301.mov").string();
  const std::string composed = (dir / "MISSING-CAF\u00c9.mov").string();
  EXPECT_EQ(SourceCollision::canonicalPath(decomposed), SourceCollision::canonicalPath(composed));
  // The sub folder does not exist, so ".." has to be resolved without it being on disk.
  EXPECT_EQ(SourceCollision::canonicalPath(dir.path() / "." / "sub" / ".." / "CLIP.MOV"),
            SourceCollision::canonicalPath(source));
  // Through a linked folder: the path through the link's target.
  EXPECT_EQ(SourceCollision::canonicalPath(dir / "linked" / "inner.mov"),
            SourceCollision::canonicalPath(dir / "real" / "inner.mov"));
  const auto canonical = SourceCollision::canonicalPath(dir / "linked" / "inner.mov");
  // Equality alone would also hold if both paths were rewritten to the link's name, so this pins
  // the direction: the link is replaced by its target.
  EXPECT_NE(canonical.find("/real/inner.mov"), std::string::npos) << canonical;
}

TEST_F(SourceCollisionTest, SameFileByIdentityOrByCanonicalPathWhenMissing) {
  fs::create_hard_link(source, dir / "hard.mov");
  fs::create_symlink(source, dir / "soft.mov");
  touch(dir / "other.mov");
  struct Case {
    fs::path a, b;
    bool same;
  };
  // The hard link has no path in common with the source, so only identity can match it. The
  // gone.mov rows have no identity to compare and fall back to the canonical path, which ignores
  // case.
  const std::vector<Case> cases = {
      {source, dir / "hard.mov", true},
      {source, dir / "soft.mov", true},
      {dir / "linked" / "inner.mov", dir / "real" / "inner.mov", true},
      {source, dir / "other.mov", false},
      {source, source, true},
      {dir / "gone.mov", dir / "gone.mov", true},
      {dir / "gone.mov", dir / "GONE.mov", true},  // missing: compared by canonical path
      {dir / "gone.mov", dir / "other.mov", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SourceCollision::sameFile(c.a, c.b), c.same) << c.a << " vs " << c.b;
  EXPECT_TRUE(SourceCollision::sameFile(dir / "hard.mov", scopedIdentity(source)));
  // A missing path has no identity, and an identity offers no path to fall back on, so the answer
  // is false.
  EXPECT_FALSE(SourceCollision::sameFile(dir / "gone.mov", scopedIdentity(source)));
  EXPECT_EQ(SourceCollision::identity(dir / "soft.mov"), SourceCollision::identity(source));
  EXPECT_FALSE(SourceCollision::identity(dir / "gone.mov"));
}

TEST_F(SourceCollisionTest, DestinationsCollideWithSourcesMusicStickersAndTheDocument) {
  touch(dir / "music.m4a");
  touch(dir / "sticker.png");
  touch(dir / "Project.tamrin");
  // The second source has no bookmark and no file behind it, so its last known path is all there
  // is to protect.
  auto project = projectWithClipSources({MediaReference::make(source), MediaReference(std::nullopt, (dir / "Missing.mov").string())});
  project.music = MusicBed{};
  project.music->source = MediaReference::make(dir / "music.m4a");
  project.stickers.push_back(Sticker(platform::UUID::random(), MediaReference::make(dir / "sticker.png"),
                                     platform::kCMTimeZero, platform::CMTimeMake(1, 1)));
  // Gives the music file a second name outside the project, which must collide through identity.
  fs::create_hard_link(dir / "music.m4a", dir / "music-link.m4a");
  const std::optional<fs::path> document = dir / "Project.tamrin";

  struct Case {
    fs::path destination;
    bool collides;
  };
  const std::vector<Case> cases = {
      {dir / "hard-clip.mov", false},  // not yet made below
      {dir / "music-link.m4a", true},
      {dir / "sticker.png", true},
      {dir / "Project.tamrin", true},
      {dir / "linked" / ".." / "Clip.mov", true},
      {dir / "missing.MOV", true},                  // the missing source's last known path, other case
      {dir / "sub" / ".." / "Missing.mov", true},   // and with ".." in it
      {dir / "export.mp4", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SourceCollision::collidesWithProtected(project, document, c.destination), c.collides) << c.destination;
  }
  // The same destination was free in the loop above. Now that it is a hard link to the clip,
  // writing to it would change the source, so the answer depends on the disk at the time of the
  // call.
  fs::create_hard_link(source, dir / "hard-clip.mov");
  EXPECT_TRUE(SourceCollision::collidesWithProtected(project, document, dir / "hard-clip.mov"));
  // Without the document URL the document is no longer protected.
  EXPECT_FALSE(SourceCollision::collidesWithProtected(project, std::nullopt, dir / "Project.tamrin"));

  // Identities: only the files that exist; an output matching nothing existing does not collide.
  const auto identities = SourceCollision::protectedIdentities(project, document);
  // Clip, music, sticker and document. The missing clip adds nothing, and the two hard links share
  // the identities of their originals.
  EXPECT_EQ(identities.size(), 4u);
  EXPECT_TRUE(identities.contains(*SourceCollision::identity(dir / "hard-clip.mov")));
  EXPECT_TRUE(SourceCollision::collidesWithProtected(project, document, scopedIdentity(dir / "music-link.m4a")));
  // The output exists by now, as it would once writing has begun, and existing alone must not
  // count as a collision.
  touch(dir / "new-output.mov");
  EXPECT_FALSE(SourceCollision::collidesWithProtected(project, document, scopedIdentity(dir / "new-output.mov")));
}

TEST_F(SourceCollisionTest, ProtectedReferencesKeepOrderAndDuplicatesAndAMovedFileProtectsBothPaths) {
  const auto reference = MediaReference::make(source);
  // The same reference in two clips must come back twice, since the list is not reduced to
  // distinct files.
  auto project = projectWithClipSources({reference, reference});
  VideoTrack audio;
  audio.kind = VideoTrack::Kind::audio;
  auto disabled = clipOf(MediaReference(std::nullopt, (dir / "voice.wav").string()));
  // A disabled clip on an audio track still refers to its file, so it is protected like a visible
  // one.
  disabled.isEnabled = false;
  audio.clips.push_back(disabled);
  project.tracks.push_back(audio);
  const auto references = SourceCollision::protectedReferences(project);
  ASSERT_EQ(references.size(), 3u);
  EXPECT_EQ(references[2].lastKnownPath, (dir / "voice.wav").string());

  // The bookmark follows the file to its new place; the old path stays protected too.
  fs::rename(source, dir / "Moved.mov");
  // One reference yields two URLs, the resolved location first and then the recorded path. Keeping
  // the old path stops an export from taking the place the project still remembers.
  const auto urls = SourceCollision::protectedURLs(projectWithClipSources({reference}), std::nullopt);
  ASSERT_EQ(urls.size(), 2u);
  // Compared as a file because the resolved path may be spelled differently from the one built
  // here; the old path below must match exactly.
  EXPECT_TRUE(SourceCollision::sameFile(urls[0], dir / "Moved.mov"));
  EXPECT_EQ(urls[1], source);
}

}  // namespace
}  // namespace tamrin
