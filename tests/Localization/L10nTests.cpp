/*
 * Checks the resource bundles as they ship, together with the self-check that prints a line about
 * them. The text tests read the bundles in process, first through the lookup functions and then
 * table by table, comparing languages for missing keys and differing placeholders. The self-check
 * ends its process when armed, so it runs in a forked child whose output and exit code come back
 * through a pipe and waitpid.
 */
#include "Localization/L10n.h"
#include "Localization/L10nSmoke.h"
#include "Localization/StringFormat.h"
#include "Localization/StringsTable.h"
#include "Platform/System/InfoPlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tamrin::L10n;

// Needs TAMRIN_RESOURCES_DIR to be set, because a path cannot be built from the null that getenv
// returns otherwise.
fs::path shippedResources() { return fs::path(std::getenv("TAMRIN_RESOURCES_DIR")); }
fs::path shippedBundle() { return shippedResources() / "Tamrin_Tamrin.bundle"; }

// The entries of `folder` whose names end in `extension`, in name order.
std::vector<fs::path> entriesOf(const fs::path& folder, std::string_view extension) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // The extension of a path includes its dot, so callers pass ".bundle" rather than "bundle".
    if (entry.path().extension() == extension) found.push_back(entry.path());
  }
  // Directory iteration has no defined order, and sorting keeps failure reports the same from run
  // to run.
  std::sort(found.begin(), found.end());
  return found;
}

TEST(L10n, ResolvesTheShippedResourceBundle) {
  // Both sides are made canonical so that symbolic links or a relative spelling do not count as a
  // difference.
  EXPECT_EQ(fs::canonical(L10n::resourceBundle().bundlePath()), fs::canonical(shippedBundle()));
  EXPECT_EQ(L10n::tr("Import Clips…", L10n::LocaleID("de")), "Clips importieren …");
  EXPECT_EQ(L10n::tr(L10n::DynamicKey("Import Clips…"), "de"), "Clips importieren …");
  EXPECT_EQ(L10n::tr(L10n::DynamicKey("Import Clips…"), "en", "Localizable"), "Import Clips…");
  EXPECT_EQ(L10n::trf("%lld cuts · %.1f s", "de", {2, 0.5}), "2 Schnitte · 0,5 s");
  EXPECT_EQ(L10n::trendCutRhythmSummary(1, 3, "de"), "1 Schnitt · 3,0 s");
  // 1.25 lies exactly between two one-digit results and is expected to round to the even one, 1.2.
  EXPECT_EQ(L10n::trendCutRhythmAccessibilitySummary(0, 1.25, "en"), "0 cuts, 1.2 seconds");
  // Without a folder for the identifier the current language answers, whatever it is here.
  EXPECT_EQ(L10n::tr(L10n::DynamicKey("Import Clips…"), "de_AT"), L10n::tr("Import Clips…"));
}

// Every shipped language holds the same keys as English, with the keys' placeholders, in tables
// that parse.
TEST(L10n, ShippedTranslationsAreCompleteAndKeepTheirPlaceholders) {
  const auto english = L10n::localizationKeys("en");
  ASSERT_TRUE(english);
  EXPECT_TRUE(english->contains("Import Clips…"));
  for (const auto& language : L10n::resourceBundle().localizations()) {
    // Optionals are compared, so a language whose keys cannot be read fails here as well as one
    // with a differing key set.
    EXPECT_EQ(L10n::localizationKeys(language), english) << language;
    for (const char* table : {"Localizable", "Looks"}) {
      const auto table_path = shippedBundle() / (language + ".lproj") / (std::string(table) + ".strings");
      const auto strings = tamrin::StringsTable::load(table_path);
      for (const auto& [key, value] : strings.entries()) {
        const auto keyFormat = tamrin::StringFormat::parse(key);
        const auto valueFormat = tamrin::StringFormat::parse(value);
        ASSERT_TRUE(keyFormat && valueFormat) << language << ": " << key;
        EXPECT_EQ(keyFormat->signature(), valueFormat->signature()) << language << ": " << key;
        EXPECT_FALSE(value.empty()) << language << ": " << key;
      }
    }
  }
  // The region is not stripped: "de_DE" does not fall back to the keys of "de".
  EXPECT_EQ(L10n::localizationKeys("de_DE"), std::nullopt);
}

