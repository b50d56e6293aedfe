// The looks gallery on the Color tab, over a real clip and a user folder of real files: tiles
// rendered by the colour core, applied with clicks, read through grab() and the accessibility tree.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <sys/stat.h>

#include "Engine/Color/LUTAccessPolicy.h"
#include "Engine/Color/LUTLibrary.h"
#include "Engine/Document/BuiltInLookLibrary.h"
#include "Support/AccessibleTree.h"
#include "UI/Galleries/GalleryTile.h"
#include "UI/Galleries/LookGallerySection.h"
#include "UI/Inspector/InspectorSlider.h"
#include "UI/Panels/PanelStyle.h"
#include "UI/Panels/PanelsFixture.h"

namespace tamrin::test {
namespace {

const QString kHDRNote =
    "Looks are skipped on HDR projects — creative LUTs are Rec.709-only and would clip in BT.2020-linear.";

// The mean red, green and blue over a rectangle of an image.
std::array<double, 3> meanColor(const QImage& image, const QRect& rect) {
  std::array<double, 3> sum{};
  int count = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      sum[0] += c.red();
      sum[1] += c.green();
      sum[2] += c.blue();
      ++count;
    }
  for (auto& v : sum) v /= std::max(count, 1);
  return sum;
}
double meanDistance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

class LookGallerySectionTest : public PanelsFixture {
 protected:
  LookGallerySectionTest()
      : video(clipOf(mediaFixture(MediaFixture::h264BFrames), 0, 2)),
        second(clipOf(mediaFixture(MediaFixture::h264BFrames), 2, 2)),
        sound(clipOf(mediaFixture(MediaFixture::wavStereo), 0, 0.5)) {
    project = projectWith({trackOf(VideoTrack::Kind::video, {video, second}), trackOf(VideoTrack::Kind::audio, {sound})});
  }
  void chooseUserFolder() {
    writeFile("looks/Seventeen.cube", cubeText(17));
    writeFile("looks/Line.cube", cubeText(8, true));
    ASSERT_EQ(::mkfifo((home / "looks" / "x.cube").c_str(), 0600), 0);
    LUTAccessPolicy::grantFolder(home / "looks");
    state->setLUTEntries(home / "looks", LUTLibrary::scan(home / "looks"));
  }
  void show(std::unique_ptr<LookPreviewStore> store = nullptr) {
    state->setProject(project);
    state->clearUndoHistory();
    section = std::make_unique<LookGallerySection>(*state, nullptr, std::move(store));
    section->resize(300, 900);
    section->show();
    settle();
  }
  GalleryTileButton* tile(const QString& name) const {
    for (auto* t : section->tiles())
      if (t->text() == name) return t;
    return nullptr;
  }
  void click(QAbstractButton& button) {
    advance(1);
    QTest::mouseClick(&button, Qt::LeftButton);
    settle();
  }
  std::optional<LUTRef> lookOf(const platform::UUID& id) const { return state->clip(id)->color().look; }

