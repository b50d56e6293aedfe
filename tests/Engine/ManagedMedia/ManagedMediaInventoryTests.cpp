/*
 * Pins how artifact names are gathered from a single media reference, a project value, raw
 * document bytes and a project file with its history snapshots, and when a file's content gets a
 * digest. The inputs grow from a value in memory to files on disk, and the results are compared as
 * sets, so order and repeats play no part. The failure cases matter as much as the names: a
 * document that cannot be read in full has to throw, because a short or empty set would look like
 * a project that uses less media than it does.
 */
#include <sys/stat.h>

#include "Engine/History/ProjectHistoryStore.h"
#include "Engine/ManagedMedia/ManagedMediaInventory.h"
#include "Engine/ManagedMedia/StoreFixture.h"
#include "Platform/Crypto/Base64.h"
#include "Platform/System/Bookmark.h"

namespace tamrin::test {
namespace {

namespace Inventory = ManagedMediaInventory;
// 64 hex digits is the length of a SHA-256 in text, so names built on these two have the right
// shape although no content with that digest exists.
const std::string D(64, 'd');
const std::string E(64, 'e');

// The span borrows the string's bytes. A temporary argument lasts until the end of the full
// expression, which is enough for the calls below, but a span kept in a variable needs a string
// that outlives it.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The clips share one track and the same times, since the references are what the tests vary.
VideoProject projectOf(std::vector<MediaReference> clips, std::optional<MediaReference> music = {},
                       std::vector<MediaReference> stickers = {}) {
  VideoProject project;
  VideoTrack track;
  for (auto& source : clips) {
    track.clips.emplace_back(platform::UUID::random(), std::move(source), platform::kCMTimeZero,
                             platform::CMTimeMake(1, 1), platform::kCMTimeZero);
  }
  project.tracks.push_back(std::move(track));
  if (music) {
    project.music = MusicBed();
    project.music->source = *music;
  }
  for (auto& source : stickers) {
    project.stickers.emplace_back(platform::UUID::random(), std::move(source), platform::kCMTimeZero,
                                  platform::CMTimeMake(1, 1));
  }
  return project;
}

TEST(ManagedMediaInventory, AProjectValueNamesTheArtifactsOfItsPathsAndBookmarks) {
  TempDir dir("inventory");
  const auto store = dir / "RemuxedMedia";
  fs::create_directories(store);
  writeBytes(store / (E + "-c1.png"), "png");
  // The path half of `moved` exists but carries no artifact name, so the E name can come from
  // nowhere but the bookmark.
  writeBytes(dir / "elsewhere.mov", "x");
  // A path elsewhere whose bookmark resolves into the store, and one whose bookmark bytes are empty.
  MediaReference moved(platform::Bookmark::makeData(store / (E + "-c1.png")), (dir / "elsewhere.mov").string());
  // Nothing was written under the D name: the path text alone yields it, with no look at the disk
  // needed.
  MediaReference emptyBookmark(MediaReference::Bytes{}, (store / (D + "-c1.mov")).string());
  EXPECT_EQ(Inventory::artifactNames(moved), (std::set<std::string>{E + "-c1.png"}));
  EXPECT_EQ(Inventory::artifactNames(emptyBookmark), (std::set<std::string>{D + "-c1.mov"}));

  // Each place a reference can sit adds a name of its own, so a skipped clip, music bed or sticker
  // shows in the set. The plain clip.mov adds none, while the last sticker counts although its
  // folder is not a store.
  const auto project = projectOf({emptyBookmark, MediaReference(std::nullopt, "/media/clip.mov")},
                                 MediaReference(std::nullopt, "/x/RemuxedMedia/" + D + "-v9.mov"),
                                 {moved, MediaReference(std::nullopt, "/x/" + D + "-c1.jpg")});
  EXPECT_EQ(Inventory::referencedArtifactNames(project),
            (std::set<std::string>{D + "-c1.mov", D + "-v9.mov", E + "-c1.png", D + "-c1.jpg"}));
  EXPECT_TRUE(Inventory::referencedArtifactNames(VideoProject()).empty());
}

TEST(ManagedMediaInventory, TheDocumentScanFindsNamesAnywhereAndRefusesWhatIsNotJSON) {
  const std::string name = D + "-c1.png";
  // The name starts at byte 7 of the encoded text, which is no multiple of 3, so its characters do
  // not match the base64 of the name alone; it shows up after decoding.
  const std::string longBase64 = platform::base64Encode(bytesOf("prefix/" + name + "/and some padding text"));
  // Only 40 of the digest's 64 digits are encoded, too few for a name.
  const std::string shortBase64 = platform::base64Encode(bytesOf(name.substr(0, 40)));
  struct Case {
    std::string document;
    std::set<std::string> names;
  };
  // The first two cases put the name in a key and behind escaped slashes. In the last one an
  // underscore parts two names and both count, while the x before it hides the name.
  for (const auto& c : {
           Case{"{\"" + name + "\": 1}", {name}},
           Case{"{\"source\": \"\\/Users\\/me\\/RemuxedMedia\\/" + name + "\"}", {name}},
           Case{"[\"" + longBase64 + "\"]", {name}},
           Case{"[\"" + shortBase64 + "\"]", {}},
           Case{"{\"a\": \"x" + name + "\"}", {}},  // glued to other token characters
           Case{"{\"a\": \"" + D + "-v9-aac.mov_" + E + "-c1.m4a\"}", {D + "-v9-aac.mov", E + "-c1.m4a"}},
       }) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(Inventory::referencedArtifactNames(bytesOf(c.document)), c.names);
  }
  // The first of these is valid JSON, but a bare string is neither an object nor an array. The
  // name is in plain sight in three of the four and must still not be returned.
  for (const std::string& bad : {"\"" + name + "\"", "{\"a\": \"" + name + "\"", "not json " + name, std::string()}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Inventory::referencedArtifactNames(bytesOf(bad)), Inventory::UnparseableProjectFile);
  }
}

