#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace {

void setDefault(const char* name, const char* value) { setenv(name, value, /*overwrite=*/0); }

}  // namespace

// Every test process starts headless, in the C locale, knowing where the source and build trees
// are (fixtures, resources, executables under test).
int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C");
  setDefault("QT_QPA_PLATFORM", "offscreen");
  setDefault("TAMRIN_SOURCE_DIR", TAMRIN_DEFAULT_SOURCE_DIR);
  setDefault("TAMRIN_BUILD_DIR", TAMRIN_DEFAULT_BUILD_DIR);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