  VideoClip video, second, sound;
  VideoProject project;
  std::unique_ptr<LookGallerySection> section;
};

TEST_F(LookGallerySectionTest, BuiltInAndUserLooksAreTilesOfTheClipsFrameAndInvalidFilesAreDisabled) {
  chooseUserFolder();
  show();
  ASSERT_EQ(section->tiles().size(), 14u);
  // The user's files in file-browser order, only the 3D cube usable.
  std::vector<std::pair<QString, bool>> user;
  for (std::size_t i = 11; i < 14; ++i) user.emplace_back(section->tiles()[i]->text(), section->tiles()[i]->isEnabled());
  EXPECT_EQ(user, (std::vector<std::pair<QString, bool>>{{"Line.cube", false}, {"Seventeen.cube", true}, {"x.cube", false}}));
  EXPECT_FALSE(section->emptyText().isVisible());
  EXPECT_TRUE(section->userGroup().isVisible());

  // No selection: the first clip of the first video track feeds the tiles.
  EXPECT_EQ(section->previewIdentity().sourceURL, video.source.resolve());
  for (auto* t : section->tiles()) EXPECT_EQ(t->picture().isNull(), !t->isEnabled()) << t->text().toStdString();

  // What the screen shows in the tile is its picture, filled and cropped around the centre: the
  // mean colour over the frame matches that of the shown part of the picture.
  auto* seventeen = tile("Seventeen.cube");
  const QImage shown = seventeen->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage picture = seventeen->picture().convertToFormat(QImage::Format_RGB32);
  const QRect frame = seventeen->pictureRect().adjusted(4, 4, -4, -4);
  const double scale = std::max(double(seventeen->pictureRect().width()) / picture.width(),
                                double(seventeen->pictureRect().height()) / picture.height());
  const QRectF visible(0, (picture.height() - seventeen->pictureRect().height() / scale) / 2, picture.width(),
                       seventeen->pictureRect().height() / scale);
  EXPECT_LT(meanDistance(meanColor(shown, frame), meanColor(picture, visible.toRect())), 12);
  EXPECT_NE(tile("Cinematic Teal-Orange")->picture(), seventeen->picture());

  // A selected audio clip leaves the first video clip as the source.
  state->setSelectedClipID(sound.id);
  EXPECT_EQ(section->previewClip()->id, video.id);
  state->setSelectedClipID(second.id);
  EXPECT_EQ(section->previewClip()->id, second.id);
}

TEST_F(LookGallerySectionTest, ATileAppliesItsLookWhichIsMarkedCurrentWithItsAmountAndRemoval) {
  show();
  auto* teal = tile("Cinematic Teal-Orange");
  ASSERT_TRUE(teal);
  EXPECT_TRUE(section->emptyText().isVisible());
  EXPECT_FALSE(section->userGroup().isVisible());

  // Nothing selected: nothing changes, no amount.
  click(*teal);
  EXPECT_EQ(state->undoDepth(), 0u);
  EXPECT_FALSE(section->amountBlock().isVisible());
  EXPECT_FALSE(section->removeButton().isVisible());

  state->setSelectedClipIDs({video.id, second.id});
  state->setSelectedClipID(video.id);
  state->addClipToSelection(second.id);
  settle();
  click(*teal);
  EXPECT_EQ(state->undoDepth(), 1u);
  // A built-in look is stored by its file name, and its tile is current for both clips.
  ASSERT_TRUE(lookOf(video.id));
  EXPECT_EQ(lookOf(video.id)->path, BuiltInLookLibrary::tealOrange.filename);
  EXPECT_EQ(lookOf(second.id), lookOf(video.id));
  EXPECT_TRUE(teal->isSelected());
  auto* node = findAccessible(section.get(), "Cinematic Teal-Orange");
  ASSERT_TRUE(node);
  EXPECT_EQ(node->role(), QAccessible::Button);
  EXPECT_TRUE(node->state().selected);
  EXPECT_FALSE(findAccessible(section.get(), "Warm Film")->state().selected);

  ASSERT_TRUE(section->amountBlock().isVisible());
  state->setInspectorLookAmount(0.5);
  settle();
  EXPECT_EQ(section->amountSlider().valueText(), "0.50");
  auto* slider = QAccessible::queryAccessibleInterface(&section->amountSlider().slider());
  EXPECT_EQ(slider->text(QAccessible::Name), "Amount");
  EXPECT_EQ(slider->text(QAccessible::Value), "50 percent");

  click(section->removeButton());
  EXPECT_FALSE(lookOf(video.id));
  EXPECT_FALSE(teal->isSelected());
  EXPECT_FALSE(section->amountBlock().isVisible());
}

// A store whose tile renders are counted.
std::unique_ptr<LookPreviewStore> countingStore(std::shared_ptr<std::atomic<int>> renders) {
  auto services = LookPreviewStore::Services::standard();
  services.tile = [renders](const LookBitmap& source, const std::filesystem::path& url, const InputColorSpace& space) {
    ++*renders;
    return LookPreviewRenderer::tile(source, url, space);
  };
  return std::make_unique<LookPreviewStore>(services);
}

TEST_F(LookGallerySectionTest, OnHDRProjectsTheNoteExplainsAndNoLookIsRenderedOrApplied) {
  project.deliveryTarget = DeliveryTarget::hdrPQ;
  video.color().look = LUTRef{BuiltInLookLibrary::tealOrange.filename, 0.8};
  project.tracks[0].clips = {video, second};
  auto renders = std::make_shared<std::atomic<int>>(0);
  state->setSelectedClipID(video.id);
  show(countingStore(renders));
  EXPECT_EQ(renders->load(), 0);
  ASSERT_TRUE(section->hdrNote().isVisible());
  EXPECT_EQ(section->hdrNote().text(), kHDRNote);
  EXPECT_EQ(section->hdrNote().palette().color(QPalette::WindowText), PanelStyle::orange(0.9));
  for (auto* t : section->tiles()) {
    EXPECT_FALSE(t->isEnabled());
    EXPECT_EQ(t->toolTip(), kHDRNote);
    EXPECT_FALSE(t->picture().isNull());  // the plain frame
  }
  // The look the clip already has can still be changed and removed.
  ASSERT_TRUE(section->amountBlock().isVisible());
  click(section->removeButton());
  EXPECT_FALSE(lookOf(video.id));
}

TEST_F(LookGallerySectionTest, AGroupScrollsPastThreeRows) {
  for (const auto& [count, height] : std::vector<std::pair<std::size_t, int>>{{0, 86}, {1, 86}, {2, 86}, {3, 172}, {5, 240}, {7, 240}})
    EXPECT_EQ(LookGallerySection::groupHeight(count), height) << count;
  for (int i = 0; i < 7; ++i) writeFile("seven/Look " + std::to_string(i) + ".cube", cubeText(2));
  state->setLUTEntries(home / "seven", LUTLibrary::scan(home / "seven"));
  show();
  EXPECT_EQ(section->userScroll().height(), 240);
  EXPECT_EQ(section->builtInScroll().height(), 240);
  state->setLUTEntries(home / "seven", {LUTLibrary::scan(home / "seven").front()});
  settle();
  EXPECT_EQ(section->userScroll().height(), 86);
}

}  // namespace
}  // namespace tamrin::test
