#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "App/TamrinApp.h"
#include "Support/TempDir.h"

namespace tamrin::test {

inline QApplication& application() {
  static int argc = 1;
  static char name[] = "test_shell";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// The application with its data, cache and recents inside `dir`, a silent player and no signal
// handling.
inline std::unique_ptr<TamrinApp> launchedApp(const TempDir& dir,
                                              const std::function<void(TamrinApp::Launch&)>& adjust = {}) {
  application();
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  TamrinApp::Launch launch;
  launch.recentsStoreURL = dir / "recents.json";
  launch.makePlayback = [] { return std::make_shared<PlaybackController>(); };
  launch.handleTerminationSignals = false;
  if (adjust) adjust(launch);
  return std::make_unique<TamrinApp>(std::move(launch));
}

// Chooses `file` in an open file panel as a person does: the path in the panel's name field,
// then its default button. QFileDialog::selectFile leaves that field alone once it has focus,
// which on a busy machine it may already have when the answer comes.
inline void choose(QFileDialog& panel, const std::filesystem::path& file) {
  auto* name = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr) << "not the widget-based panel";
  name->setText(QString::fromStdString(file.string()));
  static_cast<QDialog&>(panel).accept();
}

}  // namespace tamrin::test
