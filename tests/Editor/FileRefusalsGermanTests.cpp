/*
 * Drives project opening and saving into six failures and compares each resulting message, word
 * for word, with its German text. Each table row pairs a lambda that provokes one failure with the
 * expected string. Most rows go through the shared editor state and read its last error, while the
 * disk-full row calls the document writer directly. The rows run in order against one state and
 * one temporary folder.
 */
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "Editor/EditorFixture.h"
#include "Engine/History/ProjectDocumentWriter.h"
#include "Engine/History/ProjectSaveError.h"
#include "Localization/L10n.h"
#include "Localization/Localizer.h"
#include "Platform/System/SafeFile.h"
#include "Support/TempDir.h"

namespace tamrin::test {
namespace {

namespace fs = std::filesystem;

// Run in German (the ctest entry sets the language): files refused for their size, version or
// damage and writes the system refuses read in the person's language, the system's own reason
// with them.
class FileRefusalsGerman : public EditorFixture {
 protected:
  FileRefusalsGerman() { state = std::make_unique<ViziState>(folder / "recents.json", &clock); }

  std::optional<std::string> alert() const {
    return state->lastError() ? std::optional(state->lastError()->message) : std::nullopt;
  }

  // Must stay declared before `folder`, whose initializer reads this directory's path.
  TempDir temp{"refusals-german"};
  fs::path folder = fs::canonical(temp.path());
};

// Makes directory flushes fail with EIO while it is in scope. The setter hands back the hook it
// replaces, and the destructor reinstalls that one.
struct FailingDirectorySync {
  platform::DirectorySync previous = platform::setDirectorySyncForTesting([](int) {
    errno = EIO;
    return -1;
  });
  ~FailingDirectorySync() { platform::setDirectorySyncForTesting(previous); }
};

TEST_F(FileRefusalsGerman, EveryRefusalReadsInGermanWithTheSystemsReason) {
  if (L10n::shared().currentLocalization() != std::optional<std::string>("de")) GTEST_SKIP() << "needs LANGUAGE=de";
  const fs::path huge = folder / "Huge.tamrin";
  const fs::path newer = folder / "Newer.tamrin";
  const fs::path damaged = folder / "Damaged.tamrin";
  const fs::path trip = folder / "Trip.tamrin";
  const fs::path missing = folder / "gone";
  const struct {
    const char* name;
    std::function<std::optional<std::string>()> refusal;
    std::string expected;
  } cases[] = {
      {"a project file over the bytes a document may hold",
       [&] {
         // `resize_file` needs an existing file, so an empty one is created first, then grown to
         // one byte past the limit.
         std::ofstream{huge};
         fs::resize_file(huge, VideoProject::maximumDocumentBytes + 1);
         state->openProject(huge);
         return alert();
       },
       "„" + huge.string() + "“ ist größer als erlaubt."},
      {"a project of a later version",
       [&] {
         std::ofstream(newer) << R"({"schema": 4, "minReader": 4, "requiredFeatures": []})";
         state->openProject(newer);
         return alert();
       },
       "Dieses Projekt erfordert eine neuere Version von Velka Video"},
      {"a damaged project file",
       [&] {
         // Well-formed JSON whose `clips` is a number, so the refusal comes from the document's
         // shape, not its syntax.
         std::ofstream(damaged) << R"({"tracks": [{"clips": 7}]})";
         state->openProject(damaged);
         return alert();
       },
       "Die Daten konnten nicht gelesen werden, da sie nicht das korrekte Format haben."},
      {"a save into a folder that is gone",
       [&] {
         state->saveProject(missing / "Trip.tamrin");
         return alert();
       },
       "Unter „" + missing.string() + "“ gibt es keine Datei. (Datei oder Verzeichnis nicht gefunden)"},
      {"a save whose folder cannot be flushed",
       [&] {
         // Lives until the lambda returns, so the save meets the failing flush and the next row
         // does not.
         FailingDirectorySync failing;
         state->saveProject(trip);
         // The file is still replaced here, so the text is expected in the status message; an
         // error, if set, is returned instead and shows up in the mismatch.
         return state->lastError() ? alert() : state->statusMessage();
       },
       "Trip.tamrin gesichert (noch nicht sicher auf dem Datenträger: „" + trip.string() +
           "“ wurde ersetzt, aber sein Ordner konnte nicht auf den Datenträger geschrieben werden. "
           "(Eingabe-/Ausgabefehler))"},
      {"a save the disk has no room for",
       [&]() -> std::optional<std::string> {
         velka::ScopedFileSystemCalls full;
         full.sync = [](int) {
           errno = ENOSPC;
           return -1;
         };
         try {
           ProjectDocumentWriter::writeScoped("{}", trip, nullptr, velka::ScopedOutput::Policy::replaceExisting, {},
                                              std::chrono::system_clock::now(), {}, full);
         } catch (const ProjectSaveError& error) {
           return error.errorDescription();
         }
         // A write that does not throw yields no value, which never equals the expected string, so
         // the row fails.
         return std::nullopt;
       },
       "Das Projekt konnte nicht unter " + trip.string() +
           " gesichert werden: Auf dem Gerät ist kein Speicherplatz mehr verfügbar"},
  };
  for (const auto& c : cases) {
    // Without this reset, a row that raised no error could report the previous row's message.
    state->setLastError(std::nullopt);
    EXPECT_EQ(c.refusal(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tamrin::test
