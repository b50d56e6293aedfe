#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace spdlog {
class logger;
namespace sinks {
class sink;
}
}  // namespace spdlog

namespace platform {

// A value interpolated into a log message that must not reach the log: it is written as
// "<private>". Anything not wrapped is public and written as is.
template <class T>
struct PrivateLogValue {
  const T& value;
};
template <class T>
PrivateLogValue<T> privateValue(const T& value) {
  return {value};
}

// A log channel: subsystem (normally the bundle identifier) plus category (normally the type
// that logs). Messages are fmt format strings checked at compile time; control characters from
// interpolated values are escaped so that a hostile file name cannot forge log lines. Output goes
// to stderr; the level comes from TAMRIN_LOG_LEVEL ("debug", "info", "warning", "error", "off";
// default "info"). Safe from any thread.
class Log {
 public:
  enum class Level { debug, info, warning, error, fault };

  explicit Log(std::string_view category);  // under the bundle identifier
  Log(std::string_view subsystem, std::string_view category);

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }

  template <class... Args>
  void debug(fmt::format_string<Args...> format, Args&&... args) const {
    write(Level::debug, fmt::format(format, std::forward<Args>(args)...));
  }
  template <class... Args>
  void info(fmt::format_string<Args...> format, Args&&... args) const {
    write(Level::info, fmt::format(format, std::forward<Args>(args)...));
  }
  template <class... Args>
  void warning(fmt::format_string<Args...> format, Args&&... args) const {
    write(Level::warning, fmt::format(format, std::forward<Args>(args)...));
  }
  template <class... Args>
  void error(fmt::format_string<Args...> format, Args&&... args) const {
    write(Level::error, fmt::format(format, std::forward<Args>(args)...));
  }
  template <class... Args>
  void fault(fmt::format_string<Args...> format, Args&&... args) const {
    write(Level::fault, fmt::format(format, std::forward<Args>(args)...));
  }

  void write(Level level, std::string_view message) const;

  // Every channel also writes to `sink` (tests capture the output this way).
  static void addSink(std::shared_ptr<spdlog::sinks::sink> sink);
  static void removeSink(const std::shared_ptr<spdlog::sinks::sink>& sink);
  static void setMinimumLevel(Level level);

 private:
  std::string subsystem_;
  std::string category_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace platform

template <class T>
struct fmt::formatter<platform::PrivateLogValue<T>> {
  constexpr auto parse(fmt::format_parse_context& context) {
    auto it = context.begin();
    while (it != context.end() && *it != '}') ++it;  // the value's own format is ignored
    return it;
  }
  template <class Context>
  auto format(const platform::PrivateLogValue<T>&, Context& context) const {
    return fmt::format_to(context.out(), "<private>");
  }
};
