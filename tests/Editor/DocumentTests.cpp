#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <semaphore>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "Editor/EditorFixture.h"
#include "Editor/StabilizedReel.h"
#include "Engine/Document/DocumentCensus.h"
#include "Engine/History/ProjectHistoryStore.h"
#include "Engine/History/RecentsStore.h"
#include "Platform/System/FileError.h"
#include "Platform/System/SafeFile.h"
#include "Support/TempDir.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ino_t inodeOf(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// An editor state whose recents file and documents live in a private folder.
class DocumentTest : public EditorFixture {
 protected:
  DocumentTest() {
    state = std::make_unique<ViziState>(folder / "recents.json", &clock);
  }

  // A real file the project can use as a clip's source.
  fs::path mediaFile(const std::string& name) {
    const auto path = folder / name;
    std::ofstream(path) << "not really a movie";
    return path;
  }
  std::string nameOnDisk(const fs::path& document) const {
    return nlohmann::json::parse(readText(document)).at("name").get<std::string>();
  }
  std::vector<std::string> snapshotNames(const fs::path& document) const {
    std::vector<std::string> names;
    for (const auto& s : ProjectHistoryStore::snapshots(document)) names.push_back(nameOnDisk(s));
    return names;
  }
  void wait(platform::Clock::Duration step) { actor.advance(step); }
  std::optional<std::string> lastErrorMessage() const {
    return state->lastError() ? std::optional(state->lastError()->message) : std::nullopt;
  }

  TempDir temp{"documents"};
  fs::path folder = fs::canonical(temp.path());
  fs::path trip = folder / "Trip.tamrin";
};

TEST_F(DocumentTest, SavingNamesTheProjectAfterItsFileWithoutAnUndoStep) {
  state->saveProject(trip);
  EXPECT_EQ(nameOnDisk(trip), "Trip");
  EXPECT_EQ(state->project().name, "Trip");
  EXPECT_EQ(state->statusMessage(), "Saved Trip.tamrin");
  EXPECT_EQ(state->undoDepth(), 0u);
  EXPECT_EQ(state->projectURL, trip);
  ASSERT_EQ(state->recents().size(), 1u);
  EXPECT_EQ(state->recents().front().lastKnownPath, trip.string());
  EXPECT_EQ(state->recents().front().name, "Trip");
  EXPECT_EQ(RecentsStore::load(folder / "recents.json"), state->recents());

  // The legacy extension comes off whole.
  state->saveProject(folder / "Cut.TAMRIN.JSON");
  EXPECT_EQ(state->project().name, "Cut");
  EXPECT_EQ(state->undoDepth(), 0u);
}

// The name is the file's: undo and redo over the save that gave it keep it, in memory, in the
// autosave and in the recents.
TEST_F(DocumentTest, UndoPastTheSaveThatNamedTheProjectKeepsTheName) {
  const auto mark = [&](const char* label) {
    state->modifyProject([&](VideoProject& p) {
      p.markers.emplace_back(platform::UUID::random(), platform::CMTimeMake(1, 1), label, MarkerKind::generic);
    });
  };
  mark("before the save");
  advance(1);
  state->runSaveProjectPanel = [&](const std::string& suggested) {
    EXPECT_EQ(suggested, "Untitled.tamrin");
    return std::optional(trip);
  };
  state->saveProjectOrPrompt();
  ASSERT_EQ(state->project().name, "Trip");
  advance(1);
  mark("after the save");
  ASSERT_EQ(state->undoDepth(), 2u);

  state->undo();
  state->undo();
  EXPECT_TRUE(state->project().markers.empty());
  EXPECT_EQ(state->project().name, "Trip");
  wait(500ms);
  EXPECT_EQ(nameOnDisk(trip), "Trip");
  EXPECT_TRUE(nlohmann::json::parse(readText(trip)).value("markers", nlohmann::json::array()).empty());
  ASSERT_FALSE(state->recents().empty());
  EXPECT_EQ(state->recents().front().name, "Trip");

  state->redo();
  EXPECT_EQ(state->project().markers.size(), 1u);
  EXPECT_EQ(state->project().name, "Trip");
}

TEST_F(DocumentTest, AVersionThatCannotBeKeptStillSavesAndSaysSo) {
  std::ofstream(trip) << "an older version";
  fs::create_directory(folder / "elsewhere");
  fs::create_directory_symlink(folder / "elsewhere", folder / ".tamrin-history-by-filename");
  state->saveProject(trip);
  EXPECT_EQ(nameOnDisk(trip), "Trip");
  EXPECT_EQ(state->statusMessage(), "Saved Trip.tamrin (history failed: Unsafe project history directory: " +
                                        (folder / ".tamrin-history-by-filename" / "Trip.tamrin").string() + ")");
  EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
}

