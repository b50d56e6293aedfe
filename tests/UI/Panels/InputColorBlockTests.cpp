// The inspector's input colour block, its recent input LUTs and the camera LUT import sheet, driven
// with clicks and real drops over real cube files in a private Application Support folder.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>

#include <sys/stat.h>

#include "Engine/Color/InputLUTImport.h"
#include "Engine/Color/LUTRecentStore.h"
#include "Platform/System/Folders.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Panels/CameraLUTImportSheet.h"
#include "UI/Panels/InputColorSpaceSection.h"
#include "UI/Panels/InputLUTRecentsSection.h"
#include "UI/Panels/PanelsFixture.h"
#include "Support/TextContrast.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;
using Kind = InputColorSpace::Kind;

// Every test starts with the same three selected clips, but the section is built only by show(). A
// test can therefore prepare clips or the stored recent list first and check what the section
// reads when it is built.
class InputColorBlockTest : public PanelsFixture {
 protected:
  InputColorBlockTest() {
    state->setProject(three.project);
    // Clears the step that setting the project may leave, so undoDepth() counts only a test's own
    // edits. The selection below adds none: a test that edits nothing expects a depth of 0.
    state->clearUndoHistory();
    // Two video clips and the audio clip selected, the first video clip primary.
    state->setSelectedClipID(three.videoB);
    state->addClipToSelection(three.audio);
    // Added last on purpose: with mixed colour spaces in the selection, the block shows this
    // clip's space.
    state->addClipToSelection(three.videoA);
  }

  // The new section is built before the assignment destroys an old one. A test that shows twice
  // calls section.reset() first if the two must not overlap.
  void show() {
    section = std::make_unique<InputColorSpaceSection>(*state);
    section->resize(320, 200);
    section->show();
    settle();
  }
  // Reads the model rather than the widgets, so a test can tell an applied edit from a button that
  // merely looks selected. The id must belong to a clip in the project, as the result is
  // dereferenced at once.
  Kind spaceOf(const platform::UUID& id) const { return state->clip(id)->color().inputSpace.kind; }
  std::string pathOf(const platform::UUID& id) const { return state->clip(id)->color().inputSpace.path; }
  // The titles of the choices shown selected.
  std::vector<std::string> selectedChoices() const {
    // Collects every choice that is on instead of stopping at the first, so comparing with a
    // one-element list also proves the other three are off. The order is Rec.709, HLG, S-Log3,
    // Log….
    std::vector<std::string> on;
    for (int i = 0; i < 4; ++i)
      if (section->choice(i).isOn()) on.push_back(section->choice(i).title().toStdString());
    return on;
  }
  void click(QAbstractButton& button) {
    advance(1);
    QTest::mouseClick(&button, Qt::LeftButton);
    settle();
  }
  // A real cube copied into the input-LUT store, as an import leaves it.
  fs::path storedCube(const std::string& name) {
    // The name goes into the cube as a trailing comment line, which makes the bytes differ from
    // file to file. Identical bytes would share one stored copy, and ten looks would collapse into
    // one.
    const auto source = writeFile("downloads/" + name, cubeText(2) + "# " + name + "\n");
    return InputLUTImport::importFile(source).url;
  }
  std::vector<std::string> recentNames() const {
    std::vector<std::string> names;
    for (const auto& entry : section->recents().recentInputLUTs()) names.push_back(entry.name);
    return names;
  }
  std::vector<QPushButton*> recentRows() const {
    auto rows = section->recents().findChildren<QPushButton*>();
    // findChildren() follows the object tree, not the screen, so the rows are sorted from top to
    // bottom before tests index them. The pointers should be fetched again after a choice, since
    // the list may have been rebuilt.
    std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    return {rows.begin(), rows.end()};
  }

