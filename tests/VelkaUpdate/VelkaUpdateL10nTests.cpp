/*
 * Checks how the update texts are found, validated and formatted. A bundle is resolved, a
 * localization chosen, its .strings table scanned and compared with the known keys and
 * placeholders, and texts are then looked up through tr or trf. Faulty tables are made by copying
 * the shipped bundle and rewriting the English one, so the shipped files stay unchanged.
 * Validation problems surface as exceptions whose exact wording is compared, while the death tests
 * show lookups that end the process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "Support/TempDir.h"
#include "VelkaUpdate/VelkaUpdateL10n.h"

namespace velka {
namespace {

namespace fs = std::filesystem;
using Key = VelkaUpdateL10n::Key;
using Failure = VelkaUpdateL10n::Failure;
using Signature = VelkaUpdateL10n::Signature;

// TAMRIN_RESOURCES_DIR has to be set before this is called, because a path cannot be built from a
// null pointer.
fs::path shippedBundle() {
  return fs::path(std::getenv("TAMRIN_RESOURCES_DIR")) / std::string(VelkaUpdateL10n::packagedBundleName);
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A copy of the shipped bundle under `root`, with the English table replaced by `english`.
fs::path bundleWithEnglish(const fs::path& root, const std::string& english) {
  const fs::path bundle = root / std::string(VelkaUpdateL10n::packagedBundleName);
  // The root may not exist yet, and copy creates no missing parents. With the target in place, the
  // recursive copy puts the contents of the shipped bundle into it.
  fs::create_directories(bundle);
  fs::copy(shippedBundle(), bundle, fs::copy_options::recursive);
  // The temporary stream closes at the end of this statement, so the table is written out before a
  // caller opens the bundle.
  std::ofstream(bundle / "en.lproj" / "Localizable.strings", std::ios::trunc) << english;
  return bundle;
}

// Only Failure is turned into text; the marker returned otherwise makes a missing exception show
// up in the comparison.
std::string failureOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const Failure& failure) {
    return failure.description();
  }
  return "<no failure>";
}

TEST(VelkaUpdateL10n, ShippedTablesHoldEveryKeyWithTheRightArguments) {
  const auto bundle = platform::Bundle::open(shippedBundle());
  ASSERT_TRUE(bundle);
  EXPECT_TRUE(VelkaUpdateL10n::containsCatalog(*bundle));
  for (const std::string localization : {"en", "de"}) {
    const auto table = VelkaUpdateL10n::loadAndValidateTable(*bundle, localization);
    // Both tables have as many entries as allKeys, so a new key changes both of them and the
    // counts here.
    EXPECT_EQ(table.size(), 41u) << localization;
    EXPECT_EQ(VelkaUpdateL10n::printfSignature(table.at("login.message.code_sent"), true), (Signature{{1, "@"}}));
  }
  EXPECT_EQ(VelkaUpdateL10n::allKeys().size(), 41u);
  EXPECT_EQ(VelkaUpdateL10n::key("update.action.check"), Key::checkForUpdates);
  EXPECT_FALSE(VelkaUpdateL10n::key("update.action.nope"));
}

TEST(VelkaUpdateL10n, LooksUpAndFormatsTexts) {
  ::setenv("LANG", "en_US.UTF-8", 1);
  ::unsetenv("LANGUAGE");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  // LC_ALL and LC_MESSAGES take precedence over LANG, and LANGUAGE can list other languages, so
  // they are cleared above to get the English texts.
  EXPECT_EQ(VelkaUpdateL10n::tr(Key::checkForUpdates), "Check for Updates…");
  EXPECT_EQ(VelkaUpdateL10n::trf(Key::codeSent, "ada@example.org"), "We sent a sign-in code to ada@example.org.");
  EXPECT_EQ(VelkaUpdateL10n::trf(Key::registerEULAAccept, "1.1"), "I accept the licence agreement (version 1.1).");
}

TEST(VelkaUpdateL10n, FormatsTheOneTextArgument) {
  struct Case {
    const char* format;
    const char* expected;
  };
  // With the two-character argument ab, a width of 5 adds three spaces, in front or, with a minus,
  // behind; a precision of 1 keeps only the a.
  const Case cases[] = {
      {"Sent to %@.", "Sent to ab."},
      {"Sent to %1$@.", "Sent to ab."},
      {"%1$@ and %1$@", "ab and ab"},
      {"100%% to %@", "100% to ab"},
      {"[%5@]", "[   ab]"},
      {"[%-5@]", "[ab   ]"},
      {"[%.1@]", "[a]"},
      {"%99999999999999999999@", nullptr},  // held at 10000 columns
  };
  for (const auto& c : cases) {
    const std::string formatted = VelkaUpdateL10n::formatWithArgument(c.format, "ab");
    if (c.expected) {
      EXPECT_EQ(formatted, c.expected) << c.format;
    } else {
      // The width is capped, not refused: 10000 columns less the 2 of ab leave 9998 spaces.
      // printfSignature, by contrast, rejects 10001.
      EXPECT_EQ(formatted, std::string(9998, ' ') + "ab") << c.format;
    }
  }
}

TEST(VelkaUpdateL10n, ChoosesALocalization) {
  struct Case {
    std::vector<std::string> preferred;
    std::vector<std::string> available;
    const char* expected;
  };
  // Preferences are tried in order, and de-DE is served by de. With no match the answer is en,
  // even where only fr and it are available.
  const Case cases[] = {
      {{"de-DE", "en"}, {"de", "en"}, "de"},
      {{"fr", "de"}, {"de", "en"}, "de"},
      {{"fr"}, {"de", "en"}, "en"},
      {{"de"}, {"fr", "it"}, "en"},
      {{"de"}, {"de"}, "de"},
      {{"en"}, {"de"}, "en"},  // the only candidate serves no preference: the fallback holds
  };
  for (const auto& c : cases) EXPECT_EQ(VelkaUpdateL10n::localization(c.preferred, c.available), c.expected);
}

TEST(VelkaUpdateL10n, ResolvesTheResourceBundle) {
  tamrin::test::TempDir folder;
  // The folder holds no bundle until the broken one is created near the end, so the order of these
  // checks matters.
  const auto module = [] { return *platform::Bundle::open(shippedBundle()); };
  // Inside an application bundle a missing packaged bundle is fatal, whatever the module holds.
  EXPECT_EQ(failureOf([&] { VelkaUpdateL10n::resolveResourceBundle(folder.path(), false, module); }),
            "packaged resource bundle missing at " + (folder.path() / "VelkaUpdate_VelkaUpdate.bundle").string());
  EXPECT_EQ(failureOf([&] { VelkaUpdateL10n::resolveResourceBundle(std::nullopt, false, module); }),
            "packaged resource bundle missing at <unavailable>");
  // Outside one the module bundle serves.
  EXPECT_EQ(VelkaUpdateL10n::resolveResourceBundle(folder.path(), true, module).bundlePath(), shippedBundle());
  // A packaged bundle without the German table is refused even where the module could serve.
  const fs::path broken = folder.path() / "VelkaUpdate_VelkaUpdate.bundle" / "en.lproj";
  fs::create_directories(broken);
  std::ofstream(broken / "Localizable.strings") << "";
  // The flag that allows the module is true and the call still fails: the module stands in for an
  // absent bundle, not for a defective one.
  EXPECT_EQ(failureOf([&] { VelkaUpdateL10n::resolveResourceBundle(folder.path(), true, module); }),
            "packaged resource bundle invalid at " + broken.parent_path().string());
}

TEST(VelkaUpdateL10n, ReportsTheFirstProblemOfATable) {
  const std::string shipped = readText(shippedBundle() / "en.lproj" / "Localizable.strings");
  // Drops the entry's line, which relies on the shipped table keeping the entry on a line of its
  // own.
  const auto without = [&](const std::string& key) {
    return std::regex_replace(shipped, std::regex("\"" + key + "\" = [^\\n]*\\n"), "");
  };
  // A dollar sign in value could be read as a reference by regex_replace, so the values passed
  // here contain none.
  const auto replacing = [&](const std::string& key, const std::string& value) {
    return std::regex_replace(shipped, std::regex("\"" + key + "\" = [^\\n]*\\n"), "\"" + key + "\" = \"" + value + "\";\n");
  };
  struct Case {
    std::string table;
    std::string expected;
  };
  // Duplicates are reported in sorted order, cancel before code although appended the other way
  // round. Offsets count from zero: in "to %@ 5%" the stray percent is at 7. A missing semicolon
  // is noticed after the newline is skipped, at the quote at 10. An e with a combining accent
  // counts as one character, which puts the x at 11, not 12. The syntax rows lack nearly all keys
  // yet report syntax, so scanning comes before the key comparison.
  const Case cases[] = {
      {without("login.field.code"), "localization key mismatch; missing=[\"login.field.code\"]; extra=[]"},
      {shipped + "\"login.field.extra\" = \"x\";\n", "localization key mismatch; missing=[]; extra=[\"login.field.extra\"]"},
      {shipped + "\"login.field.code\" = \"again\";\n\"common.action.cancel\" = \"again\";\n",
       "duplicate localization keys: [\"common.action.cancel\", \"login.field.code\"]"},
      {replacing("login.field.code", " \\n "), "empty localization values: [\"login.field.code\"]"},
      {replacing("login.field.code", "%d"), "placeholder mismatch for login.field.code; expected=[:]; actual=[1: \"d\"]"},
      {replacing("login.message.code_sent", "%@ %@"),
       "placeholder mismatch for login.message.code_sent; expected=[1: \"@\"]; actual=[1: \"@\", 2: \"@\"]"},
      {replacing("login.message.code_sent", "to %@ 5%"),
       "invalid format for login.message.code_sent: unsupported or malformed percent sequence at UTF-16 offset 7"},
      {"/* open", "Localizable.strings syntax error at character 2; expected closing '*/'"},
      {"\"a\" = \"b\"\n\"c\" = \"d\";", "Localizable.strings syntax error at character 10; expected ';' after localization value"},
      {"a = \"b\";", "Localizable.strings syntax error at character 0; expected quoted string"},
      {"\"a\" = \"b\nc\";", "Localizable.strings syntax error at character 8; expected closing quote before newline"},
      {"\"e\xCC\x81\" = \"b\"; x", "Localizable.strings syntax error at character 11; expected quoted string"},
      {"\"a\" = \"\xff\";", "Localizable.strings unreadable"},
  };
  tamrin::test::TempDir folder;
  int index = 0;
  for (const auto& c : cases) {
    const fs::path root = folder.path() / std::to_string(index++);
    const auto bundle = platform::Bundle::open(bundleWithEnglish(root, c.table));
    EXPECT_EQ(failureOf([&] { VelkaUpdateL10n::loadAndValidateTable(*bundle, "en"); }), c.expected) << c.table.substr(0, 40);
  }
}