TEST_F(DocumentTest, EditsCloserThanHalfASecondGiveOneAutosaveAfterTheLast) {
  state->saveProject(trip);
  const auto saved = inodeOf(trip);
  edit();
  wait(200ms);
  edit();
  wait(200ms);
  edit();
  wait(499ms);
  EXPECT_EQ(inodeOf(trip), saved) << "nothing written before 0.5 s after the last edit";
  wait(1ms);
  EXPECT_NE(inodeOf(trip), saved);
  EXPECT_EQ(nameOnDisk(trip), "edit 3");
  EXPECT_EQ(snapshotNames(trip), std::vector<std::string>{"Trip"});

  // Nothing changed since: the file is left alone and no snapshot is made.
  const auto autosaved = inodeOf(trip);
  state->flushPendingSave();
  EXPECT_EQ(inodeOf(trip), autosaved);
  EXPECT_EQ(snapshotNames(trip), std::vector<std::string>{"Trip"});
  EXPECT_EQ(state->statusMessage(), "Saved Trip.tamrin") << "a quiet autosave leaves the status line";
}

TEST_F(DocumentTest, AnAutosaveThatCannotWriteAlertsOnceThenOnlyTheStatusLineReports) {
  fs::create_directory(folder / "sub");
  const auto document = folder / "sub" / "Trip.tamrin";
  state->saveProject(document);
  fs::remove_all(folder / "sub");

  edit();
  wait(500ms);
  ASSERT_TRUE(state->lastError());
  EXPECT_EQ(state->lastError()->title, "Couldn't autosave");
  state->setLastError(std::nullopt);
  edit();
  wait(500ms);
  EXPECT_FALSE(state->lastError()) << "the second failure in a row does not alert";
  EXPECT_EQ(state->statusMessage()->rfind("Couldn't autosave: ", 0), 0u) << *state->statusMessage();

  // A successful write re-arms the alert.
  fs::create_directory(folder / "sub");
  edit();
  wait(500ms);
  EXPECT_EQ(nameOnDisk(document), "edit 3");
  fs::remove_all(folder / "sub");
  edit();
  wait(500ms);
  EXPECT_TRUE(state->lastError());
}

// Save within the autosave's half second after an edit, the document's folder gone: the autosave
// still due fails a moment later. Failing as the save did while the save's alert stands, it leaves
// that alert and only the status line tells of it; a failure of its own, or one after the alert
// was dismissed, alerts as ever. Once the folder is back, a flush writes the newest edit.
TEST_F(DocumentTest, AnAutosaveFailingAsTheSaveJustDidLeavesTheSavesAlertStanding) {
  const auto sub = folder / "sub";
  const auto document = sub / "Trip.tamrin";
  const struct {
    const char* what;
    std::function<void()> act;
    const char* standing;  // the alert's title once the autosave has failed
  } cases[] = {
      {"save", [&] { state->saveProjectOrPrompt(); }, "Couldn't save"},
      {"save, its alert dismissed",
       [&] {
         state->saveProjectOrPrompt();
         state->setLastError(std::nullopt);
       },
       "Couldn't autosave"},
      {"save as into a missing folder",
       [&] { state->saveProjectAtUserChosenDestination(folder / "missing" / "Copy.tamrin"); }, "Couldn't autosave"},
  };
  fs::create_directory(sub);
  state->saveProject(document);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    state->setLastError(std::nullopt);
    edit();
    fs::rename(sub, folder / "aside");
    wait(200ms);
    c.act();
    wait(300ms);
    ASSERT_TRUE(state->lastError());
    EXPECT_EQ(state->lastError()->title, c.standing);
    // The save's reason is the autosave's own when its alert stands.
    EXPECT_EQ(state->statusMessage(), "Couldn't autosave: " + state->lastError()->message);

    fs::rename(folder / "aside", sub);
    state->flushPendingSave();
    EXPECT_EQ(nameOnDisk(document), "edit " + std::to_string(edits));
  }
}

TEST_F(DocumentTest, NewAndOpenFirstWriteThePendingEditsOfTheDocument) {
  const auto other = folder / "Other.tamrin";
  state->saveProject(other);
  state->saveProject(trip);

  edit();  // autosave pending
  state->openProject(other);
  EXPECT_EQ(nameOnDisk(trip), "edit 1");
  EXPECT_EQ(state->projectURL, other);
  EXPECT_EQ(state->statusMessage(), "Opened Other.tamrin");

  state->openProject(trip);
  edit();
  state->newProject();
  EXPECT_EQ(nameOnDisk(trip), "edit 2");
  EXPECT_EQ(state->projectURL, std::nullopt);
  EXPECT_EQ(state->project(), VideoProject());
  EXPECT_EQ(state->statusMessage(), "New project");
  EXPECT_EQ(state->undoDepth(), 0u);
  wait(1s);
  EXPECT_EQ(nameOnDisk(trip), "edit 2");
}

