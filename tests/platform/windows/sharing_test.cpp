// What others may do with a file while the launcher holds it to read it or to
// rewrite it in place: read it, write it only while the launcher merely reads
// it, never delete or rename it. A delete taken then would stay pending,
// keeping the name from the editor's next create, and the file would go with
// the launcher's handle; a write taken during a rewrite in place would mix
// the editor's text with the launcher's.

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <system_error>

#include "platform/file.h"
#include "platform/replace.h"
#include "platform/windows/text.h"
#include "tests/support/support.h"

namespace veltrix {
namespace {

// Another program's open of the file as the editor's runtime asks for it:
// sharing reading and writing, and deletion too, to be the most lenient.
DWORD OpenedByAnother(const std::wstring& path, DWORD access) {
  HANDLE other = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (other == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(other);
  return ERROR_SUCCESS;
}

TEST(HeldByTheLauncher, AFileCanBeReadMeanwhileWrittenOnlyWhileItIsReadAndNeitherDeletedNorRenamed) {
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "open for update" : "open for reading");
    test::TempFolder folder;
    const std::string config = folder / "veltrix.cfg";
    const std::wstring wide = platform::Wide(config);
    test::WriteBytes(config, "old");
    {
      platform::File held = update ? platform::OpenForUpdate(config) : platform::OpenForReading(config);
      EXPECT_EQ(OpenedByAnother(wide, GENERIC_READ), static_cast<DWORD>(ERROR_SUCCESS));
      EXPECT_EQ(OpenedByAnother(wide, GENERIC_READ | GENERIC_WRITE),
                static_cast<DWORD>(update ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS));
      EXPECT_EQ(OpenedByAnother(wide, GENERIC_WRITE), static_cast<DWORD>(update ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS));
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

// The editor holds its configuration open to save through it: the launcher
// may read the file, not open it to rewrite it in place, and is told that it
// was refused for sharing, so that it may wait for the editor to let go.
TEST(HeldByAnother, AFileAnotherMayWriteIsReadButNotOpenedForUpdate) {
  for (const DWORD access : {DWORD{GENERIC_READ | GENERIC_WRITE}, DWORD{GENERIC_WRITE}, DWORD{GENERIC_READ}}) {
    SCOPED_TRACE(access == GENERIC_READ ? "held to read" : "held to write");
    test::TempFolder folder;
    const std::string config = folder / "veltrix.cfg";
    test::WriteBytes(config, "old");
    HANDLE other = CreateFileW(platform::Wide(config).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_NO_THROW(platform::OpenForReading(config));
    std::optional<int> refused;
    try {
      platform::OpenForUpdate(config);
    } catch (const std::system_error& failure) {
      refused = failure.code().value();
    }
    CloseHandle(other);
    if (access == GENERIC_READ) {
      EXPECT_EQ(refused, std::nullopt);
    } else {
      ASSERT_TRUE(refused.has_value()) << "opened for update while another may write the file";
      EXPECT_TRUE(platform::IsSharingViolation(*refused)) << *refused;
    }
    EXPECT_NO_THROW(platform::OpenForUpdate(config)) << "refused once let go";
  }
}

}  // namespace
}  // namespace veltrix
