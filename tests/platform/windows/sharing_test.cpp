// What others may do with a file while the launcher holds it to read it or to
// rewrite it in place: read and write it, never delete or rename it. A delete
// taken then would stay pending, keeping the name from the editor's next
// create, and the file would go with the launcher's handle.

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/file.h"
#include "platform/replace.h"
#include "platform/windows/text.h"
#include "tests/support/support.h"

namespace veltrix {
namespace {

TEST(HeldByTheLauncher, AFileCanBeReadAndWrittenMeanwhileButNeitherDeletedNorRenamed) {
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "open for update" : "open for reading");
    test::TempFolder folder;
    const std::string config = folder / "veltrix.cfg";
    const std::wstring wide = platform::Wide(config);
    test::WriteBytes(config, "old");
    {
      platform::File held = update ? platform::OpenForUpdate(config) : platform::OpenForReading(config);
      HANDLE other = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
      EXPECT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
      if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
      EXPECT_FALSE(DeleteFileW(wide.c_str()));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
      EXPECT_FALSE(MoveFileW(wide.c_str(), platform::Wide(folder / "aside.cfg").c_str()));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
      // Held, it is still one this user may replace.
      EXPECT_TRUE(platform::MayReplace(config));
    }
    EXPECT_EQ(test::ReadBytes(config), std::optional<std::string>("old"));
    EXPECT_TRUE(DeleteFileW(wide.c_str())) << "refused once let go: " << GetLastError();
  }
}

}  // namespace
}  // namespace veltrix