// The project's name in a document of many megabytes, found without parsing it: the one member
// at the top level's indent that is called so.
std::string bigDocumentName(const fs::path& document) {
  std::ifstream in(document, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  const std::string key = "\n  \"name\" : \"";
  const auto at = all.find(key);
  if (at == std::string::npos) return {};
  const auto start = at + key.size();
  return all.substr(start, all.find('"', start) - start);
}

// A big document's autosave is encoded and written off the main thread; a write of the document
// from the main thread meanwhile wins over the autosave of the older project.
TEST_F(DocumentTest, ABigDocumentIsEncodedForItsAutosaveOffTheMainThread) {
  // A long stabilized clip: its samples make a document of about 10 MB.
  state->modifyProject([](VideoProject& p) { p = stabilizedReel(1, 14 * 60); });
  state->saveProject(trip);
  ASSERT_GE(fs::file_size(trip), state->offMainAutosaveBytes);

  edit();
  wait(500ms);
  EXPECT_TRUE(state->autosaveIsUnderWay()) << "the timer only starts the autosave";
  ASSERT_TRUE(actor.runUntil([&] { return !state->autosaveIsUnderWay(); }));
  EXPECT_EQ(bigDocumentName(trip), "edit 1");
  ASSERT_EQ(ProjectHistoryStore::snapshots(trip).size(), 1u);
  EXPECT_EQ(bigDocumentName(ProjectHistoryStore::snapshots(trip).front()), "Trip");

  // A flush while the autosave runs writes the project of its moment; the autosave, when it has
  // not written yet, comes to nothing.
  edit();
  wait(500ms);
  edit();
  state->flushPendingSave();
  EXPECT_EQ(bigDocumentName(trip), "edit 3");
  settleBackgroundWork(actor);
  EXPECT_EQ(bigDocumentName(trip), "edit 3");

  // So does an explicit save, and opening a document.
  edit();
  wait(500ms);
  state->saveProject(trip);
  settleBackgroundWork(actor);
  EXPECT_EQ(bigDocumentName(trip), "Trip");
  edit();
  wait(500ms);
  state->openProject(trip);
  settleBackgroundWork(actor);
  EXPECT_EQ(bigDocumentName(trip), "edit 5");
  EXPECT_EQ(state->project().name, "edit 5");
}

// Background work that waits for the test: each job runs, on a thread of its own, when the test
// says so. A write posted here stays under way for as long as the test likes.
class HeldWork final : public platform::Executor {
 public:
  ~HeldWork() override {
    while (runOldest()) {
    }
  }
  void post(platform::Job job) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  bool isCurrent() const override { return false; }
  std::size_t held() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }
  // False when nothing is held.
  bool runOldest() {
    std::thread running = startOldest();
    if (!running.joinable()) return false;
    running.join();
    return true;
  }
  // The oldest job, running on a thread the caller joins; none when nothing is held.
  std::thread startOldest() {
    platform::Job job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) return {};
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    return std::thread(std::move(job));
  }

 private:
  mutable std::mutex mutex_;
  std::deque<platform::Job> jobs_;
};

