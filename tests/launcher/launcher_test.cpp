#include "launcher/launcher.h"

#include "launcher/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "environment/install_layout.h"
#include "registry/registry.h"
#include "tests/support/run.h"
#include "tests/support/support.h"

namespace veltrix {
namespace {

using test::TempFolder;

const bool kWindows = test::Separator() == '\\';

// Adds the outer quotes and escapes nothing: a quote already inside the text stays, which the test
// of dropped quotes relies on.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

TEST(Launch, ParametersAndProgram) {
  EXPECT_EQ(LaunchParameters(), "-cp lib\\jre\\lib\\jvm.lib VELTRIX3 ");
  EXPECT_EQ(RuntimePath("C:\\Apps\\Veltrix"), "C:\\Apps\\Veltrix\\lib\\jre\\bin\\javaw.exe");
}

TEST(ArgumentText, SplitsOffTheProgramNameAsWindowsDoes) {
  struct Case {
    std::string_view line, arguments;
  };
  // A leading blank ends a program name of zero length, so " doc.dat" yields "doc.dat". The last
  // case shows that UTF-8 bytes pass through unchanged.
  const Case cases[] = {
      {"\"C:\\Program Files\\Veltrix\\veltrix.exe\" \"C:\\Docs\\a b.dat\"", "\"C:\\Docs\\a b.dat\""},
      {"C:\\Veltrix\\veltrix.exe C:\\Docs\\a.dat", "C:\\Docs\\a.dat"},
      {"veltrix.exe\tdoc.dat", "doc.dat"},           // a tab ends an unquoted name too
      {"veltrix.exe \t \tdoc.dat \t", "doc.dat \t"},  // blanks after the name go, trailing ones stay
      {"\"C:\\a b\\veltrix.exe\"doc.dat", "doc.dat"},  // a quoted name ends at its closing quote
      {"\"C:\\a\"b\\veltrix.exe c.dat", "b\\veltrix.exe c.dat"},
      {"\"C:\\unclosed doc.dat", ""},  // an unclosed quote takes the whole line
      {"veltrix.exe", ""},
      {"\"veltrix.exe\"", ""},
      {"veltrix.exe   ", ""},
      {" doc.dat", "doc.dat"},  // an empty program name
      {"", ""},
      {"C:\\Caf\xC3\xA9\\v.exe \xC3\xA9t\xC3\xA9.dat", "\xC3\xA9t\xC3\xA9.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ArgumentText(c.line), c.arguments);
  }
}

// GoogleTest builds a new fixture for each test, so both folders start empty and no hand-off is
// there beforehand.
class HandOff : public ::testing::Test {
 protected:
  // Nothing is cleared first, so a test that calls this in a loop expects that no earlier text
  // left a file behind. No value means there is no hand-off, which differs from an empty one.
  std::optional<std::string> HandOffAfter(std::string_view commandText) {
    HandOffDocument(install.path(), commandText);
    return test::ReadBytes(HandOffPath(install.path()));
  }
  std::string Document(std::string_view name, std::string_view content = "scene") {
    const std::string path = docs / name;
    test::WriteBytes(path, content);
    return path;
  }
  TempFolder install;
  TempFolder docs;
};

TEST_F(HandOff, QuotedPathWithBlankIsWrittenAsOneLine) {
  const std::string doc = Document("sample one.dat");
  EXPECT_EQ(HandOffAfter(Quoted(doc)), doc + "\r\n");
}

TEST_F(HandOff, NothingIsWrittenUnlessTheWholeTextNamesADocumentWithContent) {
  const std::string first = Document("first.dat");
  const std::string second = Document("second.dat");
  const std::string empty = Document("empty.dat", "");
  // The two unquoted paths are taken as a single name, blank included, and no such file exists,
  // although each document does on its own.
  for (const std::string& text : {first + " " + second, empty, docs.path(), docs / "missing.dat"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(HandOffAfter(text), std::nullopt);
  }
}

TEST_F(HandOff, QuotesAnywhereAreDroppedBeforeTheTest) {
  const std::string doc = Document("ab.dat");
  // The text holds three quotes, two around it and one inside the name; without them it is the
  // path of ab.dat.
  EXPECT_EQ(HandOffAfter(Quoted(docs / "a\"b.dat")), doc + "\r\n");
}

TEST_F(HandOff, TheLineIsTrimmedButARelativePathIsNotMadeAbsolute) {
  Document("rel.dat");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::u8path(docs.path()));
  const auto line = HandOffAfter("rel.dat  ");
  // The working folder belongs to the process, so it is put back before the checks and later tests
  // start from the usual one.
  std::filesystem::current_path(before);
  if (kWindows) {
    EXPECT_EQ(line, "rel.dat\r\n");  // Windows drops trailing blanks of a name
  } else {
    EXPECT_EQ(line, std::nullopt);  // "rel.dat  " is another name here
  }
}

TEST_F(HandOff, TheDocumentIsLeftAsItWas) {
  const std::string doc = Document("locked.dat");
  test::SetReadOnly(doc, true);
  test::SetHiddenSystem(doc);
  EXPECT_EQ(HandOffAfter(doc), doc + "\r\n");
  EXPECT_TRUE(test::IsReadOnly(doc));
  if (test::HasHiddenSystem()) {
    EXPECT_TRUE(test::IsHiddenOrSystem(doc));
  }
}

TEST_F(HandOff, NonAsciiNameIsWrittenInTheAnsiCodePage) {
  const std::string doc = Document("caf\xC3\xA9.dat");  // "café"
  // The é is the two bytes C3 A9 in UTF-8 but the single byte E9 in a Western code page; elsewhere
  // the name keeps its bytes.
  const std::string expected = kWindows ? docs / "caf\xE9.dat" : doc;
  EXPECT_EQ(HandOffAfter(doc), expected + "\r\n");
}

TEST_F(HandOff, NameOutsideTheCodePageIsNeverWrittenAsAnotherPath) {
  const std::string doc = Document("\xE6\x96\x87 scene.dat");  // U+6587, in no Western code page
  const auto line = HandOffAfter(doc);
  if (!kWindows) {
    EXPECT_EQ(line, doc + "\r\n");
    return;
  }
  // Windows hands off the 8.3 form when the volume has one, or nothing;
  // Wine's volumes always have one.
  ASSERT_TRUE(line);
  const std::string shortPath = line->substr(0, line->size() - 2);
  EXPECT_EQ(line->substr(line->size() - 2), "\r\n");
  // A question mark is what a lossy conversion commonly puts in place of a character it cannot
  // map, and no Windows file name can hold one.
  EXPECT_EQ(shortPath.find('?'), std::string::npos);
  EXPECT_TRUE(test::Exists(shortPath));
  // Reading the content back through the short path shows that it leads to this document and not
  // to another.
  EXPECT_EQ(test::ReadBytes(shortPath), "scene");
}

TEST_F(HandOff, DevicesAndPipesAreNeverDocuments) {
  std::vector<std::string> devices;
  if (kWindows) {
    // Windows reserves device names even with an extension, hence nul.txt.
    devices = {"NUL", "CON", "COM1", "nul.txt", "\\\\.\\pipe\\veltrix-none", "\\\\.\\NUL"};
  } else {
    const std::string fifo = docs / "fifo";
    ASSERT_EQ(std::system(("mkfifo '" + fifo + "'").c_str()), 0);
    // These must be refused without a plain read: /dev/zero never ends, and opening a fifo for
    // reading blocks while it has no writer.
    devices = {"/dev/zero", "/dev/null", fifo};
  }
  for (const std::string& device : devices) {
    SCOPED_TRACE(device);
    EXPECT_EQ(HandOffAfter(device), std::nullopt);
  }
}

TEST_F(HandOff, ALineEndInThePathIsNeverWritten) {
  // The document exists without the line end, so trimming the text would wrongly find it. The
  // second name really exists with content, so there only the line end can be the reason to
  // refuse.
  std::vector<std::string> texts = {Document("doc.dat") + "\n"};
  if (!kWindows) texts.push_back(Document("two\nlines.dat"));  // a Windows name cannot hold one
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(HandOffAfter(text), std::nullopt);
  }
}

TEST(ClearHandOff, RemovesAStaleHandOffButKeepsAZeroLengthOne) {
  TempFolder install;
  const std::string handOff = HandOffPath(install.path());
  test::WriteBytes(handOff, "C:\\old.dat\r\n");
  // Read-only, so clearing has to cope with the attribute as well as the content.
  test::SetReadOnly(handOff, true);
  ClearHandOff(install.path());
  EXPECT_FALSE(test::Exists(handOff));

  test::WriteBytes(handOff, "");
  ClearHandOff(install.path());
  EXPECT_EQ(test::ReadBytes(handOff), "");
}

TEST(HandOffDocument, AnUnwritableHandOffIsAFailureNamingThePath) {
  TempFolder install;
  TempFolder docs;
  const std::string doc = docs / "doc.dat";
  // The document has content, so the hand-off gets as far as writing, and the missing install
  // folder is what makes it fail.
  test::WriteBytes(doc, "x");
  const std::string missingFolder = install / "gone";
  try {
    HandOffDocument(missingFolder, doc);
    FAIL() << "no failure";
  } catch (const std::system_error& failure) {
    EXPECT_NE(std::string(failure.what()).find(HandOffPath(missingFolder)), std::string::npos) << failure.what();
  }
}

// The whole pass in this process, on the inputs it is handed: the stale
// hand-off goes before the new one is written, the install folder becomes the
// working folder before the environment is prepared, and a failed start
// request ends the pass with its failure.
TEST(Run, TakesEachStepInTurnOnTheInputsItIsGiven) {
  TempFolder install;
  TempFolder docs;
  TempFolder store;  // the stand-in's per-user store, for this test alone
  const auto storeBefore = test::GetEnvironment("XDG_CONFIG_HOME");
  test::SetEnvironment("XDG_CONFIG_HOME", store.path());
  constexpr std::string_view kSettings = layout::kSettingsKey;
  // Read after the switch to the temporary store and written back below before the switch is
  // undone, so both reach the same store.
  const std::string pathBefore = ReadUserValue(kSettings, "PATH");
  SaveUserString(kSettings, "PATH", "");  // an empty record is made anew
  const auto workingBefore = std::filesystem::current_path();

  test::WriteBytes(HandOffPath(install.path()), "C:\\old.dat\r\n");
  const std::string doc = docs / "doc one.dat";
  test::WriteBytes(doc, "scene");
  const std::string runtime = install.path() + "\\lib\\jre\\bin\\javaw.exe";
  try {
    test::Run({install.path(), "Veltrix Start", Quoted(doc)});
    // Records the failure without leaving the test, so the state changed above is still put back.
    ADD_FAILURE() << "the start request found a runtime";
  } catch (const std::system_error& failure) {
    EXPECT_EQ(std::string(failure.what()).find("Cannot start \"" + runtime + "\""), 0u) << failure.what();
  }
  // Both results are taken before the restoring below overwrites them.
  const auto working = std::filesystem::current_path();
  const std::string recorded = ReadUserValue(kSettings, "PATH");

  // Leaves the install folder before its TempFolder goes out of scope, since Windows does not
  // delete a folder that is a process's working folder.
  std::filesystem::current_path(workingBefore);
  SaveUserString(kSettings, "PATH", pathBefore);
  test::SetEnvironment("XDG_CONFIG_HOME", storeBefore);
  EXPECT_EQ(test::ReadBytes(HandOffPath(install.path())), doc + "\r\n");
  // Compares the folders themselves, as the same one can be spelled in several ways, for instance
  // through a link.
  EXPECT_TRUE(std::filesystem::equivalent(working, test::NativePath(install.path()))) << working;
  // The recorded value joins the first two inputs of the pass, the folder and the program name,
  // and adds ".exe".
  EXPECT_EQ(recorded, install.path() + "\\Veltrix Start.exe");
}

}  // namespace
}  // namespace veltrix
