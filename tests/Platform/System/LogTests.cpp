/*
 * Checks the text of log lines by capturing them in a string stream. The fixture adds its sink
 * before each test and removes it afterwards, because the sinks and the minimum level belong to
 * Log as a whole and not to one logger.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "Platform/System/BundleIdentifier.h"
#include "Platform/System/Log.h"

using platform::Log;
using platform::privateValue;

namespace {

struct LogTest : ::testing::Test {
  std::ostringstream captured;
  // The sink keeps a reference to captured, which is declared first and so outlives this member.
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink =
      std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  void SetUp() override {
    // Set anew each time because a test below lowers the level to debug.
    Log::setMinimumLevel(Log::Level::info);
    Log::addSink(sink);
  }
  void TearDown() override { Log::removeSink(sink); }
};

}  // namespace

TEST_F(LogTest, WritesSubsystemCategoryAndRedactsPrivateValues) {
  const Log log("VideoWriterPipeline");
  EXPECT_EQ(log.subsystem(), platform::kBundleIdentifier);
  log.error("wrote {} frames to {} ({})", 3, privateValue(std::string("/home/ana/Secret.mov")), "h264");
  const std::string line = captured.str();
  EXPECT_NE(line.find("com.velka.tamrin:VideoWriterPipeline [error] wrote 3 frames to <private> (h264)"),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find("Secret"), std::string::npos);
}

TEST_F(LogTest, EscapesControlCharactersAndFiltersByLevel) {
  const Log log("velka.update", "auth");
  log.debug("not shown");
  log.info("name {}", "evil\n2026-01-01 forged [error] line\x01");
  const std::string text = captured.str();
  EXPECT_EQ(text.find("not shown"), std::string::npos);
  EXPECT_NE(text.find("velka.update:auth [info] name evil\\n2026-01-01 forged [error] line\\x01"),
            std::string::npos)
      << text;
  // The one line break left is the record's own ending; the one inside the argument was written
  // out as a backslash and n.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);

  Log::setMinimumLevel(Log::Level::debug);
  log.debug("now shown");
  EXPECT_NE(captured.str().find("[debug] now shown"), std::string::npos);
}