  // A drop of files on the sheet's drop zone, as the window system delivers it; whether it was taken.
  bool drop(const std::vector<fs::path>& files) {
    // Both events keep only a pointer to this data, so it has to outlive the two sendEvent()
    // calls.
    QMimeData mime;
    QList<QUrl> urls;
    for (const auto& file : files) urls << QUrl::fromLocalFile(QString::fromStdString(file.string()));
    mime.setUrls(urls);
    QWidget& zone = section->cameraLUTSheet()->dropZone();
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &enter);
    QDropEvent event(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Acceptance is cleared before sending, so a true result can come only from code that handled
    // the drop.
    event.setAccepted(false);
    QApplication::sendEvent(&zone, &event);
    return event.isAccepted();
  }
  // Opens the sheet through the "Log…" choice, as a user does. The reference holds only while the
  // sheet is open; a successful import destroys it, so tests take the pointer from importByDrop()
  // afterwards.
  CameraLUTImportSheet& openSheet() {
    click(section->choice(3));
    EXPECT_TRUE(section->showCameraLUTs());
    return *section->cameraLUTSheet();
  }
  // Drops one file and waits for the import to end; the sheet, if it is still open.
  CameraLUTImportSheet* importByDrop(const fs::path& file) {
    // A successful import deletes the sheet while the wait is still running. QPointer then turns
    // null, and the predicate tests it before calling importing(). The pointer is returned after
    // settle(), so a close that follows the end of the import also gives null.
    QPointer<CameraLUTImportSheet> sheet = section->cameraLUTSheet();
    EXPECT_TRUE(drop({file}));
    waitUntil([&] { return !sheet || !sheet->importing(); });
    settle();
    return sheet;
  }

  ThreeClips three;
  // Holds a reference to the inherited state. Members of this class are destroyed before inherited
  // ones, so the section goes first.
  std::unique_ptr<InputColorSpaceSection> section;
};

TEST_F(InputColorBlockTest, ASpaceGoesToEverySelectedVideoClipInOneStep) {
  // Makes the selection mixed: videoA is HLG while videoB stays Rec.709. The undo below can then
  // show that each clip gets its own old space back.
  state->modifyProject([&](VideoProject& p) { p.tracks[0].clips[0].color().inputSpace = InputColorSpace::hlg(); });
  state->clearUndoHistory();
  show();
  EXPECT_EQ(selectedChoices(), std::vector<std::string>{"HLG"});
  EXPECT_FALSE(section->lutLine().isVisible());

  click(section->choice(2));  // S-Log3
  EXPECT_EQ(spaceOf(three.videoA), Kind::slog3);
  EXPECT_EQ(spaceOf(three.videoB), Kind::slog3);
  // The audio clip is selected too, yet the choice passes it by.
  EXPECT_EQ(spaceOf(three.audio), Kind::rec709);
  EXPECT_EQ(state->undoDepth(), 1u);
  EXPECT_EQ(selectedChoices(), std::vector<std::string>{"S-Log3"});
  click(section->choice(2));
  EXPECT_EQ(state->undoDepth(), 1u) << "the same space again is no edit";
  // A single undo reverts both clips, to two different spaces: one step covers the whole selection
  // and remembers a value for each clip.
  state->undo();
  settle();
  EXPECT_EQ(spaceOf(three.videoA), Kind::hlg);
  EXPECT_EQ(spaceOf(three.videoB), Kind::rec709);
  EXPECT_EQ(selectedChoices(), std::vector<std::string>{"HLG"});
}

TEST_F(InputColorBlockTest, AnInputLUTShowsLogAndItsFileNameUntilRec709DropsIt) {
  const auto cube = storedCube("Venice S-Log3.cube");
  // Applied before show(), so the section has to find the LUT when it is built and not through a
  // later change.
  state->setInspectorInputLUT(cube);
  show();
  EXPECT_EQ(selectedChoices(), std::vector<std::string>{"Log\u2026"});
  ASSERT_TRUE(section->lutLine().isVisible());
  EXPECT_EQ(section->lutLine().text().toStdString(), "Input LUT: Venice S-Log3.cube");
  // QLabel guesses the format by default and could render a file name such as "<b>x</b>.cube" as
  // markup. Plain text shows the name literally.
  EXPECT_EQ(section->lutLine().textFormat(), Qt::PlainText);

  // "Log…" opens the sheet and changes nothing.
  const auto depth = state->undoDepth();
  openSheet();
  EXPECT_EQ(state->undoDepth(), depth);
  section->cameraLUTSheet()->cancelButton().click();
  settle();
  EXPECT_FALSE(section->showCameraLUTs());

  // Rec.709 replaces the LUT as the clip's input space, so the line naming the file disappears
  // with it.
  click(section->choice(0));
  EXPECT_EQ(spaceOf(three.videoA), Kind::rec709);
  EXPECT_TRUE(selectedChoices() == std::vector<std::string>{"Rec.709"});
  EXPECT_FALSE(section->lutLine().isVisible());
}