// Every autosave off the main thread, written when the test lets it.
class BackgroundAutosaveTest : public DocumentTest {
 protected:
  BackgroundAutosaveTest() {
    state->offMainAutosaveBytes = 0;
    state->backgroundAutosaveExecutor = &worker;
  }
  std::string editName(int number) const { return "edit " + std::to_string(number); }
  bool inHistory(const fs::path& document, const std::string& name) const {
    const auto names = snapshotNames(document);
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  // Edits the document twice, half a second apart: the first edit's write is held on `worker`,
  // past its check when asked, and the newest edit's autosave waits for it or, unless `waiting`,
  // is still due. Returns the thread of a write held past its check, once it got there.
  std::thread editDuringAWrite(bool pastItsCheck, bool waiting = true) {
    // The write's own, so that it outlives the wait for it.
    const auto passed = std::make_shared<std::binary_semaphore>(0);
    // Held long enough for what the test does next to arrive meanwhile; should it come later,
    // the order is still the one tested.
    if (pastItsCheck) {
      state->backgroundAutosaveMayWrite = [passed] {
        passed->release();
        std::this_thread::sleep_for(200ms);
      };
    }
    edit();
    wait(500ms);
    state->backgroundAutosaveMayWrite = nullptr;
    edit();
    if (waiting) wait(700ms);
    EXPECT_EQ(worker.held(), 1u);
    EXPECT_TRUE(state->autosaveIsUnderWay());
    if (!pastItsCheck) return {};
    std::thread underWay = worker.startOldest();
    passed->acquire();
    return underWay;
  }

  HeldWork worker;
};

// Edits keep coming, one every 0.7 s, while a big document's autosave is written: the write under
// way lands, and the next one, started as it ends, holds the newest edit. So after each write the
// file is at most the write then under way behind.
TEST_F(BackgroundAutosaveTest, EditsMadeDuringAWriteAreWrittenNextNotDropped) {
  state->saveProject(trip);
  edit();
  wait(500ms);
  int underWay = edits;  // the edit the write under way holds
  for (int write = 0; write < 3; ++write) {
    for (int i = 0; i < 3; ++i) {
      edit();
      wait(700ms);  // each edit's autosave falls due while the write runs
    }
    EXPECT_EQ(worker.held(), 1u) << "write " << write << ": one write under way, the next waits";
    worker.runOldest();
    EXPECT_EQ(nameOnDisk(trip), editName(underWay)) << "the write under way lands";
    actor.runUntilIdle();  // its end starts the next write, of the project of this moment
    underWay = edits;
  }
  // Editing pauses: the newest edit lands with the write under way, and nothing follows it.
  EXPECT_TRUE(worker.runOldest());
  actor.runUntilIdle();
  EXPECT_EQ(nameOnDisk(trip), editName(edits));
  EXPECT_EQ(worker.held(), 0u);
  EXPECT_FALSE(state->autosaveIsUnderWay());
  EXPECT_EQ(snapshotNames(trip).size(), 4u) << "each write kept the version it replaced";
}

// A flush (the window losing focus, a quit), a Save, or letting the document go while a write is
// under way and another waits for it: the newest project reaches the file at once, and neither
// the write under way nor the waiting one lands over it or writes to the file again later. A
// write already past its check lands first: the one from the main thread waits for it.
TEST_F(BackgroundAutosaveTest, AWriteOfTheDocumentMeanwhileSupersedesTheWriteUnderWayAndTheWaitingOne) {
  const auto other = folder / "Other.tamrin";
  state->saveProject(other);
  const struct {
    const char* what;
    std::function<void()> act;
    bool writesTheNewestEdit;  // else the save's own, named after the file
  } cases[] = {
      {"flush", [&] { state->flushPendingSave(); }, true},
      {"save", [&] { state->saveProject(trip); }, false},
      {"open", [&] { state->openProject(other); }, true},
      {"new", [&] { state->newProject(); }, true},
  };
  for (const bool pastItsCheck : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (pastItsCheck ? ", the write under way past its check" : ""));
      state->saveProject(trip);
      std::thread underWay = editDuringAWrite(pastItsCheck);
      c.act();
      if (underWay.joinable()) underWay.join();
      const auto written = readText(trip);
      EXPECT_EQ(nameOnDisk(trip), c.writesTheNewestEdit ? editName(edits) : "Trip");
      if (pastItsCheck) {
        EXPECT_TRUE(inHistory(trip, editName(edits - 1))) << "the write under way landed first";
      }
      worker.runOldest();
      actor.runUntilIdle();
      EXPECT_EQ(worker.held(), 0u) << "the waiting write was let go";
      // The save's renaming of the project asks for an autosave of its own, which finds the file
      // as it is.
      wait(1s);
      while (worker.runOldest()) actor.runUntilIdle();
      EXPECT_EQ(readText(trip), written);
      EXPECT_FALSE(state->autosaveIsUnderWay());
    }
  }
}

