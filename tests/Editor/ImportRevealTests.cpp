/*
 * Checks that revealing an import job's source reaches the desktop's file manager as a single
 * D-Bus request, using a recorder on the session bus.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Editor/EditorFixture.h"
#include "Support/RecordingFileManager.h"

namespace tamrin::test {
namespace {

using ImportJobReveal = EditorFixture;

// Run under a private session bus: ctest starts this case inside dbus-run-session.
TEST_F(ImportJobReveal, TheFileManagerIsAskedToShowTheOneRevealURL) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") || !std::getenv("TAMRIN_PRIVATE_SESSION_BUS")) {
    GTEST_SKIP() << "needs the private session bus its ctest entry starts";
  }
  // The recorder must be in place before the reveal, or the request would not reach it.
  RecordingFileManager manager;
  ASSERT_TRUE(manager.owned());
  const auto id = state->appendImportJob({"/media/a.mp4", "/media/b c.mkv"});
  auto jobs = state->importJobs();
  jobs.back().outcome = ImportJobStatus::Outcome::partiallySucceeded;
  jobs.back().failures = {{"/media/b c.mkv", "Couldn't read b c.mkv"}};
  state->setImportJobs(std::move(jobs));

  state->revealImportJobSource(id);
  ASSERT_TRUE(actor.runUntil([&] { return !manager.calls().empty(); }, std::chrono::seconds(10)));
  // Waiting on after the first call gives an unwanted second one time to show up.
  settleBackgroundWork(actor);
  EXPECT_EQ(manager.calls(), (std::vector<std::vector<std::string>>{{"file:///media/b%20c.mkv", ""}}));
}

}  // namespace
}  // namespace tamrin::test
