#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/System/FileManagerReveal.h"
#include "Support/RecordingFileManager.h"

namespace platform {
namespace {

using tamrin::test::RecordingFileManager;

// Run under a private session bus: ctest starts this case inside dbus-run-session.
TEST(FileManagerReveal, AsksTheSessionBusFileManagerToShowTheItem) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") || !std::getenv("TAMRIN_PRIVATE_SESSION_BUS")) {
    GTEST_SKIP() << "needs the private session bus its ctest entry starts";
  }
  EXPECT_FALSE(revealInFileManager("/tmp/A001.mov")) << "no file manager on the bus yet";

  RecordingFileManager manager;
  ASSERT_TRUE(manager.owned());
  EXPECT_TRUE(revealInFileManager("/media/my clips/A001 ü.mov"));
  // A name that a shell would act on is only ever a URI here.
  EXPECT_TRUE(revealInFileManager("/media/x'; touch pwned; '.mov"));
  EXPECT_FALSE(revealInFileManager("relative/A001.mov"));
  EXPECT_EQ(manager.calls(), (std::vector<std::vector<std::string>>{
                                 {"file:///media/my%20clips/A001%20%C3%BC.mov", ""},
                                 {"file:///media/x'%3B%20touch%20pwned%3B%20'.mov", ""}}));
}

}  // namespace
}  // namespace platform
