/*
 * Gives the calling thread's last Windows error, and the text and kind of a code.
 */
#include "platform/error.h"

#include <windows.h>

#include "platform/windows/text.h"

namespace veltrix::platform {

// Call before any cleanup: later system calls may overwrite the code.
int LastError() { return static_cast<int>(GetLastError()); }

std::string ErrorText(int code) {
  wchar_t* buffer = nullptr;
  // The system allocates the text and stores its address in buffer, hence the cast and LocalFree.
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

}  // namespace veltrix::platform
