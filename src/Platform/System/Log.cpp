/*
 * Writes log lines for named channels through one shared sink and one shared minimum level. Each
 * Log has its own logger over that sink, and write() checks the level, escapes control characters
 * and passes the text on. Because sink and level are shared, changing either affects existing
 * channels at once. The shared state is created on first use.
 */
#include "Platform/System/Log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdlib>
#include <atomic>

#include "Platform/System/BundleIdentifier.h"

namespace platform {

namespace {

spdlog::level::level_enum toSpdlog(Log::Level level) {
  switch (level) {
    case Log::Level::debug: return spdlog::level::debug;
    case Log::Level::info: return spdlog::level::info;
    case Log::Level::warning: return spdlog::level::warn;
    case Log::Level::error: return spdlog::level::err;
    case Log::Level::fault: return spdlog::level::critical;
  }
  return spdlog::level::info;
}

spdlog::level::level_enum levelFromEnvironment() {
  const char* value = std::getenv("TAMRIN_LOG_LEVEL");
  if (!value) return spdlog::level::info;
  // Names are matched exactly, so "DEBUG" or an unknown word ends up as info.
  const std::string_view name(value);
  if (name == "debug") return spdlog::level::debug;
  if (name == "warning") return spdlog::level::warn;
  if (name == "error") return spdlog::level::err;
  // spdlog ranks off above critical, so write() then drops even faults.
  if (name == "off") return spdlog::level::off;
  return spdlog::level::info;
}

constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%e %n [%l] %v";

// One fan-out sink shared by every channel; channels differ only in their name.
struct Output {
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::atomic<spdlog::level::level_enum> level{levelFromEnvironment()};
  Output() {
    sink->add_sink(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    // Comes after add_sink because the fan-out sink passes a pattern only to the sinks it already
    // holds.
    sink->set_pattern(kPattern);
  }
};

Output& output() {
  static auto* shared = new Output();  // never destroyed: logging may happen during exit
  return *shared;
}

std::string escapeControlCharacters(std::string_view message) {
  std::string escaped;
  escaped.reserve(message.size());
  for (const char c : message) {
    // A plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would be negative and
    // get escaped as if below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\t') {
      escaped += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      // Two hex digits: the escape byte 0x1B is written as \x1b.
      escaped += fmt::format("\\x{:02x}", byte);
    } else {
      escaped.push_back(c);
    }
  }
  return escaped;
}

}  // namespace

Log::Log(std::string_view category) : Log(kBundleIdentifier, category) {}

Log::Log(std::string_view subsystem, std::string_view category)
    : subsystem_(subsystem), category_(category) {
  logger_ = std::make_shared<spdlog::logger>(subsystem_ + ":" + category_, output().sink);
  logger_->set_level(spdlog::level::trace);  // the shared level below decides
}

void Log::write(Level level, std::string_view message) const {
  const auto spdLevel = toSpdlog(level);
  if (spdLevel < output().level.load()) return;
  // The message is an argument to "{}", so braces in it are not read as a format.
  logger_->log(spdLevel, "{}", escapeControlCharacters(message));
  // Errors and faults are flushed at once. The comparison relies on Level being declared from
  // least to most severe.
  if (level >= Level::error) logger_->flush();
}

void Log::addSink(std::shared_ptr<spdlog::sinks::sink> sink) {
  // Set here because a sink added later does not take over the fan-out sink's pattern.
  sink->set_pattern(kPattern);
  output().sink->add_sink(std::move(sink));
}

void Log::removeSink(const std::shared_ptr<spdlog::sinks::sink>& sink) { output().sink->remove_sink(sink); }

void Log::setMinimumLevel(Level level) { output().level.store(toSpdlog(level)); }

}  // namespace platform
