#include <gtest/gtest.h>

#include <string>

#include "Platform/System/PathName.h"

// The one rule the document's names, the relink search and the scoped output's leaf all read.
TEST(PathName, LastComponentReadsAsAFileURLDoes) {
  const struct {
    std::string path;
    std::string last;
  } cases[] = {
      {"/Users/me/Movies/clip.mov", "clip.mov"},
      {"clip.mov", "clip.mov"},
      {"Movies/clip.mov", "clip.mov"},
      {"/Users/me/Movies/", "Movies"},
      {"/Users/me/Movies//", "Movies"},
      {"/", "/"},
      {"//", "/"},
      {"/clip.mov", "clip.mov"},
      {"", ""},
      {"/Users/me/.hidden", ".hidden"},
      {"/Users/me/Ünïcode ok.mp4", "Ünïcode ok.mp4"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::lastPathComponent(c.path), c.last) << c.path;
}
