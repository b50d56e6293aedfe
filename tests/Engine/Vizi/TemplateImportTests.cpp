/*
 * Checks what a template from a file may refer to on the user's disk, and what a saved template
 * reveals about it. Files sets up real folders, links and odd files, since the decisions depend on
 * what the file system finds there. Its policy names the LUT folder and the template's folder; an
 * empty policy allows neither, so only built-in looks remain. Loading resolves references to
 * canonical paths, while saving cuts them back to bare file names, and one test runs the two in
 * turn. The last tests cover the limits on times and the cleaning of file names.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Engine/Vizi/TemplateImport.h"
#include "Engine/Vizi/ViziFixtures.h"
#include "Platform/Json/JSONReader.h"
#include "Platform/System/SafeFile.h"
#include "Support/TempDir.h"

namespace tamrin {
namespace {

namespace fs = std::filesystem;
using test::secs;

// The stream is a temporary and closes at the end of the statement, so the bytes are written
// before the next step looks at the file. The default content is not empty because an empty music
// file is refused.
void writeFile(const fs::path& path, const std::string& bytes = "data") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A user's LUT folder with one look, a music file beside a template and things that are not
// allowed.
struct Files {
  // Declared first because the members below are initialised from it, in the order of their
  // declaration.
  test::TempDir dir;
  fs::path luts = dir / "luts";
  fs::path templates = dir / "templates";
  TemplateImport::Policy policy{luts, templates};

  Files() {
    writeFile(luts / "Mine.cube");
    writeFile(luts / "notes.txt");
    writeFile(dir / "outside.cube");
    writeFile(templates / "song.m4a");
    writeFile(templates / "empty.m4a", "");
    writeFile(templates / "readme.txt");
    fs::create_directories(templates / "folder.mp3");
    // This link lies inside the LUT folder but leads out of it, so checking the folder of the link
    // alone would accept it.
    fs::create_symlink(dir / "outside.cube", luts / "escape.cube");
  }
};

TEST(TemplateImport, LooksStayOnlyWhenBuiltInOrInTheLUTFolder) {
  Files f;
  // Kept looks come back as canonical paths, so the expected value must be resolved too, in case
  // the temporary folder is itself reached through a link.
  const std::string mine = fs::canonical(f.luts / "Mine.cube").string();
  // Built-in names must match exactly, including case. Other paths are resolved by the file system
  // before the folder check: "../luts/Mine.cube" leads back inside and is kept, while
  // "sub/../Mine.cube" fails because "sub" does not exist, although the text alone would reduce to
  // a good path.
  struct Case {
    std::string path;
    std::optional<std::string> kept;
  } cases[] = {
      {"07-Night.cube", "07-Night.cube"},
      {"07-night.cube", std::nullopt},
      {"Mine.cube", mine},
      {(f.luts / "Mine.cube").string(), mine},
      {(f.luts / "sub" / ".." / "Mine.cube").string(), std::nullopt},
      {(f.luts / ".." / "luts" / "Mine.cube").string(), mine},
      {(f.luts / "notes.txt").string(), std::nullopt},
      {(f.luts / "missing.cube").string(), std::nullopt},
      {(f.dir / "outside.cube").string(), std::nullopt},
      {"escape.cube", std::nullopt},
      {"../outside.cube", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto kept = TemplateImport::trustedLook(LUTRef{c.path, 0.5}, f.policy);
    EXPECT_EQ(kept ? std::optional(kept->path) : std::nullopt, c.kept) << c.path;
  }
  // Without a LUT folder a bare file name has nowhere to resolve and is dropped, but a built-in
  // look needs no folder.
  EXPECT_FALSE(TemplateImport::trustedLook(LUTRef{"Mine.cube", 1}, {}));
  EXPECT_TRUE(TemplateImport::trustedLook(LUTRef{"07-Night.cube", 1}, {}));
}

TEST(TemplateImport, MusicBedNeedsARegularMediaFile) {
  Files f;
  // "link/../tune.mp3" is the regular file in "elsewhere" to the file system, while a lexical
  // clean-up would make it the FIFO beside the template.
  writeFile(f.dir / "elsewhere" / "tune.mp3");
  fs::create_directories(f.dir / "elsewhere" / "inner");
  // The link leads to "elsewhere/inner", so going up from it arrives in "elsewhere" and not in the
  // templates folder.
  fs::create_directory_symlink(f.dir / "elsewhere" / "inner", f.templates / "link");
  // A FIFO has a suitable name but is not a regular file, and opening one to read can block until
  // a writer appears.
  ASSERT_EQ(mkfifo((f.templates / "tune.mp3").c_str(), 0600), 0);
  fs::create_symlink(f.templates / "song.m4a", f.templates / "alias.m4a");
  // The extension that counts is that of the link's target: this one ends in .txt and is refused,
  // whereas alias.m4a leads to real music and is kept under the target's path.
  fs::create_symlink(f.templates / "readme.txt", f.templates / "disguised.m4a");
  const fs::path song = fs::canonical(f.templates / "song.m4a");
  const fs::path tune = fs::canonical(f.dir / "elsewhere" / "tune.mp3");
  struct Case {
    std::string path;
    std::optional<fs::path> kept;
  } cases[] = {
      {"song.m4a", song},
      {(f.templates / "song.m4a").string(), song},
      {(f.templates / "link" / ".." / "tune.mp3").string(), tune},
      {"tune.mp3", std::nullopt},
      {"alias.m4a", song},
      {"disguised.m4a", std::nullopt},
      {"empty.m4a", std::nullopt},
      {"readme.txt", std::nullopt},
      {"folder.mp3", std::nullopt},
      {"missing.mp3", std::nullopt},
      {"..", std::nullopt},
      {"/dev/null", std::nullopt},
      {"relative/song.m4a", std::nullopt},
  };
  for (const auto& c : cases) {
    MusicBed bed;
    // The bookmark bytes are arbitrary and only there to be dropped; path and display name have to
    // survive.
    bed.source = MediaReference(MediaReference::Bytes{9, 9}, c.path, "Song");
    const auto kept = TemplateImport::trustedMusic(bed, f.policy);
    ASSERT_EQ(kept.has_value(), c.kept.has_value()) << c.path;
    // A refused bed has no source to look at, so the remaining checks apply to kept ones only.
    if (!kept) continue;
    EXPECT_FALSE(kept->source.bookmark) << "bookmark bytes are dropped";
    EXPECT_EQ(kept->source.lastKnownPath, c.kept->string()) << c.path;
    EXPECT_EQ(kept->source.displayName, "Song");
  }
}

// One slot uses the user's own look and the other a built-in one, to show that only the former
// depends on the folder at hand.
TEST(TemplateImport, SavedTemplatesKeepNothingOfTheUsersDisk) {
  Files f;
  ViziTemplate t("Mine", {ClipSlot(secs(1), std::nullopt, std::nullopt, LUTRef{(f.luts / "Mine.cube").string(), 1}),
                          ClipSlot(secs(1), std::nullopt, std::nullopt, LUTRef{"07-Night.cube", 1})});
  t.music = MusicBed();
  t.music->source = MediaReference(MediaReference::Bytes{1, 2, 3}, (f.templates / "song.m4a").string());
  // Saving beside song.m4a matters later: the file keeps only that bare name, which loading looks
  // up in the template's own folder.
  const auto file = f.templates / TemplateImport::proposedFileName(t.name);
  TemplateImport::save(t, file);

  const auto json = platform::parseJSON(platform::readFileText(file, 1 << 20));
  EXPECT_TRUE(json["music"]["source"]["bookmark"].is_null());
  EXPECT_EQ(json["music"]["source"]["lastKnownPath"], "song.m4a");
  EXPECT_EQ(json["slots"][0]["look"]["path"], "Mine.cube");
  // Searches the whole document for the temporary folder's path, which also catches a leak in a
  // field that is not checked by name.
  EXPECT_EQ(std::string(json.dump()).find(f.dir.path().string()), std::string::npos);

  // Opened again beside its music and with the same LUT folder, it comes back whole.
  const ViziTemplate loaded = TemplateImport::load(file, f.luts);
  ASSERT_TRUE(loaded.music);
  EXPECT_EQ(loaded.music->source.lastKnownPath, fs::canonical(f.templates / "song.m4a").string());
  EXPECT_EQ(loaded.slots[0].look->path, fs::canonical(f.luts / "Mine.cube").string());
  EXPECT_EQ(loaded.slots[1].look->path, "07-Night.cube");
  // Elsewhere, without them, music and the user's look are dropped and the rest stays.
  const ViziTemplate bare = TemplateImport::sanitized(ViziTemplate::load(file), {});
  EXPECT_FALSE(bare.music);
  EXPECT_FALSE(bare.slots[0].look);
  EXPECT_TRUE(bare.slots[1].look);
}

// Times are held to one day, 86,400 s, in either direction, and keep their timescale. At 1000
// units per second the negative duration becomes -86,400,000, and at 600 the offset becomes 86,400
// × 600.
TEST(TemplateImport, TimesAreCappedBeforeUse) {
  ViziTemplate t = ViziTemplate::decode(R"({"slots": [
      {"targetDuration": {"value": 9223372036854775807, "timescale": 1},
       "transition": {"duration": {"value": -9223372036854775807, "timescale": 1000}}}],
      "beatGrid": {"bpm": 120, "offset": {"value": 9223372036854775807, "timescale": 600}}})");
  t = TemplateImport::sanitized(t, {});
  EXPECT_EQ(t.slots[0].targetDuration, CodableCMTime(86'400, 1));
  EXPECT_EQ(t.slots[0].transition->duration, CodableCMTime(-86'400'000, 1000));
  EXPECT_EQ(t.beatGrid->offset, CodableCMTime(86'400 * 600, 600));

  TrendCutTemplate cut;
  cut.setRecipe(ViziTemplate("R", {ClipSlot(secs(2), std::nullopt, std::nullopt, LUTRef{"/etc/x.cube", 1})}));
  // The recipe inside a trend cut goes through the same look rule as a plain template.
  EXPECT_FALSE(TemplateImport::sanitized(cut, {}).recipe().slots[0].look);
}

TEST(TemplateImport, ProposedFileNames) {
  // Slashes and backslashes become hyphens and leading dots are removed, which turns
  // "../../etc/passwd" into "-..-etc-passwd". Control characters disappear, including U+0080 to
  // U+009F, but the no-break space U+00A0 just above them stays. A name with nothing left becomes
  // "Untitled".
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"My Reel", "My Reel.reeltemplate.json"},
      {"../../etc/passwd", "-..-etc-passwd.reeltemplate.json"},
      {".hidden", "hidden.reeltemplate.json"},
      {"a\\b/c", "a-b-c.reeltemplate.json"},
      {"tab\there\n", "tabhere.reeltemplate.json"},
      {"", "Untitled.reeltemplate.json"},
      {" .. ", "Untitled.reeltemplate.json"},
      {"Ünïcode ✂", "Ünïcode ✂.reeltemplate.json"},
      {"C1\u0085next\u009fline\u0080", "C1nextline.reeltemplate.json"},
      {"no\u00a0break", "no\u00a0break.reeltemplate.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(TemplateImport::proposedFileName(c.name), c.file) << c.name;
  // In UTF-8 the é takes two bytes, so the name is 201 bytes long. Shortening drops the whole
  // character, because keeping its first byte alone would leave invalid text.
  const std::string longName = std::string(199, 'a') + "é";
  EXPECT_EQ(TemplateImport::proposedFileName(longName), std::string(199, 'a') + ".reeltemplate.json");
}

}  // namespace
}  // namespace tamrin
