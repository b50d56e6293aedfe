#pragma once

// Include in a test executable that draws text or decodes images: the font and image machinery
// needs one QGuiApplication per process (offscreen, as the shared test main sets up).

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <memory>

namespace tamrin::test {

class GuiApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "tamrin-tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) app_ = std::make_unique<QGuiApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QGuiApplication> app_;
};

inline const bool kGuiApplicationRegistered =
    (::testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment), true);

}  // namespace tamrin::test
