#pragma once

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <thread>

#include "App/TamrinApp.h"
#include "Editor/ViziState.h"

namespace tamrin::test {

// A launch's document is read off the main thread: runs the events until it is the open one.
// False when it is not within 30 s.
inline bool launchedDocumentOpened(TamrinApp& app, const std::filesystem::path& document) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (app.state().projectURL != document) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace tamrin::test