// A Save, a Save As into a folder that is not there, a flush or a restore that fails while a
// write is under way and the newest edit's autosave waits for it or is due: the failure is
// shown, and both autosaves go on, so the newest edit reaches the file without a further edit.
// When the folder stays away while they run, they fail as the save did and leave its alert
// standing; the newest edit reaches the file with the flush once the folder is back.
TEST_F(BackgroundAutosaveTest, AWriteOfTheDocumentThatFailsMeanwhileLeavesTheAutosaveToGoOn) {
  const auto sub = folder / "sub";
  fs::create_directory(sub);
  const auto document = sub / "Trip.tamrin";
  // The document's folder is away while `act` runs, as a drive that was gone for a moment.
  const auto folderAway = [&](std::function<void()> act) {
    return [&, act] {
      fs::rename(sub, folder / "aside");
      act();
      fs::rename(folder / "aside", sub);
    };
  };
  const auto saveAsIntoAMissingFolder = [&] {
    state->saveProjectAtUserChosenDestination(folder / "missing" / "Copy.tamrin");
  };
  const auto restoreFails = [&] {
    VideoProject old;
    old.name = "old " + std::to_string(edits);
    const auto bytes = old.encodedData();
    const auto version = ProjectHistoryStore::captureVersion(
        ProjectHistoryStore::Bytes(bytes.begin(), bytes.end()), document);
    ASSERT_TRUE(version);
    state->restoreProjectVersion(*version, [](const std::string&, const fs::path&) {
      throw std::runtime_error("disk full");
    });
  };
  const struct {
    const char* what;
    std::function<void()> act;
    const char* title;
    bool pastItsCheck;  // the write under way, when the failing one arrives
    bool folderStaysAway = false;  // until both autosaves have run
  } cases[] = {
      {"save", folderAway([&] { state->saveProjectOrPrompt(); }), "Couldn't save", false},
      {"save, the folder away for the autosaves too",
       [&] {
         fs::rename(sub, folder / "aside");
         state->saveProjectOrPrompt();
       },
       "Couldn't save", false, true},
      {"save as", saveAsIntoAMissingFolder, "Couldn't save", false},
      {"save as", saveAsIntoAMissingFolder, "Couldn't save", true},
      {"flush", folderAway([&] { state->flushPendingSave(); }), "Couldn't autosave", false},
      {"restore", restoreFails, "Couldn't restore version", false},
  };
  state->saveProject(document);
  for (const auto& c : cases) {
    for (const bool waiting : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (c.pastItsCheck ? ", the write under way past its check" : "") +
                   (waiting ? ", the newest edit waiting" : ", the newest edit due"));
      std::thread underWay = editDuringAWrite(c.pastItsCheck, waiting);
      state->setLastError(std::nullopt);
      state->autosaveErrorAlerted = false;  // a failed flush alerts
      c.act();
      if (underWay.joinable()) underWay.join();
      ASSERT_TRUE(state->lastError());
      EXPECT_EQ(state->lastError()->title, c.title);
      EXPECT_EQ(state->projectURL, document);

      wait(500ms);
      while (worker.runOldest()) actor.runUntilIdle();
      if (c.folderStaysAway) {
        ASSERT_TRUE(state->lastError());
        EXPECT_EQ(state->lastError()->title, c.title) << "the save's alert stands";
        EXPECT_EQ(state->statusMessage(), "Couldn't autosave: " + state->lastError()->message);
        EXPECT_FALSE(state->autosaveIsUnderWay());
        fs::rename(folder / "aside", sub);
        state->flushPendingSave();
      } else {
        EXPECT_TRUE(inHistory(document, editName(edits - 1))) << "the write under way landed";
      }
      EXPECT_EQ(nameOnDisk(document), editName(edits)) << "the newest edit, without a further one";
      EXPECT_FALSE(state->autosaveIsUnderWay());
    }
  }
}

// A document is only written when it opens again: one holding more than the reader takes fails
// to save, and the file keeps the version it had.
// A person's open, read on `reader` when the test lets it.
class BackgroundOpenTest : public DocumentTest {
 protected:
  BackgroundOpenTest() {
    state->documentOpenExecutor = &reader;
    state->runOpenProjectPanel = [this] { return chosen; };
  }
  void open(const fs::path& document) {
    chosen = document;
    state->presentOpenProjectPanel();
  }
  // The read held longest runs, and what it read reaches the main actor.
  void read() {
    ASSERT_TRUE(reader.runOldest());
    actor.runUntilIdle();
  }
  HeldWork reader;
  std::optional<fs::path> chosen;
};

TEST_F(BackgroundOpenTest, TheWindowAnswersWhileADocumentIsReadAndEditsMeanwhileReachTheirFile) {
  const auto other = folder / "Other.tamrin";
  state->saveProject(other);
  state->saveProject(trip);
  edit();  // autosave pending
  open(other);
  EXPECT_EQ(nameOnDisk(trip), "edit 1") << "written before the read";
  EXPECT_EQ(state->statusMessage(), "Opening Other.tamrin…");
  EXPECT_EQ(state->projectBeingOpened(), other);
  EXPECT_EQ(state->projectURL, trip);
  bool answered = false;
  actor.post([&] { answered = true; });
  actor.runUntilIdle();
  EXPECT_TRUE(answered) << "the main actor is free while the document is read";
  EXPECT_EQ(reader.held(), 1u);

  edit();
  read();
  EXPECT_EQ(state->projectURL, other);
  EXPECT_EQ(state->project().name, "Other");
  EXPECT_EQ(state->statusMessage(), "Opened Other.tamrin");
  EXPECT_EQ(state->projectBeingOpened(), std::nullopt);
  EXPECT_EQ(state->undoDepth(), 0u);
  EXPECT_EQ(nameOnDisk(trip), "edit 2") << "the edit made during the read";
  wait(1s);
  EXPECT_EQ(nameOnDisk(other), "Other") << "opening does not rewrite";
}

