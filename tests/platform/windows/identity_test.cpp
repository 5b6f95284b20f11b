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

}  // namespace
}  // namespace veltrix