TEST_F(InputColorBlockTest, RecentLUTsShowEightAndAChoiceMovesFirst) {
  show();
  EXPECT_FALSE(section->recents().isVisible()) << "no store file: nothing at all";
  // The first section goes away before the store is written, so the second one must read the list
  // from the file.
  section.reset();

  std::vector<LUTRecentEntry> ten;
  for (int i = 0; i < 10; ++i) {
    const auto cube = storedCube("look" + std::to_string(i) + ".cube");
    ten.push_back({cube.string(), "look" + std::to_string(i) + ".cube"});
  }
  // One nameless entry, one whose file is gone.
  ten[1].name.clear();
  fs::remove(ten[2].path);
  LUTRecentStore::save(ten);
  nlohmann::json stored = nlohmann::json::parse(std::ifstream(LUTRecentStore::storeURL()));
  // Removes the key itself, which an empty name passed to save() need not do. The reader has to
  // cope with an entry that has no name at all.
  stored[1].erase("name");
  std::ofstream(LUTRecentStore::storeURL()) << stored.dump();

  show();
  ASSERT_TRUE(section->recents().isVisible());
  // Of ten entries, look2 is dropped because its file is gone, which leaves nine. look1 takes its
  // name from its path, and the limit of eight cuts off look9.
  EXPECT_EQ(recentNames(), (std::vector<std::string>{"look0.cube", "look1.cube", "look3.cube", "look4.cube", "look5.cube",
                                                     "look6.cube", "look7.cube", "look8.cube"}));
  auto rows = recentRows();
  ASSERT_EQ(rows.size(), 8u);
  // Row 2 is look3, not look2, because the missing file takes up no row. The tooltip carries the
  // full path.
  EXPECT_EQ(rows[2]->toolTip().toStdString(), ten[3].path);

  click(*rows[2]);
  EXPECT_EQ(pathOf(three.videoA), ten[3].path);
  EXPECT_EQ(pathOf(three.videoB), ten[3].path);
  EXPECT_EQ(spaceOf(three.audio), Kind::rec709);
  EXPECT_EQ(recentNames().front(), "look3.cube");
  EXPECT_EQ(selectedChoices(), std::vector<std::string>{"Log\u2026"});
  EXPECT_EQ(section->lutLine().text().toStdString(), "Input LUT: look3.cube");
  // The gone entry left the stored file when the choice was recorded.
  const auto reloaded = nlohmann::json::parse(std::ifstream(LUTRecentStore::storeURL()));
  for (const auto& entry : reloaded) EXPECT_NE(entry["path"], ten[2].path);

  const auto depth = state->undoDepth();
  // The rows are fetched anew, since the choice moved look3 to the top. Choosing it again finds
  // both video clips already using that path, so no undo step is added.
  click(*recentRows()[0]);
  EXPECT_EQ(state->undoDepth(), depth) << "the clips' own LUT again is no edit";
  EXPECT_EQ(recentNames().front(), "look3.cube");
}