TEST(VelkaUpdateL10n, ScannerAcceptsTheFormsOfTheStringsFormat) {
  // One text combines a byte order mark, both comment kinds, CRLF line ends, an escaped quote, a
  // value continued after a backslash, both Unicode escapes and a final comment with no newline.
  // Only the keys come back, in written order.
  const std::string text =
      "\xEF\xBB\xBF// a comment\r\n/* block */ \"a\\\"b\" = \"x\\\ny\";\r\n\"\\U00e9t\\u00e9\" = \"v\"; // end";
  EXPECT_EQ(VelkaUpdateL10n::scanCatalogKeys(text), (std::vector<std::string>{"a\"b", "\xC3\xA9t\xC3\xA9"}));
  EXPECT_EQ(VelkaUpdateL10n::scanCatalogKeys(" /* */ "), std::vector<std::string>{});
}

TEST(VelkaUpdateL10n, ComputesPrintfSignatures) {
  struct Case {
    const char* text;
    // True makes a percent sign that starts no valid placeholder an error; false lets it pass as
    // text, as in 100% sure.
    bool reject;
    Signature expected;
    const char* error;  // the failure's description, when the analysis fails
  };
  // A signature maps argument positions to conversions, so repeating %1$@ adds nothing, and the
  // star in %*@ takes position 1 and moves the @ to 2. The limits 64 and 10000 are inclusive.
  // Offsets count UTF-16 units: the emoji takes two and the space one, so the percent stands at 3.
  const Case cases[] = {
      {"100% sure", false, {}, nullptr},
      {"100%% sure", true, {}, nullptr},
      {"%@", true, {{1, "@"}}, nullptr},
      {"%1$@ %1$@", true, {{1, "@"}}, nullptr},
      {"%ld and %lld", true, {{1, "ld"}, {2, "lld"}}, nullptr},
      {"%*@", true, {{1, "*"}, {2, "@"}}, nullptr},
      {"%64$@", true, {{64, "@"}}, nullptr},
      {"%10000.10000@", true, {{1, "@"}}, nullptr},
      {"ends %", true, {}, "unsupported or malformed percent sequence at UTF-16 offset 5"},
      {"\xF0\x9F\x98\x80 %", true, {}, "unsupported or malformed percent sequence at UTF-16 offset 3"},
      {"%1$@ %@", true, {}, "mixed positional and sequential arguments"},
      {"%1$@ %1$d", true, {}, "argument 1 is both @ and d"},
      {"%65$@", true, {}, "argument position is out of the supported range at UTF-16 offset 1"},
      {"%10001@", true, {}, "field width is out of the supported range at UTF-16 offset 1"},
      {"%.10001@", true, {}, "precision is out of the supported range at UTF-16 offset 2"},
  };
  for (const auto& c : cases) {
    if (c.error) {
      try {
        VelkaUpdateL10n::printfSignature(c.text, c.reject);
        ADD_FAILURE() << "no error for " << c.text;
      } catch (const FormatSignatureError& error) {
        EXPECT_EQ(std::string(error.what()), c.error) << c.text;
      }
    } else {
      EXPECT_EQ(VelkaUpdateL10n::printfSignature(c.text, c.reject), c.expected) << c.text;
    }
  }
}

