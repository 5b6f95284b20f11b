// The hand-off and the file helpers against the rules of a Windows volume
// that Wine does not enforce: deletion refused or left pending while another
// process holds a file, read-only and hidden files, and volumes without 8.3
// names. The real logic runs over tests/support's VirtualDisk in place of the
// platform's files.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "file_helpers/file_helpers.h"
#include "launcher/launcher.h"
#include "tests/support/virtual_disk.h"

namespace veltrix {
namespace {

using test::Handle;

const std::string kInstall = "C:\\Veltrix";
const std::string kHandOff = HandOffPath(kInstall);
constexpr int kOther = 2;

class HandOffSeam : public ::testing::Test {
 protected:
  void SetUp() override { disk.AddFolder(kInstall); }
  test::VirtualDisk disk;
};

TEST_F(HandOffSeam, AReadOnlyFileIsResetBeforeItIsDeleted) {
  test::Node& left = disk.AddFile(kHandOff, "C:\\Docs\\old.pov\r\n");
  left.readOnly = left.hidden = left.system = true;
  ForceDelete(kHandOff);
  EXPECT_EQ(disk.Find(kHandOff), nullptr);
}

TEST_F(HandOffSeam, AFileHeldWithoutSharingItsDeletionStaysAndNothingFails) {
  disk.AddFile(kHandOff, "C:\\Docs\\old.pov\r\n");
  const Handle holder = disk.Open(kOther, kHandOff, test::kRead, test::kShareRead | test::kShareWrite);
  EXPECT_NO_THROW(ForceDelete(kHandOff));
  EXPECT_EQ(disk.Read(kHandOff), "C:\\Docs\\old.pov\r\n");
  disk.Close(holder);
  ForceDelete(kHandOff);
  EXPECT_EQ(disk.Find(kHandOff), nullptr);
}

// Deleting a file that another process holds sharing its deletion only marks
// it: the name stays until the last handle goes, and meanwhile the file
// neither counts as having content nor can be opened.
TEST_F(HandOffSeam, AFileWhoseDeleteIsPendingHasNoContentAndGoesWithTheLastHandle) {
  disk.AddFile(kHandOff, "C:\\Docs\\old.pov\r\n");
  const Handle holder = disk.Open(kOther, kHandOff, test::kRead, test::kShareAll);
  ForceDelete(kHandOff);
  ASSERT_NE(disk.Find(kHandOff), nullptr);
  EXPECT_TRUE(disk.Find(kHandOff)->deletePending);
  EXPECT_FALSE(FileHasContent(kHandOff));
  disk.Close(holder);
  EXPECT_EQ(disk.Find(kHandOff), nullptr);
}

// An empty a.tmp that an earlier start left read-only and hidden cannot be
// written over or deleted as it is: it is reset, then a new one takes its place.
TEST_F(HandOffSeam, AReadOnlyHiddenHandOffLeftBehindGivesWayToTheNewOne) {
  disk.AddFile("C:\\Docs\\scene.pov", "#include");
  test::Node& left = disk.AddFile(kHandOff, "");
  left.readOnly = left.hidden = left.system = true;
  ClearHandOff(kInstall);
  HandOffDocument(kInstall, "\"C:\\Docs\\scene.pov\"");
  EXPECT_EQ(disk.Read(kHandOff), "C:\\Docs\\scene.pov\r\n");
  EXPECT_FALSE(disk.Find(kHandOff)->readOnly || disk.Find(kHandOff)->hidden);
}

// The ANSI code page here is Windows-1252: Cyrillic has no place in it, and
// the volume gives 8.3 names only where the case says so.
TEST_F(HandOffSeam, ADocumentNameOutsideTheCodePageIsHandedOffByItsShortFormOnly) {
  struct Case {
    const char* what;
    std::string document;
    std::optional<std::string> folderShort, fileShort;
    std::optional<std::string> line;  // the hand-off's bytes
  };
  const Case cases[] = {
      {"in the code page", "C:\\Docs\\sc\xC3\xA8ne.pov", std::nullopt, std::nullopt, "C:\\Docs\\sc\xE8ne.pov\r\n"},
      {"8.3 name", "C:\\Docs\\\xD1\x81\xD1\x86\xD0\xB5\xD0\xBD\xD0\xB0.pov", std::nullopt, "4A1F~1.POV",
       "C:\\Docs\\4A1F~1.POV\r\n"},
      {"8.3 names for folder and file", "C:\\\xD0\x94\xD0\xBE\xD0\xBA\\\xD1\x81\xD1\x86\xD0\xB5\xD0\xBD\xD0\xB0.pov",
       "7E2B~1", "4A1F~1.POV", "C:\\7E2B~1\\4A1F~1.POV\r\n"},
      {"no 8.3 names on the volume", "C:\\Docs\\\xD1\x81\xD1\x86\xD0\xB5\xD0\xBD\xD0\xB0.pov", std::nullopt,
       std::nullopt, std::nullopt},
      {"8.3 name for the file but not for its folder",
       "C:\\\xD0\x94\xD0\xBE\xD0\xBA\\\xD1\x81\xD1\x86\xD0\xB5\xD0\xBD\xD0\xB0.pov", std::nullopt, "4A1F~1.POV",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Node& document = disk.AddFile(c.document, "#include");
    document.shortName = c.fileShort;
    disk.Find(c.document.substr(0, c.document.rfind('\\')))->shortName = c.folderShort;
    ClearHandOff(kInstall);
    HandOffDocument(kInstall, c.document);
    EXPECT_EQ(disk.Read(kHandOff), c.line);
    EXPECT_EQ(HandOffLine(c.document), c.line ? std::optional(c.line->substr(0, c.line->size() - 2)) : std::nullopt);
  }
}

// A name that holds a lone surrogate is carried as itself: the 8.3 form handed
// off is its own, never that of the file with U+FFFD in its place.
TEST_F(HandOffSeam, ANameWithALoneSurrogateIsHandedOffByItsOwn8Dot3FormOrNotAtAll) {
  const std::string lone = "C:\\Docs\\doc\xED\xA0\x80" "1.pov";
  const std::string replaced = "C:\\Docs\\doc\xEF\xBF\xBD" "1.pov";
  disk.AddFile(replaced, "another document").shortName = "DOC~1.POV";
  disk.AddFile(lone, "#include").shortName = "DOC~2.POV";
  HandOffDocument(kInstall, "\"" + lone + "\"");
  EXPECT_EQ(disk.Read(kHandOff), "C:\\Docs\\DOC~2.POV\r\n");

  disk.Find(lone)->shortName.reset();
  ClearHandOff(kInstall);
  HandOffDocument(kInstall, lone);
  EXPECT_EQ(disk.Read(kHandOff), std::nullopt);
}

}  // namespace
}  // namespace veltrix
