// The kind of each Windows code a start can meet, as the failure's words are
// chosen by it: a code sorted into the wrong kind would show the user the
// wrong next step, and only a few end-to-end rows would ever see it.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <system_error>

#include "platform/error.h"
#include "platform/files.h"
#include "tests/support/support.h"
#include "tests/support/text.h"

namespace veltrix {
namespace {

using platform::ErrorKind;

struct Row {
  const char* name;
  DWORD code;
  ErrorKind kind;
};

TEST(ErrorKind, EachWindowsCodeInItsKind) {
  const Row rows[] = {
      {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND, ErrorKind::NotFound},
      {"ERROR_PATH_NOT_FOUND", ERROR_PATH_NOT_FOUND, ErrorKind::NotFound},
      {"ERROR_INVALID_DRIVE", ERROR_INVALID_DRIVE, ErrorKind::NotFound},
      {"ERROR_BAD_FORMAT", ERROR_BAD_FORMAT, ErrorKind::NotAProgram},
      {"ERROR_INVALID_EXE_SIGNATURE", ERROR_INVALID_EXE_SIGNATURE, ErrorKind::NotAProgram},
      {"ERROR_EXE_MARKED_INVALID", ERROR_EXE_MARKED_INVALID, ErrorKind::NotAProgram},
      {"ERROR_BAD_EXE_FORMAT", ERROR_BAD_EXE_FORMAT, ErrorKind::NotAProgram},
      {"ERROR_EXE_MACHINE_TYPE_MISMATCH", ERROR_EXE_MACHINE_TYPE_MISMATCH, ErrorKind::NotAProgram},
      {"ERROR_MOD_NOT_FOUND", ERROR_MOD_NOT_FOUND, ErrorKind::NotAProgram},
      {"ERROR_DLL_NOT_FOUND", ERROR_DLL_NOT_FOUND, ErrorKind::NotAProgram},
      {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, ErrorKind::AccessDenied},
      {"ERROR_HANDLE_DISK_FULL", ERROR_HANDLE_DISK_FULL, ErrorKind::DiskFull},
      {"ERROR_DISK_FULL", ERROR_DISK_FULL, ErrorKind::DiskFull},
      {"ERROR_DISK_QUOTA_EXCEEDED", 1295, ErrorKind::DiskFull},
      {"ERROR_VIRUS_INFECTED", 225, ErrorKind::Antivirus},
      {"ERROR_VIRUS_DELETED", 226, ErrorKind::Antivirus},
      {"ERROR_ACCESS_DISABLED_BY_POLICY", 1260, ErrorKind::Policy},
      {"ERROR_ACCESS_DISABLED_NO_SAFER_UI_BY_POLICY", 786, ErrorKind::Policy},
      {"ERROR_SYSTEM_INTEGRITY_POLICY_VIOLATION", 4551, ErrorKind::Policy},
      {"ERROR_FILENAME_EXCED_RANGE", ERROR_FILENAME_EXCED_RANGE, ErrorKind::PathTooLong},
      {"ERROR_BUFFER_OVERFLOW", ERROR_BUFFER_OVERFLOW, ErrorKind::PathTooLong},
      {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION, ErrorKind::InUse},
      {"ERROR_LOCK_VIOLATION", ERROR_LOCK_VIOLATION, ErrorKind::InUse},
      {"ERROR_USER_MAPPED_FILE", 1224, ErrorKind::InUse},
      // Nothing the user can change about the install folder.
      {"ERROR_NOT_ENOUGH_MEMORY", ERROR_NOT_ENOUGH_MEMORY, ErrorKind::Other},
      {"ERROR_INVALID_NAME", ERROR_INVALID_NAME, ErrorKind::Other},
  };
  for (const Row& row : rows) {
    const ErrorKind kind = platform::KindOf(std::error_code(static_cast<int>(row.code), platform::SystemCategory()));
    EXPECT_EQ(kind, row.kind) << row.name << " (" << row.code << ")";
  }
}

// The code Windows itself gives reaches the same kind: a missing folder is
// ERROR_PATH_NOT_FOUND, not the file's ERROR_FILE_NOT_FOUND.
TEST(ErrorKind, AFileInAMissingFolderIsNotFound) {
  test::TempFolder folder;
  const std::string path = folder / "missing\\veltrix.cfg";
  try {
    platform::OpenForReading(path);
    FAIL() << "opened " << path;
  } catch (const platform::SystemError& failure) {
    EXPECT_EQ(failure.code().value(), static_cast<int>(ERROR_PATH_NOT_FOUND)) << failure.what();
    EXPECT_EQ(platform::KindOf(failure.code()), ErrorKind::NotFound) << failure.what();
  }
}

}  // namespace
}  // namespace veltrix