// A broken table stops the process at the first lookup, with the reason.
TEST(VelkaUpdateL10nDeathTest, ABrokenTableStopsTheProcess) {
  // This style starts the child as a new process, so nothing an earlier test loaded into memory
  // reaches the lookup.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child that dies runs this test again from its start. It takes the folder its parent made,
  // named in the environment it inherits, rather than make one that its death would leave behind.
  constexpr const char* kMadeFolder = "VELKA_TEST_BROKEN_TABLE_FOLDER";
  // Filled only in the parent, which is therefore the one to delete the folder.
  std::optional<tamrin::test::TempDir> made;
  fs::path folder;
  if (const char* given = std::getenv(kMadeFolder)) {
    folder = given;
  } else {
    made.emplace();
    folder = made->path();
    const std::string shipped = readText(shippedBundle() / "en.lproj" / "Localizable.strings");
    bundleWithEnglish(folder, std::regex_replace(shipped, std::regex("\"login.field.code\" = [^\\n]*\\n"), ""));
    ::setenv(kMadeFolder, folder.c_str(), 1);
  }
  // The environment changes inside the statement happen in the child alone, so the parent keeps
  // the shipped resources. The key looked up is not the missing one: a gap elsewhere is enough,
  // because the whole table is validated.
  EXPECT_DEATH(
      {
        ::setenv("TAMRIN_RESOURCES_DIR", folder.c_str(), 1);
        ::setenv("LANG", "en_US.UTF-8", 1);
        ::unsetenv("LANGUAGE");
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        (void)VelkaUpdateL10n::tr(Key::signIn);
      },
      "VelkaUpdate localization invariant failed: localization key mismatch; missing=\\[\"login.field.code\"\\]; "
      "extra=\\[\\]");
  // Clearing the name lets a repeated run in this process make a new folder instead of taking one
  // already deleted.
  if (made) ::unsetenv(kMadeFolder);
}

TEST(VelkaUpdateL10nDeathTest, AKeyCalledWithTheWrongHelperStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // codeSent has a placeholder and signIn has none, so tr refuses the first and trf the second.
  EXPECT_DEATH((void)VelkaUpdateL10n::tr(Key::codeSent),
               "localization helper invocation mismatch for login.message.code_sent");
  EXPECT_DEATH((void)VelkaUpdateL10n::trf(Key::signIn, "x"), "localization helper invocation mismatch for login.title.sign_in");
}

}  // namespace
}  // namespace velka