TEST_F(BackgroundOpenTest, WhatHappensDuringTheReadDecidesWhatArrives) {
  const auto other = folder / "Other.tamrin";
  const auto damaged = folder / "Damaged.tamrin";
  std::ofstream(damaged) << "{\"name\": ";
  state->saveProject(other);
  state->saveProject(trip);

  // A new project made meanwhile wins over the late document.
  open(other);
  state->newProject();
  read();
  EXPECT_EQ(state->projectURL, std::nullopt);
  EXPECT_EQ(state->statusMessage(), "New project");

  // Documents chosen during a read open after it, in the order they came.
  open(other);
  open(trip);
  EXPECT_EQ(reader.held(), 1u);
  read();
  EXPECT_EQ(state->projectURL, other);
  EXPECT_EQ(state->projectBeingOpened(), trip);
  read();
  EXPECT_EQ(state->projectURL, trip);

  // The open document edited while its own file is read again: read once more, with the edit.
  open(trip);
  edit();
  read();
  EXPECT_EQ(reader.held(), 1u);
  EXPECT_EQ(nameOnDisk(trip), "edit 1");
  read();
  EXPECT_EQ(state->project().name, "edit 1");
  EXPECT_EQ(state->undoDepth(), 0u);

  // A document that can't be read keeps the project, and says so.
  open(damaged);
  read();
  ASSERT_TRUE(state->lastError());
  EXPECT_EQ(state->lastError()->title, "Couldn't open");
  EXPECT_EQ(state->projectURL, trip);
  EXPECT_EQ(state->project().name, "edit 1");
  EXPECT_EQ(state->projectBeingOpened(), std::nullopt);
}

TEST_F(DocumentTest, AProjectTooBigToOpenAgainIsNotWritten) {
  state->saveProject(trip);
  const auto saved = readText(trip);
  state->modifyProject([](VideoProject& p) {
    p.tracks.assign(DocumentCensus::maximumTracks + 1, trackOf(VideoTrack::Kind::audio, {}));
  });
  wait(500ms);
  EXPECT_EQ(readText(trip), saved);
  ASSERT_TRUE(state->statusMessage());
  EXPECT_EQ(state->statusMessage()->rfind("Couldn't autosave: The project is too large to save.", 0), 0u)
      << *state->statusMessage();

  state->saveProject(trip);
  EXPECT_EQ(readText(trip), saved);
  ASSERT_TRUE(state->lastError());
  EXPECT_EQ(state->lastError()->title, "Couldn't save");
  EXPECT_NE(state->lastError()->message.find("too large"), std::string::npos) << state->lastError()->message;
  EXPECT_EQ(VideoProject::decode(saved).tracks.size(), 0u) << "the file still opens";
}

// A document may hold 256 MiB: one the writer stored, padded to that size with the spaces JSON
// allows after it, opens in the editor; a byte more is refused before anything of it is read.
TEST_F(DocumentTest, ADocumentOf256MiBOpensAndAByteMoreIsRefused) {
  constexpr std::size_t bound = std::size_t{256} << 20;
  VideoProject padded;
  padded.name = "As large as a document may be";
  std::string text = padded.encodedData();
  for (const std::size_t size : {bound, bound + 1}) {
    SCOPED_TRACE(size);
    text.resize(size, ' ');
    std::ofstream(trip, std::ios::binary | std::ios::trunc) << text;
    state->openProject(trip);
    if (size == bound) {
      EXPECT_FALSE(state->lastError()) << state->lastError()->message;
      EXPECT_EQ(state->project().name, padded.name);
    } else {
      ASSERT_TRUE(state->lastError());
      EXPECT_EQ(state->lastError()->title, "Couldn't open");
      EXPECT_EQ(state->lastError()->message, "“" + trip.string() + "” is larger than allowed.");
    }
  }
}

// A second launch or Open Recent on the document already open, within the autosave's half
// second: the edit is written first, so the file read back holds it.
TEST_F(DocumentTest, ReopeningTheOpenDocumentKeepsItsEditNotYetAutosaved) {
  state->saveProject(trip);
  edit();  // autosave pending
  state->openProject(trip);
  EXPECT_EQ(state->project().name, "edit 1");
  EXPECT_EQ(nameOnDisk(trip), "edit 1");
  EXPECT_EQ(state->undoDepth(), 0u);
  edit();
  wait(500ms);
  EXPECT_EQ(nameOnDisk(trip), "edit 2");
}

