// Reparse points in a name the launcher owns. Wine makes none (its symbolic
// link call does nothing, junctions are refused, and it shows the host's links
// as their targets), so the rule is shown on the attributes that Windows
// reports for the name itself.

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/windows/attributes.h"

namespace veltrix {
namespace {

using platform::NameKind;

TEST(NameFromAttributes, AReparsePointIsNeverAFileOrAFolderOfOurs) {
  struct Case {
    DWORD attributes;
    NameKind kind;
  };
  const Case cases[] = {
      {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, NameKind::Other},          // a file's symbolic link
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, NameKind::Other},        // a junction, a folder link
      {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT, NameKind::Other},         // a read-only link
      {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_OFFLINE, NameKind::Other},          // a placeholder
      {FILE_ATTRIBUTE_DEVICE, NameKind::Other},
      {FILE_ATTRIBUTE_DIRECTORY, NameKind::Folder},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY, NameKind::Folder},
      {FILE_ATTRIBUTE_NORMAL, NameKind::File},
      {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, NameKind::File},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    const platform::Name name = platform::NameFromAttributes(c.attributes, 7);
    EXPECT_EQ(name.kind, c.kind);
    EXPECT_EQ(name.length, c.kind == NameKind::File ? 7u : 0u);
  }
}

TEST(AttributesToReplace, AnEncryptedFileIsReplacedByAnEncryptedOne) {
  EXPECT_EQ(platform::AttributesToReplace(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_ENCRYPTED), FILE_ATTRIBUTE_ENCRYPTED);
  EXPECT_EQ(platform::AttributesToReplace(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_COMPRESSED), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(platform::AttributesToReplace(INVALID_FILE_ATTRIBUTES), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace veltrix
