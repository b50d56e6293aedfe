// The maker's page opens in the user's default browser: a recording https handler registered in
// private XDG folders (ctest starts this case with them) receives exactly the catalogue's address.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "UI/DesignSystem/Chrome.h"
#include "UI/Panels/CameraLUTImportSheet.h"
#include "UI/Panels/InputColorSpaceSection.h"
#include "UI/Panels/PanelsFixture.h"
#include "UI/Panels/WebPage.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;

class WebPageTest : public PanelsFixture {
 protected:
  void SetUp() override {
    if (!std::getenv("TAMRIN_PRIVATE_XDG")) GTEST_SKIP() << "needs the private XDG folders ctest gives it";
    // GIO reads the folders once, at its first use, which comes after the fixture set them.
    const fs::path data = std::getenv("XDG_DATA_HOME");
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    opened = data / "opened.txt";
    fs::remove(opened);
    fs::create_directories(data / "applications");
    fs::create_directories(config);
    // The address is written beside the file and moved in whole, so a test that sees the file
    // never reads it half written.
    const std::string part = opened.string() + ".part";
    std::ofstream(data / "applications" / "tamrin-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recording Browser\nExec=/bin/sh -c 'printf %s \"$1\" > \""
        << part << "\" && mv \"" << part << "\" \"" << opened.string()
        << "\"' sh %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
    std::ofstream(config / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/https=tamrin-test-browser.desktop\n";
  }
  std::string waitForOpened() {
    for (int i = 0; i < 400 && !fs::exists(opened); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream in(opened);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path opened;
};

TEST_F(WebPageTest, TheOfficialDownloadLinkOpensTheMakersPage) {
  EXPECT_FALSE(openWebPage("http://example.invalid/"));
  EXPECT_FALSE(openWebPage("file:///etc/passwd"));
  EXPECT_FALSE(fs::exists(opened));

  ThreeClips three;
  state->setProject(three.project);
  InputColorSpaceSection section(*state);
  section.show();
  settle();
  QTest::mouseClick(&section.choice(3), Qt::LeftButton);
  settle();
  ASSERT_NE(section.cameraLUTSheet(), nullptr);
  section.cameraLUTSheet()->makerPicker().setCurrentIndex(6);  // ARRI
  section.cameraLUTSheet()->officialPageLink().click();
  EXPECT_EQ(waitForOpened(), CameraLUTSource::all()[6].url);
}

}  // namespace
}  // namespace tamrin::test
