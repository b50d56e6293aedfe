/*
 * Collects log output in a string for tests, through a sink registered on construction and removed
 * on destruction.
 */
#pragma once

#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <string>

#include "Platform/System/Log.h"

namespace tamrin::test {

// Everything logged while it lives.
class LogCapture {
 public:
  LogCapture() { platform::Log::addSink(sink_); }
  ~LogCapture() { platform::Log::removeSink(sink_); }
  // Flushes first so that buffered messages are included.
  std::string text() const {
    sink_->flush();
    return out_.str();
  }

 private:
  std::ostringstream out_;
  // The sink writes into out_ by reference, so out_ must be declared before it and outlive it.
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
};

}  // namespace tamrin::test