// The rename has published the new file and only the flush of its folder failed: that is a
// save, with a note, for the Save command, Save As and the autosave alike.
TEST_F(DocumentTest, ASaveWhoseFolderFlushFailsAfterTheRenameIsStillASave) {
  state->saveProject(trip);
  struct FlushFails {
    platform::DirectorySync previous = platform::setDirectorySyncForTesting([](int) {
      errno = EIO;
      return -1;
    });
    ~FlushFails() { platform::setDirectorySyncForTesting(previous); }
  } flushFails;
  const auto notSafe = [](const fs::path& document) {
    return "(not yet safe on disk: " +
           platform::FileError(platform::FileError::Kind::publishedUnflushed, document, EIO).errorDescription() + ")";
  };

  edit();
  state->saveProjectOrPrompt();
  EXPECT_EQ(state->lastError(), std::nullopt);
  EXPECT_EQ(nameOnDisk(trip), "Trip");
  EXPECT_EQ(state->statusMessage(), "Saved Trip.tamrin " + notSafe(trip));

  const auto copy = folder / "Copy.tamrin";
  state->saveProjectAtUserChosenDestination(copy);
  EXPECT_EQ(state->lastError(), std::nullopt);
  EXPECT_EQ(state->projectURL, copy) << "Save As adopts the new file";
  EXPECT_EQ(state->project().name, "Copy");
  EXPECT_EQ(state->statusMessage(), "Saved Copy.tamrin " + notSafe(copy));
  ASSERT_FALSE(state->recents().empty());
  EXPECT_EQ(state->recents().front().lastKnownPath, copy.string());

  wait(500ms);  // the renaming's own autosave finds the file as it is
  edit();
  wait(500ms);
  EXPECT_EQ(nameOnDisk(copy), "edit 2") << "later edits go to the new file";
  EXPECT_EQ(nameOnDisk(trip), "Trip");
  EXPECT_EQ(state->lastError(), std::nullopt) << "an autosave that wrote does not alert";
  EXPECT_EQ(state->statusMessage(),
            "Autosaved, not yet safe on disk: " +
                platform::FileError(platform::FileError::Kind::publishedUnflushed, copy, EIO).errorDescription());

  // A restore whose file is already replaced keeps the snapshots of what it replaced.
  const auto snapshot = ProjectHistoryStore::snapshots(copy).front();
  const auto restoredName = nameOnDisk(snapshot);
  EXPECT_TRUE(state->restoreProjectVersion(snapshot));
  EXPECT_EQ(nameOnDisk(copy), restoredName);
  const auto names = snapshotNames(copy);
  EXPECT_NE(std::find(names.begin(), names.end(), "edit 2"), names.end()) << "the version the restore replaced";
}

TEST_F(DocumentTest, OpeningReplacesTheDocumentWithoutRewritingIt) {
  state->saveProject(trip);
  edit();
  wait(500ms);
  const auto before = inodeOf(trip);

  std::ofstream(folder / "notes.tamrin") << "these are my notes, not a project";
  state->openProject(folder / "notes.tamrin");
  EXPECT_EQ(state->lastError()->title, "Couldn't open");
  EXPECT_EQ(state->projectURL, trip) << "a failed open keeps the document";
  EXPECT_EQ(state->project().name, "edit 1");
  EXPECT_EQ(state->undoDepth(), 1u);

  state->openProject(trip);
  EXPECT_EQ(state->undoDepth(), 0u);
  wait(1s);
  EXPECT_EQ(inodeOf(trip), before) << "opening does not schedule an autosave";
  edit();
  wait(500ms);
  EXPECT_NE(inodeOf(trip), before) << "the first edit after it does";
}

TEST_F(DocumentTest, ASaveNeverReplacesAFileTheProjectUses) {
  const auto footage = mediaFile("footage.mov");
  state->setProject(projectWith({trackOf(VideoTrack::Kind::video, {clipAt(sec(0), sec(1))})}));
  state->modifyProject([&](VideoProject& p) { p.tracks[0].clips[0].source = MediaReference::make(footage); });
  const std::string refused =
      "That file is one this project uses (a source clip, music, or a sticker) — choose a different name or folder.";

  state->saveProjectAtUserChosenDestination(footage);
  EXPECT_EQ(lastErrorMessage(), refused);
  state->setLastError(std::nullopt);
  // The tool adapter's save is refused the same way, also through another name for the file.
  fs::create_symlink(footage, folder / "alias.tamrin");
  state->saveProject(folder / "alias.tamrin", nullptr, ViziState::PublishPolicy::replaceExisting);
  EXPECT_EQ(lastErrorMessage(), refused);
  EXPECT_EQ(readText(footage), "not really a movie");
  EXPECT_EQ(state->projectURL, std::nullopt);

  // The open document itself may be chosen again.
  state->saveProject(trip);
  state->setLastError(std::nullopt);
  state->saveProjectAtUserChosenDestination(trip);
  EXPECT_EQ(state->lastError(), std::nullopt);
}

