#include "platform/error.h"

#include <windows.h>

#include "platform/windows/text.h"
#include "platform/windows_rules/error_codes.h"

namespace veltrix::platform {

int LastError() { return static_cast<int>(GetLastError()); }

std::string ErrorText(int code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return "System error " + std::to_string(code);
  return Utf8(text);
}

ErrorKind KindOfSystemCode(int code) { return KindOfWindowsCode(code); }

// The table's codes are winerror.h's (those MinGW's headers name).
static_assert(win::kFileNotFound == ERROR_FILE_NOT_FOUND && win::kPathNotFound == ERROR_PATH_NOT_FOUND &&
              win::kAccessDenied == ERROR_ACCESS_DENIED && win::kInvalidHandle == ERROR_INVALID_HANDLE &&
              win::kNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY && win::kInvalidParameter == ERROR_INVALID_PARAMETER &&
              win::kBadPathname == ERROR_BAD_PATHNAME && win::kMoreData == ERROR_MORE_DATA &&
              win::kBadDatabase == ERROR_BADDB && win::kIoFailed == ERROR_REGISTRY_IO_FAILED &&
              win::kKeyDeleted == ERROR_KEY_DELETED && win::kBadFormat == ERROR_BAD_FORMAT &&
              win::kInvalidDrive == ERROR_INVALID_DRIVE && win::kWriteProtect == ERROR_WRITE_PROTECT &&
              win::kSharingViolation == ERROR_SHARING_VIOLATION && win::kLockViolation == ERROR_LOCK_VIOLATION &&
              win::kHandleDiskFull == ERROR_HANDLE_DISK_FULL && win::kFileExists == ERROR_FILE_EXISTS &&
              win::kBufferOverflow == ERROR_BUFFER_OVERFLOW && win::kDiskFull == ERROR_DISK_FULL &&
              win::kModNotFound == ERROR_MOD_NOT_FOUND && win::kAlreadyExists == ERROR_ALREADY_EXISTS &&
              win::kInvalidExeSignature == ERROR_INVALID_EXE_SIGNATURE &&
              win::kExeMarkedInvalid == ERROR_EXE_MARKED_INVALID && win::kBadExeFormat == ERROR_BAD_EXE_FORMAT &&
              win::kFilenameExcedRange == ERROR_FILENAME_EXCED_RANGE &&
              win::kExeMachineTypeMismatch == ERROR_EXE_MACHINE_TYPE_MISMATCH &&
              win::kDllNotFound == ERROR_DLL_NOT_FOUND && win::kUserMappedFile == ERROR_USER_MAPPED_FILE &&
              win::kAccessDisabledByPolicy == ERROR_ACCESS_DISABLED_BY_POLICY);

}  // namespace veltrix::platform
