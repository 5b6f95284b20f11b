// The old file's attributes carried onto the new one beside it through the
// open files, with the access the new file was opened with. Wine makes a
// file's access list up from its Unix mode, so the access list's carrying is
// shown over the scripted volume (configuration_seam_test); it keeps no
// creation time of a file's own and no integrity label, which are carried too.

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/names.h"
#include "platform/replace.h"
#include "platform/windows/text.h"
#include "tests/support/support.h"

namespace veltrix {
namespace {

constexpr DWORD kHiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

DWORD HiddenSystemOf(const std::string& path) {
  return GetFileAttributesW(platform::Wide(path).c_str()) & kHiddenSystem;
}

TEST(CarriedIdentity, TheNewFileTakesTheAttributesOfTheOldOneThroughTheOpenFiles) {
  test::TempFolder folder;
  const std::string config = folder / "veltrix.cfg";
  test::WriteBytes(config, "old");
  test::SetHiddenSystem(config);

  std::optional<platform::File> to = platform::CreateFileBeside(config);
  ASSERT_TRUE(to);
  platform::File from = platform::OpenForReading(config);
  platform::CarryIdentity(from, *to);
  // Its delete is pending until it is moved.
  const std::string name = folder / "moved";
  platform::MoveOver(*to, name);
  platform::Close(*to);

  EXPECT_EQ(HiddenSystemOf(name), kHiddenSystem);
  platform::RemoveFile(name);
}

// Another file put in place of the old one's name after it was opened: the
// identity comes from the open file, and the file now named is left as it is.
TEST(CarriedIdentity, ComesFromTheOpenFileNeverFromWhatNowHasItsName) {
  test::TempFolder folder;
  const std::string config = folder / "veltrix.cfg";
  test::WriteBytes(config, "old");
  test::SetHiddenSystem(config);
  // The launcher's own handle refuses the rename (sharing_test); one that
  // shares it stands for a name changed under whatever handle is held.
  platform::File from(reinterpret_cast<std::intptr_t>(CreateFileW(
                          platform::Wide(config).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr)),
                      config);
  ASSERT_NE(from.native(), reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE));
  std::optional<platform::File> to = platform::CreateFileBeside(config);
  ASSERT_TRUE(to);
  ASSERT_TRUE(MoveFileW(platform::Wide(config).c_str(), platform::Wide(folder / "aside.cfg").c_str()));
  test::WriteBytes(config, "put in its place");

  platform::CarryIdentity(from, *to);
  const std::string name = folder / "moved";
  platform::MoveOver(*to, name);
  platform::Close(*to);
  platform::Close(from);

  EXPECT_EQ(HiddenSystemOf(name), kHiddenSystem);
  EXPECT_EQ(HiddenSystemOf(config), 0u);
  EXPECT_EQ(test::ReadBytes(config), std::optional<std::string>("put in its place"));
  platform::RemoveFile(name);
}

}  // namespace
}  // namespace veltrix
