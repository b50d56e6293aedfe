/*
 * Checks when runCommand keeps ffmpeg's output for reuse, by counting the files in a folder named
 * through TAMRIN_TEST_MEDIA. The variable must be set before the first command and is put back
 * when the test ends. Tones from a generated source should add one kept file per distinct command,
 * while commands that read a file or fail should add none.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;

std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder that does not exist yet counts as 0: the error_code overload returns an end iterator
// instead of throwing.
std::size_t filesIn(const fs::path& folder) {
  std::error_code error;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder, error), fs::directory_iterator()));
}

// Media made from ffmpeg's generated sources is made once and copied; a command that reads a file
// is always run, or a test would get the sound of another test's file.
TEST(GeneratedTestMedia, OnlyWhatFfmpegMakesFromItsOwnSourcesIsMadeOnce) {
  TempDir dir;
  const fs::path kept = dir / "kept";
  // Restores the variable in its destructor, so a thrown exception undoes the change too. With no
  // earlier value it is unset, not left empty.
  struct Restore {
    std::optional<std::string> value;
    ~Restore() { value ? ::setenv("TAMRIN_TEST_MEDIA", value->c_str(), 1) : ::unsetenv("TAMRIN_TEST_MEDIA"); }
  } restoring;
  if (const char* before = std::getenv("TAMRIN_TEST_MEDIA")) restoring.value = before;
  ::setenv("TAMRIN_TEST_MEDIA", kept.c_str(), 1);

  const auto tone = [&](int hertz, const fs::path& out) {
    runCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=" + std::to_string(hertz) +
               ":sample_rate=8000:d=0.2 -c:a pcm_s16le '" + out.string() + "'");
  };
  tone(440, dir / "a.wav");
  tone(440, dir / "b.wav");
  // Two calls differing only in output path share one kept file.
  EXPECT_EQ(filesIn(kept), 1u);
  EXPECT_EQ(bytesOf(dir / "a.wav"), bytesOf(dir / "b.wav"));
  tone(880, dir / "c.wav");
  EXPECT_EQ(filesIn(kept), 2u);
  EXPECT_NE(bytesOf(dir / "a.wav"), bytesOf(dir / "c.wav"));

  // The same options over two different files: each run, nothing kept.
  for (const char* graph : {"-i '%s'", "-f lavfi -i amovie='%s'"}) {
    SCOPED_TRACE(graph);
    std::string outputs[2];
    for (const char* input : {"a.wav", "c.wav"}) {
      std::string options(graph);
      options.replace(options.find("%s"), 2, (dir / input).string());
      const fs::path out = dir / (std::string("copy-") + input);
      runCommand("ffmpeg -nostdin -v error -y " + options + " -c:a pcm_s16le '" + out.string() + "'");
      // The comparison serves as an index: a.wav goes to 0 and c.wav to 1.
      outputs[input[0] == 'c'] = bytesOf(out);
    }
    EXPECT_NE(outputs[0], outputs[1]);
    EXPECT_EQ(filesIn(kept), 2u);
  }
  EXPECT_THROW(runCommand("ffmpeg -nostdin -v quiet -y -f lavfi -i nosuchsource '" + (dir / "x.wav").string() + "'"),
               std::runtime_error);
  EXPECT_EQ(filesIn(kept), 2u) << "a failed command leaves nothing behind";
}

}  // namespace
}  // namespace tamrin::test