TEST_F(InputColorBlockTest, RecentLUTsTurningNonEmptyShowOnceInReadableRows) {
  // The block on the inspector's dark card, with nothing recent yet.
  ChromeSurface card(ChromeSurfaceShape::roundedRect);
  card.resize(320, 320);
  // The card is the parent and deletes the block; the fixture's own section stays unused here.
  auto* block = new InputColorSpaceSection(*state, &card);
  block->setGeometry(8, 8, 304, 304);
  card.show();
  settle();
  ASSERT_FALSE(block->recents().isVisible());

  // A LUT recorded and applied elsewhere (as the camera LUT sheet does) while the block shows.
  const auto cube = storedCube("warm.cube");
  // Recorded before it is applied, so a refresh set off by the clip change already finds the entry
  // in the store.
  LUTRecentStore::record({"warm.cube", cube, 0, true});
  advance(1);
  state->setInspectorInputLUT(cube);
  settle();
  ASSERT_TRUE(block->recents().isVisible());
  const auto rows = block->recents().findChildren<QPushButton*>();
  ASSERT_FALSE(rows.empty());
  // findChildren() also returns hidden children, so a stale or doubled row left behind by a
  // refresh would be counted here.
  EXPECT_EQ(rows.size(), 1u) << "the one recent LUT, once";
  int headings = 0;
  for (auto* label : block->recents().findChildren<QLabel*>())
    if (label->text() == QStringLiteral("Recent input LUTs")) ++headings;
  EXPECT_EQ(headings, 1);

  // Its name reads on the card: the text's pixels stand out from the card's fill around them.
  QPushButton& row = *rows[0];
  ASSERT_EQ(row.text(), QStringLiteral("warm.cube"));
  // A narrower row would cut the name off, and the contrast reading below would judge only part of
  // it.
  EXPECT_GE(row.width(), row.fontMetrics().horizontalAdvance(row.text()));
  const QImage image = card.grab().toImage();
  // The image is of the whole card, so the row's rectangle is mapped into the card's coordinates.
  const QRect place(row.mapTo(&card, QPoint(0, 0)), row.size());
  const ContrastReading reading = readContrast(image, place);
  EXPECT_GE(reading.strongest, 7.0) << "on " << reading.background.name().toStdString();
}

TEST_F(InputColorBlockTest, ARecentLUTOutsideTheStoreChangesNoClip) {
  // A readable cube that exists, so it does get a row. Only its place outside the InputLUTs folder
  // sets it apart, and that is enough for the click to leave the clips alone.
  const auto outside = writeFile("elsewhere/loose.cube", cubeText(2));
  LUTRecentStore::save({{outside.string(), "loose.cube"}});
  show();
  auto rows = recentRows();
  ASSERT_EQ(rows.size(), 1u);
  click(*rows[0]);
  EXPECT_EQ(spaceOf(three.videoA), Kind::rec709);
  EXPECT_EQ(state->undoDepth(), 0u);
}

TEST_F(InputColorBlockTest, TheSheetImportsADroppedCubeAndAppliesItToTheClipsSelectedAtTheStart) {
  show();
  auto& sheet = openSheet();
  EXPECT_EQ(sheet.makerPicker().count(), 9);
  EXPECT_EQ(sheet.makerPicker().itemText(0).toStdString(), "Sony \u2014 S-Log2 / S-Log3");
  sheet.makerPicker().setCurrentIndex(5);
  EXPECT_EQ(sheet.source().id, "DJI");
  EXPECT_EQ(sheet.guidance().text().toStdString(),
            "Choose the exact camera model and its Rec.709 LUT. D-Log and D-Log M need different LUTs.");
  EXPECT_TRUE(sheet.importButton().isEnabled());

  // The refused drop leaves the sheet open and idle, so the single file below goes to the same
  // sheet.
  EXPECT_FALSE(drop({writeFile("a.cube", cubeText(17)), writeFile("b.cube", cubeText(17))})) << "two files";
  // The upper-case extension is deliberate: the type check must ignore case, and the stored copy
  // keeps the name as written.
  const auto cube = writeFile("dl/LOG2REC709.CUBE", cubeText(17));
  ASSERT_EQ(importByDrop(cube), nullptr) << "a successful import closes the sheet";
  EXPECT_FALSE(section->showCameraLUTs());
  const auto applied = pathOf(three.videoA);
  EXPECT_EQ(applied, pathOf(three.videoB));
  EXPECT_EQ(spaceOf(three.audio), Kind::rec709);
  EXPECT_EQ(fs::path(applied).filename(), "LOG2REC709.CUBE");
  // The copy lies one folder below InputLUTs, which lets it keep its original file name.
  EXPECT_EQ(fs::path(applied).parent_path().parent_path(), platform::applicationSupportDirectory() / "InputLUTs");
  EXPECT_EQ(recentNames(), std::vector<std::string>{"LOG2REC709.CUBE"});
  EXPECT_EQ(section->lutLine().text().toStdString(), "Input LUT: LOG2REC709.CUBE");

  // The same bytes again: one copy, one entry. Deleting the download leaves the clips' copy.
  openSheet();
  ASSERT_EQ(importByDrop(cube), nullptr);
  std::size_t copies = 0;
  for (const auto& item : fs::recursive_directory_iterator(platform::applicationSupportDirectory() / "InputLUTs"))
    copies += item.is_regular_file() ? 1 : 0;
  EXPECT_EQ(copies, 1u);
  EXPECT_EQ(recentNames().size(), 1u);
  fs::remove(cube);
  EXPECT_TRUE(fs::exists(pathOf(three.videoA)));
}