TEST(ManagedMediaInventory, AProjectFileCountsWithEverySnapshotAndFailsWhole) {
  TempDir dir("inventory-file");
  const auto document = dir / "film.velka";
  writeBytes(document, "{\"clip\": \"/s/" + D + "-c1.mov\"}");
  const auto history = ProjectHistoryStore::historyDirectory(document);
  fs::create_directories(history);
  // The extension matches in either case, while the hidden file and the .bak file are passed over.
  // Each file names a different artifact, so a wrong pick can be told from the set.
  writeBytes(history / "1.JSON", "{\"old\": \"" + E + "-c1.mov\"}");
  writeBytes(history / ".hidden.json", "{\"x\": \"" + E + "-c1.png\"}");
  writeBytes(history / "2.json.bak", "{\"x\": \"" + E + "-c1.jpg\"}");
  EXPECT_EQ(Inventory::referencedArtifactNames(document), (std::set<std::string>{D + "-c1.mov", E + "-c1.mov"}));

  // One bad snapshot fails the whole call; so does a document over the reader's cap.
  writeBytes(history / "3.json", "{broken");
  EXPECT_THROW(Inventory::referencedArtifactNames(document), Inventory::UnparseableProjectFile);
  // Removed first, so that the next throw is owed to the 8-byte cap and not to the broken
  // snapshot.
  fs::remove(history / "3.json");
  EXPECT_ANY_THROW(Inventory::referencedArtifactNames(document, 8));
  EXPECT_ANY_THROW(Inventory::referencedArtifactNames(dir / "missing.velka"));

  // A FIFO in the document's place fails at once instead of waiting for a writer.
  const auto fifo = dir / "fifo.velka";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_ANY_THROW(Inventory::referencedArtifactNames(fifo));
  // The digest reports the same FIFO by an empty result where the name scan throws.
  EXPECT_FALSE(Inventory::contentSHA256Hex(fifo));
}

TEST(ManagedMediaInventory, ContentDigestReadsWholeRegularFilesOnly) {
  TempDir dir("inventory-sha");
  // The odd 17 bytes leave a partial block at the end, and the pattern repeats every 251 bytes, a
  // prime, so a block lost or read twice at a power-of-two size would change the digest.
  std::string big(5 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
  writeBytes(dir / "big.bin", big);
  writeBytes(dir / "empty.bin", "");
  EXPECT_EQ(Inventory::contentSHA256Hex(dir / "big.bin"), sha(big));
  // SHA-256 is defined for empty input, yet an empty file gets no digest here, the same answer as
  // for a folder or a missing file.
  EXPECT_FALSE(Inventory::contentSHA256Hex(dir / "empty.bin"));
  EXPECT_FALSE(Inventory::contentSHA256Hex(dir.path()));
  EXPECT_FALSE(Inventory::contentSHA256Hex(dir / "none"));
}

}  // namespace
}  // namespace tamrin::test
