#include "platform/error.h"

#include <windows.h>

#include "platform/windows/text.h"
#include "platform/windows_rules/error_codes.h"

namespace veltrix::platform {

namespace {
// The length of the insert that begins at `at` ("%1" to "%99", perhaps with a
// "!printf format!" after it); 0 where none begins.
std::size_t InsertAt(std::string_view text, std::size_t at) {
  const auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  if (text[at] != '%' || !digit(at + 1) || text[at + 1] == '0') return 0;
  std::size_t end = at + (digit(at + 2) ? 3 : 2);
  if (end < text.size() && text[end] == '!') {
    const auto close = text.find('!', end + 1);
    if (close != std::string_view::npos) end = close + 1;
  }
  return end - at;
}

bool IsQuote(char c) { return c == '\'' || c == '"'; }

// Every insert filled with the path, in one pass, so that a path holding "%1"
// stays as it is. FormatMessage is never handed the path as the inserts'
// values: a format in a message ("%1!*s!") would read more arguments than one.
std::string Filled(std::string_view text, std::string_view path) {
  std::string filled;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t insert = InsertAt(text, at);
    if (insert == 0) {
      filled += text[at++];
      continue;
    }
    at += insert;
    if (!path.empty()) {
      filled += path;
      continue;
    }
    // No path to name: the insert goes, with the quotes around it and one blank beside it.
    if (!filled.empty() && IsQuote(filled.back()) && at < text.size() && text[at] == filled.back()) {
      filled.pop_back();
      ++at;
    }
    if (!filled.empty() && filled.back() == ' ') {
      filled.pop_back();
    } else if (at < text.size() && text[at] == ' ') {
      ++at;
    }
  }
  return filled;
}
}  // namespace

// Call before any cleanup: later system calls may overwrite the code.
int LastError() { return static_cast<int>(GetLastError()); }

std::string ErrorText(int code, std::string_view path) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return "System error " + std::to_string(code);
  return Filled(Utf8(text), path);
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