TEST_F(InputColorBlockTest, RefusedFilesShowTheirTextAndChangeNothing) {
  show();
  const std::string typeText = "Choose a .cube file. Open ZIP files or disk images first.";
  const auto exact = cubeText(17);
  // Pads a valid cube to exactly size bytes: "#" and the newline take two, the x's fill the rest.
  // The size must be at least two more than the cube's own, or the unsigned subtraction wraps.
  const auto padded = [&](std::size_t size) { return exact + "#" + std::string(size - exact.size() - 2, 'x') + "\n"; };
  fs::create_directories(home / "folder.cube");
  const auto fifo = home / "pipe.cube";
  // An ordinary open of a pipe for reading waits for a writer, and none comes here. The case
  // passes only if the pipe is refused without such a wait.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    fs::path file;
    std::optional<std::string> message;
  };
  // The accepted file must stay last: it changes the clips and the recent list, while every
  // refusal before it expects Rec.709 and an empty list. The two large files test both sides of
  // the limit: exactly maximumBytes passes, one byte more does not.
  const std::vector<Case> cases = {
      {writeFile("archive.zip", "PK\x03\x04"), typeText},
      {home / "folder.cube", typeText},
      {fifo, typeText},
      {writeFile("curve.cube", cubeText(17, true)),
       "This file is not a readable 3D LUT. Choose a 3D .cube, not a 1D LUT, or download it again."},
      {writeFile("huge.cube", padded(InputLUTImport::maximumBytes + 1)),
       "This LUT is too large. Choose a .cube smaller than 64 MB."},
      {writeFile("limit.cube", padded(InputLUTImport::maximumBytes)), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    openSheet();
    CameraLUTImportSheet* sheet = importByDrop(c.file);
    if (!c.message) {
      EXPECT_EQ(sheet, nullptr);
      EXPECT_EQ(fs::path(pathOf(three.videoA)).filename(), c.file.filename());
      continue;
    }
    // Stops the test here if the sheet closed, since the checks below dereference it.
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->error(), c.message);
    EXPECT_TRUE(sheet->errorLabel().isVisible());
    EXPECT_EQ(sheet->errorLabel().text().toStdString(), *c.message);
    EXPECT_TRUE(sheet->cancelButton().isEnabled());
    EXPECT_EQ(spaceOf(three.videoA), Kind::rec709);
    EXPECT_EQ(LUTRecentStore::load().size(), 0u);
    // A refusal keeps the sheet open, so it is closed by hand and the next case opens its own.
    sheet->cancelButton().click();
    settle();
  }
  fs::remove(home / "huge.cube");
  fs::remove(home / "limit.cube");
}

TEST_F(InputColorBlockTest, WithoutASelectionADropIsTakenButImportsNothing) {
  show();
  auto& sheet = openSheet();
  // The sheet was opened with clips selected, so it has to follow a selection that changes under
  // it.
  state->clearSelection();
  settle();
  EXPECT_FALSE(sheet.importButton().isEnabled());
  EXPECT_TRUE(drop({writeFile("x.cube", cubeText(2))}));
  EXPECT_FALSE(sheet.importing());
  settle();
  EXPECT_FALSE(sheet.error());
  // The store folder was never created, which shows that the file was not even copied.
  EXPECT_FALSE(fs::exists(platform::applicationSupportDirectory() / "InputLUTs"));
}

TEST_F(InputColorBlockTest, AnUndoClosesTheSheet) {
  show();
  click(section->choice(1));  // HLG, so there is a step to undo
  openSheet();
  // Opening the sheet adds no undo step, so this takes back the HLG choice while the sheet is
  // open.
  state->undo();
  settle();
  EXPECT_FALSE(section->showCameraLUTs());
}

}  // namespace
}  // namespace tamrin::test
