#pragma once

// The panels as a person meets them: the real editor state on a manual main actor (its clock
// moved by the test), real widgets offscreen, per-user folders in a private temporary folder.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "Editor/EditorFixture.h"
#include "Platform/Concurrency/WorkerPool.h"
#include "Support/ApplicationFont.h"
#include "Support/MediaFixtures.h"
#include "Support/TempDir.h"

namespace tamrin::test {

inline QApplication& panelsApplication() {
  static int argc = 1;
  static char name[] = "test_ui";
  static char* argv[] = {name, nullptr};
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static auto* app = new QApplication(argc, argv);
  return *app;
}

class PanelsFixture : public EditorFixture {
 protected:
  PanelsFixture() {
    previousDataHome_ = std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME")) : std::nullopt;
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    // Caches (preview proxies among them) stay out of the user's folder; a process-wide cache
    // made earlier in the same run keeps the folder it was made with.
    previousCacheHome_ = std::getenv("XDG_CACHE_HOME") ? std::optional<std::string>(std::getenv("XDG_CACHE_HOME")) : std::nullopt;
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  }
  ~PanelsFixture() override {
    for (int i = 0; i < 3; ++i) settle();
    if (previousDataHome_) {
      setenv("XDG_DATA_HOME", previousDataHome_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    if (previousCacheHome_) {
      setenv("XDG_CACHE_HOME", previousCacheHome_->c_str(), 1);
    } else {
      unsetenv("XDG_CACHE_HOME");
    }
  }

  // Runs the main actor's jobs and Qt's events until `done` holds (a guard against a hung test,
  // not a timing assumption).
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      actor.runUntilIdle();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }
  // Background work has come back and every posted refresh has run.
  void settle() {
    waitUntil([] { return platform::WorkerPool::outstandingInEveryPool() == 0; });
    for (int i = 0; i < 4; ++i) {
      actor.runUntilIdle();
      QCoreApplication::processEvents();
    }
  }

  // A 3D cube of edge `size` (identity), or a 1D LUT.
  static std::string cubeText(int size, bool oneDimensional = false) {
    std::string text = oneDimensional ? "LUT_1D_SIZE " + std::to_string(size) + "\n"
                                      : "LUT_3D_SIZE " + std::to_string(size) + "\n";
    const int entries = oneDimensional ? size : size * size * size;
    for (int i = 0; i < entries; ++i) {
      const double r = (i % size) / double(size - 1), g = (i / size % size) / double(size - 1),
                   b = (i / size / size % size) / double(size - 1);
      text += std::to_string(r) + " " + std::to_string(oneDimensional ? r : g) + " " +
              std::to_string(oneDimensional ? r : b) + "\n";
    }
    return text;
  }
  std::filesystem::path writeFile(const std::string& name, const std::string& bytes) const {
    const auto path = home / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Clips with real media: video clips on a video track and one on an audio track.
  static VideoClip clipOf(const std::filesystem::path& file, double start, double seconds) {
    return VideoClip(platform::UUID::random(), MediaReference::make(file), platform::kCMTimeZero,
                     platform::CMTimeMakeWithSeconds(seconds, 600), platform::CMTimeMakeWithSeconds(start, 600));
  }

  // The accessible element named `name` under `root`, depth first.
  static QAccessibleInterface* accessible(QWidget* root, const QString& name) {
    std::function<QAccessibleInterface*(QAccessibleInterface*)> find = [&](QAccessibleInterface* node) -> QAccessibleInterface* {
      if (!node) return nullptr;
      if (node->text(QAccessible::Name) == name && !node->state().invisible) return node;
      for (int i = 0; i < node->childCount(); ++i)
        if (auto* hit = find(node->child(i))) return hit;
      return nullptr;
    };
    return find(QAccessible::queryAccessibleInterface(root));
  }

  // The platform's font, whatever a test before left.
  QApplication& application_ = panelsApplication();
  const ApplicationFont font_;
  TempDir home{"tamrin-panels"};

 private:
  std::optional<std::string> previousDataHome_;
  std::optional<std::string> previousCacheHome_;
};

}  // namespace tamrin::test
