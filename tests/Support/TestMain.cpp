#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace {

void setDefault(const char* name, const char* value) { setenv(name, value, /*overwrite=*/0); }

bool isAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Qt reads the platform's name and arguments as Latin-1, so it would not find a file under a
// folder named outside ASCII ("/home/jürgen/src"): such a file is given relative to the working
// folder, which the trees share (the tests run in the build tree, their children where they do).
std::string qtReadablePath(const std::filesystem::path& file) {
  if (isAscii(file.string())) return file.string();
  std::error_code error;
  const auto relative = std::filesystem::relative(file, std::filesystem::current_path(), error);
  return !error && !relative.empty() && isAscii(relative.string()) ? relative.string() : file.string();
}

}  // namespace

// Every test process starts headless, in English and the C locale, with the fonts of a bare
// Debian machine, knowing where the source and build trees are (fixtures, executables under test,
// the application's resources).
int main(int argc, char** argv) {
  // Whatever language the machine is set to: a German desktop's LANG would turn every English
  // text a test reads into German. The tests of another language, and the children a test starts
  // in one, say so with TAMRIN_TEST_KEEPS_LOCALE and keep the locale their command gives them.
  if (!std::getenv("TAMRIN_TEST_KEEPS_LOCALE")) {
    setenv("LANG", "C.UTF-8", 1);
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LC_MONETARY"})
      unsetenv(name);
  }
  std::setlocale(LC_ALL, "C");
  setDefault("FONTCONFIG_FILE", TAMRIN_DEFAULT_SOURCE_DIR "/tests/Support/fonts.conf");
  setDefault("TAMRIN_SOURCE_DIR", TAMRIN_DEFAULT_SOURCE_DIR);
  // Offscreen, whatever desktop the tests are run from: a session's own platform
  // (QT_QPA_PLATFORM=wayland;xcb), scale, font resolution, style or theme would change what the
  // views draw. On a screen of a desktop's size: the offscreen platform's own is 800 × 800, and
  // the editor's window keeps inside its screen. A child given a screen of its own keeps it.
  for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                           "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_FONT_DPI",
                           "QT_STYLE_OVERRIDE", "QT_QPA_PLATFORMTHEME"})
    unsetenv(name);
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!platform || !std::string_view(platform).starts_with("offscreen:")) {
    const char* screen = std::getenv("TAMRIN_TEST_SCREEN");  // a file of tests/fixtures/screens
    const auto file = std::filesystem::path(std::getenv("TAMRIN_SOURCE_DIR")) / "tests/fixtures/screens" /
                      (std::string(screen ? screen : "desktop") + ".json");
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + qtReadablePath(file)).c_str(), 1);
  }
  setDefault("TAMRIN_BUILD_DIR", TAMRIN_DEFAULT_BUILD_DIR);
  // Never the folders of the person running the tests: what the tests cache, set and keep (preview
  // proxies, the file dialogs' history) goes to folders of the build tree, which the tests of a
  // run share as a person's programs share theirs, and nothing of that person's reaches a test.
  // A test that starts a child with folders of its own keeps them: only the first process sets
  // these, and where its command gives some (TAMRIN_PRIVATE_XDG) only the others.
  if (!std::getenv("TAMRIN_TEST_HOME")) {
    const auto home = std::filesystem::path(std::getenv("TAMRIN_BUILD_DIR")) / "test-home";
    setenv("TAMRIN_TEST_HOME", home.c_str(), 1);
    const bool given = std::getenv("TAMRIN_PRIVATE_XDG") != nullptr;
    for (const auto& [name, folder] : {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_CACHE_HOME", "cache"},
                                       std::pair{"XDG_DATA_HOME", "data"}})
      setenv(name, (home / folder).c_str(), given ? 0 : 1);
  }
  // The application's resources as the source tree holds them, so no test depends on the copy step.
  setDefault("TAMRIN_RESOURCES_DIR", TAMRIN_DEFAULT_SOURCE_DIR "/resources");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
