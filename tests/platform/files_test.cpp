// Files named as themselves: what a name is, and a new file that is never
// written through another name.

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "platform/file.h"
#include "platform/names.h"
#include "tests/support/support.h"

namespace veltrix {
namespace {

using platform::NameKind;
using test::TempFolder;

TEST(LookUpName, TellsFilesFoldersAndDevicesApart) {
  TempFolder folder;
  test::WriteBytes(folder / "a.tmp", "12345");
  const platform::Name file = platform::LookUpName(folder / "a.tmp");
  EXPECT_EQ(file.kind, NameKind::File);
  // The length is counted in bytes: the five written as "12345" come back as 5.
  EXPECT_EQ(file.length, 5u);
  EXPECT_EQ(platform::LookUpName(folder.path()).kind, NameKind::Folder);
  EXPECT_EQ(platform::LookUpName(folder / "missing.tmp").kind, NameKind::Missing);
  // An empty name counts as missing; it neither throws nor stands for the current folder.
  EXPECT_EQ(platform::LookUpName("").kind, NameKind::Missing);
  EXPECT_EQ(platform::LookUpName(test::Separator() == '\\' ? "NUL" : "/dev/null").kind, NameKind::Other);
}

// A failure in any of the three steps leaves as an exception, which the refusal tests below count
// on.
void Write(const std::string& path, std::string_view bytes) {
  platform::File file = platform::CreateForWriting(path);
  platform::WriteAll(file, bytes);
  platform::Close(file);
}

TEST(CreateForWriting, MakesANewFileOrWritesOverOneThatHasNoOtherName) {
  TempFolder folder;
  const std::string path = folder / "a.tmp";
  Write(path, "first line\r\n");
  EXPECT_EQ(test::ReadBytes(path), "first line\r\n");
  // Three bytes go over twelve, so if the old content were not cut off first, the rest of "first
  // line" would still follow them.
  Write(path, "2\r\n");
  EXPECT_EQ(test::ReadBytes(path), "2\r\n");
}

TEST(CreateForWriting, NeverWritesThroughAnotherNameOfAFile) {
  TempFolder folder;
  const std::string theirs = folder / "theirs.dat";
  const std::string path = folder / "a.tmp";
  test::WriteBytes(theirs, "not the launcher's");
  std::filesystem::create_hard_link(test::NativePath(theirs), test::NativePath(path));
  EXPECT_THROW(Write(path, "x\r\n"), std::system_error);
  // The throw alone is not enough: opening with truncation and refusing afterwards would already
  // have emptied the file both names share.
  EXPECT_EQ(test::ReadBytes(theirs), "not the launcher's");
  EXPECT_THROW(Write(folder.path(), "x\r\n"), std::system_error);
}

}  // namespace
}  // namespace veltrix