TEST_F(DocumentTest, AScopedSaveThatMustNotReplaceReportsTheCollision) {
  std::ofstream(trip) << "someone's";
  state->saveProject(trip, nullptr, ViziState::PublishPolicy::failIfExists);
  ASSERT_TRUE(state->lastError());
  EXPECT_EQ(state->lastError()->title, "Couldn't save");
  EXPECT_EQ(readText(trip), "someone's");
  EXPECT_EQ(state->projectURL, std::nullopt);
  EXPECT_EQ(state->project().name, "Untitled");

  state->saveProject(folder / "Fresh.tamrin", nullptr, ViziState::PublishPolicy::failIfExists);
  EXPECT_EQ(state->statusMessage(), "Saved Fresh.tamrin");
  EXPECT_EQ(nameOnDisk(folder / "Fresh.tamrin"), "Fresh");
}

// The version on disk and the unsaved edits are both kept when a version is restored, and no
// older snapshot pushes them out.
TEST_F(DocumentTest, RestoringKeepsTheDiskAndTheEditedStateAgainstFortyOlderSnapshots) {
  state->saveProject(trip);
  const auto longAgo = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 30));
  std::optional<fs::path> chosen;
  for (int i = 0; i < 40; ++i) {
    VideoProject old;
    old.name = "old " + std::to_string(i);
    const auto bytes = old.encodedData();
    auto made = ProjectHistoryStore::captureVersion(ProjectHistoryStore::Bytes(bytes.begin(), bytes.end()), trip,
                                                    ProjectHistoryStore::defaultCap, longAgo + std::chrono::seconds(i));
    if (i == 7) chosen = made;
  }
  edit();  // not yet autosaved
  ASSERT_TRUE(state->restoreProjectVersion(*chosen));

  EXPECT_EQ(state->project().name, "old 7");
  EXPECT_EQ(nameOnDisk(trip), "old 7");
  EXPECT_EQ(state->undoDepth(), 0u);
  EXPECT_EQ(state->statusMessage(), "Restored previous version");
  const auto names = snapshotNames(trip);
  EXPECT_EQ(names.size(), 40u);
  EXPECT_NE(std::find(names.begin(), names.end(), "Trip"), names.end()) << "the version on disk";
  EXPECT_NE(std::find(names.begin(), names.end(), "edit 1"), names.end()) << "the unsaved edits";
  wait(1s);
  EXPECT_EQ(nameOnDisk(trip), "old 7") << "the edit's pending autosave was dropped";
}

TEST_F(DocumentTest, ARestoreNeedsADocumentAndOneOfItsOwnSnapshots) {
  VideoProject old;
  const auto bytes = old.encodedData();
  const auto otherDocument = folder / "Other.tamrin";
  const auto foreign = ProjectHistoryStore::captureVersion(ProjectHistoryStore::Bytes(bytes.begin(), bytes.end()),
                                                           otherDocument);
  ASSERT_TRUE(foreign);
  const struct {
    bool saved;
    std::string message;
  } cases[] = {
      {false, "Save this project before restoring a previous version."},
      {true, "That version does not belong to the current project."},
  };
  for (const auto& c : cases) {
    if (c.saved) state->saveProject(trip);
    EXPECT_FALSE(state->restoreProjectVersion(*foreign));
    EXPECT_EQ(state->lastError()->title, "Couldn't restore version");
    EXPECT_EQ(lastErrorMessage(), c.message);
  }
}

TEST_F(DocumentTest, AWriteThatFailsDuringARestoreTakesBackItsSnapshots) {
  state->saveProject(trip);
  edit();
  wait(500ms);  // history: "Trip"; disk: "edit 1"
  edit();       // unsaved: "edit 2"
  const auto snapshot = ProjectHistoryStore::snapshots(trip).front();
  const bool restored = state->restoreProjectVersion(
      snapshot, [](const std::string&, const fs::path&) { throw std::runtime_error("disk full"); });
  EXPECT_FALSE(restored);
  EXPECT_EQ(lastErrorMessage(), "The restored version couldn't be saved: disk full");
  EXPECT_EQ(snapshotNames(trip), std::vector<std::string>{"Trip"});
  EXPECT_EQ(state->project().name, "edit 2");
  EXPECT_EQ(state->undoDepth(), 2u);
}

}  // namespace
}  // namespace tamrin::test