// Every text of every shipped English table, in each bundle, has its text in each other shipped
// language, with the English text's placeholders: a sentence added in English alone would reach
// a German reader in English.
TEST(L10n, EveryEnglishTextHasItsTranslationInEveryLanguage) {
  const auto bundles = entriesOf(shippedResources(), ".bundle");
  // Without this check an empty resource folder would skip the loops and pass.
  EXPECT_FALSE(bundles.empty());
  for (const auto& bundle : bundles) {
    for (const auto& englishFile : entriesOf(bundle / "en.lproj", ".strings")) {
      const auto english = tamrin::StringsTable::load(englishFile);
      for (const auto& folder : entriesOf(bundle, ".lproj")) {
        if (folder.stem() == "en") continue;
        const auto file = folder / englishFile.filename();
        SCOPED_TRACE(file.string());
        std::optional<tamrin::StringsTable> translated;
        try {
          translated = tamrin::StringsTable::load(file);
        } catch (const tamrin::StringsTableError& e) {
          // A table that cannot be loaded is recorded as a failure and skipped, so the remaining
          // languages are still checked.
          ADD_FAILURE() << e.what();
          continue;
        }
        for (const auto& [key, text] : english.entries()) {
          const auto translation = translated->value(key);
          if (!translation || translation->empty()) {
            ADD_FAILURE() << "no text for \"" << key << "\"";
            continue;
          }
          // The placeholders are compared with the English text rather than the key, since the
          // text shown in English may differ from its key.
          const auto textFormat = tamrin::StringFormat::parse(text);
          const auto translationFormat = tamrin::StringFormat::parse(*translation);
          ASSERT_TRUE(textFormat && translationFormat) << key;
          EXPECT_EQ(textFormat->signature(), translationFormat->signature()) << "\"" << text << "\" as \"" << *translation << "\"";
        }
      }
    }
  }
}

// The exit code stays at -1 when the pipe cannot be made or when a signal ends the child.
struct ChildOutcome {
  bool returned = false;
  int exitCode = -1;
  std::string out;
};

// Runs the self-check in a child with TAMRIN_L10N_SMOKE set (or removed) and reports whether it
// came back, how the child ended and what it printed.
ChildOutcome runSmoke(const char* value) {
  // Marks a child in which the self-check came back. It has to differ from the code the self-check
  // exits with, which is 0 when armed.
  constexpr int kReturned = 77;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  // Text still buffered at the fork would be copied into the child and then flushed into the pipe
  // as if the self-check had printed it.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    dup2(pipeFds[1], STDOUT_FILENO);
    if (value) setenv("TAMRIN_L10N_SMOKE", value, 1);
    else unsetenv("TAMRIN_L10N_SMOKE");
    tamrin::L10nSmoke::runIfArmedThenExit();
    // _exit skips the flushing of stdio buffers, so this must come first. It also keeps the child
    // from running the exit handlers inherited from the test program.
    std::fflush(stdout);
    _exit(kReturned);
  }
  // The read loop ends only when every write end is closed, so keeping this one open would make
  // the parent wait forever.
  close(pipeFds[1]);
  ChildOutcome outcome;
  char buffer[4096];
  // The pipe is emptied before waitpid, because a child that fills it would block and not exit.
  for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) outcome.out.append(buffer, static_cast<std::size_t>(got));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    outcome.exitCode = WEXITSTATUS(status);
    outcome.returned = outcome.exitCode == kReturned;
  }
  return outcome;
}

TEST(L10nSmoke, RunsOnlyWhenArmedWithExactlyOne) {
  const std::string expected = "L10N_SMOKE bundle=" + L10n::resourceBundle().bundlePath().string() +
                               " sample=" + L10n::tr("Import Clips…") + " speech=" +
                               *platform::InfoPlist::main().stringForKey("NSSpeechRecognitionUsageDescription") + "\n";
  const auto armed = runSmoke("1");
  EXPECT_FALSE(armed.returned);
  EXPECT_EQ(armed.exitCode, 0);
  EXPECT_EQ(armed.out, expected);

  // The null pointer stands for an unset variable. The cast gives it the type of the other
  // elements, without which the list's element type could not be deduced.
  for (const char* value : {"true", "yes", "01", "", " 1", "1 ", "2", static_cast<const char*>(nullptr)}) {
    const auto outcome = runSmoke(value);
    EXPECT_TRUE(outcome.returned) << (value ? value : "(unset)");
    EXPECT_EQ(outcome.out, "") << (value ? value : "(unset)");
  }
}

}  // namespace
