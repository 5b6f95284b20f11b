/*
 * Checks the helpers that complete a folder's path, test names for content and delete files, using
 * real files in temporary folders. FileHasContent and NameItselfHasContent reset a file's
 * attributes while they test it, whereas HasContentChangingNothing must leave them as they are.
 * All three answer false for an empty file, a missing one and a folder. Hidden and system
 * attributes are checked only where the platform has them.
 */
#include "file_helpers/file_helpers.h"

#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace veltrix {
namespace {

using test::TempFolder;

TEST(WithTrailingBackslash, AppendsOneSeparatorOnlyWhenMissing) {
  EXPECT_EQ(WithTrailingBackslash("C:\\POV-Ray"), "C:\\POV-Ray\\");
  EXPECT_EQ(WithTrailingBackslash("C:\\POV-Ray\\"), "C:\\POV-Ray\\");
  // Only a backslash counts as the separator, so the empty string becomes a lone one and a path
  // that ends in a slash still gets one added.
  EXPECT_EQ(WithTrailingBackslash(""), "\\");
  EXPECT_EQ(WithTrailingBackslash("C:/POV-Ray/"), "C:/POV-Ray/\\");
}

TEST(FileHasContent, ZeroLengthIsFalseAndAttributesAreReset) {
  TempFolder folder;
  const std::string file = folder / "empty.cfg";
  test::WriteBytes(file, "");
  // Set after the writing, which a read-only file could refuse.
  test::SetReadOnly(file, true);
  test::SetHiddenSystem(file);
  EXPECT_FALSE(FileHasContent(file));
  EXPECT_FALSE(test::IsReadOnly(file));
  if (test::HasHiddenSystem()) {
    EXPECT_FALSE(test::IsHiddenOrSystem(file));
  }
}

TEST(FileHasContent, MissingFileIsFalseAndNothingIsCreated) {
  TempFolder folder;
  const std::string file = folder / "missing.cfg";
  EXPECT_FALSE(FileHasContent(file));
  // Opening a missing file in a mode that writes could create it, so the folder is looked at again
  // after the answer.
  EXPECT_FALSE(test::Exists(file));
}

TEST(FileHasContent, ReadOnlyFileWithContentIsTrueAndBecomesWritable) {
  TempFolder folder;
  const std::string file = folder / "veltrix.cfg";
  test::WriteBytes(file, "x");
  test::SetReadOnly(file, true);
  EXPECT_TRUE(FileHasContent(file));
  EXPECT_FALSE(test::IsReadOnly(file));
}

TEST(FileHasContent, FolderIsFalse) {
  TempFolder folder;
  EXPECT_FALSE(FileHasContent(folder.path()));
}

TEST(HasContentChangingNothing, LeavesTheDocumentsAttributesAlone) {
  TempFolder folder;
  const std::string file = folder / "doc.dat";
  test::WriteBytes(file, "scene");
  test::SetReadOnly(file, true);
  test::SetHiddenSystem(file);
  // The answer has to come from the file as it stands, still read-only and hidden.
  EXPECT_TRUE(HasContentChangingNothing(file));
  EXPECT_TRUE(test::IsReadOnly(file));
  if (test::HasHiddenSystem()) {
    EXPECT_TRUE(test::IsHiddenOrSystem(file));
  }
}

TEST(HasContentChangingNothing, OnlyRegularFilesWithContentCount) {
  TempFolder folder;
  test::WriteBytes(folder / "empty.dat", "");
  // The UTF-8 name must lead the helper to the same file that the test support wrote.
  test::WriteBytes(folder / "named \xC3\xA9t\xC3\xA9.dat", "x");  // "été"
  EXPECT_FALSE(HasContentChangingNothing(folder / "empty.dat"));
  EXPECT_FALSE(HasContentChangingNothing(folder / "missing.dat"));
  EXPECT_FALSE(HasContentChangingNothing(folder.path()));
  EXPECT_FALSE(HasContentChangingNothing(""));
  EXPECT_TRUE(HasContentChangingNothing(folder / "named \xC3\xA9t\xC3\xA9.dat"));
}

TEST(NameItselfHasContent, TestsAFileAsFileHasContentDoes) {
  TempFolder folder;
  const std::string empty = folder / "empty.tmp";
  const std::string full = folder / "a.tmp";
  test::WriteBytes(empty, "");
  test::WriteBytes(full, "C:\\old.dat\r\n");
  for (const std::string& file : {empty, full}) {
    test::SetReadOnly(file, true);
    test::SetHiddenSystem(file);
  }
  EXPECT_FALSE(NameItselfHasContent(empty));
  EXPECT_TRUE(NameItselfHasContent(full));
  // The empty file loses its attributes too, although its answer was false.
  for (const std::string& file : {empty, full}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(test::IsReadOnly(file));
    if (test::HasHiddenSystem()) {
      EXPECT_FALSE(test::IsHiddenOrSystem(file));
    }
  }
  EXPECT_FALSE(NameItselfHasContent(folder / "missing.tmp"));
  EXPECT_FALSE(test::Exists(folder / "missing.tmp"));
  EXPECT_FALSE(NameItselfHasContent(folder.path()));
}

TEST(IsSpecialName, OnlyWhatIsNeitherAFileNorAFolder) {
  TempFolder folder;
  test::WriteBytes(folder / "a.tmp", "x");
  EXPECT_FALSE(IsSpecialName(folder / "a.tmp"));
  EXPECT_FALSE(IsSpecialName(folder.path()));
  // A missing name is neither a file nor a folder, yet it is not special: something has to be
  // there.
  EXPECT_FALSE(IsSpecialName(folder / "missing.tmp"));
  // The null device exists on both platforms, under a different name on each.
  EXPECT_TRUE(IsSpecialName(test::Separator() == '\\' ? "NUL" : "/dev/null"));
}

TEST(ForceDelete, RemovesReadOnlyFileAndIgnoresMissingOne) {
  TempFolder folder;
  const std::string file = folder / "a.tmp";
  test::WriteBytes(file, "old");
  // Windows refuses to delete a read-only file, so the attribute has to be cleared first.
  test::SetReadOnly(file, true);
  ForceDelete(file);
  EXPECT_FALSE(test::Exists(file));
  // The file is gone by now. An exception from this call or the next would fail the test.
  ForceDelete(file);
  ForceDelete(folder / "never-was");
  EXPECT_FALSE(test::Exists(folder / "never-was"));
}

}  // namespace
}  // namespace veltrix
